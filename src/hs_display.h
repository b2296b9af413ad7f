// hs_display -- the best-score table as the title screen shows it: a block of
// centred text drifting between the canvas's edges, its colour pulsing.
#pragma once
#include <SDL.h>
#include <SDL_ttf.h>
#include <cstddef>
#include <cstdint>

extern TTF_Font* hsFont;  // the 16-point face

struct HighScoreDisplay {
    float y;         // canvas y of the first line's top
    float speed;     // pixels per second, negative upwards, within -20..20
    int32_t height;  // of the whole block in pixels; 0 until a draw measures it
    float pulse;     // colour phase 0..1, repeating every 1.5 s
    int32_t waitMs;  // left before the table shows and drifts (the results stand alone meanwhile)
};

// Starts the drift at the bottom edge, after waitMs with nothing shown.
void HighScoreDisplayInit(HighScoreDisplay* d, int32_t waitMs = 0);
void HighScoreDisplayUpdate(HighScoreDisplay* d, uint32_t ms);
// Still waiting: nothing of the table is drawn.
bool HighScoreDisplayWaiting(const HighScoreDisplay* d);
// Draws the table, each line centred, but leaves out every line that would
// cross one of the keepClear rectangles (the results it must not hide).
void HighScoreDisplayDraw(HighScoreDisplay* d, const SDL_Rect* keepClear = nullptr, int keepClearCount = 0);
// The line HighScoresTrouble gives, if any, under the title screen's top line.
void HighScoreDisplayDrawTrouble(void);

// For the tests; the display uses them too.

// The display's text is built in this many bytes, the heading included.
constexpr size_t HighScoreDisplayTextSize = 2048;
// The heading and one numbered line per entry, as many as fit in size bytes;
// returns the number of entry lines written.
int HighScoreDisplayText(char* buffer, size_t size);
// The trouble line's top on the canvas.
int HighScoreDisplayTroubleTop(void);
// The pulsing colour: (32, 32, 64) at the wrap of pulse, (65, 65, 130) halfway.
SDL_Color HighScoreDisplayColor(const HighScoreDisplay* d);
