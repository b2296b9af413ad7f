// init -- start-up and shutdown, each in one fixed order of its own.
#pragma once
#include <SDL.h>
#include <cstdint>

// The window icon, kept for the whole run.
extern SDL_Surface* icon;

// Brings up SDL, the window, the mixer, every asset and the world, then
// installs the title screen. On failure prints why, sets *running to false
// and *exitCode to 1 and returns at once, releasing nothing.
void Initialize(bool* running, uint8_t* exitCode);
// The world as every start-up makes it, once the simulation's fingerprint
// has been taken: the streams at their seeds and a fresh physics world, the
// slots empty until the title screen seats them.
void InitializeWorld(void);
// Releases everything, grouped by kind (the world, the pictures, the sounds,
// the fonts, the modules, then the renderer, the window and SDL), not in
// start-up's reverse; safe after a start-up that stopped anywhere.
void Finalize(void);
