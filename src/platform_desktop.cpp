// platform (desktop) -- the desktop needs none of the browser's adjustments.
#include "platform.h"

void PlatformInit(void) { }

void PlatformEnd(int) { }

bool PlatformTimeDropped(void)
{
    return false;
}

bool PlatformPadsRevealed(int)
{
    return false;
}

void PlatformScoreFileWritten(void) { }
