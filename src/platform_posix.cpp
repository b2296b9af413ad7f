// platform_posix -- the best-score file's system calls on a POSIX system (the
// desktop, and the browser's runtime): open, read, readlink, mkstemp, fchown,
// fchmod, fsync, rename, flock (never waiting), and SIGXFSZ kept off during
// the write; timegm and gmtime_r for the dates.
#include "platform_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

const char PlatformPathSeparator = '/';

constexpr size_t PathSize = PlatformPathSize;
static_assert(PathSize >= PATH_MAX, "a path the system takes fits");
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
    // mkstemp makes the file private and the player's; give it the old
    // file's owner, group and mode, or what a plain create would. Only root
    // may give a file away: a player's copy keeps what it can.
    struct stat old;
    mode_t mode;
    if (stat(path, &old) == 0) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Neither is the player's to give: the file stays theirs.
        }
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

// The lock held, or -1, and the path of its file.
static int lockFd = -1;
static char lockPath[PathSize + 8];
static const char* const LockSuffix = ".lock";

// The lock file at lockPath opened and locked, or -1 and what stood in the
// way. Read-only is enough for flock, so a lock file that another user's copy
// left (a round played as root, then killed) still serves.
static int LockTry(PlatformLock* found)
{
    // Neither a link (it could make a file elsewhere) nor a FIFO (opening it would wait).
    int fd = open(lockPath, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Something there that cannot be opened (a link, a file of another
        // user's) is in the way; with nothing there, the folder refuses.
        struct stat st;
        *found = lstat(lockPath, &st) == 0 ? PlatformLock::Blocked : PlatformLock::Refused;
        return -1;
    }
    struct stat held, named;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        close(fd);
        *found = PlatformLock::Blocked;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool busy = errno == EWOULDBLOCK || errno == EINTR;
        close(fd);
        // A file system without locks: no copy can hold this file, so it
        // would only be left behind.
        if (!busy)
            unlink(lockPath);
        *found = busy ? PlatformLock::Busy : PlatformLock::Blocked;
        return -1;
    }
    // The copy before may have removed the file between this open and the
    // lock: a lock on a file no longer at the path locks nothing.
    if (stat(lockPath, &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
        close(fd);
        *found = PlatformLock::Busy;
        return -1;
    }
    *found = PlatformLock::Taken;
    return fd;
}

PlatformLock PlatformFileLock(const char* path)
{
    if (lockFd >= 0)
        return PlatformLock::Blocked;
    int n = snprintf(lockPath, sizeof lockPath, "%s%s", path, LockSuffix);
    if (n < 0 || static_cast<size_t>(n) >= sizeof lockPath)
        return PlatformLock::Refused;
    PlatformLock found;
    lockFd = LockTry(&found);
    return found;
}

void PlatformFileUnlock(void)
{
    if (lockFd < 0)
        return;
    // Removed while still held, so that a copy waiting on this file finds it
    // gone and makes a new one, and no lock file is left behind.
    unlink(lockPath);
    close(lockFd);
    lockFd = -1;
}

bool PlatformTimeFromUtc(struct tm* utc, time_t* out)
{
    *out = timegm(utc);
    return true;
}

bool PlatformUtcFromTime(time_t t, struct tm* out)
{
    return gmtime_r(&t, out) != nullptr;
}
