// platform (web) -- the browser page: its animation frames, the screen's size, time dropped while the page was hidden,
// the page hidden, shown and going away, controllers the page sees only late, the score file's persistent storage and
// the end card. The page's side of the hidden time and of the storage is in
// web/pre.js, the end card in web/index.html.
#include "platform.h"

#include <SDL.h>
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
EM_JS(int, PlatformWebScreenWidth, (void), { return window.innerWidth | 0; });
EM_JS(int, PlatformWebScreenHeight, (void), { return window.innerHeight | 0; });
EM_JS(int, PlatformWebStartedByTouch, (void), { return Module.norvaneStartedByTouch ? 1 : 0; });
EM_JS(void, PlatformWebEnd, (int exitCode), {
    if (Module.norvaneEnd)
        Module.norvaneEnd(exitCode);
});
EM_JS(int, PlatformWebPageAddress, (char* out, int cap), {
    var at = String(location.href).split('#')[0];
    if (lengthBytesUTF8(at) + 1 > cap)
        return 0;
    stringToUTF8(at, out, cap);
    return 1;
});
EM_JS(int, PlatformWebCodeFieldOpen, (void), {
    if (!Module.norvaneOpenCodeField)
        return 0;
    Module.norvaneOpenCodeField();
    return 1;
});
// clang-format on

void PlatformInit(void)
{
    // The runtime starts with umask 0777: the score file would be written
    // with no permissions at all and could not be read back.
    umask(022);
}

static bool (*pageFrame)(void);

static void PlatformWebFrame(void)
{
    if (!pageFrame())
        emscripten_cancel_main_loop();
}

bool PlatformHandsOutFrames(bool (*frame)(void))
{
#ifdef NORVANE_WEB_OWN_LOOP
    // The build measured against: the desktop's loop, its sleeps yielding.
    (void)frame;
    (void)PlatformWebFrame;
    return false;
#else
    pageFrame = frame;
    // The browser's animation frame (fps 0), and main returns: the page
    // keeps its runtime and calls the frames.
    emscripten_set_main_loop(PlatformWebFrame, 0, 0);
    return true;
#endif
}

void PlatformEnd(int exitCode)
{
    PlatformWebEnd(exitCode);
}

bool PlatformTimeDropped(void)
{
    return PlatformWebTakeDropped() != 0;
}

bool PlatformPadsRevealed(int seated, int most)
{
    // Only the first four controllers ever get a slot.
    return std::min(SDL_NumJoysticks(), most) > std::min(seated, most);
}

bool PlatformStartedByTouch(void)
{
    return PlatformWebStartedByTouch() != 0;
}

void PlatformScoreFileWritten(void)
{
    PlatformWebSync();
}

void PlatformScreenSize(int* width, int* height)
{
    *width = PlatformWebScreenWidth();
    *height = PlatformWebScreenHeight();
}

bool PlatformFrameMayWait(void)
{
    return false;
}

bool PlatformScoreFileKept(void)
{
    return false;
}

// What the page calls within its save (the store names them).
static void (*scoresMerge)(void);
static unsigned (*scoresMark)(void);
static void (*scoresKept)(unsigned);

void PlatformOnScoresStored(void (*merge)(void), unsigned (*mark)(void), void (*kept)(unsigned))
{
    scoresMerge = merge;
    scoresMark = mark;
    scoresKept = kept;
}

// Called by the page within its save, after copying the stored table into
// the file: the merge rewrites the file before the page stores it.
extern "C" EMSCRIPTEN_KEEPALIVE void PlatformWebScoresStored(void)
{
    if (scoresMerge)
        scoresMerge();
}

// Called by the page as it stores the file: the mark it gives back once the
// store has kept it.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned PlatformWebScoresMark(void)
{
    return scoresMark ? scoresMark() : 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE void PlatformWebScoresKept(unsigned mark)
{
    if (scoresKept)
        scoresKept(mark);
}

bool PlatformPageAddress(char* out, size_t cap)
{
    return PlatformWebPageAddress(out, static_cast<int>(cap)) != 0;
}

bool PlatformCodeFieldOpen(void)
{
    return PlatformWebCodeFieldOpen() != 0;
}

static void (*pageHidden)(bool);
static void (*pageLeaving)(void);

void PlatformOnPage(void (*hidden)(bool), void (*leaving)(void))
{
    pageHidden = hidden;
    pageLeaving = leaving;
}

// Called by the page's visibility handlers, within them: the page may get no
// frame after a hide.
extern "C" EMSCRIPTEN_KEEPALIVE void PlatformWebPageHidden(int hidden)
{
    if (pageHidden)
        pageHidden(hidden != 0);
}

// Called by the page as it goes away for good, before it puts the score file aside.
extern "C" EMSCRIPTEN_KEEPALIVE void PlatformWebPageLeaving(void)
{
    if (pageLeaving)
        pageLeaving();
}
