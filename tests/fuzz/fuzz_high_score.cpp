// fuzz_high_score -- the best-score file's reader and writer under libFuzzer: a
// line it takes prints back as itself, nothing negative is read, a table
// merged with itself is unchanged, and a table read, written and read again
// is unchanged.
#include "high_score.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A broken property stops the run; libFuzzer saves the input that broke it.
static void Require(bool holds, const char* property)
{
    if (!holds) {
        fprintf(stderr, "Broken: %s\n", property);
        abort();
    }
}

// The line without its line break and the white space the reader allows after the time.
static size_t ContentLength(const char* line)
{
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t'))
        n--;
    return n;
}

static void RequireNothingNegative(void)
{
    for (uint32_t i = 0; i < HighScores.size; i++) {
        const HighScore* e = (const HighScore*)CArrayGet(&HighScores, (int)i);
        Require(e->score >= 0 && e->time >= 0, "no score or time read from a file is negative");
    }
}

// The input as one line of the file.
static void FuzzLine(const uint8_t* data, size_t size)
{
    char* line = (char*)malloc(size + 1);
    Require(line != nullptr, "memory for the line");
    memcpy(line, data, size);
    line[size] = '\0';
    HighScore e;
    if (HighScoreParseLine(line, &e)) {
        Require(e.score >= 0 && e.time >= 0, "a line read has no negative score or time");
        char printed[HighScoreLineSize];
        Require(HighScoreFormatLine(&e, printed, sizeof printed), "a line read can be written");
        size_t n = ContentLength(line);
        Require(strlen(printed) == n + 1 && memcmp(printed, line, n) == 0 && printed[n] == '\n',
                "a line read prints back as itself");
    }
    free(line);
}

// The input as a whole file.
static void FuzzFile(const uint8_t* data, size_t size)
{
    CArrayInit(&HighScores, sizeof(HighScore));
    HighScoresParse((const char*)data, size);
    RequireNothingNegative();
    // The same table merged in again (another copy's save that added
    // nothing) doubles no line, however often the file repeats it.
    uint32_t read = HighScores.size;
    HighScoresParse((const char*)data, size);
    Require(HighScores.size == read, "a table merged with itself is unchanged");
    uint32_t kept = HighScores.size < HighScoresFileEntries ? HighScores.size : HighScoresFileEntries;
    HighScore best[HighScoresFileEntries];
    if (kept > 0)
        memcpy(best, CArrayGet(&HighScores, 0), kept * sizeof(HighScore));
    char first[HighScoresFileTextSize];
    size_t firstLength;
    Require(HighScoresFileText(first, sizeof first, &firstLength), "a table read can be written");
    CArrayTerminate(&HighScores);

    CArrayInit(&HighScores, sizeof(HighScore));
    HighScoresParse(first, firstLength);
    Require(HighScores.size == kept, "a written table reads back with its best entries");
    for (uint32_t i = 0; i < kept; i++) {
        const HighScore* e = (const HighScore*)CArrayGet(&HighScores, (int)i);
        Require(e->score == best[i].score && e->time == best[i].time, "a written table reads back unchanged");
    }
    char second[HighScoresFileTextSize];
    size_t secondLength;
    Require(HighScoresFileText(second, sizeof second, &secondLength), "a table read back can be written");
    Require(secondLength == firstLength && memcmp(first, second, firstLength) == 0,
            "a table written again is the same text");
    CArrayTerminate(&HighScores);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzLine(data, size);
    FuzzFile(data, size);
    return 0;
}
