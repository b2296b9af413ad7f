// test_platform -- the keys and buttons that work beside the game's own on the real start-up: fullscreen, mute,
// the window's smallest size, and a controller's Start and D-pad.
#include "test_scene_helpers.h"

#include "general.h"
#include "sound.h"

#include <SDL_mixer.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using scene::InGame;
using scene::Join;
using scene::OnTitle;
using scene::RunUntilRound;
using scene::Snapshot;

bool Fullscreen()
{
    return (SDL_GetWindowFlags(Window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

std::pair<int, int> WindowSize()
{
    int w = 0, h = 0;
    SDL_GetWindowSize(Window, &w, &h);
    return {w, h};
}

// A key pressed and let go within one frame.
void Tap(SDL_Scancode key, Uint16 mod = KMOD_NONE, bool repeat = false)
{
    HarnessKey(key, true, repeat, mod);
    HarnessKey(key, false, false, mod);
}

enum Screen { Title, Round, PausedRound };

const char* Name(Screen s)
{
    return s == Title ? "title" : s == Round ? "round" : "paused round";
}

class Platform : public scene::SceneTest {
protected:
    // From the title screen on to the screen asked for.
    void GoTo(Screen s)
    {
        if (s == Title)
            return;
        Join({0}, {SDL_SCANCODE_RIGHT});
        RunUntilRound();
        if (s == PausedRound) {
            Tap(SDL_SCANCODE_P);
            ASSERT_TRUE(HarnessRunFrames(1));
            ASSERT_TRUE(GameIsPaused());
        }
    }
    // Still on that screen, as it was.
    void ExpectStillOn(Screen s)
    {
        EXPECT_EQ(OnTitle(), s == Title);
        if (s != Title) {
            EXPECT_EQ(GameIsPaused(), s == PausedRound);
        }
    }
};

class PlatformOnScreen : public Platform, public ::testing::WithParamInterface<Screen> { };

TEST_P(PlatformOnScreen, F11AndAltEnterToggleDesktopFullscreenAndBackToTheWindow)
{
    Screen screen = GetParam();
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    GoTo(screen);
    ASSERT_FALSE(Fullscreen());
    ASSERT_EQ(WindowSize(), std::make_pair(640, 480));

    const struct {
        SDL_Scancode key;
        Uint16 mod;
        bool repeat;
        bool toggles;
    } presses[] = {
        {SDL_SCANCODE_F11, KMOD_NONE, false, true},
        {SDL_SCANCODE_F11, KMOD_NONE, true, false},  // held: the repeats do nothing
        {SDL_SCANCODE_F11, KMOD_NONE, false, true},
        {SDL_SCANCODE_RETURN, KMOD_LALT, false, true},
        {SDL_SCANCODE_RETURN, KMOD_LALT, true, false},
        {SDL_SCANCODE_RETURN, KMOD_RALT, false, true},
        {SDL_SCANCODE_KP_ENTER, KMOD_LALT, false, true},
        {SDL_SCANCODE_RETURN, KMOD_NONE, false, false},
        {SDL_SCANCODE_F, KMOD_NONE, false, false},
        {SDL_SCANCODE_F11, KMOD_NONE, false, true},
    };
    bool expected = false;
    for (const auto& p : presses) {
        SCOPED_TRACE(testing::Message() << Name(screen) << ": " << SDL_GetScancodeName(p.key) << " mod " << p.mod
                                        << (p.repeat ? " repeat" : ""));
        Tap(p.key, p.mod, p.repeat);
        ASSERT_TRUE(HarnessRunFrames(1));
        if (p.toggles)
            expected = !expected;
        EXPECT_EQ(Fullscreen(), expected);
        // The desktop's own size, and the window's size from before on leaving.
        // Not on Windows: there SDL's dummy video driver leaves the window's
        // size as it was (it resizes only for a real display's driver).
#ifndef _WIN32
        EXPECT_EQ(WindowSize(), expected ? std::make_pair(desktop.w, desktop.h) : std::make_pair(640, 480));
#endif
        ExpectStillOn(screen);
    }
    EXPECT_FALSE(Fullscreen());
}

TEST_P(PlatformOnScreen, MTogglesTheMuteAndItsRepeatsDoNot)
{
    Screen screen = GetParam();
    GoTo(screen);
    int music = Mix_VolumeMusic(-1);
    // A paused round plays the music at the title screen's level.
    ASSERT_EQ(music, screen == Round ? 64 : 24);
    const struct {
        bool repeat;
        bool muted;
    } presses[] = {{false, true}, {true, true}, {false, false}, {true, false}, {false, true}, {false, false}};
    for (const auto& p : presses) {
        SCOPED_TRACE(testing::Message() << Name(screen) << (p.repeat ? ": M repeat" : ": M"));
        Tap(SDL_SCANCODE_M, KMOD_NONE, p.repeat);
        ASSERT_TRUE(HarnessRunFrames(1));
        EXPECT_EQ(SoundIsMuted(), p.muted);
        EXPECT_EQ(Mix_MasterVolume(-1), p.muted ? 0 : 128);
        EXPECT_EQ(Mix_VolumeMusic(-1), p.muted ? 0 : music);
        EXPECT_TRUE(Mix_PlayingMusic());
        ExpectStillOn(screen);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, PlatformOnScreen, ::testing::Values(Title, Round, PausedRound),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::string(info.param == Title       ? "Title"
                                                    : info.param == Round ? "Round"
                                                                          : "PausedRound");
                         });

TEST_F(Platform, TheScenesMusicLevelsSetWhileMutedAreHeardOnUnmute)
{
    Tap(SDL_SCANCODE_M);
    ASSERT_TRUE(HarnessRunFrames(1));
    GoTo(Round);
    EXPECT_EQ(Mix_VolumeMusic(-1), 0);
    Tap(SDL_SCANCODE_M);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_EQ(Mix_VolumeMusic(-1), 64) << "the round's level";
    Tap(SDL_SCANCODE_M);
    KnockOutAll();
    EXPECT_EQ(Mix_VolumeMusic(-1), 0);
    Tap(SDL_SCANCODE_M);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_EQ(Mix_VolumeMusic(-1), 24) << "the title screen's level";
}

TEST_F(Platform, InFullscreenAndMutedThePlayersKeysWorkAsInTheWindow)
{
    GoTo(Round);
    Tap(SDL_SCANCODE_F11);
    Tap(SDL_SCANCODE_M);
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_TRUE(Fullscreen());
    ASSERT_TRUE(SoundIsMuted());

    HarnessKey(SDL_SCANCODE_LEFT, true);
    HarnessKey(SDL_SCANCODE_UP, true);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_EQ(players[0].movement, -32768);
    int call = SoundCallChannel(0);
    ASSERT_NE(call, -1) << "the call loop plays, unheard";
    EXPECT_TRUE(Mix_Playing(call));
    // F11 while steering and calling: both go on.
    Tap(SDL_SCANCODE_F11);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_FALSE(Fullscreen());
    EXPECT_EQ(players[0].movement, -32768);
    EXPECT_EQ(SoundCallChannel(0), call);
    Tap(SDL_SCANCODE_RETURN, KMOD_LALT);
    HarnessKey(SDL_SCANCODE_UP, false);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_TRUE(Fullscreen());
    EXPECT_EQ(SoundCallChannel(0), -1);

    Tap(SDL_SCANCODE_P);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_TRUE(GameIsPaused());
    Tap(SDL_SCANCODE_P);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_FALSE(GameIsPaused());
    // Escape quits; it does not just leave fullscreen.
    HarnessKey(SDL_SCANCODE_ESCAPE, true);
    EXPECT_FALSE(HarnessRunFrames(1));
    EXPECT_FALSE(running);
    EXPECT_EQ(exitCode, 0);
    running = true;
}

TEST_F(Platform, TheWindowIsNeverSmallerThanTheCanvas)
{
    int w = 0, h = 0;
    SDL_GetWindowMinimumSize(Window, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(320, 240));
    const struct {
        int w, h, gotW, gotH;
    } sizes[] = {
        {200, 150, 320, 240}, {319, 239, 320, 240}, {300, 400, 320, 400}, {320, 240, 320, 240}, {800, 200, 800, 240}};
    for (const auto& s : sizes) {
        SDL_SetWindowSize(Window, s.w, s.h);
        EXPECT_EQ(WindowSize(), std::make_pair(s.gotW, s.gotH)) << s.w << "x" << s.h;
    }
}

TEST_F(Platform, TheWindowIsNeverLargerThanTheRendererServes)
{
    int w = 0, h = 0;
    SDL_GetWindowMaximumSize(Window, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(16384, 16384));
    // One side at a time: a window of the largest size on both would take a gigabyte here.
    const struct {
        int w, h, gotW, gotH;
    } sizes[] = {{32767, 300, 16384, 300}, {400, 32767, 400, 16384}, {16385, 240, 16384, 240}};
    for (const auto& s : sizes) {
        SDL_SetWindowSize(Window, s.w, s.h);
        EXPECT_EQ(WindowSize(), std::make_pair(s.gotW, s.gotH)) << s.w << "x" << s.h;
    }
    SDL_SetWindowSize(Window, 640, 480);
}

// One start-up, slot 0 joins and plays 200 logic steps of scripted steering
// with a pause of 30 frames; with toggles, F11, Alt+Enter and M (and their
// repeats) are pressed on the title screen, while steering and while paused.
// Returns the state at the end.
std::vector<double> PlayWithOptionalToggles(bool toggles)
{
    auto toggle = [toggles](SDL_Scancode key, Uint16 mod = KMOD_NONE, bool repeat = false) {
        if (toggles)
            Tap(key, mod, repeat);
    };
    double movement = 0;
    std::vector<double> end = scene::Replay([&] {
        toggle(SDL_SCANCODE_F11);
        toggle(SDL_SCANCODE_M);
        HarnessRunFrames(3);
        // Alt+Enter five steps into the drop off the block.
        HarnessKey(SDL_SCANCODE_RIGHT, true);
        HarnessRunFrames(5);
        toggle(SDL_SCANCODE_RETURN, KMOD_LALT);
        scene::RunUntilJoined({0});
        HarnessKey(SDL_SCANCODE_RIGHT, false);
        RunUntilRound();

        HarnessKey(SDL_SCANCODE_RIGHT, true);
        HarnessRunFrames(30);
        toggle(SDL_SCANCODE_F11);
        toggle(SDL_SCANCODE_F11, KMOD_NONE, true);
        HarnessRunFrames(30);
        HarnessKey(SDL_SCANCODE_RIGHT, false);
        HarnessKey(SDL_SCANCODE_LEFT, true);
        toggle(SDL_SCANCODE_M);
        toggle(SDL_SCANCODE_RETURN, KMOD_RALT);
        HarnessRunFrames(40);
        Tap(SDL_SCANCODE_P);
        HarnessRunFrames(10);
        toggle(SDL_SCANCODE_F11);
        toggle(SDL_SCANCODE_M);
        toggle(SDL_SCANCODE_M, KMOD_NONE, true);
        HarnessRunFrames(20);
        Tap(SDL_SCANCODE_P);
        HarnessRunFrames(50);
        HarnessKey(SDL_SCANCODE_LEFT, false);
        toggle(SDL_SCANCODE_RETURN, KMOD_LALT);
        HarnessRunFrames(80);
        movement = players[0].movement;
        EXPECT_FALSE(GameIsPaused());
        if (toggles) {
            // An even number of F11 and Alt+Enter presses, an odd number of M.
            EXPECT_FALSE(Fullscreen());
            EXPECT_TRUE(SoundIsMuted());
        }
    });
    end.push_back(movement);
    return end;
}

TEST(PlatformReplay, ARoundWithTogglesInBetweenEndsExactlyAsOneWithout)
{
    std::vector<double> straight = PlayWithOptionalToggles(false);
    std::vector<double> toggled = PlayWithOptionalToggles(true);
    EXPECT_EQ(toggled, straight);
}

// Two pads: one that SDL maps as a game controller, with Start on raw button
// 9 (SDL's own guess for a pad like it would be button 6), and one that SDL
// has no mapping for. Both have a D-pad hat.
class PlatformPads : public Platform {
protected:
    static constexpr int Buttons = 12;
    void SetUp() override
    {
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        HarnessJoystickAttach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, Buttons, 1);
        ASSERT_TRUE(HarnessJoystickAddMapping(0, "a:b0,b:b1,start:b9,leftx:a0,lefty:a1,dpleft:h0.8,dpright:h0.2"));
        HarnessJoystickAttach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, Buttons, 1);
        Platform::SetUp();
        // Start-up holds its own reference now.
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void Press(int pad, int button)
    {
        HarnessJoystickButton(pad, button, true);
        ASSERT_TRUE(HarnessRunFrames(1));
        HarnessJoystickButton(pad, button, false);
        ASSERT_TRUE(HarnessRunFrames(1));
    }
};

TEST_F(PlatformPads, DpadJoinsAndSteersAndStartPausesARoundLikeP)
{
    ASSERT_EQ(NumPlayers, 4);
    // Slot 0 rolls off its block on the D-pad alone, slot 1 on its stick.
    HarnessJoystickHat(0, 0, SDL_HAT_RIGHT);
    HarnessJoystickAxis(1, 0, -32768);
    for (int f = 0; f < 600 && !(playersJoined[0] && playersJoined[1]); f++) {
        ASSERT_TRUE(HarnessRunFrames(1));
        ASSERT_EQ(players[0].movement, 32767);
    }
    ASSERT_TRUE(playersJoined[0] && playersJoined[1]);
    HarnessJoystickHat(0, 0, SDL_HAT_CENTERED);
    HarnessJoystickAxis(1, 0, 0);
    // Start on the title screen does nothing.
    Press(0, 9);
    EXPECT_TRUE(OnTitle());
    RunUntilRound();
    ASSERT_FALSE(GameIsPaused());

    HarnessJoystickHat(0, 0, SDL_HAT_LEFT);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_EQ(players[0].movement, -32768);
    Press(0, 9);
    EXPECT_TRUE(GameIsPaused());
    std::vector<double> frozen = Snapshot();
    ASSERT_TRUE(HarnessRunFrames(20));
    EXPECT_EQ(Snapshot(), frozen);
    Press(0, 9);
    EXPECT_FALSE(GameIsPaused());

    // No other button of the mapped pad pauses, and no button of the unmapped
    // one; button 0 calls on both.
    for (int pad = 0; pad < 2; pad++) {
        for (int b = 0; b < Buttons; b++) {
            if (pad == 0 && b == 9)
                continue;
            SCOPED_TRACE(testing::Message() << "pad " << pad << " button " << b);
            HarnessJoystickButton(pad, b, true);
            ASSERT_TRUE(HarnessRunFrames(1));
            EXPECT_EQ(SoundCallChannel(pad) != -1, b == 0);
            HarnessJoystickButton(pad, b, false);
            ASSERT_TRUE(HarnessRunFrames(1));
            EXPECT_FALSE(GameIsPaused());
        }
    }
}

}  // namespace
