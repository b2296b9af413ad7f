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
void TitleScreenGatherInput(bool* running, LocalInput* in);
void TitleScreenDoLogic(const FrameInput* in, bool* running, uint8_t* exitCode, uint32_t ms);
void TitleScreenOutputFrame(void);
// The step's own events, applied by either scene's logic before anything
// else: the slots that leave are out for good (a player in play is knocked
// out); a re-seat or a new game judges a round in progress and enters the
// title screen again with the record's seating (a new game in a world built
// afresh from its seed). True when the step was spent on that.
bool TitleApplyStep(const FrameInput* in);
// The best score of a round judged since the last call, for the score table;
// false when none was.
bool TitleTakeRoundBest(int* best);
// The device of this machine that steers a seated slot (in the input's own
// order), or SeatElsewhere for another machine's player.
int TitleSeatDevice(int slot);

// Milliseconds left before the round starts; -1 while no slot has joined.
int32_t TitleCountdown(void);
// The last round's results stand alone on the title screen now (for a while
// after a round, until the score table comes).
bool TitleResultsShown(void);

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
