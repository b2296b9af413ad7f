// text -- blocks of several lines, each centred horizontally on the canvas.
#pragma once
#include <SDL.h>
#include <SDL_ttf.h>

// The game's 20-point face: the scores and the title screen's texts.
extern TTF_Font* font;

// Lines are separated by '\n' and spaced by the font's height; the first
// line's top is at y. An empty line leaves a gap of one font height.
void TextRenderCentered(TTF_Font* font, const char* text, int y, SDL_Color color);
