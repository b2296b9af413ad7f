// data_file -- the checks every file of the data folder passes before a
// media library reads it, and failure texts that name the file.
#include "data_file.h"

#include <SDL.h>
#include <cstring>
#include <string>
#include <sys/stat.h>

bool DataFileCheck(const char* path)
{
    // stat and not open: opening a FIFO would wait for a writer.
    struct stat st;
    if (stat(path, &st) != 0)
        return true;
    if (!S_ISREG(st.st_mode)) {
        SDL_SetError("%s is not a regular file", path);
        return false;
    }
    if (static_cast<long long>(st.st_size) > DataFileSizeLimit) {
        SDL_SetError("%s is larger than any data file (%lld bytes)", path, static_cast<long long>(st.st_size));
        return false;
    }
    return true;
}

void DataFileNameInError(const char* path)
{
    // Copied first: SDL_SetError writes the buffer SDL_GetError reads.
    std::string reason = SDL_GetError();
    if (reason.find(path) == std::string::npos)
        SDL_SetError("%s: %s", path, reason.c_str());
}
