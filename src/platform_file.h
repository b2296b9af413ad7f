// platform_file -- the operating system's side of the best-score file: the home
// folder, reading a regular file whole, following links, replacing a file in
// one step, the lock that the game's running copies share, and the UTC dates
// of its lines. One source per kind of system, chosen by the build:
// platform_posix.cpp (the desktop and the browser's runtime) and
// platform_windows.cpp. Every path is a zero-terminated string in the system's
// own form (UTF-8 on Windows); no function prints anything: the caller reports.
#pragma once
#include <cstddef>
#include <ctime>

// The separator between a folder and a name in this system's paths.
extern const char PlatformPathSeparator;
// Room for a path in the game's form, its zero included: as long as the
// longest path Linux's calls take (PATH_MAX), and far beyond what Windows'
// calls take without the long-path prefix (260 characters).
constexpr size_t PlatformPathSize = 4096;
// The most that a replace (".XXXXXX") or the lock (".lock") adds to a path.
constexpr size_t PlatformPathSuffixSize = 7;

// The player's home folder (HOME; on Windows HOME, else the profile folder
// USERPROFILE), or null when it is not set.
const char* PlatformHomeFolder(void);

// What PlatformFileRead found at a path.
struct PlatformFileText {
    bool absent;    // nothing there, nor a folder on the way: a new file may be made there
    bool opened;    // a regular file was opened; anything else at the path is not read
    bool whole;     // it was read to its end within the buffer
    size_t length;  // the bytes read into the buffer (no zero is added)
};

// Reads the regular file at path (links followed) into buffer, at most size
// bytes. Never waits: a FIFO or a device at the path is refused without
// reading, and a file larger than size is read to size and not whole.
PlatformFileText PlatformFileRead(const char* path, char* buffer, size_t size);

// Follows the links from path to the file they end at into target (size
// bytes), as an open for writing would, so that a replace lands in that file's
// own folder and a linked table stays linked. A path with nothing there yet
// resolves to itself. False for a loop of links, a path that does not fit, or
// a folder on the way that cannot be searched.
bool PlatformResolveLinks(const char* path, char* target, size_t size);

// Replaces the file at path (no link; see PlatformResolveLinks) with length
// bytes of text, or makes it: the text goes to a file of its own beside it,
// is synced and then renamed over it, so that a crash, a kill or a full disk
// leaves the old file or the new one, never an empty or cut one. The new file
// gets the old one's mode, owner and group (as far as the player may set
// them: a round played as root keeps the file its user's), or what a plain
// create would give. A file the
// player may not write, or anything but a regular file, is left as it is. A
// size limit on files fails the write instead of ending the game. True when
// replaced. Otherwise *opened tells whether the old file (if any) could be
// opened for writing and a file made beside it: false means the folder or the
// file refuses writing, true that the writing itself failed or the path holds
// something other than a regular file.
bool PlatformFileReplace(const char* path, const char* text, size_t length, bool* opened);

// Removes what interrupted replaces of path (a kill or a power cut between the
// write and the rename) left beside it: only regular files named exactly as a
// replace names its own, nothing else.
void PlatformFileRemoveLeftovers(const char* path);

// What a try for the lock found.
enum class PlatformLock {
    Taken,    // held until PlatformFileUnlock
    Busy,     // another running copy holds it: try again later
    Blocked,  // something at the lock's path is no lock this copy can take (a
              // folder, a FIFO, a link, a file the player may not open), or
              // the file system keeps no locks: nothing may be replaced
    Refused,  // no lock file can be made there (the folder refuses it, or is
              // not there): no copy can replace the file there either
};
// Tries once, never waiting, for the advisory lock that every running copy of
// the game takes around its reads and replaces of path: a file named path and
// ".lock" beside it, held until PlatformFileUnlock. One lock at a time (a
// second try while one is held is Blocked).
PlatformLock PlatformFileLock(const char* path);
// Lets the lock go and removes its file; nothing when none is held.
void PlatformFileUnlock(void);

// The moment of a UTC date and time (timegm) into *out; false when this
// system cannot hold it (Windows' C library ends with the year 3000).
bool PlatformTimeFromUtc(struct tm* utc, time_t* out);
// The UTC date and time of a moment (gmtime_r); false when there is none.
bool PlatformUtcFromTime(time_t t, struct tm* out);
