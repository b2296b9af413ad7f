// test_touch -- the touch screen's slots on the real start-up: which zone steers which slot, its halves,
// the call, the pause button, and nothing of it without a touch.
#include "test_scene_helpers.h"

#include "input.h"
#include "signs.h"
#include "title.h"
#include "touch.h"

#include <vector>

namespace {

using scene::InGame;
using scene::OnTitle;
using scene::RunUntilRound;

// A finger event at a place on the canvas (0..1 each way), handed to the
// input module as a scene's input stage hands it every event. Not through
// SDL's queue: the renderer's mapping of fingers from the window onto the
// canvas, which SDL does there, would take the tests' canvas texture for the
// window.
void Finger(Uint32 type, SDL_FingerID id, float x, float y = 0.8f)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.pressure = 1.0f;
    e.tfinger.windowID = SDL_GetWindowID(Window);
    InputOnEvent(&e);
}

// The next step's record as the local devices give it.
LocalInput Gather()
{
    LocalInput in;
    InputGather(&in);
    return in;
}

class Touch : public scene::SceneTest {
protected:
    // The first touch: a tap, after which the title screen seats the touch slots.
    void FirstTouch()
    {
        Finger(SDL_FINGERDOWN, 99, 0.5f, 0.01f);
        Finger(SDL_FINGERUP, 99, 0.5f, 0.01f);
        ASSERT_TRUE(HarnessRunFrames(1));
    }
    // A key (one that steers nothing), after which the keyboard's slots are seated.
    void AKey()
    {
        HarnessKey(SDL_SCANCODE_LSHIFT, true);
        HarnessKey(SDL_SCANCODE_LSHIFT, false);
        ASSERT_TRUE(HarnessRunFrames(1));
    }
    // A machine with keys and a touch screen: a key first, then the first touch.
    void KeysThenFirstTouch()
    {
        AKey();
        FirstTouch();
    }
};

// The inks every zone's marks take for its penguin now.
void ZoneInks(SDL_Color inks[MaxTouchZones])
{
    inks[0] = inks[1] = SDL_Color{255, 255, 255, 255};
    for (int i = 0; i < NumPlayers; i++)
        if (InputSlotDevice(i) == InputDeviceTouch)
            inks[InputTouchZone(i)] = SignsSlotInk(i);
}

// The brightest of the zone's marks (its arrows) drawn alone on a black canvas.
SDL_Color ZoneMark(int zone)
{
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_Color inks[MaxTouchZones];
    ZoneInks(inks);
    TouchDrawZones(inks);
    std::vector<uint32_t> px = HarnessCanvasRead();
    SDL_Color best = {0, 0, 0, 255};
    int left = zone * 320 / TouchZones(), right = (zone + 1) * 320 / TouchZones();
    for (int y = 0; y < 240; y++)
        for (int x = left + 1; x < right - 1; x++) {
            uint32_t p = px[y * 320 + x];
            SDL_Color c = {(Uint8)(p >> 16), (Uint8)(p >> 8), (Uint8)p, 255};
            if (c.r + c.g + c.b > best.r + best.g + best.b)
                best = c;
        }
    return best;
}

TEST(TouchZones, ATabletHeldSidewaysGetsTwoZonesEverythingElseOne)
{
    struct Case {
        int w, h, zones;
    };
    const Case cases[] = {{390, 844, 1}, {844, 390, 1},   {1024, 768, 2}, {768, 1024, 1},
                          {640, 480, 1}, {1920, 1080, 2}, {800, 600, 2},  {800, 599, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(TouchZonesFor(c.w, c.h), c.zones) << c.w << "x" << c.h;
}

TEST_F(Touch, WithoutATouchNothingChanges)
{
    ASSERT_TRUE(HarnessRunFrames(30));
    EXPECT_EQ(NumPlayers, 2);
    EXPECT_EQ(NumTouchSlots, 0);
    // The marks and the button draw nothing until a finger has been seen.
    std::vector<uint32_t> title = HarnessCanvasRead();
    SDL_Color inks[MaxTouchZones];
    ZoneInks(inks);
    TouchDrawZones(inks);
    TouchDrawPauseButton();
    EXPECT_EQ(HarnessCanvasRead(), title);
    EXPECT_FALSE(InputTouchOnly());

    // Played by touch alone: the touch slot is the only one, the keyboard's
    // slots (which a phone cannot steer) stay away.
    SDL_Texture* arrowKeys = ControlTexes[0].texture;
    FirstTouch();
    EXPECT_TRUE(InputTouchOnly());
    EXPECT_EQ(NumTouchSlots, 1);
    EXPECT_EQ(NumPlayers, 1);
    EXPECT_EQ(InputSlotDevice(0), InputDeviceTouch);
    EXPECT_NE(ControlTexes[0].texture, arrowKeys) << "the touch slot shows a picture of its own";
    ASSERT_TRUE(HarnessRunFrames(1));
    std::vector<uint32_t> before = HarnessCanvasRead();
    ZoneInks(inks);
    TouchDrawZones(inks);
    EXPECT_NE(HarnessCanvasRead(), before) << "the zones' marks show once a finger was seen";
    HarnessCanvasSave("touch_title.png");

    // A key pressed: the keyboard's slots come, the touch slot after them.
    AKey();
    EXPECT_FALSE(InputTouchOnly());
    EXPECT_EQ(NumPlayers, 3);
    EXPECT_EQ(InputSlotDevice(0), InputDeviceArrowKeys);
    EXPECT_EQ(InputSlotDevice(1), InputDeviceLetterKeys);
    EXPECT_EQ(InputSlotDevice(2), InputDeviceTouch);
}

// One zone: the whole screen, its left half steering left, its right half right.
TEST_F(Touch, OneZoneSteersTheTouchSlotByHalvesAndASecondFingerCalls)
{
    KeysThenFirstTouch();
    ASSERT_EQ(NumPlayers, 3);
    struct Case {
        const char* what;
        std::vector<float> fingers;  // x of each finger, held in this order
        int16_t steering;
        bool calling;
    };
    const Case cases[] = {
        {"left half", {0.2f}, SteeringFullLeft, false},
        {"right half", {0.8f}, SteeringFullRight, false},
        {"just left of the middle", {0.49f}, SteeringFullLeft, false},
        {"a second finger calls, the first steers", {0.8f, 0.1f}, SteeringFullRight, true},
        {"beside the picture (a bar of the screen)", {-0.3f}, SteeringFullLeft, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t k = 0; k < c.fingers.size(); k++)
            Finger(SDL_FINGERDOWN, static_cast<SDL_FingerID>(k + 1), c.fingers[k]);
        LocalInput in = Gather();
        EXPECT_EQ(in.devices[2].steering, c.steering);
        EXPECT_EQ(in.devices[2].calling, c.calling);
        // The keyboard's slots are left alone.
        EXPECT_EQ(in.devices[0].steering, 0);
        EXPECT_EQ(in.devices[1].steering, 0);
        for (size_t k = 0; k < c.fingers.size(); k++)
            Finger(SDL_FINGERUP, static_cast<SDL_FingerID>(k + 1), c.fingers[k]);
        EXPECT_EQ(Gather().devices[2].steering, c.steering) << "a lift since the last step still counts";
        EXPECT_EQ(Gather().devices[2].steering, 0);
    }

    // A finger slid across the middle steers the other way; a tap shorter than a step steers for one.
    Finger(SDL_FINGERDOWN, 7, 0.7f);
    EXPECT_EQ(Gather().devices[2].steering, SteeringFullRight);
    Finger(SDL_FINGERMOTION, 7, 0.3f);
    EXPECT_EQ(Gather().devices[2].steering, SteeringFullLeft);
    Finger(SDL_FINGERUP, 7, 0.3f);
    Gather();
    Finger(SDL_FINGERDOWN, 8, 0.9f);
    Finger(SDL_FINGERUP, 8, 0.9f);
    EXPECT_EQ(Gather().devices[2].steering, SteeringFullRight);
    EXPECT_EQ(Gather().devices[2].steering, 0);
}

TEST_F(Touch, AFingerOnThePenguinCallsWithoutSteering)
{
    KeysThenFirstTouch();
    // The scene notes where the penguin stands at its next input stage.
    ASSERT_TRUE(HarnessRunFrames(20));
    float px = static_cast<float>(WorldToCanvasX(players[2].x)) / CanvasWidthPx;
    float py = static_cast<float>(WorldToViewY(players[2].y, 0.0f)) / CanvasHeightPx;
    Finger(SDL_FINGERDOWN, 1, px, py);
    ASSERT_TRUE(HarnessRunFrames(1));
    LocalInput in = Gather();
    EXPECT_TRUE(in.devices[2].calling);
    EXPECT_EQ(in.devices[2].steering, 0);
    // Held there, it keeps calling; a second finger elsewhere steers.
    Finger(SDL_FINGERDOWN, 2, 0.1f);
    in = Gather();
    EXPECT_TRUE(in.devices[2].calling);
    EXPECT_EQ(in.devices[2].steering, SteeringFullLeft);
}

// A tablet held sideways and played by touch alone: the left half is the
// first touch slot's zone, the right half the second's; each zone holds its
// own penguin's block and shows its marks in that penguin's colour. A key
// brings the keyboard's slots in, and the zones keep their penguins.
TEST_F(Touch, TwoZonesEachSteerOnlyTheirOwnSlotWhoseBlockStandsInTheZone)
{
    SDL_SetWindowSize(Window, 1024, 768);
    FirstTouch();
    ASSERT_EQ(NumTouchSlots, 2);
    ASSERT_EQ(NumPlayers, 2);
    HarnessCanvasSave("touch_tablet_title.png");
    for (bool keys : {false, true}) {
        SCOPED_TRACE(keys ? "with the keyboard's slots" : "touch alone");
        if (keys) {
            AKey();
            ASSERT_EQ(NumPlayers, 4);
        }
        int first = keys ? 2 : 0, second = first + 1;
        ASSERT_EQ(InputSlotDevice(first), InputDeviceTouch);
        ASSERT_EQ(InputSlotDevice(second), InputDeviceTouch);
        // The penguins start over their blocks: each in its own zone.
        EXPECT_LT(players[first].x, FieldWidth / 2) << "the left zone's penguin";
        EXPECT_GT(players[second].x, FieldWidth / 2) << "the right zone's penguin";
        for (int i = 0; i < NumPlayers; i++)
            if (i != first && i != second) {
                EXPECT_TRUE(players[i].x > players[first].x && players[i].x < players[second].x)
                    << "slot " << i << " stands between the zones' penguins";
            }
        // Each zone's marks in its penguin's ink.
        for (int z = 0; z < 2; z++) {
            SDL_Color ink = SignsSlotInk(z == 0 ? first : second), mark = ZoneMark(z);
            ASSERT_GT(mark.r + mark.g + mark.b, 60) << "zone " << z << " shows no marks";
            double scale = (mark.r + mark.g + mark.b) / (double)(ink.r + ink.g + ink.b);
            EXPECT_NEAR(mark.r, ink.r * scale, 24) << "zone " << z;
            EXPECT_NEAR(mark.g, ink.g * scale, 24) << "zone " << z;
            EXPECT_NEAR(mark.b, ink.b * scale, 24) << "zone " << z;
        }
        struct Case {
            std::vector<float> fingers;
            int16_t first, second;
            bool firstCalls, secondCalls;
        };
        const Case cases[] = {
            {{0.1f}, SteeringFullLeft, 0, false, false},
            {{0.4f}, SteeringFullRight, 0, false, false},
            {{0.6f}, 0, SteeringFullLeft, false, false},
            {{0.9f}, 0, SteeringFullRight, false, false},
            {{0.4f, 0.6f}, SteeringFullRight, SteeringFullLeft, false, false},
            {{0.1f, 0.4f}, SteeringFullLeft, 0, true, false},
            {{0.9f, 0.1f, 0.7f}, SteeringFullLeft, SteeringFullRight, false, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.fingers.size() << " fingers, the first at " << c.fingers[0]);
            for (size_t k = 0; k < c.fingers.size(); k++)
                Finger(SDL_FINGERDOWN, static_cast<SDL_FingerID>(k + 1), c.fingers[k]);
            LocalInput in = Gather();
            EXPECT_EQ(in.devices[first].steering, c.first);
            EXPECT_EQ(in.devices[second].steering, c.second);
            EXPECT_EQ(in.devices[first].calling, c.firstCalls);
            EXPECT_EQ(in.devices[second].calling, c.secondCalls);
            for (size_t k = 0; k < c.fingers.size(); k++)
                Finger(SDL_FINGERUP, static_cast<SDL_FingerID>(k + 1), c.fingers[k]);
            Gather();
        }
    }
}

TEST_F(Touch, ThePauseButtonPausesAndResumesARoundAndSteersNothing)
{
    KeysThenFirstTouch();
    // Held down on the right half, the penguin joins and the round starts.
    Finger(SDL_FINGERDOWN, 1, 0.8f);
    ASSERT_GE(scene::RunUntilJoined({2}), 0);
    Finger(SDL_FINGERUP, 1, 0.8f);
    RunUntilRound();
    ASSERT_TRUE(InGame());
    ASSERT_FALSE(GameIsPaused());
    // The top left corner.
    const float bx = 0.03f, by = 0.04f;
    Finger(SDL_FINGERDOWN, 2, bx, by);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_TRUE(GameIsPaused());
    EXPECT_EQ(players[2].movement, 0) << "the button's finger steers nothing";
    std::vector<uint32_t> still = HarnessCanvasRead();
    ASSERT_TRUE(HarnessRunFrames(30));
    EXPECT_EQ(HarnessCanvasRead(), still) << "the picture stands still";
    HarnessCanvasSave("touch_paused.png");
    Finger(SDL_FINGERUP, 2, bx, by);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_TRUE(GameIsPaused()) << "lifting the finger is no second press";
    Finger(SDL_FINGERDOWN, 3, bx, by);
    Finger(SDL_FINGERUP, 3, bx, by);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_FALSE(GameIsPaused());
}

// The four slots in order: a touch slot gets what the controllers and keys leave.
class TouchWithPads : public Touch, public testing::WithParamInterface<int> {
protected:
    int Joysticks() const override
    {
        return GetParam();
    }
};

TEST_P(TouchWithPads, TouchSlotsComeAfterTheControllersAndKeys)
{
    int pads = GetParam();
    // Touch alone: the zone follows the controllers.
    FirstTouch();
    EXPECT_EQ(NumTouchSlots, 1);
    EXPECT_EQ(NumPlayers, pads + 1);
    for (int s = 0; s < NumPlayers; s++)
        EXPECT_EQ(InputSlotDevice(s), s < pads ? InputDeviceController : InputDeviceTouch) << "slot " << s;
    // A key: the keyboard's slots between them, the zone where room is left.
    AKey();
    int touchSlots = pads < 2 ? 1 : 0;
    EXPECT_EQ(NumTouchSlots, touchSlots);
    EXPECT_EQ(NumPlayers, std::min(pads + 2 + touchSlots, MaxPlayers));
    for (int s = 0; s < NumPlayers; s++)
        EXPECT_EQ(InputSlotDevice(s) == InputDeviceTouch, s == pads + 2) << "slot " << s;
}

INSTANTIATE_TEST_SUITE_P(Cases, TouchWithPads, testing::Values(0, 1, 2));

}  // namespace
