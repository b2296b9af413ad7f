// score_file -- the best-score table's file in the home folder: where it is,
// reading it at start-up, and replacing it whole after a round.
#include "score_file.h"

#include "platform.h"
#include "platform_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Room for the file's path, its terminating zero included.
constexpr size_t ConfigPathSize = 512;
static const char* const HighScoresBaseName = "norvane_high_scores";
static const char* const ConfigExtension = ".conf";

// Set at start-up when the file exists but was not read whole (no permission,
// not a regular file, too large): rewriting it from the table would destroy
// the entries that could not be read, so it is left as it is for the run.
static bool keepOldFile;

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

// The table's path, or false (and the error printed) when there is none.
static bool ScoreFilePath(char (&path)[ConfigPathSize])
{
    GetConfigFilePath(path, sizeof path, HighScoresBaseName);
    if (path[0] == '\0') {
        printf("Error: cannot find config file path\n");
        return false;
    }
    return true;
}

// Another running copy holds the lock only while it reads or replaces the
// file: far less than this. A copy that holds it longer is stuck, and never
// holds this one up for more.
constexpr unsigned LockWaitMs = 1000;

// Takes the lock of the file at target; false when it is not held. A lock
// that stays busy is said to be so (and the caller goes on without it); a
// folder where none can be made is no news: nothing can replace the file
// there either, and that failure is reported where it happens.
static bool ScoreFileLock(const char* path, const char* target)
{
    bool busy;
    if (PlatformFileLock(target, LockWaitMs, &busy))
        return true;
    if (busy)
        printf("Error: cannot lock config file %s\n", path);
    return false;
}

void ScoreFileLoad(char* text, size_t* length)
{
    *length = 0;
    keepOldFile = false;
    char path[ConfigPathSize];
    if (!ScoreFilePath(path))
        return;
    // The leftovers are removed only under the lock: a file beside the
    // table may be another running copy's rewrite in progress.
    char target[ConfigPathSize];
    if (PlatformResolveLinks(path, target, sizeof target) && ScoreFileLock(path, target)) {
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
static void ScoreFileReplace(const char* path, ScoreFileCompose compose)
{
    if (keepOldFile) {
        printf("Error: cannot write config file %s\n", path);
        return;
    }
    char target[ConfigPathSize];
    if (!PlatformResolveLinks(path, target, sizeof target)) {
        printf("Error: cannot open config file %s\n", path);
        return;
    }
    bool locked = ScoreFileLock(path, target);
    // What is there now, with what other copies wrote since this one read
    // it; the new text is never near the bound either.
    char* stored = static_cast<char*>(malloc(ScoreFileReadLimit));
    char* text = static_cast<char*>(malloc(ScoreFileReadLimit));
    if (!stored || !text)
        exit(1);
    PlatformFileText read = PlatformFileRead(target, stored, ScoreFileReadLimit);
    if (!read.opened)
        read.length = 0;  // nothing yet, or what the replace refuses and reports
    size_t length;
    bool opened = true;
    if (read.opened && !read.whole) {
        // Grown beyond any table since start-up: not one to rewrite.
        keepOldFile = true;
        printf("Error: cannot write config file %s\n", path);
    } else if (!compose(stored, read.length, text, ScoreFileReadLimit, &length) ||
               !PlatformFileReplace(target, text, length, &opened)) {
        printf("Error: cannot %s config file %s\n", opened ? "write" : "open", path);
    }
    if (locked)
        PlatformFileUnlock();
    free(text);
    free(stored);
}

void ScoreFileSave(ScoreFileCompose compose)
{
    char path[ConfigPathSize];
    if (!ScoreFilePath(path))
        return;
    ScoreFileReplace(path, compose);
    PlatformScoreFileWritten();
}
