// The generated sounds and music as the game's mixer sees them: each decodes,
// has a sensible length and level, and every loop joins its end to its start
// without a click.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Pcm {
  std::vector<int16_t> samples;  // interleaved
  int channels = 0;
  int rate = 0;
  size_t Frames() const { return samples.size() / static_cast<size_t>(channels); }
  double Millis() const { return 1000.0 * static_cast<double>(Frames()) / rate; }
  int16_t At(size_t frame, int c) const { return samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(c)]; }
};

std::string PathOf(const std::string& name) { return "data/sounds/" + name + ".ogg"; }

class SoundAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 1024), 0) << Mix_GetError();
    Uint16 format = 0;
    ASSERT_NE(Mix_QuerySpec(&rate_, &format, &channels_), 0);
    ASSERT_EQ(format, AUDIO_S16LSB);
  }
  void TearDown() override {
    Mix_CloseAudio();
    SDL_Quit();
  }

  // Decodes the way start-up loads a chunk, into the device's format.
  Pcm Decode(const std::string& name) {
    Pcm pcm;
    pcm.channels = channels_;
    pcm.rate = rate_;
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromFile(PathOf(name).c_str(), "rb"), 1);
    EXPECT_NE(chunk, nullptr) << name << ": " << Mix_GetError();
    if (!chunk) return pcm;
    pcm.samples.resize(chunk->alen / sizeof(int16_t));
    std::memcpy(pcm.samples.data(), chunk->abuf, pcm.samples.size() * sizeof(int16_t));
    Mix_FreeChunk(chunk);
    return pcm;
  }

  int rate_ = 0;
  int channels_ = 0;
};

int Peak(const Pcm& pcm) {
  int p = 0;
  for (int16_t s : pcm.samples) p = std::max(p, std::abs(static_cast<int>(s)));
  return p;
}

// Each effect and loop: its length, and a level that neither whispers nor clips.
TEST_F(SoundAssets, EachSoundHasItsLengthAndLevel) {
  struct Case { const char* name; double minMs, maxMs; };
  const Case cases[] = {
      {"beep", 60, 300},     {"bounce", 80, 500},   {"start", 300, 1000},
      {"lose", 600, 1200},   {"score", 80, 250},    {"roll", 500, 4000},
      {"penguin", 500, 1500}, {"chicken", 500, 1500}, {"quack", 500, 1500},
      {"turkey", 500, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pcm pcm = Decode(c.name);
    ASSERT_FALSE(pcm.samples.empty());
    EXPECT_GE(pcm.Millis(), c.minMs);
    EXPECT_LE(pcm.Millis(), c.maxMs);
    const int peak = Peak(pcm);
    EXPECT_GE(peak, 8000) << "too quiet";   // about -12 dBFS
    EXPECT_LT(peak, 32767) << "clipped";
  }
}

TEST_F(SoundAssets, MusicLastsAtLeastAMinuteInStereo) {
  Mix_Music* music = Mix_LoadMUS(PathOf("music").c_str());
  ASSERT_NE(music, nullptr) << Mix_GetError();
  EXPECT_GE(Mix_MusicDuration(music), 60.0);
  EXPECT_LE(Mix_MusicDuration(music), 120.0);
  Mix_FreeMusic(music);

  Pcm pcm = Decode("music");
  ASSERT_EQ(pcm.channels, 2);
  ASSERT_FALSE(pcm.samples.empty());
  EXPECT_LT(Peak(pcm), 32767) << "clipped";
  size_t differing = 0;
  for (size_t f = 0; f < pcm.Frames(); ++f) differing += pcm.At(f, 0) != pcm.At(f, 1);
  EXPECT_GT(differing, pcm.Frames() / 2) << "the two channels are the same: mono";
}

// Played looped, the last sample is followed by the first: the step between
// them must look like any other step of the sound, not like a click.
TEST_F(SoundAssets, LoopsJoinWithoutAStep) {
  for (const char* name : {"roll", "penguin", "chicken", "quack", "turkey", "music"}) {
    SCOPED_TRACE(name);
    Pcm pcm = Decode(name);
    ASSERT_GT(pcm.Frames(), 2u);
    for (int c = 0; c < pcm.channels; ++c) {
      double sum = 0.0;
      for (size_t f = 1; f < pcm.Frames(); ++f) sum += std::abs(pcm.At(f, c) - pcm.At(f - 1, c));
      const double typical = sum / static_cast<double>(pcm.Frames() - 1);
      const double seam = std::abs(pcm.At(0, c) - pcm.At(pcm.Frames() - 1, c));
      EXPECT_LE(seam, 4.0 * typical + 8.0) << "channel " << c << ", typical step " << typical;
    }
  }
}

}  // namespace
