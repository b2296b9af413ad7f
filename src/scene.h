// scene -- the current scene's three stages, the hand-on that turns this machine's devices into the step's record,
// and the world's lock.
#pragma once
#include "input.h"
#include <cstdint>

// A scene is three stages installed together by ToGame or ToTitleScreen. The
// input stage polls the events and gathers this machine's devices; the logic
// stage reads nothing of the players but the step's record, and is the only
// place the world changes.
typedef void (*GatherInputFn)(bool* running, LocalInput* in);
typedef void (*DoLogicFn)(const FrameInput* in, bool* running, uint8_t* exitCode, uint32_t ms);
typedef void (*OutputFrameFn)(void);
// Between the input and the logic stage: turns the devices gathered into the
// step's record. A local game seats its own devices; an online game sends them
// and hands on every machine's; a replay hands on its file's. False when the
// step's record is not all there yet: the logic waits and the frame is drawn
// as it stands.
typedef bool (*InputHandOnFn)(const LocalInput* local, FrameInput* step);

// Stages of the current scene; null until start-up succeeds. Each pointer is
// read at its call, so a switch made by a logic stage is drawn by the new
// scene in the same pass.
extern GatherInputFn GatherInput;
extern DoLogicFn DoLogic;
extern OutputFrameFn OutputFrame;
// SceneHandOnLocal unless an online game or a replay installed its own.
extern InputHandOnFn InputHandOn;

// A local game's hand-on: device k steers slot k, the pause goes on as
// pressed, and devices that no longer match the seats re-seat the title
// screen with every device this machine has.
bool SceneHandOnLocal(const LocalInput* local, FrameInput* step);

// The world (the players, the physics, the level, the world's random stream,
// the scene switches) changes only inside a logic step, at start-up and at
// shutdown: the frame loop locks it around the input stage, the hand-on and
// the drawing, as a physics engine locks its space during a step. Whatever
// changes the world calls SceneCheckWorldOpen first; while the world is
// locked that prints a line naming the change and, in a build with
// assertions, stops the program there.
void SceneLockWorld(bool locked);
bool SceneWorldLocked(void);
void SceneCheckWorldOpen(const char* what);
// How many changes were caught while the world was locked, since start.
uint32_t SceneWorldBreaches(void);
