// test_input -- keyboard and controllers read per player slot, with pushed events and virtual controllers.
#include "harness.h"

#include "general.h"
#include "input.h"
#include "player.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HarnessMediaOpen();
        NumJoysticks = 0;
    }
    void TearDown() override
    {
        InputFree();
        HarnessJoystickDetachAll();
        NumJoysticks = 0;
        HarnessMediaClose();
    }
    // Start-up's view of the controllers: n attached, then the input module opened.
    static void Start(int controllers)
    {
        for (int i = 0; i < controllers; i++)
            HarnessJoystickAttach();
        InputInit();
        NumJoysticks = SDL_NumJoysticks();
    }
    // Entering the title screen: the keys are reset, then the controllers counted.
    static void EnterTitle(void)
    {
        ResetMovement();
        InputRefreshJoysticks();
        NumJoysticks = SDL_NumJoysticks();
    }
    // What a scene's input stage does with the queue.
    static void Drain(void)
    {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            InputOnEvent(&e);
    }
    static void Key(SDL_Scancode sc, bool down, bool repeat = false)
    {
        HarnessKey(sc, down, repeat);
        Drain();
    }
};

TEST_F(InputTest, ControllersComeFirstAndPushTheKeyboardSlotsUp)
{
    for (int j = 0; j <= 4; j++) {
        SCOPED_TRACE(testing::Message() << j << " controllers");
        Start(j);
        for (int d = 0; d < j; d++) {
            HarnessJoystickAxis(d, 0, (int16_t)(10000 + 1000 * d));
            HarnessJoystickButton(d, 0, d % 2 == 1);
        }
        // Left steers the arrow slot and Up calls with it; D steers the letter slot.
        Key(SDL_SCANCODE_LEFT, true);
        Key(SDL_SCANCODE_UP, true);
        Key(SDL_SCANCODE_D, true);
        int slots = j + 2 < MaxPlayers ? j + 2 : MaxPlayers;
        for (int s = 0; s < slots; s++) {
            SCOPED_TRACE(testing::Message() << "slot " << s);
            if (s < j) {
                EXPECT_EQ(GetMovement(s), 10000 + 1000 * s);
                EXPECT_EQ(InputIsCalling(s), s % 2 == 1);
            } else if (s == j) {
                EXPECT_EQ(GetMovement(s), -32768);
                EXPECT_TRUE(InputIsCalling(s));
            } else {
                EXPECT_EQ(GetMovement(s), 32767);
                EXPECT_FALSE(InputIsCalling(s));
            }
        }
        InputFree();
        HarnessJoystickDetachAll();
    }
}

TEST_F(InputTest, OppositeKeysCancelAndTheOtherKeyWinsOnRelease)
{
    Start(0);
    struct Step {
        SDL_Scancode key;
        bool down;
        int16_t arrows;   // slot 0
        int16_t letters;  // slot 1
    };
    const Step steps[] = {
        {SDL_SCANCODE_LEFT, true, -32768, 0},     {SDL_SCANCODE_RIGHT, true, 0, 0},
        {SDL_SCANCODE_RIGHT, false, -32768, 0},   {SDL_SCANCODE_LEFT, false, 0, 0},
        {SDL_SCANCODE_A, true, 0, -32768},        {SDL_SCANCODE_X, true, 0, 0},       // one left key and one right key
        {SDL_SCANCODE_X, false, 0, -32768},       {SDL_SCANCODE_Z, true, 0, -32768},  // two left keys
        {SDL_SCANCODE_A, false, 0, -32768},       {SDL_SCANCODE_Z, false, 0, 0},
        {SDL_SCANCODE_D, true, 0, 32767},         {SDL_SCANCODE_X, true, 0, 32767},
        {SDL_SCANCODE_RIGHT, true, 32767, 32767},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << SDL_GetScancodeName(s.key) << (s.down ? " down" : " up"));
        Key(s.key, s.down);
        EXPECT_EQ(GetMovement(0), s.arrows);
        EXPECT_EQ(GetMovement(1), s.letters);
    }
}

TEST_F(InputTest, CallKeysOfEachKeyboardSlot)
{
    Start(0);
    const SDL_Scancode arrowCalls[] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN};
    const SDL_Scancode letterCalls[] = {SDL_SCANCODE_W, SDL_SCANCODE_S};
    for (int k = 0; k < 2; k++) {
        Key(arrowCalls[k], true);
        EXPECT_TRUE(InputIsCalling(0));
        EXPECT_FALSE(InputIsCalling(1));
        Key(arrowCalls[k], false);
        Key(letterCalls[k], true);
        EXPECT_FALSE(InputIsCalling(0));
        EXPECT_TRUE(InputIsCalling(1));
        Key(letterCalls[k], false);
        EXPECT_FALSE(InputIsCalling(1));
    }
}

TEST_F(InputTest, AxisDeadZoneIsAbsoluteAndNotRescaled)
{
    Start(1);
    const int16_t cases[][2] = {
        {0, 0}, {2000, 0}, {-2000, 0}, {2001, 2001}, {-2001, -2001}, {32767, 32767}, {-32768, -32768}, {-12345, -12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        HarnessJoystickAxis(0, 0, c[0]);
        EXPECT_EQ(GetMovement(0), c[1]);
    }
    // Only axis 0 steers.
    HarnessJoystickAxis(0, 0, 0);
    HarnessJoystickAxis(0, 1, 30000);
    EXPECT_EQ(GetMovement(0), 0);
}

TEST_F(InputTest, FiveControllersOpenOnlyTheFirstFour)
{
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0), i);
    InputInit();
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        EXPECT_EQ(j != nullptr, i < 4);
    }
    // The controller slots read their own controllers.
    NumJoysticks = 5;
    SDL_Joystick* third = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(2));
    ASSERT_NE(third, nullptr);
    SDL_JoystickSetVirtualAxis(third, 0, -9000);
    SDL_JoystickUpdate();
    EXPECT_EQ(GetMovement(2), -9000);
    EXPECT_EQ(GetMovement(1), 0);
}

TEST_F(InputTest, KeyHeldAcrossResetReadsReleasedUntilItsNextKeyDown)
{
    Start(0);
    Key(SDL_SCANCODE_LEFT, true);
    Key(SDL_SCANCODE_W, true);
    ASSERT_EQ(GetMovement(0), -32768);
    ASSERT_TRUE(InputIsCalling(1));

    ResetMovement();
    EXPECT_EQ(GetMovement(0), 0);
    EXPECT_FALSE(InputIsCalling(1));
    // A key repeat is a key-down like any other.
    Key(SDL_SCANCODE_LEFT, true, true);
    EXPECT_EQ(GetMovement(0), -32768);
    EXPECT_FALSE(InputIsCalling(1));
    // Events other than keys change nothing.
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONDOWN;
    InputOnEvent(&e);
    EXPECT_EQ(GetMovement(0), -32768);
}

TEST_F(InputTest, ControllerAttachedLaterWorksFromTheNextTitleEntry)
{
    Start(1);
    int later = HarnessJoystickAttach();
    ASSERT_EQ(later, 1);
    HarnessJoystickAxis(later, 0, 25000);
    HarnessJoystickButton(later, 0, true);
    // Not counted yet: slot 1 is still the arrow keys.
    EXPECT_EQ(GetMovement(1), 0);

    EnterTitle();
    ASSERT_EQ(NumJoysticks, 2);
    EXPECT_EQ(GetMovement(1), 25000);
    EXPECT_TRUE(InputIsCalling(1));
    Key(SDL_SCANCODE_LEFT, true);
    EXPECT_EQ(GetMovement(2), -32768);
}

TEST_F(InputTest, UnpluggedControllerReadsAsNoSteeringUntilTheNextTitleEntry)
{
    Start(2);
    HarnessJoystickAxis(0, 0, -20000);
    HarnessJoystickButton(0, 0, true);
    HarnessJoystickAxis(1, 0, 15000);
    HarnessJoystickButton(1, 0, true);

    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
    SDL_JoystickUpdate();
    SDL_ClearError();
    EXPECT_EQ(GetMovement(0), 0);
    EXPECT_FALSE(InputIsCalling(0));
    EXPECT_STREQ(SDL_GetError(), "");
    // The other player keeps their controller although its device index moved.
    EXPECT_EQ(GetMovement(1), 15000);
    EXPECT_TRUE(InputIsCalling(1));

    EnterTitle();
    ASSERT_EQ(NumJoysticks, 1);
    EXPECT_EQ(GetMovement(0), 15000);
    EXPECT_TRUE(InputIsCalling(0));
    Key(SDL_SCANCODE_RIGHT, true);
    EXPECT_EQ(GetMovement(1), 32767);
}

TEST_F(InputTest, DpadSteersAtFullDeflectionWhileTheStickIsInsideItsDeadZone)
{
    HarnessJoystickAttach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1);
    HarnessJoystickAttach();  // a pad without a hat
    Start(0);
    ASSERT_FALSE(SDL_IsGameController(0));
    const struct {
        int16_t axis;
        Uint8 hat;
        int16_t steering;
    } cases[] = {
        {0, SDL_HAT_CENTERED, 0},
        {0, SDL_HAT_LEFT, -32768},
        {0, SDL_HAT_RIGHT, 32767},
        {0, SDL_HAT_LEFTUP, -32768},
        {0, SDL_HAT_RIGHTDOWN, 32767},
        {0, SDL_HAT_UP, 0},
        {0, SDL_HAT_DOWN, 0},
        {2000, SDL_HAT_LEFT, -32768},  // still inside the dead zone
        {-2000, SDL_HAT_RIGHT, 32767},
        {2001, SDL_HAT_LEFT, 2001},  // the stick beyond it wins
        {-30000, SDL_HAT_RIGHT, -30000},
        {-2001, SDL_HAT_CENTERED, -2001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " hat " << (int)c.hat);
        HarnessJoystickAxis(0, 0, c.axis);
        HarnessJoystickHat(0, 0, c.hat);
        EXPECT_EQ(GetMovement(0), c.steering);
    }
    // The D-pad does not call; the hatless pad reads as before, without errors.
    HarnessJoystickHat(0, 0, SDL_HAT_LEFT);
    EXPECT_FALSE(InputIsCalling(0));
    SDL_ClearError();
    HarnessJoystickAxis(1, 0, 1500);
    EXPECT_EQ(GetMovement(1), 0);
    HarnessJoystickAxis(1, 0, -20000);
    EXPECT_EQ(GetMovement(1), -20000);
    EXPECT_STREQ(SDL_GetError(), "");
}

TEST_F(InputTest, AMappedPadsDpadButtonsSteerLikeAHat)
{
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    HarnessJoystickAttach(SDL_JOYSTICK_TYPE_ARCADE_PAD, 2, 12, 0);
    ASSERT_TRUE(HarnessJoystickAddMapping(0, "a:b0,start:b9,leftx:a0,dpleft:b11,dpright:b10"));
    Start(0);
    ASSERT_TRUE(SDL_IsGameController(0));
    HarnessJoystickButton(0, 11, true);
    EXPECT_EQ(GetMovement(0), -32768);
    HarnessJoystickButton(0, 10, true);
    EXPECT_EQ(GetMovement(0), 0);
    HarnessJoystickButton(0, 11, false);
    EXPECT_EQ(GetMovement(0), 32767);
    HarnessJoystickAxis(0, 0, -5000);
    EXPECT_EQ(GetMovement(0), -5000);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// Empties the event queue; the pause events it held.
int PausesQueued()
{
    int pauses = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        pauses += IsControllerPauseEvent(&e) ? 1 : 0;
    return pauses;
}

// Presses and releases each of the pad's buttons in turn; returns how many
// pause events the queue held and whether button 0 called and no other did.
struct Presses {
    int pauses = 0;
    bool onlyButton0Calls = false;
};
Presses PressEveryButton(int device, int buttons)
{
    Presses out;
    for (int b = 0; b < buttons; b++) {
        HarnessJoystickButton(device, b, true);
        if (b == 0)
            out.onlyButton0Calls = InputIsCalling(device);
        else if (InputIsCalling(device))
            out.onlyButton0Calls = false;
        HarnessJoystickButton(device, b, false);
        out.pauses += PausesQueued();
    }
    return out;
}

TEST_F(InputTest, StartIsTheButtonTheMappingNamesAndAnUnmappedPadHasNone)
{
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // The mapping puts Start on raw button 9; SDL's own guess for such a pad
    // would be button 6.
    HarnessJoystickAttach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 12, 1);
    ASSERT_TRUE(HarnessJoystickAddMapping(0, "a:b0,b:b1,start:b9,leftx:a0,lefty:a1,dpleft:h0.8,dpright:h0.2"));
    HarnessJoystickAttach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 12, 1);
    Start(2);
    ASSERT_FALSE(SDL_IsGameController(1));

    PausesQueued();  // what attaching the pads queued
    HarnessJoystickButton(0, 9, true);
    EXPECT_EQ(PausesQueued(), 1);
    // Held, it does not pause again; a release is no pause either.
    HarnessJoystickButton(0, 9, true);
    HarnessJoystickButton(0, 9, false);
    EXPECT_EQ(PausesQueued(), 0);

    Presses mapped = PressEveryButton(0, 12);
    EXPECT_EQ(mapped.pauses, 1);
    EXPECT_TRUE(mapped.onlyButton0Calls);
    Presses unmapped = PressEveryButton(1, 12);
    EXPECT_EQ(unmapped.pauses, 0);
    EXPECT_TRUE(unmapped.onlyButton0Calls);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
