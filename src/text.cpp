// text -- blocks of several lines, each centred horizontally on the canvas.
#include "text.h"

#include "draw.h"

#include <cstdlib>
#include <cstring>

// Room for a line of up to 255 characters; every text of the game is far
// shorter. A longer line gets a buffer of its own so it is drawn whole.
constexpr size_t LineBufferSize = 256;

TTF_Font* font = nullptr;

// Draws one non-empty line with its top at top; false when it could not be rendered.
static bool TextRenderLine(TTF_Font* font, const char* line, int top, SDL_Color color)
{
    Tex t = LoadText(line, font, color);
    if (!t.texture)
        return false;
    // Truncates toward zero, so a line one pixel too wide still starts at 0.
    SDL_Rect dst = {(CanvasWidthPx - t.w) / 2, top, t.w, t.h};
    RenderTex(t.texture, nullptr, &dst);
    SDL_DestroyTexture(t.texture);
    return true;
}

void TextRenderCentered(TTF_Font* font, const char* text, int y, SDL_Color color)
{
    char line[LineBufferSize];
    int top = y;
    const char* start = text;
    for (;;) {
        const char* lineBreak = strchr(start, '\n');
        size_t length = lineBreak ? static_cast<size_t>(lineBreak - start) : strlen(start);
        if (length > 0) {
            char* buffer = line;
            if (length >= LineBufferSize) {
                buffer = static_cast<char*>(malloc(length + 1));
                if (!buffer)
                    exit(1);
            }
            memcpy(buffer, start, length);
            buffer[length] = '\0';
            bool drawn = TextRenderLine(font, buffer, top, color);
            if (buffer != line)
                free(buffer);
            // The remaining lines are not drawn after one that failed.
            if (!drawn)
                return;
        }
        // Lines are spaced by the font's height, not its line skip; an empty
        // line still takes its place.
        top += TTF_FontHeight(font);
        if (!lineBreak)
            return;
        start = lineBreak + 1;
    }
}
