// test_frame_clock -- the 16 ms frame clock on a simulated tick counter: the
// step it hands out, the time it carries, and how it works off a stall.
#include "general.h"

#include <gtest/gtest.h>

#include <vector>

// This program replaces SDL's tick counter and sleep with a simulated clock,
// so every sleep the frame clock makes is seen and nothing depends on how
// busy the machine is. The game's code calls these by their SDL names.
static uint32_t simulatedTicks;
static uint32_t sleepLengthMs = 1;  // how long one SDL_Delay(1) really takes
static std::vector<uint32_t> delayRequests;

extern "C" Uint32 SDL_GetTicks(void)
{
    return simulatedTicks;
}

extern "C" void SDL_Delay(Uint32 ms)
{
    delayRequests.push_back(ms);
    simulatedTicks += ms == 1 ? sleepLengthMs : ms;
}

namespace {

class FrameClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sleepLengthMs = 1;
        simulatedTicks = 5000;
        InitializePlatform();
        // Work off whatever an earlier test left pending: after one frame
        // that had to sleep, the clock carries exactly the 1 ms it overshot.
        for (;;) {
            delayRequests.clear();
            ASSERT_EQ(ToNextFrame(), 16u);
            if (!delayRequests.empty())
                break;
        }
        ASSERT_EQ(GeneralPendingMs(), 1u);
    }

    // One call of the clock; the number of sleeps it made.
    static size_t Frame()
    {
        delayRequests.clear();
        EXPECT_EQ(ToNextFrame(), 16u);
        for (uint32_t ms : delayRequests)
            EXPECT_EQ(ms, 1u) << "the wait is made of 1 ms sleeps";
        return delayRequests.size();
    }
};

// An event of any type with the key fields the platform's event checks read;
// the rest zero.
SDL_Event KeyEvent(Uint32 type, SDL_Keycode sym, Uint8 repeat, Uint16 mod)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat;
    e.key.keysym.mod = mod;
    return e;
}

}  // namespace

TEST_F(FrameClockTest, IdleFramesSleepTheirWholeStepAndCarryOneMillisecond)
{
    uint32_t start = simulatedTicks;
    for (int frame = 1; frame <= 100; frame++) {
        EXPECT_EQ(Frame(), 16u) << "frame " << frame;
        EXPECT_EQ(GeneralPendingMs(), 1u) << "frame " << frame;
    }
    // 62.5 frames per second: no drift over many frames.
    EXPECT_EQ(simulatedTicks - start, 1600u);
}

TEST_F(FrameClockTest, NeverCarriesZeroWhateverTheStagesAndSleepsTake)
{
    for (uint32_t sleep : {1u, 2u, 3u}) {
        sleepLengthMs = sleep;
        for (uint32_t work = 0; work <= 40; work++) {
            simulatedTicks += work;  // the frame's stages
            size_t sleeps = Frame();
            uint32_t pending = GeneralPendingMs();
            EXPECT_GE(pending, 1u) << "sleep " << sleep << " work " << work;
            if (sleeps > 0) {
                EXPECT_LE(pending, sleep) << "at most the last sleep: sleep " << sleep << " work " << work;
            }
        }
    }
}

TEST_F(FrameClockTest, StepsAreExactlySixteenAcrossATickWrap)
{
    simulatedTicks = 0xFFFFFFFFu - 40;
    InitializePlatform();
    uint32_t pendingBefore = GeneralPendingMs();
    uint32_t start = simulatedTicks;
    for (int frame = 0; frame < 10; frame++)
        Frame();
    // Ten steps of real time, as if the counter had not wrapped.
    EXPECT_EQ(simulatedTicks - start + pendingBefore - GeneralPendingMs(), 160u);
    EXPECT_LT(simulatedTicks, 200u);
}

TEST_F(FrameClockTest, StallIsWorkedOffByImmediateFramesWithNoCap)
{
    struct Case {
        uint32_t stallMs;
        size_t immediate;  // floor((backlog - 1) / 16), with 1 ms already carried
    } cases[] = {{100, 6}, {15, 0}, {16, 1}, {31, 1}, {32, 2}, {10000, 625}};
    for (const Case& c : cases) {
        simulatedTicks += c.stallMs;
        for (size_t i = 0; i < c.immediate; i++)
            ASSERT_EQ(Frame(), 0u) << "stall " << c.stallMs << ": frame " << i + 1 << " should not wait";
        // Then pacing resumes: the next frame waits, and carries 1 ms again.
        EXPECT_GT(Frame(), 0u) << "stall " << c.stallMs;
        EXPECT_EQ(GeneralPendingMs(), 1u) << "stall " << c.stallMs;
    }
}

TEST_F(FrameClockTest, LoadingTimeBeforeTheClockStartsIsNoFrame)
{
    simulatedTicks += 3000;  // start-up loading
    InitializePlatform();
    EXPECT_EQ(Frame(), 16u);
}

TEST(PlatformEvents, ExitLooksAtTypeAndKeyOnlyAndPauseAtFirstPressesOnly)
{
    struct Case {
        Uint32 type;
        SDL_Keycode sym;
        Uint8 repeat;
        Uint16 mod;
        bool exit;
        bool pause;
    } cases[] = {
        {SDL_QUIT, 0, 0, 0, true, false},
        {SDL_KEYDOWN, SDLK_ESCAPE, 0, 0, true, false},
        {SDL_KEYDOWN, SDLK_ESCAPE, 1, KMOD_LSHIFT, true, false},  // repeats and modifiers count
        {SDL_KEYUP, SDLK_ESCAPE, 0, 0, false, false},
        {SDL_KEYDOWN, SDLK_p, 0, 0, false, true},
        {SDL_KEYDOWN, SDLK_p, 0, KMOD_CTRL, false, true},  // modifiers count
        {SDL_KEYDOWN, SDLK_p, 1, 0, false, false},         // a held key's repeat is no new press
        {SDL_KEYUP, SDLK_p, 0, 0, false, false},
        {SDL_KEYDOWN, SDLK_q, 0, 0, false, false},
        {SDL_WINDOWEVENT, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SDL_Event e = KeyEvent(c.type, c.sym, c.repeat, c.mod);
        EXPECT_EQ(IsExitGameEvent(&e), c.exit) << "type " << c.type << " sym " << c.sym;
        EXPECT_EQ(IsPauseEvent(&e), c.pause) << "type " << c.type << " sym " << c.sym;
    }
    EXPECT_STREQ(GetExitGamePrompt(), "Esc");
    EXPECT_STREQ(GetPausePrompt(), "P");
}

TEST(PlatformEvents, ToggleKeysIgnoreRepeatsAndAltEnterNeedsEitherAlt)
{
    struct Case {
        Uint32 type;
        SDL_Keycode sym;
        Uint8 repeat;
        Uint16 mod;
        bool fullscreen;
        bool mute;
    } cases[] = {
        {SDL_KEYDOWN, SDLK_F11, 0, 0, true, false},
        {SDL_KEYDOWN, SDLK_F11, 0, KMOD_LSHIFT, true, false},
        {SDL_KEYDOWN, SDLK_F11, 1, 0, false, false},
        {SDL_KEYUP, SDLK_F11, 0, 0, false, false},
        {SDL_KEYDOWN, SDLK_RETURN, 0, KMOD_LALT, true, false},
        {SDL_KEYDOWN, SDLK_RETURN, 0, KMOD_RALT, true, false},
        {SDL_KEYDOWN, SDLK_KP_ENTER, 0, KMOD_LALT, true, false},
        {SDL_KEYDOWN, SDLK_RETURN, 1, KMOD_LALT, false, false},
        {SDL_KEYDOWN, SDLK_RETURN, 0, 0, false, false},
        {SDL_KEYDOWN, SDLK_RETURN, 0, KMOD_LCTRL, false, false},
        {SDL_KEYDOWN, SDLK_f, 0, 0, false, false},
        {SDL_KEYDOWN, SDLK_m, 0, 0, false, true},
        {SDL_KEYDOWN, SDLK_m, 0, KMOD_LALT, false, true},
        {SDL_KEYDOWN, SDLK_m, 1, 0, false, false},
        {SDL_KEYUP, SDLK_m, 0, 0, false, false},
        {SDL_CONTROLLERBUTTONDOWN, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SDL_Event e = KeyEvent(c.type, c.sym, c.repeat, c.mod);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " sym " << c.sym << " repeat " << (int)c.repeat
                                        << " mod " << c.mod);
        EXPECT_EQ(IsFullscreenToggleEvent(&e), c.fullscreen);
        EXPECT_EQ(IsMuteToggleEvent(&e), c.mute);
        EXPECT_FALSE(IsControllerPauseEvent(&e));
    }
}

// A browser's animation frames: the clock asked once per frame, never waited on.
TEST_F(FrameClockTest, AnimationFramesTakeTheLoopsStepsWithTheSameCarry)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> frameMs;  // real time between two frames, repeated
        int repeats;
    } cases[] = {
        {"60 Hz", {17, 17, 16}, 100},
        {"120 Hz", {8, 8, 9}, 100},
        {"a stall between 60 Hz frames", {17, 100, 17}, 5},
        {"a 16 ms display", {16}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t carried = GeneralPendingMs(), elapsed = 0, steps = 0;
        delayRequests.clear();
        for (int r = 0; r < c.repeats; r++) {
            for (uint32_t ms : c.frameMs) {
                simulatedTicks += ms;
                elapsed += ms;
                steps += FrameStepsDue();
                // At least 1 ms always carried, at most one step.
                EXPECT_GE(GeneralPendingMs(), 1u);
                EXPECT_LE(GeneralPendingMs(), 16u);
            }
        }
        // As many 16 ms steps as the loop's clock hands out over that time, no sleep.
        EXPECT_EQ(steps, (carried + elapsed - 1) / 16);
        EXPECT_TRUE(delayRequests.empty());
    }
}
