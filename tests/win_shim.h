// win_shim -- the few POSIX calls the tests use that Windows' C library names
// otherwise; force-included into every test source of the Windows build.
#pragma once
#ifdef _WIN32
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <direct.h>
#include <process.h>

static inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && getenv(name))
        return 0;
    return _putenv_s(name, value);
}

// An empty value removes the variable.
static inline int unsetenv(const char* name)
{
    return _putenv_s(name, "");
}

static inline int mkdir(const char* path, int)
{
    return _mkdir(path);
}

// The last six characters of pattern, all X, become letters and digits that
// name no folder yet. Not _mktemp_s: it tries only 26 names for a process id,
// and Wine hands the same ids out again.
static inline char* mkdtemp(char* pattern)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter;
    size_t n = strlen(pattern);
    if (n < 6 || strcmp(pattern + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    for (int attempt = 0; attempt < 1000; attempt++) {
        unsigned v = static_cast<unsigned>(time(nullptr)) * 2654435761u ^ static_cast<unsigned>(_getpid()) * 40503u ^
            static_cast<unsigned>(clock()) ^ ++counter * 2246822519u;
        for (size_t i = n - 6; i < n; i++) {
            pattern[i] = letters[v % 36];
            v = v / 36 + counter * 7u;
        }
        if (_mkdir(pattern) == 0)
            return pattern;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}
#endif
