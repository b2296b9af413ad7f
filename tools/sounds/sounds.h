// Every sound the game plays, each made from nothing but code.
#pragma once

#include "dsp.h"

namespace snd {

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
