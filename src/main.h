// main -- the program's spine: the frame loop and the current scene's three stages.
#pragma once
#include <SDL.h>
#include <cstdint>

// A scene is three stages installed together by ToGame or ToTitleScreen.
typedef void (*GatherInputFn)(bool* running);
typedef void (*DoLogicFn)(bool* running, uint8_t* exitCode, uint32_t ms);
typedef void (*OutputFrameFn)(void);

extern SDL_Window* Window;
extern SDL_Renderer* Renderer;

// The loop goes on while running is true; only an input stage (exit event)
// or a failed start-up clears it. exitCode becomes the process status.
extern bool running;
extern uint8_t exitCode;

// Stages of the current scene; null until start-up succeeds. Each pointer is
// read at its call, so a switch made by a logic stage is drawn by the new
// scene in the same pass.
extern GatherInputFn GatherInput;
extern DoLogicFn DoLogic;
extern OutputFrameFn OutputFrame;

// One pass of the frame loop: the current scene's input, logic (a step of ms)
// and drawing stages, each pointer read at its call. False, and the pass cut
// short, when the input or logic stage ended the program.
bool MainStep(uint32_t ms);
// The whole program: start-up, the frame loop, shutdown. Returns the exit
// status (0 after a normal end, 1 after a failed start-up). The process entry
// does nothing but call it.
int MainRun(void);
