// general -- the frame clock, the platform's exit and pause keys, and the window and sound toggles.
#pragma once
#include <SDL.h>
#include <cstdint>
#include <cstdio>

// Every logic step is this long; the game's speed is tied to steps.
constexpr uint32_t FrameStepMs = 16;

// Starts the frame clock; called once, after all loading.
void InitializePlatform(void);
// Waits (in 1 ms sleeps) until the next step is due; returns its length, 16.
// Real time not yet handed out is carried over without a cap.
uint32_t ToNextFrame(void);
// For a loop that does not wait (a browser's animation frames): one sample of
// the same clock, and the 16 ms steps it makes due, taken out of the carry
// as ToNextFrame takes them.
uint32_t FrameStepsDue(void);

// Forgets the real time not yet handed out: an online game that waited for
// another machine's inputs does not rush to catch up afterwards.
void FrameClockDropBacklog(void);

// Window closed, or Escape pressed (key repeats count).
bool IsExitGameEvent(const SDL_Event* e);
// P pressed. A key repeat is no new press: holding P pauses once.
bool IsPauseEvent(const SDL_Event* e);
// Key names as the screens print them: "Esc" and "P".
const char* GetExitGamePrompt(void);
const char* GetPausePrompt(void);

// A controller's Start button pressed, as SDL's mapping for that pad names it
// (a pad SDL has no mapping for has none). Pauses a round like P.
bool IsControllerPauseEvent(const SDL_Event* e);
// F11, or Enter with either Alt held. A key repeat is no new toggle.
bool IsFullscreenToggleEvent(const SDL_Event* e);
// M pressed. A key repeat is no new toggle.
bool IsMuteToggleEvent(const SDL_Event* e);
// Between the window and desktop fullscreen; leaving gives back the window's
// size from before.
void GeneralToggleFullscreen(void);
// The toggles that work on every screen, paused or not: fullscreen and mute.
// Every event of a scene's input stage goes through here; other events are
// left alone.
void GeneralOnEvent(const SDL_Event* e);

// The game's own answer to --help and --version given as its only argument,
// word for word the installed launcher's: printed to out, and true (the game
// then ends with status 0 without starting). False for anything else, which
// is left to the online options.
bool GeneralAnswerOption(int argc, char** argv, FILE* out);

// For tests and benchmarks: the game calls these only from inside this module.
// Milliseconds of real time the clock holds but has not handed out yet.
uint32_t GeneralPendingMs(void);
