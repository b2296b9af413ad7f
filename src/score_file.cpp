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

void ScoreFileLoad(char* text, size_t* length)
{
    *length = 0;
    keepOldFile = false;
    char path[ConfigPathSize];
    if (!ScoreFilePath(path))
        return;
    PlatformFileRemoveLeftovers(path);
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

// Messages name the table, not the file written beside it: the player knows
// the table, and what stops both is the same folder.
static void ScoreFileReplace(const char* path, bool (*makeText)(char* buffer, size_t size, size_t* length))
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
    // The text is never near this bound; the buffer is the one reading uses.
    char* text = static_cast<char*>(malloc(ScoreFileReadLimit));
    if (!text)
        exit(1);
    size_t length;
    bool opened = true;
    if (!makeText(text, ScoreFileReadLimit, &length) || !PlatformFileReplace(target, text, length, &opened))
        printf("Error: cannot %s config file %s\n", opened ? "write" : "open", path);
    free(text);
}

void ScoreFileSave(bool (*makeText)(char* buffer, size_t size, size_t* length))
{
    char path[ConfigPathSize];
    if (!ScoreFilePath(path))
        return;
    ScoreFileReplace(path, makeText);
    PlatformScoreFileWritten();
}
