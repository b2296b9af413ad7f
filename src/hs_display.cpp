// hs_display -- the best-score table as the title screen shows it: drifting, pulsing text.
#include "hs_display.h"

#include "draw.h"
#include "high_score.h"
#include "platform_file.h"
#include "text.h"

#include <cstdio>
#include <cstring>
#include <ctime>

TTF_Font* hsFont;

// The display drifts up and down the canvas between its edges.
constexpr float DisplayCanvasHeight = static_cast<float>(CanvasHeightPx);
constexpr float DisplayTopSpeed = 20.0f;      // pixels per second
constexpr float DisplayAcceleration = 20.0f;  // pixels per second per second
constexpr float DisplayPulseSeconds = 1.5f;   // one colour cycle
constexpr float MsPerSecond = 1000.0f;
// Its colour pulses from a dim blue at the cycle's wrap to a brighter one
// halfway (blue levels 0..255); red and green stay at half the blue.
constexpr int DisplayBlueDim = 64;
constexpr float DisplayBlueSwing = 132.0f;
constexpr size_t DisplayLineSize = 256;
static const char* const DisplayHeading = "High Scores\n\n";
// Lines the heading takes: the title and one empty line.
constexpr int DisplayHeadingLines = 2;
// The trouble line: a warm colour no other text of the title screen has,
// under the screen's top line (the join hint, or an online game's status, in
// the prompt's face) and above the round's result; over a dark band as wide
// as the line, which keeps it legible over the drifting table.
static const SDL_Color TroubleInk = {255, 190, 90, 255};
static const SDL_Color TroubleBand = {0, 0, 0, 160};
constexpr int TroubleBelowTopLine = 4;  // pixels between the top line's box and the band
constexpr int TroubleMargin = 2;

void HighScoreDisplayInit(HighScoreDisplay* d, int32_t waitMs)
{
    d->y = DisplayCanvasHeight;
    d->speed = -DisplayTopSpeed;
    d->height = 0;
    d->pulse = 0.0f;
    d->waitMs = waitMs;
}

bool HighScoreDisplayWaiting(const HighScoreDisplay* d)
{
    return d->waitMs > 0;
}

void HighScoreDisplayUpdate(HighScoreDisplay* d, uint32_t ms)
{
    if (d->waitMs > 0) {
        d->waitMs -= static_cast<int32_t>(ms);
        return;
    }
    float t = static_cast<float>(ms);
    float height = static_cast<float>(d->height);
    if (d->y >= DisplayCanvasHeight - height && d->y >= 0.0f) {
        d->speed -= t * DisplayAcceleration / MsPerSecond;
        if (d->speed < -DisplayTopSpeed)
            d->speed = -DisplayTopSpeed;
    } else if (d->y <= 0.0f && d->y + height <= DisplayCanvasHeight) {
        d->speed += t * DisplayAcceleration / MsPerSecond;
        if (d->speed > DisplayTopSpeed)
            d->speed = DisplayTopSpeed;
    }
    d->y += d->speed * t / MsPerSecond;
    d->pulse += t / DisplayPulseSeconds / MsPerSecond;
    if (d->pulse > 1.0f)
        d->pulse -= 1.0f;
}

int HighScoreDisplayText(char* buffer, size_t size)
{
    snprintf(buffer, size, "%s", DisplayHeading);
    size_t used = strlen(buffer);
    int shown = 0;
    for (uint32_t i = 0; i < HighScores.size; i++) {
        const HighScore* e = static_cast<const HighScore*>(CArrayGet(&HighScores, static_cast<int>(i)));
        struct tm tm;
        char date[DisplayLineSize];
        if (!PlatformUtcFromTime(e->time, &tm) || strftime(date, sizeof date, "%Y-%m-%d", &tm) == 0)
            date[0] = '\0';
        char line[DisplayLineSize];
        int n = snprintf(line, sizeof line, "#%d        %d (%s)\n", static_cast<int>(i) + 1, e->score, date);
        // A long run adds a line per round; the lines beyond the buffer are
        // left out, from the first that does not fit, so the places shown
        // stay in a row.
        if (n < 0 || used + static_cast<size_t>(n) + 1 > size)
            break;
        memcpy(buffer + used, line, static_cast<size_t>(n) + 1);
        used += static_cast<size_t>(n);
        shown++;
    }
    return shown;
}

SDL_Color HighScoreDisplayColor(const HighScoreDisplay* d)
{
    float t = d->pulse > 0.5f ? 1.0f - d->pulse : d->pulse;
    uint8_t blue = static_cast<uint8_t>(static_cast<int>(t * DisplayBlueSwing) + DisplayBlueDim);
    uint8_t half = static_cast<uint8_t>(blue / 2);
    SDL_Color color = {half, half, blue, 255};
    return color;
}

void HighScoreDisplayDraw(HighScoreDisplay* d, const SDL_Rect* keepClear, int keepClearCount)
{
    if (HighScoreDisplayWaiting(d))
        return;
    char text[HighScoreDisplayTextSize];
    int shown = HighScoreDisplayText(text, sizeof text);
    // Measured at every draw: in the browser, another tab's save can add
    // lines to the table while the title screen shows it.
    int lineH = TTF_FontHeight(hsFont);
    d->height = (DisplayHeadingLines + shown) * lineH;
    SDL_Color colour = HighScoreDisplayColor(d);
    int top = static_cast<int>(d->y);
    for (char* line = text; *line; top += lineH) {
        char* end = strchr(line, '\n');
        char* next = end ? end + 1 : line + strlen(line);
        if (end)
            *end = '\0';
        if (*line && top < CanvasHeightPx && top + lineH > 0) {
            Tex t = LoadText(line, hsFont, colour);
            // Judged by the line's picture as drawn, which may reach past the face's height.
            SDL_Rect at = {(CanvasWidthPx - t.w) / 2, top, t.w, t.h};
            bool clear = t.texture != nullptr;
            for (int k = 0; clear && k < keepClearCount; k++)
                clear = !SDL_HasIntersection(&at, &keepClear[k]);
            if (clear)
                RenderTex(t.texture, nullptr, &at);
            if (t.texture)
                SDL_DestroyTexture(t.texture);
        }
        line = next;
    }
}

int HighScoreDisplayTroubleTop(void)
{
    return TroubleBelowTopLine + TTF_FontHeight(font) + TroubleMargin;
}

void HighScoreDisplayDrawTrouble(void)
{
    const char* line = HighScoresTrouble();
    if (!line)
        return;
    int w = 0, h = 0;
    TTF_SizeUTF8(hsFont, line, &w, &h);
    int top = HighScoreDisplayTroubleTop();
    SDL_Rect band = {(CanvasWidthPx - w) / 2 - 2 * TroubleMargin, top - TroubleMargin, w + 4 * TroubleMargin,
                     TTF_FontHeight(hsFont) + 2 * TroubleMargin};
    SDL_SetRenderDrawBlendMode(Renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(Renderer, TroubleBand.r, TroubleBand.g, TroubleBand.b, TroubleBand.a);
    SDL_RenderFillRect(Renderer, &band);
    TextRenderCentered(hsFont, line, top, TroubleInk);
}
