// score_file -- the best-score table's file in the home folder: where it is,
// reading it at start-up, and replacing it whole after a round, under the lock
// that the running copies share and never waiting for it. It knows the file as
// text; the table's lines are high_score's.
#pragma once
#include <cstddef>

// The file's path for baseName: HOME, the separator, baseName and ".conf", in
// at most size bytes with its zero; the empty string when HOME is not set, is
// empty or the path does not fit.
void GetConfigFilePath(char* buffer, size_t size, const char* baseName);

// Far above any table the game writes (twenty lines of about 32 bytes): a
// larger file is not one of ours, and reading on would only hold up start-up.
constexpr size_t ScoreFileReadLimit = 1 << 20;

// What became of a save.
enum class ScoreFileOutcome {
    Written,  // the file holds the new text
    Busy,     // another running copy holds the lock: nothing done, try again
    Blocked,  // something at the lock's path is no lock: nothing done, try again
    NoHome,   // no home folder: there is no file
    TooLong,  // the home folder's path is longer than a path the game takes
    Kept,     // a file that could not be read whole is kept as it is for the run
    Failed,   // the file could not be replaced (a folder that refuses it, a full disk)
};

// At start-up: removes the leftovers of interrupted rewrites (under the
// lock, so never another running copy's rewrite in progress; with the lock
// busy they wait for the next start), then reads the file into text
// (ScoreFileReadLimit bytes), its length in *length. Trouble is printed;
// what was read is given even when the rest could not be, and a file that
// was not read whole is then kept as it is for the run.
void ScoreFileLoad(char* text, size_t* length);

// Makes the file's new text from the text stored in it now (other running
// copies may have written since start-up): at most size bytes, its length in
// *length; false when it cannot.
typedef bool (*ScoreFileCompose)(const char* stored, size_t storedLength, char* text, size_t size, size_t* length);

// After a round: takes the lock that the running copies share, without
// waiting, reads the file again, hands it to compose and replaces the file
// with what compose made; the browser is then told to store the file. With
// the lock busy or blocked nothing is done and the caller tries again later;
// a blocked lock is printed once until it is taken again, other trouble at
// each save, and the old file stays.
ScoreFileOutcome ScoreFileSave(ScoreFileCompose compose);

// For the tests: called with the lock held, after the read and before the
// replace, as a slow disk or a network home folder would stretch that time.
void ScoreFileSetHoldHook(void (*hook)(void));
