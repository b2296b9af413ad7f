// draw_path -- what the drawing benchmarks share: the floor they are measured
// against and the record of which path they measured, so that every figure
// and its floor come from the same window, logical size and renderer.
#pragma once
#include "draw.h"
#include "main.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <string>

// The least a frame of the game's window costs: clear it and present it.
inline void BenchClearAndPresent(void)
{
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderPresent(Renderer);
}

// The video driver, renderer and output size in the report's context: the
// figures of the dummy driver and of a real X window differ several times over.
inline void BenchDescribeDrawingPath(void)
{
    SDL_RendererInfo info;
    SDL_GetRendererInfo(Renderer, &info);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(Renderer, &w, &h);
    benchmark::AddCustomContext("video driver", SDL_GetCurrentVideoDriver());
    benchmark::AddCustomContext("renderer", info.name);
    benchmark::AddCustomContext("output", std::to_string(w) + "x" + std::to_string(h));
}
