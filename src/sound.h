// sound -- one-shot effects, the per-slot rolling and call loops, and the music volume.
#pragma once
#include "input.h"  // MaxPlayers
#include <SDL_mixer.h>

// The one-shot effects: the countdown's beep, a round's (and a join's) start,
// a knock-out, a point, a ball's bounce.
extern Mix_Chunk* SoundBeep;
extern Mix_Chunk* SoundStart;
extern Mix_Chunk* SoundLose;
extern Mix_Chunk* SoundScore;
extern Mix_Chunk* SoundPlayerBounce;
extern Mix_Chunk* SoundPlayerRoll;
extern Mix_Chunk* SoundPlayerCalls[MaxPlayers];  // penguin, chicken, duck, turkey
extern Mix_Music* music;

// Mixer channels the game allocates at start-up: the eight loops of four
// players calling and rolling, and room for every effect they set off at once.
constexpr int SoundMixerChannels = 32;

// One effect from its file; null and a printed "Mix_LoadWAV failed: ..." line
// (naming a file that could not be opened) when it does not load.
Mix_Chunk* SoundLoadChunk(const char* path);
// The effects, then the rolling and call sounds; false (and a printed line) at
// the first that fails.
bool SoundLoad(void);
void SoundFree(void);
// Once on the first free channel; dropped silently when none is free.
void SoundPlay(Mix_Chunk* chunk, float volume);
// Silent below an impulse of 10; louder for harder hits.
void SoundPlayBounce(float impulse);
// Starts the slot's rolling loop if needed; its loudness follows the spin (rad/s).
void SoundPlayRoll(int slot, float angularVelocity);
void SoundStopRoll(int slot);
// Starts the slot's call loop if needed, at full volume.
void SoundPlayCall(int slot);
void SoundStopCall(int slot);
// Loud in a round, quiet on the title screen. While muted the level is kept
// and heard on unmute.
void MusicSetLoud(bool loud);
// Silences the effects and the music at once, or gives them back. Nothing is
// stopped or restarted: the music keeps its place and the loops their
// channels, and volumes set while muted are heard on unmute.
void SoundSetMuted(bool muted);
bool SoundIsMuted(void);
// While hushed, every effect and loop asked for is dropped unplayed (the
// loops already playing go on): start-up runs a round of its own unheard.
void SoundHush(bool hush);

// For tests and benchmarks: the game calls these only from inside this module.
// A volume factor as the mixer's 0..128 (anything above 1 is 128).
int SoundMixerVolume(float volume);
// The mixer channel of a slot's loop, -1 for none.
int SoundRollChannel(int slot);
int SoundCallChannel(int slot);
// Plays (one-shots and loops) that found no free channel since start-up.
int SoundRefusals(void);
