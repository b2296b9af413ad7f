#pragma once

#include <string>

#include "dsp.h"

namespace snd {

// Ogg Vorbis at SampleRate. The stream serial is the caller's so that output is
// reproducible byte for byte.
bool WriteOgg(const std::string& path, const Audio& audio, float quality, int serial);
// 16-bit PCM, for listening to a sound without a Vorbis decoder at hand.
bool WriteWav(const std::string& path, const Audio& audio);

}  // namespace snd
