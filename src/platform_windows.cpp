// platform (Windows) -- a program a player double-clicks: data/ is found beside
// the exe whatever the working folder, what the game prints is kept in a log
// file beside the score file (a GUI program's standard output goes nowhere),
// and a failed start-up shows its line in a message box.
#include "platform.h"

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
    const wchar_t* names[] = {L"HOME", L"USERPROFILE"};
    for (const wchar_t* name : names) {
        const wchar_t* value = _wgetenv(name);
        if (value && value[0] != L'\0') {
            if (wcslen(value) + 1 > size)
                return false;
            wcscpy(buffer, value);
            return true;
        }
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
    // Binary: LF lines, as the game prints them.
    logFile = _wfopen(folder, L"wb");
    if (!logFile)
        return;
    fflush(stdout);
    // A program started from Explorer has no standard output at all: one
    // that leads nowhere gives the pipe a place to take.
    if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0)
        freopen("NUL", "wb", stdout);
    int out = _fileno(stdout);
    if (out < 0)
        return;
    int fds[2];
    if (_pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) != 0)
        return;
    // -1 when there was none: only the log then.
    givenStdout = _get_osfhandle(out) >= 0 ? _dup(out) : -1;
    if (_dup2(fds[1], out) != 0) {
        _close(fds[0]);
        _close(fds[1]);
        return;
    }
    _close(fds[1]);
    pipeRead = fds[0];
    _setmode(out, _O_BINARY);
    // Each line reaches the log when it is printed, not when a buffer fills.
    setvbuf(stdout, nullptr, _IONBF, 0);
    copier = CreateThread(nullptr, 0, PlatformWindowsCopy, nullptr, 0, nullptr);
}

// Ends the copy: the pipe's only writer closes, the copier reads to its end.
static void PlatformWindowsStopLog(void)
{
    if (!logFile)
        return;
    fflush(stdout);
    if (pipeRead >= 0) {
        int out = _fileno(stdout);
        if (givenStdout >= 0) {
            _dup2(givenStdout, out);
            _close(givenStdout);
            givenStdout = -1;
        } else {
            _close(out);
        }
        if (copier) {
            WaitForSingleObject(copier, INFINITE);
            CloseHandle(copier);
            copier = nullptr;
        }
        _close(pipeRead);
        pipeRead = -1;
    }
    fclose(logFile);
    logFile = nullptr;
}

void PlatformInit(void)
{
    PlatformWindowsEnterExeFolder();
    PlatformWindowsStartLog();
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

bool PlatformPadsRevealed(int)
{
    return false;
}

void PlatformScoreFileWritten(void) { }
