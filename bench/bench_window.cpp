// bench_window -- what fullscreen costs: a title-screen frame drawn as the game draws it, through the 320x240
// logical size into the window itself, in the 640x480 window and in desktop fullscreen, each against clearing and
// presenting that same window. The path is the game's own, as in bench_frames: the renderer SDL picks for the
// window with its batching on; the dummy video driver unless SDL_VIDEODRIVER names another (bench/frames.sh runs it
// under Xvfb too).
#include "draw.h"
#include "draw_path.h"
#include "harness.h"

#include "general.h"
#include "main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Into the window or out of it, as F11 does, and the renderer told of the new size.
bool SetFullscreen(bool on)
{
    if (((SDL_GetWindowFlags(Window) & SDL_WINDOW_FULLSCREEN) != 0) != on)
        GeneralToggleFullscreen();
    SDL_PumpEvents();
    return ((SDL_GetWindowFlags(Window) & SDL_WINDOW_FULLSCREEN) != 0) == on;
}

void Counters(benchmark::State& state)
{
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(Renderer, &w, &h);
    state.counters["width"] = w;
    state.counters["height"] = h;
}

void BM_FloorClearAndPresent(benchmark::State& state)
{
    if (!SetFullscreen(state.range(0) != 0)) {
        state.SkipWithError("fullscreen did not switch");
        return;
    }
    for (auto _ : state)
        BenchClearAndPresent();
    Counters(state);
}

void BM_TitleFrame(benchmark::State& state)
{
    if (!SetFullscreen(state.range(0) != 0)) {
        state.SkipWithError("fullscreen did not switch");
        return;
    }
    for (auto _ : state) {
        if (!HarnessRunFrames(1)) {
            state.SkipWithError("the game stopped");
            break;
        }
    }
    Counters(state);
}

}  // namespace

// Argument: 0 in the window, 1 in desktop fullscreen.
BENCHMARK(BM_FloorClearAndPresent)->ArgName("fullscreen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TitleFrame)->ArgName("fullscreen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    HarnessWindowed();
    std::string home = HarnessTempDir();
    if (!HarnessGameStart(0, home.c_str())) {
        fprintf(stderr, "bench_window: start-up failed\n");
        return 1;
    }
    // The window itself, not the tests' canvas texture.
    HarnessWindowBind();
    BenchDescribeDrawingPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetFullscreen(false);
    HarnessGameStop();
    return 0;
}
