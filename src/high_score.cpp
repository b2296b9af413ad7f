// high_score -- the best-score table and the lines of its file: order, reading and writing a line, the file's text.
#include "high_score.h"

#include "platform.h"
#include "platform_file.h"
#include "score_file.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

CArray HighScores;

static const char* const TimeFormat = "%Y-%m-%d %H:%M:%S";

static bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

static int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Exactly count digits at *s (before end) as a number, moving *s past them.
static bool ParseDigits(const char** s, const char* end, int count, int* value)
{
    int v = 0;
    for (int i = 0; i < count; i++, (*s)++) {
        if (*s == end || !IsDigit(**s))
            return false;
        v = v * 10 + (**s - '0');
    }
    *value = v;
    return true;
}

static bool ParseChar(const char** s, const char* end, char c)
{
    if (*s == end || **s != c)
        return false;
    (*s)++;
    return true;
}

// The line's n bytes need not end in a zero; a zero among them is no line.
static bool ParseLine(const char* s, size_t n, HighScore* out)
{
    const char* end = s + n;
    // The line break (and any white space an editor left) after the time.
    while (end > s && (end[-1] == '\n' || end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t'))
        end--;
    // The score as "%d" writes one that is not negative: no sign, no leading
    // zero, and checked digit by digit so that a long number cannot wrap.
    if (s == end || !IsDigit(*s) || (*s == '0' && s + 1 < end && IsDigit(s[1])))
        return false;
    int64_t score = 0;
    for (; s < end && IsDigit(*s); s++) {
        score = score * 10 + (*s - '0');
        if (score > INT32_MAX)
            return false;
    }
    // Then the date and time with every field at its written width.
    int year, month, day, hour, minute, second;
    if (!ParseChar(&s, end, ' ') || !ParseDigits(&s, end, 4, &year) || !ParseChar(&s, end, '-') ||
        !ParseDigits(&s, end, 2, &month) || !ParseChar(&s, end, '-') || !ParseDigits(&s, end, 2, &day) ||
        !ParseChar(&s, end, ' ') || !ParseDigits(&s, end, 2, &hour) || !ParseChar(&s, end, ':') ||
        !ParseDigits(&s, end, 2, &minute) || !ParseChar(&s, end, ':') || !ParseDigits(&s, end, 2, &second) || s != end)
        return false;
    // Out of range values would come back from the conversion as some other moment,
    // and the rewritten file would then show a date that was never stored.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // The file is in UTC: it is read as such whatever the local zone.
    if (!PlatformTimeFromUtc(&tm, &out->time))
        return false;
    out->score = static_cast<int32_t>(score);
    return true;
}

bool HighScoreParseLine(const char* line, HighScore* out)
{
    return ParseLine(line, strlen(line), out);
}

bool HighScoreFormatLine(const HighScore* e, char* buffer, size_t size)
{
    struct tm tm;
    char date[HighScoreLineSize];
    if (!PlatformUtcFromTime(e->time, &tm) || strftime(date, sizeof date, TimeFormat, &tm) == 0)
        return false;
    int n = snprintf(buffer, size, "%d %s\n", e->score, date);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// Whether a goes above b: the higher score, and among equal scores the later.
static bool HighScoreAbove(const HighScore& a, const HighScore& b)
{
    return a.score > b.score || (a.score == b.score && a.time > b.time);
}

// Every valid line of the text, in the file's order.
static std::vector<HighScore> HighScoresRead(const char* text, size_t size)
{
    std::vector<HighScore> read;
    const char* end = text + size;
    while (text < end) {
        const char* lineEnd = static_cast<const char*>(memchr(text, '\n', static_cast<size_t>(end - text)));
        lineEnd = lineEnd ? lineEnd + 1 : end;
        HighScore entry;
        if (ParseLine(text, static_cast<size_t>(lineEnd - text), &entry))
            read.push_back(entry);
        text = lineEnd;
    }
    return read;
}

// Joins a table read (or made) elsewhere to HighScores: each line is then
// there as many times as the one of the two that has it more often has it.
// Two rounds that ended in the same second with the same score are two
// rounds, while a line both tables hold is one round both know of.
static void HighScoresJoin(std::vector<HighScore> read)
{
    if (read.empty())
        return;
    // A file that is not in table order (edited, or two joined into one)
    // still gives its best entries first; equal scores keep the file's
    // order, which in a file the game wrote is the later first.
    std::stable_sort(read.begin(), read.end(),
                     [](const HighScore& a, const HighScore& b) { return a.score > b.score; });
    const HighScore* table = static_cast<const HighScore*>(HighScores.data);
    std::map<std::pair<int32_t, time_t>, uint32_t> known;
    for (uint32_t i = 0; i < HighScores.size; i++)
        known[{table[i].score, table[i].time}]++;
    // One pass through both: the table keeps its order, and each entry read
    // goes above the first one it beats; a line read is new once it was read
    // more often than the table holds it.
    CArray merged;
    CArrayInit(&merged, sizeof(HighScore));
    CArrayReserve(&merged, HighScores.size + static_cast<uint32_t>(read.size()));
    uint32_t i = 0;
    for (size_t j = 0; j < read.size(); j++) {
        const HighScore& e = read[j];
        uint32_t& held = known[{e.score, e.time}];
        if (held > 0) {
            held--;
            continue;
        }
        for (; i < HighScores.size && !HighScoreAbove(e, table[i]); i++)
            CArrayPushBack(&merged, &table[i]);
        CArrayPushBack(&merged, &e);
    }
    for (; i < HighScores.size; i++)
        CArrayPushBack(&merged, &table[i]);
    CArrayTerminate(&HighScores);
    HighScores = merged;
}

void HighScoresParse(const char* text, size_t size)
{
    HighScoresJoin(HighScoresRead(text, size));
}

bool HighScoresFileText(char* buffer, size_t size, size_t* length)
{
    *length = 0;
    if (size == 0)
        return false;
    buffer[0] = '\0';
    uint32_t count = HighScores.size < HighScoresFileEntries ? HighScores.size : HighScoresFileEntries;
    for (uint32_t i = 0; i < count; i++) {
        char line[HighScoreLineSize];
        if (!HighScoreFormatLine(static_cast<const HighScore*>(CArrayGet(&HighScores, static_cast<int>(i))), line,
                                 sizeof line))
            return false;
        size_t n = strlen(line);
        if (*length + n + 1 > size)
            return false;
        memcpy(buffer + *length, line, n + 1);
        *length += n;
    }
    return true;
}

// This run's rounds that are not yet kept for good, oldest first: a save
// adds them to what the file holds, which has none of them, so a round that
// matches another copy's line (the same score in the same second) is not
// taken for it. The first unsavedInFile of them are in the file this copy writes
// already: the browser's page keeps the file later (and says when), and
// until then they stay here, not to be added to that file twice.
static std::vector<HighScore> unsaved;
static size_t unsavedInFile;
// How many of the run's rounds were kept for good and dropped from unsaved:
// the page's marks count from the run's start.
static unsigned unsavedKept;
// A save that waits for the lock, and for how many steps it has waited.
static bool savePending;
static uint32_t savePendingSteps;
static ScoreFileOutcome saveOutcome;

// Two copies that save at once wait for each other for a few milliseconds:
// that is said only when it lasts (about a second of steps).
constexpr uint32_t SaveWaitSaidSteps = 60;
// At exit a save still waiting gets this long before its rounds are given up.
constexpr uint32_t ExitWaitMs = 5000;
constexpr uint32_t ExitRetryMs = 10;

static unsigned HighScoresFileMark(void)
{
    return unsavedKept + static_cast<unsigned>(unsavedInFile);
}

static void HighScoresKept(unsigned mark)
{
    size_t n = mark > unsavedKept ? mark - unsavedKept : 0;
    n = std::min(n, unsavedInFile);
    unsaved.erase(unsaved.begin(), unsaved.begin() + static_cast<std::ptrdiff_t>(n));
    unsavedInFile -= n;
    unsavedKept += static_cast<unsigned>(n);
}

void HighScoresInit(void)
{
    CArrayInit(&HighScores, sizeof(HighScore));
    unsaved.clear();
    unsavedInFile = 0;
    unsavedKept = 0;
    savePending = false;
    savePendingSteps = 0;
    saveOutcome = ScoreFileOutcome::Written;
    PlatformOnScoresStored(HighScoresMergeFile, HighScoresFileMark, HighScoresKept);
    char* text = static_cast<char*>(malloc(ScoreFileReadLimit));
    if (!text)
        exit(1);
    size_t length;
    ScoreFileLoad(text, &length);
    HighScoresParse(text, length);
    free(text);
}

// The file's table and this run's rounds it lacks join the table, and the
// file gets the best of them.
static bool HighScoresMerge(const char* stored, size_t storedLength, char* text, size_t size, size_t* length)
{
    std::vector<HighScore> read = HighScoresRead(stored, storedLength);
    read.insert(read.end(), unsaved.begin() + static_cast<std::ptrdiff_t>(unsavedInFile), unsaved.end());
    HighScoresJoin(read);
    return HighScoresFileText(text, size, length);
}

static void HighScoresSave(void)
{
    saveOutcome = ScoreFileSave(HighScoresMerge);
    savePending = saveOutcome == ScoreFileOutcome::Busy || saveOutcome == ScoreFileOutcome::Blocked;
    if (!savePending)
        savePendingSteps = 0;
    if (saveOutcome == ScoreFileOutcome::Written) {
        unsavedInFile = unsaved.size();
        if (PlatformScoreFileKept())
            HighScoresKept(HighScoresFileMark());
    }
}

void HighScoresAdd(int score)
{
    HighScore entry = {score, time(nullptr)};
    int at = -1;
    for (uint32_t i = 0; i < HighScores.size; i++) {
        if (static_cast<const HighScore*>(CArrayGet(&HighScores, static_cast<int>(i)))->score <= score) {
            at = static_cast<int>(i);
            break;
        }
    }
    if (at >= 0)
        CArrayInsert(&HighScores, at, &entry);
    else
        CArrayPushBack(&HighScores, &entry);
    unsaved.push_back(entry);
    HighScoresSave();
}

void HighScoresStep(void)
{
    if (!savePending)
        return;
    savePendingSteps++;
    HighScoresSave();
}

bool HighScoresSaving(void)
{
    return savePending;
}

// Short enough for the 320-pixel canvas at the table's face.
const char* const HighScoresTroubleLines[HighScoresTroubleLineCount] = {
    "Score waits: another copy is saving", "Score waits: .lock file in the way", "No home folder: scores not kept",
    "Home path too long: scores not kept", "Score file unreadable: not saved",   "Scores could not be saved to disk",
};

const char* HighScoresTrouble(void)
{
    switch (saveOutcome) {
    case ScoreFileOutcome::Written:
        return nullptr;
    case ScoreFileOutcome::Busy:
        return savePendingSteps >= SaveWaitSaidSteps ? HighScoresTroubleLines[0] : nullptr;
    case ScoreFileOutcome::Blocked:
        return HighScoresTroubleLines[1];
    case ScoreFileOutcome::NoHome:
        return HighScoresTroubleLines[2];
    case ScoreFileOutcome::TooLong:
        return HighScoresTroubleLines[3];
    case ScoreFileOutcome::Kept:
        return HighScoresTroubleLines[4];
    case ScoreFileOutcome::Failed:
        return HighScoresTroubleLines[5];
    }
    return nullptr;
}

void HighScoresSaveAtExit(void)
{
    // The frame loop is over: waiting holds up nothing the player sees.
    uint32_t start = SDL_GetTicks();
    while (savePending && saveOutcome == ScoreFileOutcome::Busy && SDL_GetTicks() - start < ExitWaitMs) {
        SDL_Delay(ExitRetryMs);
        HighScoresSave();
    }
    if (savePending) {
        size_t lost = unsaved.size() - unsavedInFile;
        printf("Error: %zu %s not saved: the config file stayed locked\n", lost, lost == 1 ? "round" : "rounds");
    }
}

void HighScoresMergeFile(void)
{
    // The file holds the stored table now, which has none of the rounds
    // still waiting to be kept.
    unsavedInFile = 0;
    HighScoresSave();
}

void HighScoresFree(void)
{
    CArrayTerminate(&HighScores);
    unsaved.clear();
    unsavedInFile = 0;
    savePending = false;
    saveOutcome = ScoreFileOutcome::Written;
}
