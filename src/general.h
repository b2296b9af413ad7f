// general -- the frame clock and the platform's exit and pause keys.
#pragma once
#include <SDL.h>
#include <cstdint>

// Every logic step is this long; the game's speed is tied to steps.
constexpr uint32_t FrameStepMs = 16;

// Starts the frame clock; called once, after all loading.
void InitializePlatform(void);
// Waits (in 1 ms sleeps) until the next step is due; returns its length, 16.
// Real time not yet handed out is carried over without a cap.
uint32_t ToNextFrame(void);
// Milliseconds of real time the clock holds but has not handed out yet.
uint32_t PlatformPendingMs(void);

// Window closed, or Escape pressed (key repeats count).
bool IsExitGameEvent(const SDL_Event* e);
// P pressed (key repeats count).
bool IsPauseEvent(const SDL_Event* e);
// Key names as the screens print them: "Esc" and "P".
const char* GetExitGamePrompt(void);
const char* GetPausePrompt(void);
