// player -- the four player slots: their balls, life cycle, motion and drawing.
#pragma once
#include "animation.h"
#include "draw.h"
#include "input.h"
#include <chipmunk/chipmunk.h>
#include <cstdint>

// The ball's radius (world units), shared by the ball's shape and by the
// knock-out, pickup and row-passing tests.
constexpr float BallRadius = 0.185f;
// Every ball starts a round at three quarters of the view's height (2.998125 units).
constexpr float PlayerStartY = ViewHeight * 3 / 4;
// One cell of a penguin sheet, and the score bar's icon (pixels, square).
constexpr int PlayerCellSize = 35;
// A penguin sheet holds this many rotation steps (one full turn), then the
// alternate look in as many cells, this many cells to a row. The image
// generator draws the sheets from these same values.
constexpr int PlayerRollingFrames = 16;
constexpr int PlayerSheetColumns = 8;
// Player::respawnState while the slot is knocked out.
constexpr int32_t RespawnNeeded = 0;   // no respawn point yet
constexpr int32_t RespawnChosen = -1;  // the point is in x, y

// A round's score counts up to this and stays there: four score-bar entries
// of it fit side by side (45 minutes at the fastest pace would reach it).
constexpr int32_t PlayerScoreMax = 9999;
// A knocked-out penguin is drawn at this opacity (of 255) until it is back.
constexpr uint8_t PlayerOutAlpha = 96;
// The score bar shows "x2" under a doubled score for this long (ms of play).
constexpr int32_t PlayerDoubledShowMs = 1000;

struct Player {
    int32_t index;         // slot 0..3: sheet, call sound, roll channel, row flags
    bool enabled;          // takes part (every slot on the title screen)
    bool alive;            // in play, not knocked out
    int32_t respawnState;  // while dead: RespawnNeeded or RespawnChosen
    int32_t score;
    cpBody* body;        // the ball, with its circle shape in the world; null while a
                         //   disabled slot sits a round out
    float x;             // ball position at the last update while alive;
    float y;             //   the respawn point once one is chosen
    int16_t movement;    // steering, negative left, positive right
    bool touching;       // had a contact at the last update
    bool combo;          // passed a row without touching anything since: next row is worth 2
    int32_t frame;       // rolling frame 0..15 from the body's angle
    int32_t blinkTimer;  // updates left showing the alternate look
    int32_t nextBlink;   // updates until the next random blink
    int32_t tailTimer;   // ms until the next tail puff
    Tex sheet;           // copy of PlayerSpritesheets[index]; not owned
    int32_t doubledMs;   // ms of play left showing the score bar's "x2" after a doubled score
    bool gone;           // its machine left the online game: out for good, never revived
};

extern Player players[MaxPlayers];
extern Tex PlayerSpritesheets[MaxPlayers];
extern Animation Spark, SparkRed, Tail;

// A fresh enabled, alive slot with a new ball at pos (also its stored
// position); the slot's previous ball is taken out of the world and freed first.
void PlayerInit(Player* p, int index, cpVect pos);
// Round start: clears the score; an enabled slot is placed at its share of the
// field (place = enabled slots before it, also its stored position) and stopped. A disabled slot's ball
// is taken out of the world and freed (body becomes null) for the round.
void PlayerReset(Player* p, int place);
// A slot that fell out of use: its ball leaves the world, its rolling and
// call loops stop, and it is neither enabled nor alive.
void PlayerRelease(Player* p);
// One point, or two for a row passed in a chain (then the score bar shows
// "x2" for a while); sparks and the score sound.
void PlayerScore(Player* p, bool rowPassed);
// Out of play: the lose sound (if it was alive), alternate look, needs a
// respawn point; its rolling and call loops stop, and until it is revived its
// ball passes through the other balls (it still rolls on the level).
void PlayerKill(Player* p);
// Stores the point where the knocked-out player will come back.
void PlayerRespawn(Player* p, float x, float y);
// Back in play at the stored point, at rest, bumping into the other balls again.
void PlayerRevive(Player* p);
// The calling face: the alternate look for this update and the next, and no
// random blink while a held call keeps renewing it. Both scenes call it once
// per input pass for every slot that is calling.
void PlayerShowCallingFace(Player* p);
// Tells the touch screen where each touch slot's penguin in play stands in
// the view scrolled by viewOffset: a finger that comes down on it calls.
void PlayerMarkTouchSpots(float viewOffset);
int PlayerAliveCount(void);
int PlayerEnabledCount(void);

// Once per logic step after the world step: drive force, contact sounds,
// rolling frame, blink, tail puffs, stored position. Nothing for a slot that
// is disabled or knocked out.
void PlayerUpdate(Player* p, int ms);
// The slot's cell (PlayerCellSize square) centred on its stored position,
// faint while knocked out; nothing when disabled.
void PlayerDraw(Player* p, float viewOffset);

// For tests and benchmarks: the game calls these only from inside this module.
// The sideways push (world force units; y is 0) for a ball moving at vx
// (units per second) with the given steering, on the ground or not.
cpVect PlayerDriveForce(cpFloat vx, int16_t movement, bool touching);
// The sheet cell 0..15 that shows a ball turned by angle (radians, any size).
int PlayerRollingFrame(cpFloat angle);
