// draw -- textures that know their size, made from image files or text lines,
// and the mapping of the world onto the canvas they are drawn on.
#pragma once
#include <SDL.h>
#include <SDL_ttf.h>
#include <cmath>
#include <cstdint>

// The play field is this wide, from the left wall at x = 0 (world units, y up).
constexpr float FieldWidth = 5.33f;
// One view is this high; rows are kept and made within two views of the players.
constexpr float ViewHeight = 3.9975f;
// The top and bottom edges of the view lie this far from its centre (world units).
constexpr float HalfViewHeight = ViewHeight / 2;
// The logical canvas in pixels: one view fills it, about 60.04 pixels per unit.
constexpr int CanvasWidthPx = 320;
constexpr int CanvasHeightPx = 240;

// Canvas column of world x, and canvas row of world y before the view offset
// is taken off (halves round away from zero).
inline int WorldToCanvasX(float x)
{
    return static_cast<int>(roundf(x * CanvasWidthPx / FieldWidth));
}
inline int WorldToCanvasY(float y)
{
    return static_cast<int>(roundf(CanvasHeightPx - y * CanvasHeightPx / ViewHeight));
}
// Canvas row of world y in the view scrolled by viewOffset pixels. pixelsUp
// (a sprite's top above its centre) is taken off the whole row first, the
// view offset last, and the sum is truncated toward zero.
inline int WorldToViewY(float y, float viewOffset, int pixelsUp = 0)
{
    return static_cast<int>(static_cast<float>(WorldToCanvasY(y) - pixelsUp) - viewOffset);
}

// The game's one window and the renderer that draws the canvas into it; made
// by start-up, null before and after.
extern SDL_Window* Window;
extern SDL_Renderer* Renderer;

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
// Destroys what LoadTex made and clears the record; a null Tex is left alone.
void FreeTex(Tex* t);
// Renders one line of Latin-1 text, anti-aliased with alpha. The caller owns
// the texture and destroys it after drawing.
Tex LoadText(const char* text, TTF_Font* font, SDL_Color color);
// Copies to the canvas; null src takes the whole texture, null dst fills the
// canvas. A failure is printed, never returned.
void RenderTex(SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst);
