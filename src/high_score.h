// high_score -- the table of best scores, its file in the home folder, and its
// scrolling display on the title screen.
#pragma once
#include "c_array.h"
#include <SDL_ttf.h>
#include <cstddef>
#include <cstdint>
#include <ctime>

struct HighScore {
    int32_t score;
    time_t time;  // when it was made, seconds since 1970 UTC
};

// Best first; among equal scores the later one first. Every entry of the run
// stays here; the file keeps the best 20.
extern CArray HighScores;
extern TTF_Font* hsFont;  // the 16-point face

// Initialises the table and reads the file; failures are printed, never fatal.
void HighScoresInit(void);
// Inserts score with the current time and rewrites the file.
void HighScoresAdd(int score);
void HighScoresFree(void);
// The file's path for baseName: HOME, the separator, baseName and ".conf", in
// at most size bytes with its zero; the empty string when HOME is not set or
// the path does not fit.
void GetConfigFilePath(char* buffer, size_t size, const char* baseName);
// One line of the file ("%d %Y-%m-%d %H:%M:%S", UTC); false for a line of any
// other form or with a negative score or a date or time out of range.
bool HighScoreParseLine(const char* line, HighScore* out);

struct HighScoreDisplay {
    float y;        // canvas y of the first line's top
    float speed;    // pixels per second, negative upwards, within -20..20
    int32_t height; // of the whole block in pixels; 0 until the first draw measures it
    float pulse;    // colour phase 0..1, repeating every 1.5 s
};

void HighScoreDisplayInit(HighScoreDisplay* d);
void HighScoreDisplayUpdate(HighScoreDisplay* d, uint32_t ms);
void HighScoreDisplayDraw(HighScoreDisplay* d);

// The display's text is built in this many bytes, the heading included.
constexpr size_t HighScoreDisplayTextSize = 2048;
// The heading and one numbered line per entry, as many as fit in size bytes;
// returns the number of entry lines written.
int HighScoreDisplayText(char* buffer, size_t size);
// The pulsing colour: (32, 32, 64) at the wrap of pulse, (65, 65, 130) halfway.
SDL_Color HighScoreDisplayColor(const HighScoreDisplay* d);
