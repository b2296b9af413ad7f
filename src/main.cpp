// main -- the program's spine: start-up, the fixed-step frame loop, shutdown.
#include "main.h"

#include "general.h"
#include "high_score.h"
#include "init.h"
#include "online.h"
#include "platform.h"
#include "replay.h"
#include "title.h"

bool running = true;
uint8_t exitCode = 0;

// This machine's devices, filled by the input stage; the step's record,
// made of them by the hand-on and read by the logic stage.
static LocalInput localInput;
static FrameInput frameInput;

void MainAfterStep(void)
{
    int best;
    if (TitleTakeRoundBest(&best))
        HighScoresAdd(best);
    // A save that waits for the lock tries again, without holding up the step.
    HighScoresStep();
}

// A pass up to its drawing: the input stage, the record handed on, the logic.
static bool MainAdvance(uint32_t ms)
{
    // Each stage pointer is read at its call: a scene switch made by the
    // logic stage is drawn by the new scene in this same pass.
    SceneLockWorld(true);
    GatherInput(&running, &localInput);
    bool run = running && InputHandOn(&localInput, &frameInput);
    SceneLockWorld(false);
    if (!running)
        return false;
    if (run) {
        ReplayRecordStep(&frameInput);
        DoLogic(&frameInput, &running, &exitCode, ms);
        MainAfterStep();
        if (!running)
            return false;
    }
    return true;
}

// Drawing reads the world and changes none of it.
static void MainDraw(void)
{
    SceneLockWorld(true);
    OutputFrame();
    SceneLockWorld(false);
}

bool MainStep(uint32_t ms)
{
    // A replay watched faster takes more steps to a drawing.
    for (int k = 0; k < ReplayPassSteps(); k++)
        if (!MainAdvance(ms))
            return false;
    MainDraw();
    return true;
}

// The page goes away for good (its tab closed): a machine in an online game
// leaves it now, as at Escape, so that the others hear it at once and its
// round is judged and its score written before the page is gone. A local
// round ends as a quit ends it.
void MainPageLeaving(void)
{
    if (!running || !OnlineActive())
        return;
    OnlineAskLeave();
    MainAdvance(FrameStepMs);
}

static void MainEnd(void)
{
    // The other machines hear it before this one lets go of everything.
    OnlineStop();
    // Also after a failed start-up, over whatever was made before it stopped.
    Finalize();
    PlatformEnd(exitCode);
}

// Whether the next frame is the first: it gets its step without asking the clock.
static bool firstFrame = true;

bool MainFrame(void)
{
    uint32_t due = firstFrame ? 1 : FrameStepsDue();
    firstFrame = false;
    for (uint32_t i = 0; i < due * static_cast<uint32_t>(ReplayPassSteps()); i++) {
        if (!MainAdvance(FrameStepMs)) {
            MainEnd();
            return false;
        }
    }
    // Only the last step's picture would be seen: it is the one drawn.
    if (due > 0)
        MainDraw();
    return true;
}

int MainRun(int argc, char** argv)
{
    if (GeneralAnswerOption(argc, argv, stdout))
        return 0;
    OnlineOptions online = {};
    const char* replayFile;
    if (!ReplayParseArguments(argc, argv, &replayFile) || (!replayFile && !OnlineParseArguments(argc, argv, &online)))
        return 2;
    PlatformInit();
    Initialize(&running, &exitCode);
    if (running && !OnlineStart(&online)) {
        running = false;
        exitCode = 1;
    }
    if (running && replayFile)
        ReplayWatchFile(replayFile);
    PlatformOnPage(OnlineSetHidden, MainPageLeaving);
    // A browser page calls MainFrame on each of its animation frames from now on.
    if (running && PlatformHandsOutFrames(MainFrame))
        return exitCode;

    // The first step is handed out without asking the clock: it was started
    // at the very end of start-up, so loading time is never a frame step.
    uint32_t ms = FrameStepMs;
    while (running && MainStep(ms))
        ms = ToNextFrame();

    MainEnd();
    return exitCode;
}
