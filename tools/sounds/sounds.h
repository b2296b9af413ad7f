// Every sound the game plays, each made from nothing but code.
#pragma once

#include "dsp.h"

namespace snd {

// The mixing budget.
//
// The game's mixer adds its channels and clamps the sum, with no limiter in
// between, so the files' own peaks are all the headroom there is. The game
// plays the score chirp, the start and lose sounds and the countdown beep at
// full volume (128 of 128), a bounce at impulse / 150, a roll at spin / 20
// and a call at full volume; the music at 64 in a round and 24 on the title
// screen. The worst realistic moment of a round is the music loud, four balls
// rolling at full spin, four calls held, a score chirp and a full bounce all
// at once. The four rolls are one file, and the balls of a new round land in
// the same frame, so their loops add up in phase: four times the roll's peak.
// The music and the rolls may be anywhere in their loops when the rest peaks,
// so their peaks simply add to it. Peaks of each file in dBFS, and what they
// come to there once decoded:
//
//   music   -5 (limited), at 64/128                      -10.1
//   roll   -29, four in phase                            -16.9
//   calls  -20 each, all four held, with a score chirp
//   (-14) and a full bounce (-17) landing anywhere
//   on them                                               -7.2
//   the worst moment, all added                           -1.0
//
// The start and lose sounds (-10) are heard over the music alone or a few
// effects, the countdown beep (-16) over the quiet title music. So that the
// effects sit with the music: in a round the music is at about -22 dBFS RMS,
// a round's typical effects (a chirp every 0.6 s, a bounce a second, two
// rolls) about 3 dB below it, the chirp's loudest 50 ms about 4 dB above it,
// the beep's about 10 dB above the title music. The asset tests measure all
// of these on the decoded files.
constexpr double PeakMusic = -5.0;
constexpr double PeakRoll = -29.0;
constexpr double PeakCall = -20.0;
constexpr double PeakScore = -14.0;
constexpr double PeakBounce = -17.0;
constexpr double PeakBeep = -16.0;
constexpr double PeakStart = -10.0;
constexpr double PeakLose = -10.0;

// One-shot effects (mono).
Audio MakeBeep();
Audio MakeBounce();
Audio MakeStart();
Audio MakeLose();
Audio MakeScore();

// Loops: the last sample leads straight back into the first.
Audio MakeRoll();
Audio MakePenguinCall();
Audio MakeChickenCall();
Audio MakeDuckCall();
Audio MakeTurkeyCall();
Audio MakeMusic();  // stereo

}  // namespace snd
