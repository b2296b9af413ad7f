// platform (web) -- the browser page: time dropped while the page was hidden,
// controllers the page sees only late, the score file's persistent storage and
// the end card. The page's side of each of these is in web/pre.js.
#include "platform.h"

#include "game.h"
#include "main.h"
#include "player.h"
#include "title.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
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

// What the page's browser tests read: the scene, the countdown and each slot's
// state and steering, as JSON. The text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* PlatformWebState(void)
{
    static char text[512];
    int n = snprintf(text, sizeof text, "{\"scene\":\"%s\",\"countdown\":%d,\"pads\":%d,\"slots\":[",
                     DoLogic == GameDoLogic ? "game" : "title", static_cast<int>(TitleCountdown()),
                     static_cast<int>(NumJoysticks));
    for (int i = 0; i < NumPlayers && n > 0 && n < static_cast<int>(sizeof text); i++)
        n += snprintf(text + n, sizeof text - static_cast<size_t>(n), "%s{\"joined\":%s,\"alive\":%s,\"steering\":%d}",
                      i ? "," : "", playersEnabled[i] ? "true" : "false", players[i].alive ? "true" : "false",
                      static_cast<int>(players[i].movement));
    if (n > 0 && n < static_cast<int>(sizeof text))
        snprintf(text + n, sizeof text - static_cast<size_t>(n), "]}");
    return text;
}
