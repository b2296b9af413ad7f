// score_file -- the best-score table's file in the home folder: where it is,
// reading it at start-up, and replacing it whole after a round. It knows the
// file as text; the table's lines are high_score's.
#pragma once
#include <cstddef>

// The file's path for baseName: HOME, the separator, baseName and ".conf", in
// at most size bytes with its zero; the empty string when HOME is not set, is
// empty or the path does not fit.
void GetConfigFilePath(char* buffer, size_t size, const char* baseName);

// Far above any table the game writes (twenty lines of about 32 bytes): a
// larger file is not one of ours, and reading on would only hold up start-up.
constexpr size_t ScoreFileReadLimit = 1 << 20;

// At start-up: removes the leftovers of interrupted rewrites, then reads the
// file into text (ScoreFileReadLimit bytes), its length in *length. Trouble
// is printed; what was read is given even when the rest could not be, and a
// file that was not read whole is then kept as it is for the run.
void ScoreFileLoad(char* text, size_t* length);

// After a round: replaces the file with the text makeText writes into buffer
// (at most size bytes, its length in *length; false when it cannot). Trouble
// is printed and the old file stays; the browser is then told to store it.
void ScoreFileSave(bool (*makeText)(char* buffer, size_t size, size_t* length));
