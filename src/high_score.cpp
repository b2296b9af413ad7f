// high_score -- the best-score table, its file in the home folder, and the drifting, pulsing text it is shown as.
#include "high_score.h"

#include "draw.h"
#include "platform.h"
#include "text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CArray HighScores;
TTF_Font* hsFont;

// Room for the file's path, its terminating zero included.
constexpr size_t ConfigPathSize = 512;
// Far above any table the game writes (twenty lines of about 32 bytes): a
// larger file is not one of ours, and reading on would only hold up start-up.
constexpr size_t ConfigReadLimit = 1 << 20;
// More links in a row than a path resolution allows: a loop of links.
constexpr int ConfigLinkDepth = 40;
static const char* const HighScoresBaseName = "norvane_high_scores";
static const char* const ConfigExtension = ".conf";
// This system's directory separator.
constexpr char PathSeparator = '/';
// mkstemp's pattern, appended to the file's path for the file written next to it.
static const char* const TempSuffix = ".XXXXXX";
static const char* const TimeFormat = "%Y-%m-%d %H:%M:%S";

// Set at start-up when the file exists but was not read whole (no permission,
// not a regular file, too large): rewriting it from the table would destroy
// the entries that could not be read, so it is left as it is for the run.
static bool keepOldFile;

// The display drifts up and down the canvas between its edges.
constexpr float DisplayCanvasHeight = static_cast<float>(CanvasHeightPx);
constexpr float DisplayTopSpeed = 20.0f;      // pixels per second
constexpr float DisplayAcceleration = 20.0f;  // pixels per second per second
constexpr float DisplayPulseSeconds = 1.5f;   // one colour cycle
constexpr float MsPerSecond = 1000.0f;
// Its colour pulses from a dim blue at the cycle's wrap to a brighter one
// halfway (blue levels 0..255); red and green stay at half the blue.
constexpr int DisplayBlueDim = 64;
constexpr float DisplayBlueSwing = 132.0f;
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
    // An empty HOME would put the file in the root folder.
    if (!home || home[0] == '\0')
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
    // Out of range values would come back from timegm as some other moment,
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
    // The file is in UTC: timegm reads it as such whatever the local zone.
    out->score = static_cast<int32_t>(score);
    out->time = timegm(&tm);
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
    if (!gmtime_r(&e->time, &tm) || strftime(date, sizeof date, TimeFormat, &tm) == 0)
        return false;
    int n = snprintf(buffer, size, "%d %s\n", e->score, date);
    return n >= 0 && static_cast<size_t>(n) < size;
}

void HighScoresParse(const char* text, size_t size)
{
    const char* end = text + size;
    while (text < end) {
        const char* lineEnd = static_cast<const char*>(memchr(text, '\n', static_cast<size_t>(end - text)));
        lineEnd = lineEnd ? lineEnd + 1 : end;
        HighScore entry;
        if (ParseLine(text, static_cast<size_t>(lineEnd - text), &entry))
            CArrayPushBack(&HighScores, &entry);
        text = lineEnd;
    }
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

// The name of a file the rewrite made beside the table and never renamed (a
// kill or a power cut in between): the table's name, a dot and the six
// letters and digits mkstemp puts in place of its X's.
static bool IsLeftoverName(const char* name, const char* tableName)
{
    size_t n = strlen(tableName);
    if (strncmp(name, tableName, n) != 0 || name[n] != TempSuffix[0])
        return false;
    const char* tail = name + n + 1;
    size_t picked = strlen(TempSuffix) - 1;
    for (size_t i = 0; i < picked; i++) {
        char c = tail[i];
        if (!IsDigit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z'))
            return false;
    }
    return tail[picked] == '\0';
}

// Removes the leftovers of earlier rewrites from the table's folder: only
// regular files of exactly the rewrite's naming pattern, nothing else.
static void HighScoresRemoveLeftovers(const char* path)
{
    const char* slash = strrchr(path, PathSeparator);
    if (!slash)
        return;
    char folder[ConfigPathSize];
    size_t folderLength = slash == path ? 1 : static_cast<size_t>(slash - path);
    memcpy(folder, path, folderLength);
    folder[folderLength] = '\0';
    DIR* d = opendir(folder);
    if (!d)
        return;
    while (const dirent* e = readdir(d)) {
        struct stat st;
        if (IsLeftoverName(e->d_name, slash + 1) && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// The table's path, or false (and the error printed) when there is none.
static bool HighScoresPath(char (&path)[ConfigPathSize])
{
    GetConfigFilePath(path, sizeof path, HighScoresBaseName);
    if (path[0] == '\0') {
        printf("Error: cannot find config file path\n");
        return false;
    }
    return true;
}

void HighScoresInit(void)
{
    CArrayInit(&HighScores, sizeof(HighScore));
    keepOldFile = false;
    char path[ConfigPathSize];
    if (!HighScoresPath(path))
        return;
    HighScoresRemoveLeftovers(path);
    // Without blocking: opening a FIFO would wait for a writer that never comes.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Only a table that is not there (the normal case before the first
        // round) may be created after a round; behind any other failure there
        // may be a table that a rewrite would destroy.
        keepOldFile = errno != ENOENT && errno != ENOTDIR;
        printf("Error: cannot open config file %s\n", path);
        return;
    }
    // A device reads for ever and a FIFO blocks: only a regular file is a table.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        keepOldFile = true;
        printf("Error: cannot open config file %s\n", path);
        return;
    }
    // One byte beyond the limit tells a file that is larger.
    char* text = static_cast<char*>(malloc(ConfigReadLimit + 1));
    if (!text)
        exit(1);
    size_t used = 0;
    bool whole = false;
    while (used <= ConfigReadLimit) {
        ssize_t n = read(fd, text + used, ConfigReadLimit + 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        used += static_cast<size_t>(n);
    }
    close(fd);
    if (!whole) {
        keepOldFile = true;
        printf("Error: cannot read config file %s\n", path);
        if (used > ConfigReadLimit)
            used = ConfigReadLimit;
    }
    // What was read is used even when the rest could not be.
    HighScoresParse(text, used);
    free(text);
}

// Follows the links from path to the file they end at, as the open for
// writing that this rewrite replaces would, so that the rename replaces that
// file in its own folder and a linked table stays linked. A path with no file
// yet resolves to itself. False for a loop of links, a path that does not fit,
// or a folder on the way that cannot be searched.
static bool HighScoresResolveLinks(const char* path, char* target, size_t size)
{
    if (strlen(path) >= size)
        return false;
    strcpy(target, path);
    for (int depth = 0; depth < ConfigLinkDepth; depth++) {
        char link[ConfigPathSize];
        ssize_t n = readlink(target, link, sizeof link);
        if (n < 0)
            return errno == EINVAL || errno == ENOENT;  // not a link, or nothing there yet
        if (static_cast<size_t>(n) >= sizeof link)
            return false;
        link[n] = '\0';
        // A relative link is read from the link's own folder.
        const char* slash = strrchr(target, PathSeparator);
        size_t keep = link[0] == PathSeparator || !slash ? 0 : static_cast<size_t>(slash - target) + 1;
        if (keep + static_cast<size_t>(n) + 1 > size)
            return false;
        memcpy(target + keep, link, static_cast<size_t>(n) + 1);
    }
    return false;
}

static bool WriteAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The new table goes to a file of its own next to the old one and replaces it
// in one rename, so a crash, a kill or a full disk leaves either the old table
// or the new one, never an empty or cut file.
static void HighScoresSave(const char* path)
{
    if (keepOldFile) {
        printf("Error: cannot write config file %s\n", path);
        return;
    }
    char target[ConfigPathSize];
    if (!HighScoresResolveLinks(path, target, sizeof target)) {
        printf("Error: cannot open config file %s\n", path);
        return;
    }
    // The rename needs only the folder's permission, but a table the player
    // may not write (mode 0444) stays as the plain open for writing would
    // have left it.
    int probe = open(target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0 && errno != ENOENT) {
        printf("Error: cannot open config file %s\n", path);
        return;
    }
    if (probe >= 0) {
        struct stat st;
        bool regular = fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
        close(probe);
        if (!regular) {
            printf("Error: cannot write config file %s\n", path);
            return;
        }
    }
    char temp[ConfigPathSize + 8];
    snprintf(temp, sizeof temp, "%s%s", target, TempSuffix);
    int fd = mkstemp(temp);
    if (fd < 0) {
        // Named after the table, not the temporary file: the player knows the
        // table, and what stops both is the same folder.
        printf("Error: cannot open config file %s\n", path);
        return;
    }
    // mkstemp makes the file private; give it what a plain create would.
    struct stat old;
    mode_t mode;
    if (stat(target, &old) == 0) {
        mode = old.st_mode & 0777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    // Beyond a file-size limit a write would raise SIGXFSZ, which kills with a
    // core; ignored, the write fails like one on a full disk.
    struct sigaction ignore, saved;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved);
    char text[HighScoresFileTextSize];
    size_t length;
    bool written = HighScoresFileText(text, sizeof text, &length) && WriteAll(fd, text, length);
    sigaction(SIGXFSZ, &saved, nullptr);
    written = fsync(fd) == 0 && written;
    written = close(fd) == 0 && written;
    if (!written || rename(temp, target) != 0) {
        unlink(temp);
        printf("Error: cannot write config file %s\n", path);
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

    char path[ConfigPathSize];
    if (!HighScoresPath(path))
        return;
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
    float t = static_cast<float>(ms);
    float height = static_cast<float>(d->height);
    if (d->y >= DisplayCanvasHeight - height && d->y >= 0.0f) {
        d->speed -= t * DisplayAcceleration / MsPerSecond;
        if (d->speed < -DisplayTopSpeed)
            d->speed = -DisplayTopSpeed;
    } else if (d->y <= 0.0f && d->y + height <= DisplayCanvasHeight) {
        d->speed += t * DisplayAcceleration / MsPerSecond;
        if (d->speed > DisplayTopSpeed)
            d->speed = DisplayTopSpeed;
    }
    d->y += d->speed * t / MsPerSecond;
    d->pulse += t / DisplayPulseSeconds / MsPerSecond;
    if (d->pulse > 1.0f)
        d->pulse -= 1.0f;
}

int HighScoreDisplayText(char* buffer, size_t size)
{
    snprintf(buffer, size, "%s", DisplayHeading);
    size_t used = strlen(buffer);
    int shown = 0;
    for (uint32_t i = 0; i < HighScores.size; i++) {
        const HighScore* e = static_cast<const HighScore*>(CArrayGet(&HighScores, static_cast<int>(i)));
        struct tm tm;
        char date[DisplayLineSize];
        if (!gmtime_r(&e->time, &tm) || strftime(date, sizeof date, "%Y-%m-%d", &tm) == 0)
            date[0] = '\0';
        char line[DisplayLineSize];
        int n = snprintf(line, sizeof line, "#%d        %d (%s)\n", static_cast<int>(i) + 1, e->score, date);
        // A long run adds a line per round; the lines beyond the buffer are
        // left out, from the first that does not fit, so the places shown
        // stay in a row.
        if (n < 0 || used + static_cast<size_t>(n) + 1 > size)
            break;
        memcpy(buffer + used, line, static_cast<size_t>(n) + 1);
        used += static_cast<size_t>(n);
        shown++;
    }
    return shown;
}

SDL_Color HighScoreDisplayColor(const HighScoreDisplay* d)
{
    float t = d->pulse > 0.5f ? 1.0f - d->pulse : d->pulse;
    uint8_t blue = static_cast<uint8_t>(static_cast<int>(t * DisplayBlueSwing) + DisplayBlueDim);
    uint8_t half = static_cast<uint8_t>(blue / 2);
    SDL_Color color = {half, half, blue, 255};
    return color;
}

void HighScoreDisplayDraw(HighScoreDisplay* d)
{
    char text[HighScoreDisplayTextSize];
    int shown = HighScoreDisplayText(text, sizeof text);
    if (d->height == 0)
        d->height = (DisplayHeadingLines + shown) * TTF_FontHeight(hsFont);
    TextRenderCentered(hsFont, text, static_cast<int>(d->y), HighScoreDisplayColor(d));
}
