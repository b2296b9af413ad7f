// text -- blocks of several lines, each centred horizontally on the canvas.
#include "text.h"

#include "draw.h"

#include <algorithm>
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

// One line's width, measured as it will be drawn.
static int TextLineWidth(TTF_Font* font, const char* start, size_t length)
{
    if (length == 0)
        return 0;
    char* buffer = static_cast<char*>(malloc(length + 1));
    if (!buffer)
        exit(1);
    memcpy(buffer, start, length);
    buffer[length] = '\0';
    int w = 0, h = 0;
    if (TTF_SizeUTF8(font, buffer, &w, &h) != 0) {
        SDL_ClearError();
        w = 0;
    }
    free(buffer);
    return w;
}

int TextWidth(TTF_Font* font, const char* text)
{
    int widest = 0;
    for (const char* start = text;;) {
        const char* lineBreak = strchr(start, '\n');
        size_t length = lineBreak ? static_cast<size_t>(lineBreak - start) : strlen(start);
        int w = TextLineWidth(font, start, length);
        if (w > widest)
            widest = w;
        if (!lineBreak)
            return widest;
        start = lineBreak + 1;
    }
}

int TextWrap(TTF_Font* font, const char* text, int width, char* out, size_t cap)
{
    if (cap == 0)
        return 0;
    size_t n = 0;
    int lines = 0;
    auto put = [&](const char* s, size_t len) {
        for (size_t i = 0; i < len && n + 1 < cap; i++)
            out[n++] = s[i];
    };
    const char* start = text;
    while (*start) {
        const char* lineBreak = strchr(start, '\n');
        size_t rest = lineBreak ? static_cast<size_t>(lineBreak - start) : strlen(start);
        // The longest head of the line that fits: up to a space where one does.
        size_t take = rest;
        if (TextLineWidth(font, start, rest) > width) {
            size_t fits = 0, lastSpace = 0;
            for (size_t i = 1; i <= rest; i++) {
                if (TextLineWidth(font, start, i) > width)
                    break;
                fits = i;
                if (i < rest && start[i] == ' ')
                    lastSpace = i;
            }
            take = lastSpace > 0 ? lastSpace : std::max<size_t>(fits, 1);
        }
        if (lines > 0)
            put("\n", 1);
        put(start, take);
        lines++;
        start += take;
        if (take < rest) {
            // Broken here: the space that broke it goes.
            while (*start == ' ')
                start++;
        } else if (lineBreak) {
            start = lineBreak + 1;
            if (!*start) {
                put("\n", 1);
                lines++;
            }
        }
    }
    out[n] = '\0';
    return lines;
}
