// input -- the player slots and the devices that steer them, read into one record per logic step.
#include "input.h"

#include "platform.h"
#include "touch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// One controller per player slot at most.
constexpr int MaxJoysticks = MaxPlayers;
// Axis values from -2000 to 2000 read as no steering.
constexpr int32_t AxisDeadZone = 2000;

int32_t NumPlayers;
int32_t NumJoysticks;
int32_t NumKeySlots = KeyboardSlots;
int32_t NumTouchSlots;

static bool keys[SDL_NUM_SCANCODES];
// A key has been pressed since start-up.
static bool keySeen;
// Indexed by the device index the controller had when it was opened; a slot
// keeps its controller when others are unplugged and the indices shift.
static SDL_Joystick* joysticks[MaxJoysticks];
// The same pads through SDL's game-controller mapping, null for a pad SDL has
// no mapping for.
static SDL_GameController* controllers[MaxJoysticks];
// Whether InputInit brought up SDL's game-controller layer, so that InputFree
// lets go of it exactly once.
static bool mappingsUp;

// SDL's game-controller view of a pad, where SDL has a mapping for it: it
// names the pad's Start button and D-pad, which sit on different raw inputs
// from pad to pad. A pad without a mapping is read raw only.
static SDL_GameController* OpenMapped(int device)
{
    return SDL_IsGameController(device) ? SDL_GameControllerOpen(device) : nullptr;
}

void InputRefreshJoysticks(void)
{
    SDL_Joystick* found[MaxJoysticks] = {};
    SDL_GameController* foundMapped[MaxJoysticks] = {};
    for (int i = 0; i < MaxJoysticks && i < SDL_NumJoysticks(); i++) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        for (int k = 0; k < MaxJoysticks; k++) {
            SDL_Joystick* held = joysticks[k];
            if (held && SDL_JoystickGetAttached(held) && SDL_JoystickInstanceID(held) == id) {
                found[i] = held;
                foundMapped[i] = controllers[k];
                joysticks[k] = nullptr;
                controllers[k] = nullptr;
                break;
            }
        }
        if (!found[i]) {
            found[i] = SDL_JoystickOpen(i);
            foundMapped[i] = OpenMapped(i);
        }
    }
    // What is left was unplugged, or is no longer among the first four.
    for (int k = 0; k < MaxJoysticks; k++) {
        if (controllers[k])
            SDL_GameControllerClose(controllers[k]);
        if (joysticks[k])
            SDL_JoystickClose(joysticks[k]);
    }
    memcpy(joysticks, found, sizeof joysticks);
    memcpy(controllers, foundMapped, sizeof controllers);
}

InputDevice InputSlotDevice(int slot)
{
    if (slot < NumJoysticks)
        return InputDeviceController;
    int key = slot - NumJoysticks;
    if (key >= NumKeySlots)
        return InputDeviceTouch;
    return key == 0 ? InputDeviceArrowKeys : InputDeviceLetterKeys;
}

int InputTouchZone(int slot)
{
    return slot - NumJoysticks - NumKeySlots;
}

bool InputTouchOnly(void)
{
    return TouchSeen() && !keySeen;
}

static int InputKeySlotsWanted(void)
{
    return InputTouchOnly() ? 0 : KeyboardSlots;
}

void InputCountSlots(void)
{
    NumJoysticks = SDL_NumJoysticks();
    NumKeySlots = std::min(InputKeySlotsWanted(), MaxPlayers - std::min(NumJoysticks, MaxPlayers));
    NumTouchSlots = InputTouchSlotsWanted();
    // The zones share the screen: one slot left for touch gets all of it.
    TouchSetZones(NumTouchSlots);
}

int InputLocalDevices(void)
{
    return std::min(NumJoysticks + NumKeySlots + NumTouchSlots, MaxPlayers);
}

// What a device is across counts: a pad by SDL's instance id (which a pad
// keeps while plugged in), the other devices by their kind and zone.
static int64_t DeviceIdentity(int device)
{
    InputDevice kind = InputSlotDevice(device);
    if (kind == InputDeviceController) {
        SDL_Joystick* j = device < MaxJoysticks ? joysticks[device] : nullptr;
        return j ? 1000 + static_cast<int64_t>(SDL_JoystickInstanceID(j)) : -2 - device;
    }
    return kind == InputDeviceTouch ? 100 + InputTouchZone(device) : kind;
}

// The devices of the last seating, by identity.
static int64_t seatedIdentity[MaxPlayers];
static int seatedCount;

void InputLocalSeating(Seating* out)
{
    *out = Seating{};
    out->count = InputLocalDevices();
    int64_t now[MaxPlayers] = {};
    for (int k = 0; k < MaxPlayers; k++) {
        out->device[k] = k < out->count ? static_cast<int8_t>(k) : SeatElsewhere;
        out->from[k] = SeatNew;
        if (k >= out->count)
            continue;
        now[k] = DeviceIdentity(k);
        for (int j = 0; j < seatedCount; j++)
            if (seatedIdentity[j] == now[k])
                out->from[k] = static_cast<int8_t>(j);
    }
    memcpy(seatedIdentity, now, sizeof now);
    seatedCount = out->count;
}

bool InputDevicesChanged(void)
{
    // Only the first four pads are ever read: a fifth changes nothing.
    int pads = std::min(SDL_NumJoysticks(), MaxJoysticks);
    return pads != std::min(NumJoysticks, MaxJoysticks) || InputSlotsOutdated() ||
        PlatformPadsRevealed(NumJoysticks, MaxPlayers);
}

int InputTouchSlotsWanted(void)
{
    if (!TouchSeen())
        return 0;
    int w, h;
    PlatformScreenSize(&w, &h);
    // The four slots are shared out in order: the zones get what the
    // controllers and keys leave.
    int room = MaxPlayers - std::min(NumJoysticks, MaxPlayers) - InputKeySlotsWanted();
    return std::max(0, std::min(TouchZonesFor(w, h), room));
}

bool InputSlotsOutdated(void)
{
    int keySlots = std::min(InputKeySlotsWanted(), MaxPlayers - std::min(NumJoysticks, MaxPlayers));
    return InputTouchSlotsWanted() != NumTouchSlots || keySlots != NumKeySlots;
}

void InputInit(void)
{
    memset(keys, 0, sizeof keys);
    keySeen = false;
    // Handles of an earlier SDL session went with its SDL_Quit.
    memset(joysticks, 0, sizeof joysticks);
    memset(controllers, 0, sizeof controllers);
    // Without the mappings every pad is read raw: it still steers and calls.
    mappingsUp = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!mappingsUp)
        SDL_ClearError();
    InputRefreshJoysticks();
    // The tap that started the page is the first touch: the phone player's
    // own penguin is there from the first title screen.
    TouchStart(PlatformStartedByTouch());
}

void InputFree(void)
{
    for (int k = 0; k < MaxJoysticks; k++) {
        if (controllers[k])
            SDL_GameControllerClose(controllers[k]);
        if (joysticks[k])
            SDL_JoystickClose(joysticks[k]);
        controllers[k] = nullptr;
        joysticks[k] = nullptr;
    }
    if (mappingsUp)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    mappingsUp = false;
}

void InputOnEvent(const SDL_Event* event)
{
    TouchOnEvent(event);
    if (event->type != SDL_KEYDOWN && event->type != SDL_KEYUP)
        return;
    SDL_Scancode sc = event->key.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES)
        return;
    keys[sc] = event->type == SDL_KEYDOWN;
    keySeen = keySeen || event->type == SDL_KEYDOWN;
}

// The slot's controller while it is plugged in, else null.
static SDL_Joystick* SlotJoystick(int slot)
{
    if (slot < 0 || slot >= MaxJoysticks)
        return nullptr;
    SDL_Joystick* j = joysticks[slot];
    return j && SDL_JoystickGetAttached(j) ? j : nullptr;
}

static int16_t KeySteering(bool left, bool right)
{
    if (left && !right)
        return SteeringFullLeft;
    if (right && !left)
        return SteeringFullRight;
    return 0;
}

// The pad's D-pad held towards one side: hat 0, or the D-pad its mapping names.
static bool DpadHeld(int slot, SDL_Joystick* j, Uint8 hatSide, SDL_GameControllerButton mappedSide)
{
    if (SDL_JoystickNumHats(j) > 0 && (SDL_JoystickGetHat(j, 0) & hatSide))
        return true;
    SDL_GameController* mapped = controllers[slot];
    return mapped && SDL_GameControllerGetButton(mapped, mappedSide);
}

// The slot's keys on the keyboard: left, right and call, two of each (the
// arrow keys have no second left or right: the pair repeats the first).
struct KeySet {
    SDL_Scancode left[2];
    SDL_Scancode right[2];
    SDL_Scancode call[2];
};
static const KeySet ArrowKeys = {{SDL_SCANCODE_LEFT, SDL_SCANCODE_LEFT},
                                 {SDL_SCANCODE_RIGHT, SDL_SCANCODE_RIGHT},
                                 {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN}};
static const KeySet LetterKeys = {
    {SDL_SCANCODE_A, SDL_SCANCODE_Z}, {SDL_SCANCODE_D, SDL_SCANCODE_X}, {SDL_SCANCODE_W, SDL_SCANCODE_S}};

static bool KeyHeld(const SDL_Scancode (&pair)[2])
{
    return keys[pair[0]] || keys[pair[1]];
}

static SlotInput ControllerRead(int slot)
{
    SlotInput in = {0, false};
    SDL_Joystick* j = SlotJoystick(slot);
    if (!j)
        return in;
    in.calling = SDL_JoystickGetButton(j, 0) != 0;
    int16_t v = SDL_JoystickGetAxis(j, 0);
    if (abs(static_cast<int32_t>(v)) > AxisDeadZone) {
        in.steering = v;
        return in;
    }
    // The stick at rest leaves the steering to the D-pad, at full deflection.
    in.steering = KeySteering(DpadHeld(slot, j, SDL_HAT_LEFT, SDL_CONTROLLER_BUTTON_DPAD_LEFT),
                              DpadHeld(slot, j, SDL_HAT_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    return in;
}

SlotInput InputReadLocal(int slot)
{
    InputDevice device = InputSlotDevice(slot);
    if (device == InputDeviceController)
        return ControllerRead(slot);
    if (device == InputDeviceTouch) {
        TouchControls held = TouchRead(InputTouchZone(slot));
        return SlotInput{held.steering, held.calling};
    }
    const KeySet& set = device == InputDeviceArrowKeys ? ArrowKeys : LetterKeys;
    SlotInput in;
    in.steering = KeySteering(KeyHeld(set.left), KeyHeld(set.right));
    in.calling = KeyHeld(set.call);
    return in;
}

void InputGather(LocalInput* in)
{
    *in = LocalInput{};
    in->deviceCount = InputLocalDevices();
    for (int k = 0; k < in->deviceCount; k++)
        in->devices[k] = InputReadLocal(k);
    TouchGathered();
}

int16_t GetMovement(int slot)
{
    return InputReadLocal(slot).steering;
}

bool InputIsCalling(int slot)
{
    return InputReadLocal(slot).calling;
}

void ResetMovement(void)
{
    memset(keys, 0, sizeof keys);
    TouchReset();
}
