// platform (desktop) -- the desktop needs none of the browser's adjustments.
#include "platform.h"

#include "draw.h"

// Answers the platform questions with fixed values that leave loop, clock and text field to the
// game itself; only the screen size is looked up.
void PlatformInit(void) { }

bool PlatformHandsOutFrames(bool (*)(void))
{
    return false;
}

void PlatformEnd(int) { }

bool PlatformTimeDropped(void)
{
    return false;
}

bool PlatformPadsRevealed(int, int)
{
    return false;
}

bool PlatformStartedByTouch(void)
{
    return false;
}

bool PlatformPageAddress(char*, size_t)
{
    return false;
}

bool PlatformCodeFieldOpen(void)
{
    return false;
}

// The three callbacks are dropped unstored, so nothing here can ever call them.
void PlatformOnScoresStored(void (*)(void), unsigned (*)(void), void (*)(unsigned)) { }

void PlatformOnPage(void (*)(bool), void (*)(void)) { }

void PlatformScoreFileWritten(void) { }

bool PlatformScoreFileKept(void)
{
    return true;
}

void PlatformScreenSize(int* width, int* height)
{
    *width = *height = 0;
    // Before the window exists both sizes stay 0, so callers must cope with 0 by 0.
    if (Window)
        SDL_GetWindowSize(Window, width, height);
}

bool PlatformFrameMayWait(void)
{
    return true;
}
