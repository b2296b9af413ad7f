// score_file -- the best-score table's file in the home folder: where it is,
// reading it at start-up, and replacing it whole after a round.
#include "score_file.h"

#include "platform.h"
#include "platform_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Room for the file's path, its terminating zero included: what the system's
// calls take, less what the replace and the lock add to it.
constexpr size_t ConfigPathSize = PlatformPathSize - PlatformPathSuffixSize;
static const char* const HighScoresBaseName = "norvane_high_scores";
static const char* const ConfigExtension = ".conf";

// Set at start-up when the file exists but was not read whole (no permission,
// not a regular file, too large): rewriting it from the table would destroy
// the entries that could not be read, so it is left as it is for the run.
static bool keepOldFile;
// A blocked lock is said once, not at every frame's try.
static bool saidBlocked;
static void (*holdHook)(void);

void GetConfigFilePath(char* buffer, size_t size, const char* baseName)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    const char* home = PlatformHomeFolder();
    // An empty HOME would put the file in the root folder.
    if (!home || home[0] == '\0')
        return;
    size_t need = strlen(home) + 1 + strlen(baseName) + strlen(ConfigExtension) + 1;
    if (need > size)
        return;
    snprintf(buffer, size, "%s%c%s%s", home, PlatformPathSeparator, baseName, ConfigExtension);
}

// The table's path, or the reason there is none (printed).
static ScoreFileOutcome ScoreFilePath(char (&path)[ConfigPathSize])
{
    GetConfigFilePath(path, sizeof path, HighScoresBaseName);
    if (path[0] != '\0')
        return ScoreFileOutcome::Written;
    const char* home = PlatformHomeFolder();
    if (!home || home[0] == '\0') {
        printf("Error: cannot find config file path\n");
        return ScoreFileOutcome::NoHome;
    }
    size_t most = ConfigPathSize - 1 - (1 + strlen(HighScoresBaseName) + strlen(ConfigExtension));
    printf("Error: config file path too long: the home folder's path has %zu bytes, at most %zu are taken\n",
           strlen(home), most);
    return ScoreFileOutcome::TooLong;
}

// Tries for the lock of the file at target once. A busy lock is the normal
// case of two copies saving at once and no news; a blocked one is said once.
static PlatformLock ScoreFileLock(const char* path, const char* target)
{
    PlatformLock lock = PlatformFileLock(target);
    if (lock == PlatformLock::Blocked && !saidBlocked)
        printf("Error: cannot lock config file %s: %s.lock is not a lock file\n", path, target);
    saidBlocked = lock == PlatformLock::Blocked || (saidBlocked && lock != PlatformLock::Taken);
    return lock;
}

void ScoreFileLoad(char* text, size_t* length)
{
    *length = 0;
    keepOldFile = false;
    saidBlocked = false;
    char path[ConfigPathSize];
    if (ScoreFilePath(path) != ScoreFileOutcome::Written)
        return;
    // The leftovers are removed only under the lock: a file beside the
    // table may be another running copy's rewrite in progress.
    char target[ConfigPathSize];
    if (PlatformResolveLinks(path, target, sizeof target) && ScoreFileLock(path, target) == PlatformLock::Taken) {
        PlatformFileRemoveLeftovers(target);
        PlatformFileUnlock();
    }
    PlatformFileText read = PlatformFileRead(path, text, ScoreFileReadLimit);
    if (!read.opened) {
        // Only a table that is not there (the normal case before the first
        // round) may be created after a round; behind any other failure there
        // may be a table that a rewrite would destroy.
        keepOldFile = !read.absent;
        printf("Error: cannot open config file %s\n", path);
        return;
    }
    if (!read.whole) {
        keepOldFile = true;
        printf("Error: cannot read config file %s\n", path);
    }
    // What was read is used even when the rest could not be.
    *length = read.length;
}

// Messages name the table, not the files beside it: the player knows the
// table, and what stops both is the same folder.
static ScoreFileOutcome ScoreFileReplace(const char* path, ScoreFileCompose compose)
{
    if (keepOldFile) {
        printf("Error: cannot write config file %s\n", path);
        return ScoreFileOutcome::Kept;
    }
    char target[ConfigPathSize];
    if (!PlatformResolveLinks(path, target, sizeof target)) {
        printf("Error: cannot open config file %s\n", path);
        return ScoreFileOutcome::Failed;
    }
    switch (ScoreFileLock(path, target)) {
    case PlatformLock::Taken:
        break;
    case PlatformLock::Busy:
        return ScoreFileOutcome::Busy;
    case PlatformLock::Blocked:
        return ScoreFileOutcome::Blocked;
    case PlatformLock::Refused:
        // No lock file, no replace either: the folder refuses both.
        printf("Error: cannot open config file %s\n", path);
        return ScoreFileOutcome::Failed;
    }
    // What is there now, with what other copies wrote since this one read
    // it; the new text is never near the bound either.
    char* stored = static_cast<char*>(malloc(ScoreFileReadLimit));
    char* text = static_cast<char*>(malloc(ScoreFileReadLimit));
    if (!stored || !text)
        exit(1);
    PlatformFileText read = PlatformFileRead(target, stored, ScoreFileReadLimit);
    if (!read.opened)
        read.length = 0;  // nothing yet, or what the replace refuses and reports
    if (holdHook)
        holdHook();
    size_t length;
    bool opened = true;
    ScoreFileOutcome outcome = ScoreFileOutcome::Written;
    if (read.opened && !read.whole) {
        // Grown beyond any table since start-up: not one to rewrite.
        keepOldFile = true;
        printf("Error: cannot write config file %s\n", path);
        outcome = ScoreFileOutcome::Kept;
    } else if (!compose(stored, read.length, text, ScoreFileReadLimit, &length) ||
               !PlatformFileReplace(target, text, length, &opened)) {
        printf("Error: cannot %s config file %s\n", opened ? "write" : "open", path);
        outcome = ScoreFileOutcome::Failed;
    }
    PlatformFileUnlock();
    free(text);
    free(stored);
    return outcome;
}

ScoreFileOutcome ScoreFileSave(ScoreFileCompose compose)
{
    char path[ConfigPathSize];
    ScoreFileOutcome outcome = ScoreFilePath(path);
    if (outcome != ScoreFileOutcome::Written)
        return outcome;
    outcome = ScoreFileReplace(path, compose);
    if (outcome != ScoreFileOutcome::Busy && outcome != ScoreFileOutcome::Blocked)
        PlatformScoreFileWritten();
    return outcome;
}

void ScoreFileSetHoldHook(void (*hook)(void))
{
    holdHook = hook;
}
