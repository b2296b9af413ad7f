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
// The music may be at its loudest sample just then. Peaks of each file, in
// dBFS, and what they add up to there:
//
//   music  -4.0, at 64/128 -10.0    0.32
//   roll  -28.0, four in phase      0.16
//   calls -18.0 each; the four held together (as summed, not their peaks)
//   score -13.0 and bounce -14.0; the chirp and the thump land wherever
//   they may on the loops
//
// The asset tests sum the decoded files over these alignments and find the
// worst at about -2 dBFS. Against the music's RMS in a round (about
// -21 dBFS), a round's effects (a chirp every 0.6 s, a bounce a second, two
// rolls) come out about 2 dB below it, the chirp's loudest 50 ms about level
// with it and the countdown beep about 9 dB above the quiet title music.
namespace peak {
constexpr double kMusic = -5.0;
constexpr double kRoll = -29.0;
constexpr double kCall = -20.0;
constexpr double kScore = -14.0;
constexpr double kBounce = -17.0;
constexpr double kBeep = -16.0;
constexpr double kStart = -10.0;
constexpr double kLose = -10.0;
}  // namespace peak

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
