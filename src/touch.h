// touch -- a touch screen as player slots: the fingers held on it, the zones they steer, the call, the pause
// button, and the faint marks that show a thumb where to press.
#pragma once
#include <SDL.h>
#include <cstdint>

// Zones side by side at most: a tablet held sideways seats two players.
constexpr int MaxTouchZones = 2;
// A screen held sideways whose shorter side is at least this (in the screen's
// own units: CSS pixels in a browser, window pixels on the desktop) is a tablet.
constexpr int TouchTabletShortSide = 600;
// The pause button in the top left corner of a round (canvas pixels): the
// square drawn, and the larger square a finger hits.
constexpr int TouchPauseButtonSize = 18;
constexpr int TouchPauseHitSize = 40;
// A finger that comes down this close to its slot's penguin (canvas pixels,
// from the penguin's centre) calls instead of steering.
constexpr int TouchPenguinReach = 24;

// Keeps the fingers current; call it for every polled event (finger events
// of a touch screen only: the rest, a touchpad's included, is left alone).
void TouchOnEvent(const SDL_Event* event);
// A finger has touched the screen since start-up: from then on the touch
// slots are counted, the zones are marked and a round has its pause button.
bool TouchSeen(void);
// At start-up: no finger seen yet, unless one started the game without the
// game seeing it as an event of its own (the browser's start card tapped).
void TouchStart(bool seen);
// The zones a screen of that size gets: two when held sideways with its
// shorter side at least TouchTabletShortSide, else one.
int TouchZonesFor(int screenWidth, int screenHeight);
// The zones in use: the screen's width is shared out among them. Set when the
// slots are counted. A finger keeps the zone it came down in, unless the
// count changes while it is held.
void TouchSetZones(int zones);
int TouchZones(void);
// Where each zone's penguin stands on the canvas: a finger that comes down on
// it calls. Each scene's input stage clears the spots and marks those of the
// penguins in play (PlayerMarkTouchSpots) before it polls.
void TouchClearPenguinSpots(void);
void TouchSetPenguinSpot(int zone, SDL_Point canvasAt);
// Whether a finger coming down on the pause button presses it: in a round only.
void TouchSetPauseButton(bool shown);
// A zone's controls for the coming step, as a slot reads them.
struct TouchControls {
    int16_t steering;  // 0, or a controller axis's end towards the side held
    bool calling;
};
// Its first finger steers at full deflection towards the half of the zone it
// is on; a second finger, or one that came down on the penguin, calls. A
// finger lifted since the last gather still counts, so a tap shorter than a
// frame steers for a step.
TouchControls TouchRead(int zone);
// The pause button was pressed an odd number of times since the last take.
bool TouchTakePause(void);
// After a gather: fingers lifted since are forgotten.
void TouchGathered(void);
// Every finger reads as lifted until it comes down again (the seen flag stays).
void TouchReset(void);
// Draw the zones' faint marks (title screen), each zone's in the ink given
// for it (its penguin's colour), and the pause button (round), both only once
// a touch has been seen.
void TouchDrawZones(const SDL_Color inks[MaxTouchZones]);
void TouchDrawPauseButton(void);
// The canvas point (pixels, may lie off the canvas) of a finger event's
// position, which SDL's renderer gives relative to the canvas.
SDL_FPoint TouchToCanvas(float x, float y);
