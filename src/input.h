// input -- the player slots and the devices that steer them: keyboard (by scancode) and up to four
// controllers, read into one record per logic step.
#pragma once
#include <SDL.h>
#include <cstdint>

// Player slots at most, controllers, the two keyboard halves and the touch zones together.
constexpr int MaxPlayers = 4;
// The arrow keys and the letter keys are a slot each, unless the machine is
// played by touch alone (see InputTouchOnly).
constexpr int KeyboardSlots = 2;
// Steering at full deflection: the ends of a controller axis's range.
constexpr int16_t SteeringFullLeft = INT16_MIN;
constexpr int16_t SteeringFullRight = INT16_MAX;

// Slots seated: set only by the title screen's logic, from the step's
// seating. The controllers, the keyboard slots (2, or 0 on a machine played
// by touch alone) and the touch zones this machine has, as counted at the
// last InputCountSlots: its devices are those (four at most).
extern int32_t NumPlayers;
extern int32_t NumJoysticks;
extern int32_t NumKeySlots;
extern int32_t NumTouchSlots;

// What steers a slot. The controllers come first, one slot each, then the
// arrow keys, then the letter keys, then the touch screen's zones (once a
// finger has touched it: one zone, or two on a tablet held sideways). Each
// controller plugged in moves the later slots one place along; four in all.
// A machine played by touch alone seats no keyboard slots: its zones follow
// the controllers directly.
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
// Counts the controllers present, the keyboard slots and the touch zones
// (NumJoysticks, NumKeySlots, NumTouchSlots). A local game's hand-on calls it right after
// InputRefreshJoysticks when the title screen asks for new seats.
void InputCountSlots(void);
// This machine's devices as last counted: controllers + 2 + touch zones, at most 4.
int InputLocalDevices(void);
// Every device of this machine seated in its own order: a local game's
// seating. Each seat's player is found among the devices of the previous call
// (a pad by its own identity, the keyboard halves and touch zones by kind).
struct Seating;
void InputLocalSeating(Seating* out);
// The devices present now differ from the last count: a pad came or went, a
// first touch, a tablet turned.
bool InputDevicesChanged(void);
// The touch slots a count made now would give: differs from NumTouchSlots
// once the first finger has touched the screen, or when a tablet is turned.
int InputTouchSlotsWanted(void);
// A finger has touched the screen and no key has been pressed since start-up:
// the screens speak of touch, and the keyboard's slots stay away until a key
// is pressed.
bool InputTouchOnly(void);
// A count made now would seat other slots than the last one: a first touch,
// a first key after it, a tablet turned (controllers are the platform's to tell).
bool InputSlotsOutdated(void);

// One slot's controls in one logic step.
struct SlotInput {
    int16_t steering;  // negative left, positive right; -32768, 0 or 32767 from keys and D-pads
    bool calling;      // the call control is held
};
// This machine's devices as one step found them: each device's controls in
// the input's own order (controllers, arrow keys, letter keys, touch zones),
// the pause pressed since the last step, and whether the devices no longer
// match the slots seated (a pad came or went, a first touch). What the input
// stage gathers; a hand-on turns it into the step's record.
struct LocalInput {
    SlotInput devices[MaxPlayers];
    int32_t deviceCount;
    bool pause;
    bool seatsChanged;
};
// Who steers each slot of a seating: one of this machine's devices (its index
// in the input's own order), or another machine's player; and which slot that
// player sat in before the re-seat, so that what is theirs (a join during the
// countdown, the round wins) moves with them. Every machine of an online game
// is handed the same slots and the same moves.
constexpr int8_t SeatElsewhere = -1;
constexpr int8_t SeatNew = -1;
struct Seating {
    int32_t count;  // slots, 1..MaxPlayers
    int8_t device[MaxPlayers];
    int8_t from[MaxPlayers];
};
// The step's record: everything a logic step reads of the players, and the
// only way anything outside the logic changes the world. Each slot's
// controls; the pause pressed in this step (a toggle, once per press); the
// hold of a hidden page; the slots whose machine left at this step (out for good); a re-seat, which
// enters the title screen again with the seating given (a round in progress
// is judged first); and a new game, which builds the world afresh from its
// seed before the re-seat. A local game, an online game and a replay all
// hand the logic this record and nothing else.
struct FrameInput {
    SlotInput slots[MaxPlayers];
    bool pause;
    // Another machine's page is hidden: the round stands still for this
    // step, and its pause (a player's toggle) stays as it was.
    bool hold;
    uint8_t leaving;  // bit s: slot s leaves at this step
    bool reseat;
    Seating seating;
    bool newGame;
    uint32_t seed;
};

// Clears the key table and opens the controllers present (at most 4).
void InputInit(void);
// Closes the controllers opened here.
void InputFree(void);
// Keeps the key table and the fingers current; call it for every polled event.
void InputOnEvent(const SDL_Event* event);
// Every device of this machine read into in, in the input's own order, as
// they are held now (a finger lifted since the last gather still counts
// once); the other entries, the pause and the seats' flag are cleared.
void InputGather(LocalInput* in);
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
