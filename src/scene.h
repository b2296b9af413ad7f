// scene -- the current scene's three stages, and the record of a step's inputs handed between them.
#pragma once
#include "input.h"
#include <cstdint>

// A scene is three stages installed together by ToGame or ToTitleScreen. The
// input stage polls the events and fills the step's record from the local
// devices; the logic stage reads nothing of the players but that record.
typedef void (*GatherInputFn)(bool* running, FrameInput* in);
typedef void (*DoLogicFn)(const FrameInput* in, bool* running, uint8_t* exitCode, uint32_t ms);
typedef void (*OutputFrameFn)(void);
// Between the input and the logic stage: the place where an online game or a
// replay supplies the step's record (or records it). False when the step's
// inputs are not all there yet: the logic waits and the frame is drawn as it
// stands. Null in a local game, which hands its record on as gathered.
typedef bool (*InputHandOnFn)(FrameInput* in);

// Stages of the current scene; null until start-up succeeds. Each pointer is
// read at its call, so a switch made by a logic stage is drawn by the new
// scene in the same pass.
extern GatherInputFn GatherInput;
extern DoLogicFn DoLogic;
extern OutputFrameFn OutputFrame;
extern InputHandOnFn InputHandOn;
