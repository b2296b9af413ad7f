// high_score -- the best-score table, its file in the home folder, and the drifting, pulsing text it is shown as.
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

// The table as the title screen shows it, drifting between the canvas's edges.
struct HighScoreDisplay {
    float y;         // canvas y of the first line's top
    float speed;     // pixels per second, negative upwards, within -20..20
    int32_t height;  // of the whole block in pixels; 0 until the first draw measures it
    float pulse;     // colour phase 0..1, repeating every 1.5 s
};

void HighScoreDisplayInit(HighScoreDisplay* d);
void HighScoreDisplayUpdate(HighScoreDisplay* d, uint32_t ms);
void HighScoreDisplayDraw(HighScoreDisplay* d);

// For the tests and the fuzz target; the store and the display use them too.

// The file's path for baseName: HOME, the separator, baseName and ".conf", in
// at most size bytes with its zero; the empty string when HOME is not set, is
// empty or the path does not fit.
void GetConfigFilePath(char* buffer, size_t size, const char* baseName);
// One line of the file exactly as the game writes it ("%d %Y-%m-%d %H:%M:%S",
// UTC: the score without sign or leading zeros, then 4-2-2 2:2:2 digits), with
// any line break or white space after the time; false for a line of any other
// form, a score beyond a 32-bit int, or a date or time out of range.
bool HighScoreParseLine(const char* line, HighScore* out);

// At most this many lines in the file: it keeps the best twenty.
constexpr uint32_t HighScoresFileEntries = 20;
// Room for one line as the game writes it, its zero included.
constexpr size_t HighScoreLineSize = 64;
// Room for the whole file as the game writes it, its zero included.
constexpr size_t HighScoresFileTextSize = HighScoresFileEntries * HighScoreLineSize;
// The line for e ("%d %s\n"); false when it does not fit in size bytes.
bool HighScoreFormatLine(const HighScore* e, char* buffer, size_t size);
// Appends the entry of every valid line of the file's text to HighScores, in
// file order; other lines are skipped. text need not end in a zero.
void HighScoresParse(const char* text, size_t size);
// The file's text for the table (its best lines) with a terminating zero, its
// length in *length; false when it does not fit in size bytes.
bool HighScoresFileText(char* buffer, size_t size, size_t* length);

// The display's text is built in this many bytes, the heading included.
constexpr size_t HighScoreDisplayTextSize = 2048;
// The heading and one numbered line per entry, as many as fit in size bytes;
// returns the number of entry lines written.
int HighScoreDisplayText(char* buffer, size_t size);
// The pulsing colour: (32, 32, 64) at the wrap of pulse, (65, 65, 130) halfway.
SDL_Color HighScoreDisplayColor(const HighScoreDisplay* d);
