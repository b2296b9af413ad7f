// data_file -- the checks every file of the data folder passes before a
// media library reads it, and failure texts that name the file.
#pragma once

// Far above any file the game's data holds (the music, the largest, is about
// a megabyte): a larger one is not the game's, and reading it would only
// hold up start-up.
constexpr long long DataFileSizeLimit = 64LL << 20;

// False, with SDL's error text saying why, when something is at path that a
// library must not read: anything but a regular file (a FIFO would block the
// open for ever, a device reads without end, a folder reads nothing) or a
// file beyond DataFileSizeLimit. A path with nothing there passes: the
// library's own text names the missing file.
bool DataFileCheck(const char* path);

// Puts the file's path in front of SDL's error text unless the text names
// it already, so that the failure line says which file it is about.
void DataFileNameInError(const char* path);
