// platform (web) -- the browser page: time dropped while the page was hidden,
// controllers the page sees only late, the score file's persistent storage and
// the end card. The page's side of the hidden time and of the storage is in
// web/pre.js, the end card in web/index.html.
#include "platform.h"

#include "input.h"

#include <emscripten.h>

#include <algorithm>
#include <sys/stat.h>

// Each asks the page; a page without the hooks (the bare .js loaded elsewhere)
// gets the desktop's behaviour. Their bodies are JavaScript, left as written.
// clang-format off
EM_JS(int, PlatformWebTakeDropped, (void), {
    return Module.norvaneTakeDropped ? Module.norvaneTakeDropped() : 0;
});
EM_JS(void, PlatformWebSync, (void), {
    if (Module.norvaneSync)
        Module.norvaneSync();
});
EM_JS(void, PlatformWebEnd, (int exitCode), {
    if (Module.norvaneEnd)
        Module.norvaneEnd(exitCode);
});
// clang-format on

void PlatformInit(void)
{
    // The runtime starts with umask 0777: the score file would be written
    // with no permissions at all and could not be read back.
    umask(022);
}

void PlatformEnd(int exitCode)
{
    PlatformWebEnd(exitCode);
}

bool PlatformTimeDropped(void)
{
    return PlatformWebTakeDropped() != 0;
}

bool PlatformPadsRevealed(int seated)
{
    // Only the first four controllers ever get a slot.
    return std::min(SDL_NumJoysticks(), MaxPlayers) > std::min(seated, MaxPlayers);
}

void PlatformScoreFileWritten(void)
{
    PlatformWebSync();
}
