// main -- the program's spine: start-up, the fixed-step frame loop, shutdown.
#include "main.h"

#include "general.h"
#include "init.h"
#include "platform.h"

bool running = true;
uint8_t exitCode = 0;

// The step's record: filled by the input stage, read by the logic stage.
static FrameInput frameInput;

bool MainStep(uint32_t ms)
{
    // Each stage pointer is read at its call: a scene switch made by the
    // logic stage is drawn by the new scene in this same pass.
    GatherInput(&running, &frameInput);
    if (!running)
        return false;
    if (!InputHandOn || InputHandOn(&frameInput)) {
        DoLogic(&frameInput, &running, &exitCode, ms);
        if (!running)
            return false;
    }
    OutputFrame();
    return true;
}

int MainRun(void)
{
    PlatformInit();
    Initialize(&running, &exitCode);

    // The first step is handed out without asking the clock: it was started
    // at the very end of start-up, so loading time is never a frame step.
    uint32_t ms = FrameStepMs;
    while (running && MainStep(ms))
        ms = ToNextFrame();

    // Also after a failed start-up, over whatever was made before it stopped.
    Finalize();
    PlatformEnd(exitCode);
    return exitCode;
}
