// input -- the player slots and the devices that steer them: keyboard (by scancode) and up to four
// controllers, read into one record per logic step.
#pragma once
#include <SDL.h>
#include <cstdint>

// Player slots at most, controllers, the two keyboard halves and the touch zones together.
constexpr int MaxPlayers = 4;
// The arrow keys and the letter keys are a slot each, always.
constexpr int KeyboardSlots = 2;
// Steering at full deflection: the ends of a controller axis's range.
constexpr int16_t SteeringFullLeft = INT16_MIN;
constexpr int16_t SteeringFullRight = INT16_MAX;

// Slots in use (controllers + 2 + touch zones, at most 4), the controllers
// and the touch zones among them, as counted at the last title-screen entry.
extern int32_t NumPlayers;
extern int32_t NumJoysticks;
extern int32_t NumTouchSlots;

// What steers a slot. The controllers come first, one slot each, then the
// arrow keys, then the letter keys, then the touch screen's zones (once a
// finger has touched it: one zone, or two on a tablet held sideways). Each
// controller plugged in moves the later slots one place along; four in all.
enum InputDevice {
    InputDeviceController,
    InputDeviceArrowKeys,
    InputDeviceLetterKeys,
    InputDeviceTouch,
    InputDeviceCount
};
InputDevice InputSlotDevice(int slot);
// The touch zone that steers a touch slot (0 for the first).
int InputTouchZone(int slot);
// Counts the controllers present, the touch zones and the slots they make
// (NumJoysticks, NumTouchSlots, NumPlayers). The title screen calls it right
// after InputRefreshJoysticks.
void InputCountSlots(void);
// The touch slots a count made now would give: differs from NumTouchSlots
// once the first finger has touched the screen, or when a tablet is turned.
int InputTouchSlotsWanted(void);

// One slot's controls in one logic step.
struct SlotInput {
    int16_t steering;  // negative left, positive right; -32768, 0 or 32767 from keys and D-pads
    bool calling;      // the call control is held
};
// Everything a logic step reads of the players: each slot's controls, and
// whether the pause was pressed in this step (a toggle, once per press).
// The scenes fill it from the local devices; an online game or a replay may
// hand the logic another one in its place.
struct FrameInput {
    SlotInput slots[MaxPlayers];
    bool pause;
};

// Clears the key table and opens the controllers present (at most 4).
void InputInit(void);
// Closes the controllers opened here.
void InputFree(void);
// Keeps the key table and the fingers current; call it for every polled event.
void InputOnEvent(const SDL_Event* event);
// The slots in use read from their devices into in, as they are held now (a
// finger lifted since the last gather still counts once); the other slots and
// the pause are cleared.
void InputGather(FrameInput* in);
// Slot's controls for the coming step: controller slots first (axis 0 with a dead zone of 2000; inside it the
// D-pad steers at full deflection), then the arrow keys, then the letter
// keys, then the touch zones.
SlotInput InputReadLocal(int slot);
// Slot's steering and call control as the keys and pads are held right now.
int16_t GetMovement(int slot);
bool InputIsCalling(int slot);
// Every key (and finger) reads as released until its next key-down (finger
// down). Called on entering the title screen.
void ResetMovement(void);
// Opens controllers attached since, and drops unplugged ones: slot i is read
// from the controller at device index i now (the first four). The title
// screen calls it right before it counts the controllers, so the ones it
// counts are the ones read.
void InputRefreshJoysticks(void);
