// main -- the program's spine: start-up, the fixed-step frame loop over the current scene, shutdown.
#pragma once
#include "scene.h"
#include <cstdint>

// The loop goes on while running is true; only an input stage (exit event)
// or a failed start-up clears it. exitCode becomes the process status.
extern bool running;
extern uint8_t exitCode;

// One pass of the frame loop: the current scene's input stage, the record
// handed on, the logic stage (a step of ms) and the drawing stage, each
// pointer read at its call. False, and the pass cut short, when the input or
// logic stage ended the program.
bool MainStep(uint32_t ms);
// What leaves the game happens for steps this machine has run, after each
// of them: a judged round's best goes into the score table, and a save that
// waits for the lock tries again. MainStep calls it after the logic stage.
void MainAfterStep(void);
// One animation frame of a browser page, in place of a pass of the loop: the
// steps that came due since the last frame (16 ms each, the same carry as
// the loop's clock, the first one without asking it), each with its input
// and logic stages, then one drawing of where they left the game. False once
// the program has ended (shutdown has run).
bool MainFrame(void);
// The page goes away for good (the platform calls it): a machine in an online
// game leaves it within this call, its round judged and its score written,
// as at Escape; nothing in a local game.
void MainPageLeaving(void);
// The whole program: start-up, the frame loop, shutdown. Returns the exit
// status (0 after a normal end, 1 after a failed start-up or when the online
// game asked for could not start, 2 for arguments other than --host [PORT]
// and --join ADDRESS[:PORT]). The process entry does nothing but call it.
int MainRun(int argc, char** argv);
