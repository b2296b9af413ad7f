// input -- keyboard (by scancode) and up to four controllers, read per player slot.
#include "input.h"

#include "player.h"

#include <cstdlib>
#include <cstring>

// One controller per player slot at most.
constexpr int MaxJoysticks = 4;
// Axis values from -2000 to 2000 read as no steering.
constexpr int32_t AxisDeadZone = 2000;
constexpr int16_t SteerLeft = -32768;
constexpr int16_t SteerRight = 32767;

static bool keys[SDL_NUM_SCANCODES];
// Indexed by the device index the controller had when it was opened; a slot
// keeps its controller when others are unplugged and the indices shift.
static SDL_Joystick* joysticks[MaxJoysticks];

void InputRefreshJoysticks(void)
{
    SDL_Joystick* found[MaxJoysticks] = {};
    for (int i = 0; i < MaxJoysticks && i < SDL_NumJoysticks(); i++) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        for (SDL_Joystick*& held : joysticks) {
            if (held && SDL_JoystickGetAttached(held) && SDL_JoystickInstanceID(held) == id) {
                found[i] = held;
                held = nullptr;
                break;
            }
        }
        if (!found[i])
            found[i] = SDL_JoystickOpen(i);
    }
    // What is left was unplugged, or is no longer among the first four.
    for (SDL_Joystick* held : joysticks)
        if (held)
            SDL_JoystickClose(held);
    memcpy(joysticks, found, sizeof joysticks);
}

void InputInit(void)
{
    memset(keys, 0, sizeof keys);
    // Handles of an earlier SDL session went with its SDL_Quit.
    memset(joysticks, 0, sizeof joysticks);
    InputRefreshJoysticks();
}

void InputFree(void)
{
    for (SDL_Joystick*& held : joysticks) {
        if (held)
            SDL_JoystickClose(held);
        held = nullptr;
    }
}

void InputOnEvent(const SDL_Event* event)
{
    if (event->type != SDL_KEYDOWN && event->type != SDL_KEYUP)
        return;
    SDL_Scancode sc = event->key.keysym.scancode;
    if (sc >= 0 && sc < SDL_NUM_SCANCODES)
        keys[sc] = event->type == SDL_KEYDOWN;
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
        return SteerLeft;
    if (right && !left)
        return SteerRight;
    return 0;
}

int16_t GetMovement(int slot)
{
    if (slot < NumJoysticks) {
        SDL_Joystick* j = SlotJoystick(slot);
        if (!j)
            return 0;
        int16_t v = SDL_JoystickGetAxis(j, 0);
        return abs((int32_t)v) > AxisDeadZone ? v : 0;
    }
    if (slot == NumJoysticks)
        return KeySteering(keys[SDL_SCANCODE_LEFT], keys[SDL_SCANCODE_RIGHT]);
    return KeySteering(keys[SDL_SCANCODE_A] || keys[SDL_SCANCODE_Z], keys[SDL_SCANCODE_D] || keys[SDL_SCANCODE_X]);
}

bool InputIsCalling(int slot)
{
    if (slot < NumJoysticks) {
        SDL_Joystick* j = SlotJoystick(slot);
        return j && SDL_JoystickGetButton(j, 0) != 0;
    }
    if (slot == NumJoysticks)
        return keys[SDL_SCANCODE_UP] || keys[SDL_SCANCODE_DOWN];
    return keys[SDL_SCANCODE_W] || keys[SDL_SCANCODE_S];
}

void ResetMovement(void)
{
    memset(keys, 0, sizeof keys);
}
