// title -- the title screen: joining, the start countdown and the round's result.
#pragma once
#include "draw.h"
#include <cstdint>

extern Tex ControlTexes[4];   // each slot's control picture, chosen at start-up
extern bool playersEnabled[4];  // the slot has joined the coming round

// The title and game-over animations and the control pictures; false at the
// first that fails.
bool TitleImagesLoad(void);
void TitleImagesFree(void);
// Enters the title screen: true once at start-up, false after every round
// (judges the round and records its best score).
void ToTitleScreen(bool firstTime);
void TitleScreenGatherInput(bool* running);
void TitleScreenDoLogic(bool* running, uint8_t* exitCode, uint32_t ms);
void TitleScreenOutputFrame(void);
