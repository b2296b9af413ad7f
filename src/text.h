// text -- blocks of several lines, each centred horizontally on the canvas.
#pragma once
#include <SDL.h>
#include <SDL_ttf.h>

// The game's 20-point face: the scores and the title screen's texts.
extern TTF_Font* font;

// Lines are separated by '\n' and spaced by the font's height; the first
// line's top is at y. An empty line leaves a gap of one font height.
void TextRenderCentered(TTF_Font* font, const char* text, int y, SDL_Color color);

// The width of text's widest line in font (pixels); 0 for an empty text or
// one the font cannot measure.
int TextWidth(TTF_Font* font, const char* text);
// text into out (cap bytes) with its lines broken so that none is wider than
// width pixels in font: at the last space that fits, or inside a word that is
// wider than the whole width. Breaks already in text stay. The number of
// lines written (0 for an empty text).
int TextWrap(TTF_Font* font, const char* text, int width, char* out, size_t cap);
