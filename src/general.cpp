// general -- the frame clock and the platform's exit and pause keys.
#include "general.h"

#include "platform.h"

// The pacing wait is made of sleeps this short (ms), so a frame starts within
// about one of them of being due.
constexpr uint32_t PacingSleepMs = 1;

// The clock's own state; both zero at program start.
static uint32_t lastTicks;
static uint32_t accumulatedMs;

void InitializePlatform(void)
{
    lastTicks = SDL_GetTicks();
}

uint32_t ToNextFrame(void)
{
    // A fresh sample after every short sleep; what was overslept is carried
    // into the next frame instead of drifting. The carry has no cap: after a stall the
    // following calls return at once until the backlog is worked off.
    for (;;) {
        uint32_t now = SDL_GetTicks();
        accumulatedMs += now - lastTicks;  // unsigned: right across a tick wrap
        lastTicks = now;
        // A browser page that was hidden stood still: that time is not caught up.
        if (PlatformTimeDropped())
            accumulatedMs = 0;
        if (accumulatedMs > FrameStepMs)
            break;
        SDL_Delay(PacingSleepMs);
    }
    accumulatedMs -= FrameStepMs;
    return FrameStepMs;
}

uint32_t PlatformPendingMs(void)
{
    return accumulatedMs;
}

bool IsExitGameEvent(const SDL_Event* e)
{
    return e->type == SDL_QUIT || (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_ESCAPE);
}

bool IsPauseEvent(const SDL_Event* e)
{
    return e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_p;
}

const char* GetExitGamePrompt(void)
{
    return "Esc";
}

const char* GetPausePrompt(void)
{
    return "P";
}
