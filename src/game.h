// game -- one round of play: steering, the sinking view, knock-outs, revivals, scoring and the score bar.
// The game scene and the title screen hand over to each other (ToTitleScreen, ToGame) and so know each other.
#pragma once
#include "input.h"
#include <cstdint>

// Starts a round with the slots whose enabled is true and installs its stages.
void ToGame(void);
// The round's world from its seed and the slots whose enabled is true alone,
// as ToGame starts it and a replay starts it again: a fresh physics world,
// each slot's penguin new at its place, the world's stream seeded, no pause.
void GameBuildRound(uint32_t seed);
void GameGatherInput(bool* running, LocalInput* in);
void GameDoLogic(const FrameInput* in, bool* running, uint8_t* exitCode, uint32_t ms);
void GameOutputFrame(void);

// A fingerprint of everything the logic steps carry from one step to the
// next: the scene, the pause, the title's countdown and joins, every slot and
// its ball, the camera, the rows and their blocks, the pickups, the particles
// and the world's random stream. Two machines (or two runs) that agree on it
// play the same game; the decoration (the sky, the title's animations, the
// score table's drift) is left out.
uint64_t GameStateHash(void);

// For tests and benchmarks: the game calls these only from inside this module.
// The view's vertical pixel offset for a camera centre height: -169 at the
// start of a round, never below -240.
float GameViewOffset(float cameraY);
bool GameIsPaused(void);
// Whether a hidden page holds the round (apart from its pause).
bool GameIsHeld(void);
// Milliseconds of play since the round began (standing still while paused).
int32_t GameRoundMs(void);
// One slot's score-bar entry, the entry-th of enabledCount along the top
// edge; false when its text could not be rendered (then nothing is drawn).
bool GameDrawScoreBarEntry(int slot, int entry, int enabledCount);
// The knock-out test: the top of a ball centred at ballY has reached the top
// edge of the view centred at cameraY.
bool GameBallAtTopEdge(double ballY, float cameraY);
