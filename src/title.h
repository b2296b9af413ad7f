// title -- the title screen: joining, the start countdown and the round's result.
#pragma once
#include "draw.h"
#include <cstdint>

extern Tex ControlTexes[4];   // each slot's control picture, chosen at every entry; not owned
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

// Milliseconds left before the round starts; -1 while no slot has joined.
int32_t TitleCountdown(void);
// The text under the penguins: the keys at start-up, the result after a round.
const char* TitlePromptText(void);
// The last round's winners, in slot order.
int TitleWinnerCount(void);
int TitleWinner(int k);
// Where winner k's icon is drawn: the icons in a row centred on the canvas.
SDL_Rect TitleWinnerIconRect(int k);
// The picture drawn behind a slot's penguin: the device that steers it now.
Tex TitleControlPicture(int slot);
