// high_score -- the best-score table, its file in the home folder, and the drifting, pulsing text it is shown as.
#include "high_score.h"

#include "platform.h"
#include "text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CArray HighScores;
TTF_Font* hsFont;

// At most this many lines in the file: it keeps the best twenty.
constexpr uint32_t HighScoresFileEntries = 20;
// Room for the file's path, its terminating zero included.
constexpr size_t ConfigPathSize = 512;
// Room for one line read from the file; longer lines arrive in pieces.
constexpr int ConfigLineSize = 512;
static const char* const HighScoresBaseName = "norvane_high_scores";
static const char* const ConfigExtension = ".conf";
// This system's directory separator.
constexpr char PathSeparator = '/';
// mkstemp's pattern, appended to the file's path for the file written next to it.
static const char* const TempSuffix = ".XXXXXX";
static const char* const TimeFormat = "%Y-%m-%d %H:%M:%S";

// The display: canvas pixels, pixels per second and per second squared.
constexpr float DisplayCanvasHeight = 240.0f;
constexpr float DisplayTopSpeed = 20.0f;     // pixels per second
constexpr float DisplayAcceleration = 20.0f; // pixels per second per second
constexpr float DisplayPulseSeconds = 1.5f;  // one colour cycle
constexpr size_t DisplayLineSize = 256;
static const char* const DisplayHeading = "High Scores\n\n";
// Lines the heading takes: the title and one empty line.
constexpr int DisplayHeadingLines = 2;

void GetConfigFilePath(char* buffer, size_t size, const char* baseName)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    const char* home = getenv("HOME");
    if (!home)
        return;
    size_t need = strlen(home) + 1 + strlen(baseName) + strlen(ConfigExtension) + 1;
    if (need > size)
        return;
    snprintf(buffer, size, "%s%c%s%s", home, PathSeparator, baseName, ConfigExtension);
}

static bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

static int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool HighScoreParseLine(const char* line, HighScore* out)
{
    int score, year, month, day, hour, minute, second;
    int end = -1;
    if (sscanf(line, "%d %04d-%02d-%02d %02d:%02d:%02d%n", &score, &year, &month, &day, &hour, &minute,
               &second, &end) != 7)
        return false;
    // Anything but the line break after the time is not a line the game wrote.
    for (const char* rest = line + end; *rest; rest++)
        if (*rest != '\n' && *rest != '\r' && *rest != ' ' && *rest != '\t')
            return false;
    // Out of range values would come back from timegm as some other moment,
    // and the rewritten file would then show a date that was never stored.
    if (score < 0 || year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // The file is in UTC: timegm reads it as such whatever the local zone.
    out->score = score;
    out->time = timegm(&tm);
    return true;
}

void HighScoresInit(void)
{
    CArrayInit(&HighScores, sizeof(HighScore));
    char path[ConfigPathSize];
    GetConfigFilePath(path, sizeof path, HighScoresBaseName);
    if (path[0] == '\0') {
        printf("Error: cannot find config file path\n");
        return;
    }
    FILE* f = fopen(path, "r");
    if (!f) {
        printf("Error: cannot open config file %s\n", path);
        return;
    }
    char line[ConfigLineSize];
    while (fgets(line, sizeof line, f)) {
        HighScore entry;
        if (HighScoreParseLine(line, &entry))
            CArrayPushBack(&HighScores, &entry);
    }
    fclose(f);
}

// Writes the table's best lines to f; false when any write fails.
static bool HighScoresWrite(FILE* f)
{
    uint32_t count = HighScores.size < HighScoresFileEntries ? HighScores.size : HighScoresFileEntries;
    for (uint32_t i = 0; i < count; i++) {
        const HighScore* e = (const HighScore*)CArrayGet(&HighScores, (int)i);
        struct tm tm;
        char date[ConfigLineSize];
        if (!gmtime_r(&e->time, &tm) || strftime(date, sizeof date, TimeFormat, &tm) == 0)
            return false;
        if (fprintf(f, "%d %s\n", e->score, date) < 0)
            return false;
    }
    return true;
}

// The new table goes to a file of its own next to the old one and replaces it
// in one rename, so a crash, a kill or a full disk leaves either the old table
// or the new one, never an empty or cut file.
static void HighScoresSave(const char* path)
{
    char temp[ConfigPathSize + 8];
    snprintf(temp, sizeof temp, "%s%s", path, TempSuffix);
    int fd = mkstemp(temp);
    if (fd < 0) {
        printf("Error: cannot open config file %s\n", path);
        return;
    }
    // mkstemp makes the file private; give it what a plain create would.
    struct stat old;
    mode_t mode;
    if (stat(path, &old) == 0) {
        mode = old.st_mode & 0777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        unlink(temp);
        printf("Error: cannot open config file %s\n", path);
        return;
    }
    bool written = HighScoresWrite(f);
    written = fflush(f) == 0 && written;
    written = fsync(fileno(f)) == 0 && written;
    written = fclose(f) == 0 && written;
    if (!written || rename(temp, path) != 0) {
        unlink(temp);
        printf("Error: cannot write config file %s\n", path);
    }
}

void HighScoresAdd(int score)
{
    HighScore entry = {score, time(nullptr)};
    int at = -1;
    for (uint32_t i = 0; i < HighScores.size; i++) {
        if (((const HighScore*)CArrayGet(&HighScores, (int)i))->score <= score) {
            at = (int)i;
            break;
        }
    }
    if (at >= 0)
        CArrayInsert(&HighScores, at, &entry);
    else
        CArrayPushBack(&HighScores, &entry);

    char path[ConfigPathSize];
    GetConfigFilePath(path, sizeof path, HighScoresBaseName);
    if (path[0] == '\0') {
        printf("Error: cannot find config file path\n");
        return;
    }
    HighScoresSave(path);
    PlatformScoreFileWritten();
}

void HighScoresFree(void)
{
    CArrayTerminate(&HighScores);
}

void HighScoreDisplayInit(HighScoreDisplay* d)
{
    d->y = DisplayCanvasHeight;
    d->speed = -DisplayTopSpeed;
    d->height = 0;
    d->pulse = 0.0f;
}

void HighScoreDisplayUpdate(HighScoreDisplay* d, uint32_t ms)
{
    float t = (float)ms;
    if (d->y >= DisplayCanvasHeight - (float)d->height && d->y >= 0.0f) {
        d->speed -= t * DisplayAcceleration / 1000.0f;
        if (d->speed < -DisplayTopSpeed)
            d->speed = -DisplayTopSpeed;
    } else if (d->y <= 0.0f && d->y + (float)d->height <= DisplayCanvasHeight) {
        d->speed += t * DisplayAcceleration / 1000.0f;
        if (d->speed > DisplayTopSpeed)
            d->speed = DisplayTopSpeed;
    }
    d->y += d->speed * t / 1000.0f;
    d->pulse += t / DisplayPulseSeconds / 1000.0f;
    if (d->pulse > 1.0f)
        d->pulse -= 1.0f;
}

int HighScoreDisplayText(char* buffer, size_t size)
{
    snprintf(buffer, size, "%s", DisplayHeading);
    size_t used = strlen(buffer);
    int shown = 0;
    for (uint32_t i = 0; i < HighScores.size; i++) {
        const HighScore* e = (const HighScore*)CArrayGet(&HighScores, (int)i);
        struct tm tm;
        char date[DisplayLineSize];
        if (!gmtime_r(&e->time, &tm) || strftime(date, sizeof date, "%Y-%m-%d", &tm) == 0)
            date[0] = '\0';
        char line[DisplayLineSize];
        int n = snprintf(line, sizeof line, "#%d        %d (%s)\n", (int)i + 1, e->score, date);
        // A long run adds a line per round; the lines beyond the buffer are
        // left out, from the first that does not fit, so the places shown
        // stay in a row.
        if (n < 0 || used + (size_t)n + 1 > size)
            break;
        memcpy(buffer + used, line, (size_t)n + 1);
        used += (size_t)n;
        shown++;
    }
    return shown;
}

SDL_Color HighScoreDisplayColor(const HighScoreDisplay* d)
{
    float t = d->pulse > 0.5f ? 1.0f - d->pulse : d->pulse;
    int b = (int)(t * 132.0f);
    uint8_t c = (uint8_t)(b + 64);
    SDL_Color color = {(uint8_t)(c / 2), (uint8_t)(c / 2), c, 255};
    return color;
}

void HighScoreDisplayDraw(HighScoreDisplay* d)
{
    char text[HighScoreDisplayTextSize];
    int shown = HighScoreDisplayText(text, sizeof text);
    if (d->height == 0)
        d->height = (DisplayHeadingLines + shown) * TTF_FontHeight(hsFont);
    TextRenderCentered(hsFont, text, (int)d->y, HighScoreDisplayColor(d));
}
