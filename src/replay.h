// replay -- a round kept as what its logic took, step by step: the file (the
// game's version, the simulation's fingerprint, the round's seed and seating,
// every step's record, compact), the rounds recorded as they are played (the
// last few and the best kept beside the score table), a round watched again
// in place of the players, and the fingerprint itself: the digest of a short
// round of its own that start-up plays unseen, which builds that simulate
// alike share.
#pragma once
#include "input.h"

#include <SDL.h>
#include <cstddef>
#include <cstdint>
#include <vector>

// A larger file is none of ours: a round of four sticks that change every step
// takes about 11 bytes a step, and this is about 25 minutes of that.
constexpr size_t ReplayMaxBytes = 2u << 20;
// Steps at most (over four hours); a longer round is not kept.
constexpr uint32_t ReplayMaxSteps = 1u << 20;
// The last rounds kept beside the score table, besides the best one.
constexpr int ReplayLastKept = 3;
// Room for the game's version as a replay carries it, its zero included.
constexpr size_t ReplayVersionSize = 32;

struct Replay {
    char version[ReplayVersionSize];  // the game's version that recorded it
    uint64_t fingerprint;             // of the simulation that recorded it
    uint32_t seed;                    // the round's world (GameBuildRound)
    Seating seating;                  // the slots, and whose device steered each
    uint8_t joined;                   // bit s: slot s played the round
    int32_t scores[MaxPlayers];       // each slot's score at the round's end
    uint32_t steps;                   // the records
    std::vector<uint8_t> records;     // the records as runs of equal ones
    // While recording: the run not yet in records, and its length.
    FrameInput run;
    uint32_t runLength;
};

// An empty replay of a round of this build (its version and fingerprint).
void ReplayBegin(Replay* r, uint32_t seed, const Seating* seating, uint8_t joined);
// One step's record after the last; false, and nothing added, once the replay
// is full (ReplayMaxSteps, or too large for a file).
bool ReplayAddStep(Replay* r, const FrameInput* step);
// The file's bytes (a run in progress is written out first).
void ReplayEncode(Replay* r, std::vector<uint8_t>* file);

// Why a file is not played. Each has its line (ReplayErrorLine).
enum ReplayError {
    ReplayOk,
    ReplayUnreadable,       // no such file, or it cannot be read
    ReplayTooLarge,         // beyond ReplayMaxBytes
    ReplayNotOne,           // not a replay at all
    ReplayCut,              // ends before its last record
    ReplayOtherVersion,     // recorded by another version of the game
    ReplayOtherSimulation,  // by a build that simulates differently
    ReplayDamaged,          // its bytes do not add up
};
// The file's bytes into out, checked whole: its records are all there, add
// up to its steps and seat no more slots than it has. The version and
// fingerprint are checked against this build's (out holds them for the line).
ReplayError ReplayDecode(const uint8_t* bytes, size_t size, Replay* out);
// The one line that tells the player what is wrong with the file at path
// (ReplayOk gives "").
void ReplayErrorLine(ReplayError error, const Replay* r, const char* path, char* line, size_t size);

// Walks a replay's records from its first.
struct ReplayCursor {
    size_t at;          // into records
    uint32_t left;      // steps left of the current run
    uint32_t step;      // steps given so far
    FrameInput record;  // the current run's
};
void ReplayCursorStart(ReplayCursor* c);
// The next step's record; false after the last.
bool ReplayNextStep(const Replay* r, ReplayCursor* c, FrameInput* step);

// The files beside the score table: the k-th last round (0 the newest, up to
// ReplayLastKept - 1) and the best; "" when there is no home folder.
void ReplayLastPath(int k, char* path, size_t size);
void ReplayBestPath(char* path, size_t size);
// Reads and checks the file at path.
ReplayError ReplayLoad(const char* path, Replay* out);
// Replaces the file at path with the replay, in one step (the old file or the
// new, never a cut one); false, with a printed line, when it cannot.
bool ReplaySave(const char* path, Replay* r);

// ---------------------------------------------------------------- recording

// ToGame's call, once the round's world is built from seed: the round is
// recorded from its first step, with the slots and their devices as seated.
// Not while a replay is watched.
void ReplayRecordRound(uint32_t seed);
// The main loop's call for every step the logic is about to take, after the
// hand-on: the step joins the round being recorded. The first step that finds
// the round over ends the recording: the round becomes the newest of the last
// rounds kept, and the best when no kept round scored more.
void ReplayRecordStep(const FrameInput* step);

// ---------------------------------------------------------------- watching

// What the command line asks for: --replay FILE puts FILE in *path; any other
// arguments leave it null. False, with a line on standard error, for --replay
// without a file or with more.
bool ReplayParseArguments(int argc, char** argv, const char** path);
// Watches the file at path from the next step on (the world is rebuilt then,
// by the hand-on). A file that cannot be watched leaves one line saying why
// on the title screen (and printed); false then. Never in an online game.
bool ReplayWatchFile(const char* path);
// A replay is being watched: the scores it reaches are not the players', and
// nothing of it goes into the score table.
bool ReplayPlaying(void);
// Installed as InputHandOn while a replay is watched: the step's record comes
// from the file. Ends the watching (back to the title screen, re-seated with
// this machine's own devices) when the round is over, the file has no more,
// or the player left.
bool ReplayHandOn(const LocalInput* local, FrameInput* step);
// The logic's side of watching, at the start of a step: the round's world
// built from the file (true: the step was spent on it), and the watching's
// end once the re-seat that ends it judged what was shown (as nothing).
bool ReplayApplyStart(void);
void ReplayApplyEnd(void);
// The input stage while watching: Escape, a controller's B or Back, or a tap
// on the lower left leaves; F, a controller's A or a tap on the lower right
// plays faster (up to 8 steps a frame, then back to 1). Closing the window
// ends the program.
void ReplayGatherInput(bool* running, LocalInput* in);
// Steps to take before the next drawing: more while a replay is watched
// faster, else 1. Read again after each step.
int ReplayPassSteps(void);

// The title screen's keys: R, a controller's X or a tap on the offer at the
// upper left watches the last round; B, Y or a tap on the upper right the
// best. True when the event was taken.
bool ReplayTitleEvent(const SDL_Event* e);
// The line under the join hint saying how to watch them (when there is one to
// watch), and the line of a file that could not be watched
// (in the join hint's place along the top, until the next round starts).
void ReplayDrawTitle(void);
// The watching's line along the bottom of a round: the speed, how to play
// faster and how to leave.
void ReplayDrawRound(void);
// The line about the last file that could not be watched ("" when none, and
// from the next round on).
const char* ReplayLine(void);

// ---------------------------------------------------------------- the fingerprint

// Plays the built-in round (four slots of one seed, scripted steps) unheard
// and undrawn, through the replay's own records, folding GameStateHash after
// every step into the digest. Leaves the world as start-up had it before:
// no physics world, the world's stream unseeded, the slots empty, no stages.
uint64_t ReplayFingerprintRun(void);
// At start-up, before the world is made: takes the fingerprint, and forgets
// what an earlier start-up in this process knew (the files, a replay watched).
void ReplayInit(void);
// The digest start-up took (ReplayFingerprintRun), and it as the online
// handshake's build identity ("simulation 0123456789abcdef"); the
// milliseconds start-up spent on it.
uint64_t ReplayFingerprint(void);
const char* ReplayFingerprintText(void);
double ReplayFingerprintMs(void);
