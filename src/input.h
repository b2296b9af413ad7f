// input -- keyboard (by scancode) and up to four controllers, read per player slot.
#pragma once
#include <SDL.h>
#include <cstdint>

// Clears the key table and opens the controllers present (at most 4).
void InputInit(void);
// Closes the controllers opened here.
void InputFree(void);
// Keeps the key table current; call it for every polled event.
void InputOnEvent(const SDL_Event* event);
// Slot's steering: controller slots first (axis 0 with a dead zone of 2000;
// inside it the D-pad steers at full deflection), then the arrow keys, then
// the letter keys. -32768, 0 or 32767 from keys and D-pads.
int16_t GetMovement(int slot);
// Slot's call control: controller button 0, Up/Down, or W/S.
bool InputIsCalling(int slot);
// Every key reads as released until its next key-down. Called on entering the
// title screen.
void ResetMovement(void);
// Opens controllers attached since, and drops unplugged ones: slot i is read
// from the controller at device index i now (the first four). The title
// screen calls it right before it counts the controllers, so the ones it
// counts are the ones read.
void InputRefreshJoysticks(void);
