// signs -- what the screens tell the players over the scene they draw: the start countdown and "Go!", the pause
// card, the speaker-off sign, the score bar's backdrop and marks, arrows for penguins below the view, the ranked
// scores of a round and the tally of round wins.
#pragma once
#include "draw.h"
#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdint>

// The pictures' sizes in pixels; the image generator draws them to these.
constexpr int MuteSignW = 18, MuteSignH = 14;
constexpr int ArrowW = 15, ArrowH = 12;
constexpr int PauseCardW = 184, PauseCardH = 88;
constexpr int BarBackdropH = 42;
// The speaker-off sign sits this far in from the canvas's top right corner.
constexpr int MuteSignMargin = 3;
// "Go!" shows for the first second of play of a round ("x2" for as long as
// the slot's doubledMs runs, PlayerDoubledShowMs).
constexpr int32_t GoSignMs = 1000;
// A ball this many pixels or more below the bottom edge has the smallest arrow.
constexpr int ArrowFarPx = CanvasHeightPx;

// The game's face, large: the countdown, "Go!" and "Paused".
extern TTF_Font* signFont;

// The signs' pictures; false (after the loader printed why) at the first that fails.
bool SignsLoad(void);
void SignsFree(void);

// A slot's colour for its texts and arrow: its penguin's own colour, lighter
// where the dark night would swallow it.
SDL_Color SignsSlotInk(int slot);

// The title's countdown: "3", "2" and "1" from each beep to the next,
// fading as the second runs out; "3" also from the join to the first beep,
// at full strength, so the countdown never starts blank.
const char* SignsCountdownText(int32_t countdownMs);
void SignsDrawCountdown(int32_t countdownMs);
// "Go!" for the first GoSignMs of a round's play, fading out.
void SignsDrawGo(int32_t roundMs);
// The round dimmed, and the card that names the keys that resume and quit;
// on a machine played by touch alone, the corner button that resumes. A round
// only held (for another machine's hidden page, no pause pressed) says it goes
// on by itself instead.
void SignsDrawPaused(bool onlyHeld);
// Where the pause card stands on the canvas.
SDL_Rect SignsPauseCardRect(void);
// How a touch screen pauses a round: the corner button, drawn as "||".
const char* SignsTouchPauseLine(void);
// The game's goal in one line under the join hint's place: for a machine on
// which no round has been played yet.
void SignsDrawGoal(void);
// The speaker-off sign in the top right corner while the sound is muted;
// every scene draws it last.
void SignsDrawMuted(void);
// The band behind the score bar, so that its white digits read over any floor.
void SignsDrawBarBackdrop(void);
// The slot's greyed score-bar icon, for a knocked-out penguin.
void SignsDrawOutIcon(int slot, const SDL_Rect* dst);
// "x2" with its top left corner at (x, top).
void SignsDrawDoubled(int x, int top);
// Where one score-bar entry goes: the slot's icon, its score to the right of
// it in face, and "x2" under the score while a doubled score shows.
struct ScoreBarPlace {
    SDL_Rect icon;
    SDL_Rect score;
    SDL_Rect doubled;
    TTF_Font* face;
};
// Entry entry of a bar of count entries whose scores (in entry order) are
// given, centred on its share of the top edge. One look for the whole bar:
// full-size icons and the game's face while every entry keeps within its
// share, else smaller icons, then a smaller face too. Any score up to
// PlayerScoreMax fits, "x2" included, so no entry ever runs into the next.
ScoreBarPlace SignsScoreBarPlace(const int* scores, int count, int entry);
// The arrow at the bottom edge for a ball pixelsBelow under it whose centre
// is at canvas column x: in the slot's colour, smaller the farther away.
SDL_Rect SignsArrowRect(int x, int pixelsBelow);
void SignsDrawArrow(int slot, int x, int pixelsBelow);
// "Roll off your block to join" along the top of the title screen.
void SignsDrawJoinHint(void);

// One entry of a round's ranked scores: the slot, its score and its place
// (1 for the best; tied scores share a place).
struct RankedScore {
    int slot;
    int score;
    int place;
};
// Every player's score of the round in one row centred on the canvas, best
// first, each in its slot's colour, the row's top at top.
void SignsDrawRanking(const RankedScore* ranking, int count, int top);
// A slot's round wins ("2 wins") centred on column centreX, its top at top.
void SignsDrawWins(int slot, int wins, int centreX, int top);
