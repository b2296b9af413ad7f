// draw -- textures that know their size, made from image files or text lines.
#pragma once
#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdint>

// A texture with its size in pixels, passed by value. A null texture (with
// w = h = 0) marks a failed load. Copies may be held anywhere; only the
// owner that loaded it destroys the texture.
struct Tex {
    SDL_Texture* texture;
    int32_t w;
    int32_t h;
};

// Loads a PNG; prints "Failed to IMG_Load: ..." and returns a null Tex on failure.
Tex LoadTex(const char* path);
// Renders one line of Latin-1 text, anti-aliased with alpha. The caller owns
// the texture and destroys it after drawing.
Tex LoadText(const char* text, TTF_Font* font, SDL_Color color);
// Copies to the canvas; null src takes the whole texture, null dst fills the
// canvas. A failure is printed, never returned.
void RenderTex(SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst);
