// title -- the title screen: a penguin on a block per slot, joining, the start countdown and the last round's result.
#pragma once
#include "draw.h"
#include "player.h"
#include "signs.h"
#include <cstdint>

extern Tex ControlTexes[MaxPlayers];    // each slot's control picture, chosen at every entry; not owned
extern bool playersJoined[MaxPlayers];  // the slot has joined the coming round

// The title and game-over animations and the control pictures; false at the
// first that fails.
bool TitleImagesLoad(void);
void TitleImagesFree(void);
// Enters the title screen: true once at start-up, false after every round
// (judges the round and records its best score). The title screen and the
// game scene hand over to each other (ToGame, ToTitleScreen) and so know each other.
void ToTitleScreen(bool firstTime);
void TitleScreenGatherInput(bool* running, FrameInput* in);
void TitleScreenDoLogic(const FrameInput* in, bool* running, uint8_t* exitCode, uint32_t ms);
void TitleScreenOutputFrame(void);
// Enters the title screen again in a world made anew, without judging a
// round: every machine of a new online game builds the same world from here
// (the physics' internal order included), seated with the online game's slots.
void TitleScreenEnterAfresh(void);

// Milliseconds left before the round starts; -1 while no slot has joined.
int32_t TitleCountdown(void);

// For tests and benchmarks: the game calls these only from inside this module.
// The text under the penguins: the keys at start-up, the result after a round.
const char* TitlePromptText(void);
// The last round's winners, in slot order.
int TitleWinnerCount(void);
int TitleWinner(int k);
// Every player's score of the last round, best first; none after a round of one.
int TitleRankCount(void);
RankedScore TitleRanked(int k);
// Round wins of a slot, and rounds played, since the game started.
int TitleRoundWins(int slot);
int TitleRoundsPlayed(void);
// The best-score table the title screen drifts.
struct HighScoreDisplay* TitleScoreTable(void);
// Where winner k's icon is drawn: the icons in a row centred on the canvas.
SDL_Rect TitleWinnerIconRect(int k);
// The picture drawn behind a slot's penguin: the device that steers it now.
Tex TitleControlPicture(int slot);
