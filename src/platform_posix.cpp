// platform_posix -- the best-score file's system calls on a POSIX system (the
// desktop, and the browser's runtime): open, read, readlink, mkstemp, fchmod,
// fsync, rename, and SIGXFSZ kept off during the write.
#include "platform_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char PlatformPathSeparator = '/';

// Room for a path as the game builds them, its terminating zero included.
constexpr size_t PathSize = 512;
// More links in a row than a path resolution allows: a loop of links.
constexpr int LinkDepth = 40;
// mkstemp's pattern, appended to the file's path for the file written next to it.
static const char* const TempSuffix = ".XXXXXX";

const char* PlatformHomeFolder(void)
{
    return getenv("HOME");
}

PlatformFileText PlatformFileRead(const char* path, char* buffer, size_t size)
{
    PlatformFileText result = {false, false, false, 0};
    // Without blocking: opening a FIFO would wait for a writer that never comes.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.absent = errno == ENOENT || errno == ENOTDIR;
        return result;
    }
    // A device reads for ever and a FIFO blocks: only a regular file is read.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return result;
    }
    result.opened = true;
    for (;;) {
        // Once the buffer is full, one byte more tells a file that is larger.
        char extra;
        bool full = result.length == size;
        ssize_t n = full ? read(fd, &extra, 1) : read(fd, buffer + result.length, size - result.length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            result.whole = n == 0;
            break;
        }
        if (full)
            break;
        result.length += static_cast<size_t>(n);
    }
    close(fd);
    return result;
}

bool PlatformResolveLinks(const char* path, char* target, size_t size)
{
    if (strlen(path) >= size)
        return false;
    strcpy(target, path);
    for (int depth = 0; depth < LinkDepth; depth++) {
        char link[PathSize];
        ssize_t n = readlink(target, link, sizeof link);
        if (n < 0)
            return errno == EINVAL || errno == ENOENT;  // not a link, or nothing there yet
        if (static_cast<size_t>(n) >= sizeof link)
            return false;
        link[n] = '\0';
        // A relative link is read from the link's own folder.
        const char* slash = strrchr(target, PlatformPathSeparator);
        size_t keep = link[0] == PlatformPathSeparator || !slash ? 0 : static_cast<size_t>(slash - target) + 1;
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

bool PlatformFileReplace(const char* path, const char* text, size_t length, bool* opened)
{
    *opened = false;
    // The rename needs only the folder's permission, but a file the player
    // may not write (mode 0444) stays as the plain open for writing would
    // have left it.
    int probe = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0 && errno != ENOENT)
        return false;
    if (probe >= 0) {
        struct stat st;
        bool regular = fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
        close(probe);
        if (!regular) {
            *opened = true;
            return false;
        }
    }
    char temp[PathSize + 8];
    int n = snprintf(temp, sizeof temp, "%s%s", path, TempSuffix);
    if (n < 0 || static_cast<size_t>(n) >= sizeof temp)
        return false;
    int fd = mkstemp(temp);
    if (fd < 0)
        return false;
    *opened = true;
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
    // Beyond a file-size limit a write would raise SIGXFSZ, which kills with a
    // core; ignored, the write fails like one on a full disk.
    struct sigaction ignore, saved;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved);
    bool written = WriteAll(fd, text, length);
    sigaction(SIGXFSZ, &saved, nullptr);
    written = fsync(fd) == 0 && written;
    written = close(fd) == 0 && written;
    if (!written || rename(temp, path) != 0) {
        unlink(temp);
        return false;
    }
    return true;
}

static bool IsAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The name of a file a replace made beside the file and never renamed: the
// file's name, a dot and the six letters and digits mkstemp puts in place of
// its X's.
static bool IsLeftoverName(const char* name, const char* fileName)
{
    size_t n = strlen(fileName);
    if (strncmp(name, fileName, n) != 0 || name[n] != TempSuffix[0])
        return false;
    const char* tail = name + n + 1;
    size_t picked = strlen(TempSuffix) - 1;
    for (size_t i = 0; i < picked; i++)
        if (!IsAlphanumeric(tail[i]))
            return false;
    return tail[picked] == '\0';
}

void PlatformFileRemoveLeftovers(const char* path)
{
    const char* slash = strrchr(path, PlatformPathSeparator);
    if (!slash)
        return;
    char folder[PathSize];
    size_t folderLength = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (folderLength >= sizeof folder)
        return;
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
