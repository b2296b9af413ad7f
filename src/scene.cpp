// scene -- the current scene's three stages, and the record of a step's inputs handed between them.
#include "scene.h"

GatherInputFn GatherInput = nullptr;
DoLogicFn DoLogic = nullptr;
OutputFrameFn OutputFrame = nullptr;
InputHandOnFn InputHandOn = nullptr;
