// platform (Windows) -- a program a player double-clicks: data/ is found beside
// the exe whatever the working folder, what the game prints is appended to a
// log file beside the score file (a GUI program's standard output goes nowhere),
// and a failed start-up shows its line in a message box. And the best-score
// file's side (platform_file.h): the profile folder, the replace over an
// existing file in one step, the lock, the UTC dates.
#include "platform.h"
#include "platform_file.h"

#include "draw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The log's name, in the folder of the score file.
static const wchar_t* const LogName = L"norvane.log";
constexpr size_t PathChars = 32768;  // the longest path Windows' wide calls take
constexpr size_t LastLineSize = 512;
// A log that many runs have appended to is started afresh beyond this.
constexpr DWORD LogLimitBytes = 1 << 20;

// What the game prints goes into a pipe in place of its standard output; a
// thread of this module copies it to the log and to the standard output the
// process was given, if any (a console, a redirect, Wine's terminal).
static FILE* logFile;
static int givenStdout = -1;
static int pipeRead = -1;
static HANDLE copier;
// The last non-empty line printed, for the message box of a failed start-up.
// Written by the copier, read after it ended.
static char lastLine[LastLineSize];
static size_t lastLineLength;
static bool lineEnded = true;

// The folder of the running exe, made the working folder: the data/ that
// ships beside it is then found as it is on the desktop.
static void PlatformWindowsEnterExeFolder(void)
{
    static wchar_t path[PathChars];
    DWORD n = GetModuleFileNameW(nullptr, path, PathChars);
    if (n == 0 || n >= PathChars)
        return;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash)
        return;
    *slash = L'\0';
    SetCurrentDirectoryW(path);
}

// The folder of the score file and the log.
static bool PlatformWindowsHomeFolder(wchar_t* buffer, size_t size)
{
    // HOME when it is set (as the desktop's rule has it), else the profile.
    // From the system's wide environment: the C library's copy is in the
    // ANSI code page, which may not hold the player's name.
    const wchar_t* names[] = {L"HOME", L"USERPROFILE"};
    for (const wchar_t* name : names) {
        DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(size));
        if (n >= size)
            return false;
        if (n > 0)
            return true;
    }
    return false;
}

static void PlatformWindowsRemember(const char* text, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            lineEnded = true;
            continue;
        }
        // A new line replaces the last one only once it has a character.
        if (lineEnded) {
            lastLineLength = 0;
            lineEnded = false;
        }
        if (lastLineLength + 1 < LastLineSize) {
            lastLine[lastLineLength++] = c;
            lastLine[lastLineLength] = '\0';
        }
    }
}

static DWORD WINAPI PlatformWindowsCopy(void*)
{
    char buffer[4096];
    int n;
    while ((n = _read(pipeRead, buffer, sizeof buffer)) > 0) {
        fwrite(buffer, 1, static_cast<size_t>(n), logFile);
        // Flushed at once: the log is what is left when the game crashes.
        fflush(logFile);
        if (givenStdout >= 0)
            _write(givenStdout, buffer, static_cast<unsigned>(n));
        PlatformWindowsRemember(buffer, static_cast<size_t>(n));
    }
    return 0;
}

// Ends the copy: the pipe's only writer closes, the copier reads to its end.
static void PlatformWindowsStopLog(void)
{
    if (!logFile)
        return;
    fflush(stdout);
    if (pipeRead >= 0) {
        int out = _fileno(stdout);
        if (givenStdout >= 0)
            _dup2(givenStdout, out);
        else
            _close(out);
        if (copier) {
            WaitForSingleObject(copier, INFINITE);
            CloseHandle(copier);
            copier = nullptr;
        }
        // Only now: the copier passes its last lines on to it.
        if (givenStdout >= 0) {
            _close(givenStdout);
            givenStdout = -1;
        }
        _close(pipeRead);
        pipeRead = -1;
    }
    fclose(logFile);
    logFile = nullptr;
}

// The log at path, opened to append: every write lands at its end whole, so
// two copies running at once both keep their lines, and a start keeps what
// the runs before wrote. Grown beyond LogLimitBytes, it is started afresh,
// but only when no other copy has it open (it would lose its place).
static FILE* PlatformWindowsOpenLog(const wchar_t* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path, GetFileExInfoStandard, &data) &&
        (data.nFileSizeHigh > 0 || data.nFileSizeLow > LogLimitBytes)) {
        // Shared for reading only: refused while another copy writes it.
        HANDLE cut = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (cut != INVALID_HANDLE_VALUE)
            CloseHandle(cut);
    }
    // Appending only (no FILE_WRITE_DATA): the system puts each write at the
    // end, whatever another copy wrote since.
    HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    // Binary: LF lines, as the game prints them.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _fdopen(fd, "ab");
    if (!f)
        _close(fd);
    return f;
}

// Starts copying standard output to the log; without a log (no home folder,
// or it cannot be written) the output stays as it was.
static void PlatformWindowsStartLog(void)
{
    wchar_t folder[PathChars];
    if (!PlatformWindowsHomeFolder(folder, PathChars))
        return;
    size_t used = wcslen(folder);
    if (used + 1 + wcslen(LogName) + 1 > PathChars)
        return;
    folder[used] = L'\\';
    wcscpy(folder + used + 1, LogName);
    logFile = PlatformWindowsOpenLog(folder);
    if (!logFile)
        return;
    fflush(stdout);
    // A program started from Explorer has no standard output: only the log
    // gets the lines then.
    bool given = _fileno(stdout) >= 0 && _get_osfhandle(_fileno(stdout)) >= 0;
#ifdef _UCRT
    if (!given)
        freopen("NUL", "wb", stdout);
    int out = _fileno(stdout);
#else
    // msvcrt's stream then names no descriptor at all (-2), and its freopen
    // refuses such a stream: it is given descriptor 1, which the pipe takes.
    int out = given ? _fileno(stdout) : 1;
#endif
    int fds[2];
    if (out < 0 || _pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) != 0)
        return;
    givenStdout = given ? _dup(out) : -1;
    // (A pipe end at that descriptor would be lost to the copy.)
    if (fds[0] == out || fds[1] == out || _dup2(fds[1], out) != 0) {
        _close(fds[0]);
        _close(fds[1]);
        if (givenStdout >= 0)
            _close(givenStdout);
        givenStdout = -1;
        return;
    }
#ifndef _UCRT
    stdout->_file = out;
#endif
    _close(fds[1]);
    pipeRead = fds[0];
    _setmode(out, _O_BINARY);
    // Each line reaches the log when it is printed, not when a buffer fills.
    setvbuf(stdout, nullptr, _IONBF, 0);
    copier = CreateThread(nullptr, 0, PlatformWindowsCopy, nullptr, 0, nullptr);
    // Unread, the pipe would fill and stop the game at its next line.
    if (!copier)
        PlatformWindowsStopLog();
}

void PlatformInit(void)
{
    PlatformWindowsEnterExeFolder();
    PlatformWindowsStartLog();
}

bool PlatformHandsOutFrames(bool (*)(void))
{
    return false;
}

void PlatformEnd(int exitCode)
{
    PlatformWindowsStopLog();
    // Nobody reads a GUI program's output: the reason it stopped is shown.
    if (exitCode != 0 && lastLine[0] != '\0') {
        wchar_t text[LastLineSize];
        if (MultiByteToWideChar(CP_UTF8, 0, lastLine, -1, text, LastLineSize) > 0)
            MessageBoxW(nullptr, text, L"Norvane", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
}

bool PlatformTimeDropped(void)
{
    return false;
}

bool PlatformPadsRevealed(int, int)
{
    return false;
}

bool PlatformStartedByTouch(void)
{
    return false;
}

bool PlatformPageAddress(char*, size_t)
{
    return false;
}

bool PlatformCodeFieldOpen(void)
{
    return false;
}

void PlatformOnScoresStored(void (*)(void), unsigned (*)(void), void (*)(unsigned)) { }

void PlatformOnPage(void (*)(bool), void (*)(void)) { }

void PlatformScoreFileWritten(void) { }

bool PlatformScoreFileKept(void)
{
    return true;
}

void PlatformScreenSize(int* width, int* height)
{
    *width = *height = 0;
    if (Window)
        SDL_GetWindowSize(Window, width, height);
}

bool PlatformFrameMayWait(void)
{
    return true;
}

// The best-score file (platform_file.h). Paths are UTF-8 in the game and wide
// in every call made here, so a profile folder outside the ANSI code page
// works too.

const char PlatformPathSeparator = '\\';

// Room for a path as the game builds them, its terminating zero included: in
// UTF-8, and in UTF-16 units, which are never more.
constexpr size_t PathSize = PlatformPathSize;
// The six letters and digits after the file's name and a dot that a replace
// names its own file with, as on the desktop, so the leftovers rule is one.
constexpr size_t TempLetters = 6;
static const char* const LockSuffix = ".lock";

// path (UTF-8) as a wide string in out; false when it does not fit or is not UTF-8.
static bool PlatformWindowsWide(const char* path, wchar_t* out, size_t size)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, static_cast<int>(size)) > 0;
}

const char* PlatformHomeFolder(void)
{
    static char folder[PathSize];
    wchar_t wide[PathSize];
    if (!PlatformWindowsHomeFolder(wide, PathSize))
        return nullptr;
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, folder, sizeof folder, nullptr, nullptr) <= 0)
        return nullptr;
    return folder;
}

// Only a file on a disk is a file: not a folder, a device name (CON, NUL) or a pipe.
static bool PlatformWindowsIsRegular(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

PlatformFileText PlatformFileRead(const char* path, char* buffer, size_t size)
{
    PlatformFileText result = {false, false, false, 0};
    wchar_t wide[PathSize];
    if (!PlatformWindowsWide(path, wide, PathSize))
        return result;
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        result.absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return result;
    }
    if (!PlatformWindowsIsRegular(h)) {
        CloseHandle(h);
        return result;
    }
    result.opened = true;
    for (;;) {
        // Once the buffer is full, one byte more tells a file that is larger.
        char extra;
        bool full = result.length == size;
        size_t want = full ? 1 : size - result.length;
        DWORD n = 0;
        BOOL ok = ReadFile(h, full ? &extra : buffer + result.length,
                           static_cast<DWORD>(want > MAXDWORD ? MAXDWORD : want), &n, nullptr);
        if (!ok || n == 0) {
            result.whole = ok != 0;
            break;
        }
        if (full)
            break;
        result.length += n;
    }
    CloseHandle(h);
    return result;
}

bool PlatformResolveLinks(const char* path, char* target, size_t size)
{
    // A Windows player has no links to the table: the path is the file.
    if (strlen(path) >= size)
        return false;
    strcpy(target, path);
    return true;
}

static bool PlatformWindowsWriteAll(HANDLE h, const char* text, size_t length)
{
    while (length > 0) {
        DWORD n = 0;
        if (!WriteFile(h, text, static_cast<DWORD>(length > MAXDWORD ? MAXDWORD : length), &n, nullptr) || n == 0)
            return false;
        text += n;
        length -= n;
    }
    return true;
}

// A file of its own beside path: path, a dot and six letters and digits,
// made anew (never one that is there); its name in temp.
static HANDLE PlatformWindowsTempFile(const wchar_t* path, wchar_t* temp, size_t size)
{
    static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr unsigned long long LetterCount = 62;
    size_t n = wcslen(path);
    if (n + 1 + TempLetters + 1 > size)
        return INVALID_HANDLE_VALUE;
    static unsigned long long counter;
    for (int attempt = 0; attempt < 100; attempt++) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        unsigned long long v = static_cast<unsigned long long>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^
            (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ ++counter;
        wcscpy(temp, path);
        temp[n] = L'.';
        for (size_t i = 0; i < TempLetters; i++, v /= LetterCount)
            temp[n + 1 + i] = letters[v % LetterCount];
        temp[n + 1 + TempLetters] = L'\0';
        HANDLE h = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return h;
    }
    return INVALID_HANDLE_VALUE;
}

bool PlatformFileReplace(const char* path, const char* text, size_t length, bool* opened)
{
    *opened = false;
    wchar_t wide[PathSize];
    if (!PlatformWindowsWide(path, wide, PathSize))
        return false;
    // The replace needs only the folder's permission, but a table the player
    // may not write (read-only, or refused to them) stays as it is.
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return false;
        HANDLE probe = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            // A folder cannot be opened so; that is a path that holds another thing.
            *opened = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            return false;
        }
        bool regular = PlatformWindowsIsRegular(probe);
        CloseHandle(probe);
        if (!regular) {
            *opened = true;
            return false;
        }
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    wchar_t temp[PathSize + 8];
    HANDLE h = PlatformWindowsTempFile(wide, temp, sizeof temp / sizeof temp[0]);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    *opened = true;
    // Byte for byte: LF lines, as the desktop writes them.
    bool written = PlatformWindowsWriteAll(h, text, length);
    written = FlushFileBuffers(h) && written;
    written = CloseHandle(h) && written;
    // msvcrt's rename refuses to replace a file that is there: every save
    // after the first would fail. MoveFileEx replaces it in one step.
    if (!written || !MoveFileExW(temp, wide, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp);
        return false;
    }
    return true;
}

void PlatformFileRemoveLeftovers(const char* path)
{
    wchar_t wide[PathSize];
    if (!PlatformWindowsWide(path, wide, PathSize))
        return;
    const wchar_t* slash = wcsrchr(wide, L'\\');
    if (!slash)
        return;
    size_t folderLength = static_cast<size_t>(slash - wide) + 1;
    size_t nameLength = wcslen(slash + 1);
    // The pattern: the file's name, a dot and anything; the six letters and
    // digits are then checked one by one (the pattern's ? also matches fewer).
    wchar_t pattern[PathSize + 8];
    if (folderLength + nameLength + 3 > sizeof pattern / sizeof pattern[0])
        return;
    wcscpy(pattern, wide);
    wcscat(pattern, L".*");
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const wchar_t* name = found.cFileName;
        bool leftover = wcslen(name) == nameLength + 1 + TempLetters && wcsncmp(name, slash + 1, nameLength) == 0 &&
            name[nameLength] == L'.';
        for (size_t i = 0; leftover && i < TempLetters; i++) {
            wchar_t c = name[nameLength + 1 + i];
            leftover = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        }
        // Only files: never a folder, nor a link or junction of that name.
        if (!leftover || (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        wchar_t full[PathSize + 8];
        if (folderLength + wcslen(name) + 1 > sizeof full / sizeof full[0])
            continue;
        wcsncpy(full, wide, folderLength);
        wcscpy(full + folderLength, name);
        DeleteFileW(full);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// The lock held, or INVALID_HANDLE_VALUE.
static HANDLE lockFile = INVALID_HANDLE_VALUE;

PlatformLock PlatformFileLock(const char* path)
{
    if (lockFile != INVALID_HANDLE_VALUE)
        return PlatformLock::Blocked;
    char name[PathSize + 8];
    int n = snprintf(name, sizeof name, "%s%s", path, LockSuffix);
    static wchar_t wide[PathSize + 8];
    if (n < 0 || static_cast<size_t>(n) >= sizeof name || !PlatformWindowsWide(name, wide, PathSize + 8))
        return PlatformLock::Refused;
    // Opened unshared, the file is the lock: another copy's open fails with a
    // sharing violation until this one closes it. Windows removes it at the
    // close, also when the game is killed.
    lockFile = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lockFile != INVALID_HANDLE_VALUE)
        return PlatformLock::Taken;
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return PlatformLock::Busy;
    // Refused with something there: a folder or a read-only file is in the
    // way; a file of a copy that is letting it go (deleted at its close) is
    // busy for that instant. With nothing there the folder refuses.
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PlatformLock::Refused;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT))
        return PlatformLock::Blocked;
    return PlatformLock::Busy;
}

void PlatformFileUnlock(void)
{
    if (lockFile == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(lockFile);
    lockFile = INVALID_HANDLE_VALUE;
}

bool PlatformTimeFromUtc(struct tm* utc, time_t* out)
{
    *out = _mkgmtime(utc);
    return *out != static_cast<time_t>(-1);
}

bool PlatformUtcFromTime(time_t t, struct tm* out)
{
    return gmtime_s(out, &t) == 0;
}
