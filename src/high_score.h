// high_score -- the best-score table and the lines of its file: the order of
// the table, one line read and written, and the file's whole text. The file
// itself is score_file's; the table on screen is hs_display's.
#pragma once
#include "c_array.h"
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

// Initialises the table and reads the file; failures are printed, never fatal.
void HighScoresInit(void);
// Inserts score with the current time and saves: what other running copies
// have written to the file since joins the table, and the file gets the best
// of both. Never waits: while another copy holds the file's lock the round is
// kept, and HighScoresStep tries again.
void HighScoresAdd(int score);
// Once per step, whatever the scene: a save that waits for the lock tries
// again (one try, never waiting).
void HighScoresStep(void);
// Whether a save waits for the lock.
bool HighScoresSaving(void);
// The line to show while this run's rounds are not safe in the file (a save
// that has waited about a second or cannot be made), or null. Static text.
const char* HighScoresTrouble(void);
// At exit, after the frame loop: a save still waiting gets a few seconds
// more, and the rounds it would lose are printed.
void HighScoresSaveAtExit(void);
// Adds what the file holds now to the table and rewrites it with the best of
// both: the browser calls it after copying another tab's stored table there.
void HighScoresMergeFile(void);
void HighScoresFree(void);

// For the tests and the fuzz target; the store and the display use them too.

// Every line HighScoresTrouble may give.
constexpr int HighScoresTroubleLineCount = 6;
extern const char* const HighScoresTroubleLines[HighScoresTroubleLineCount];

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
// Adds the entry of every valid line of the file's text to HighScores, each
// at its place in the table's order (an entry read goes above the equal
// scores that are older); other lines are skipped. Each line is then there as
// many times as the table or the text holds it, whichever holds it more
// often: a line twice in the file is two rounds, a line both hold is one.
// text need not end in a zero.
void HighScoresParse(const char* text, size_t size);
// The file's text for the table (its best lines) with a terminating zero, its
// length in *length; false when it does not fit in size bytes.
bool HighScoresFileText(char* buffer, size_t size, size_t* length);
