// The generated sounds and music as the game's mixer sees them: each decodes,
// has a sensible length and level, and every loop joins its end to its start
// without a click; summed at the game's own volumes the way the mixer sums
// them, the worst moment of a round does not clip and effects and music sit
// together.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sound.h"

namespace {

struct Pcm {
    std::vector<int16_t> samples;  // interleaved
    int channels = 0;
    int rate = 0;
    size_t Frames() const
    {
        return samples.size() / static_cast<size_t>(channels);
    }
    double Millis() const
    {
        return 1000.0 * static_cast<double>(Frames()) / rate;
    }
    int16_t At(size_t frame, int c) const
    {
        return samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    }
};

std::string PathOf(const std::string& name)
{
    return "data/sounds/" + name + ".ogg";
}

class SoundAssets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 1024), 0) << Mix_GetError();
        Uint16 format = 0;
        ASSERT_NE(Mix_QuerySpec(&rate_, &format, &channels_), 0);
        ASSERT_EQ(format, AUDIO_S16LSB);
    }
    void TearDown() override
    {
        Mix_CloseAudio();
        SDL_Quit();
    }

    // Decodes the way start-up loads a chunk, into the device's format.
    Pcm Decode(const std::string& name)
    {
        Pcm pcm;
        pcm.channels = channels_;
        pcm.rate = rate_;
        Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromFile(PathOf(name).c_str(), "rb"), 1);
        EXPECT_NE(chunk, nullptr) << name << ": " << Mix_GetError();
        if (!chunk)
            return pcm;
        pcm.samples.resize(chunk->alen / sizeof(int16_t));
        std::memcpy(pcm.samples.data(), chunk->abuf, pcm.samples.size() * sizeof(int16_t));
        Mix_FreeChunk(chunk);
        return pcm;
    }

    int rate_ = 0;
    int channels_ = 0;
};

int Peak(const Pcm& pcm)
{
    int p = 0;
    for (int16_t s : pcm.samples)
        p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
}

// Each effect and loop: its length, and a level that neither whispers nor
// takes the mix's headroom for itself (the mixing budget keeps every effect
// well below full scale, so that they can sound together).
TEST_F(SoundAssets, EachSoundHasItsLengthAndLevel)
{
    struct Case {
        const char* name;
        double minMs, maxMs;
    };
    const Case cases[] = {
        {"beep", 60, 300},    {"bounce", 80, 500},   {"start", 300, 1000},   {"lose", 600, 1200},
        {"score", 80, 250},   {"roll", 500, 4000},   {"penguin", 500, 1500}, {"chicken", 500, 1500},
        {"quack", 500, 1500}, {"turkey", 500, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pcm pcm = Decode(c.name);
        ASSERT_FALSE(pcm.samples.empty());
        EXPECT_GE(pcm.Millis(), c.minMs);
        EXPECT_LE(pcm.Millis(), c.maxMs);
        const int peak = Peak(pcm);
        EXPECT_GE(peak, 650) << "too quiet";   // about -34 dBFS
        EXPECT_LE(peak, 23197) << "too loud";  // -3 dBFS
    }
}

TEST_F(SoundAssets, MusicLastsAtLeastAMinuteInStereo)
{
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
    for (size_t f = 0; f < pcm.Frames(); ++f)
        differing += pcm.At(f, 0) != pcm.At(f, 1);
    EXPECT_GT(differing, pcm.Frames() / 2) << "the two channels are the same: mono";
}

// Played looped, the last sample is followed by the first: the step between
// them must look like any other step of the sound, not like a click.
TEST_F(SoundAssets, LoopsJoinWithoutAStep)
{
    for (const char* name : {"roll", "penguin", "chicken", "quack", "turkey", "music"}) {
        SCOPED_TRACE(name);
        Pcm pcm = Decode(name);
        ASSERT_GT(pcm.Frames(), 2u);
        for (int c = 0; c < pcm.channels; ++c) {
            double sum = 0.0;
            for (size_t f = 1; f < pcm.Frames(); ++f)
                sum += std::abs(pcm.At(f, c) - pcm.At(f - 1, c));
            const double typical = sum / static_cast<double>(pcm.Frames() - 1);
            const double seam = std::abs(pcm.At(0, c) - pcm.At(pcm.Frames() - 1, c));
            EXPECT_LE(seam, 4.0 * typical + 8.0) << "channel " << c << ", typical step " << typical;
        }
    }
}

// ---- The mix: the files summed the way the game's mixer sums them ----

constexpr int FullScale = 32767;

double Db(double fs)
{
    return 20.0 * std::log10(std::max(fs, 1e-9));
}
double DbOf(int sample)
{
    return Db(static_cast<double>(sample) / FullScale);
}

// A sound as one mixer channel adds it at a channel volume: SDL_mixer scales
// every sample by volume / 128 with C's truncating division.
std::vector<int> Scaled(const Pcm& pcm, int volume)
{
    std::vector<int> out(pcm.samples.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = pcm.samples[i] * volume / MIX_MAX_VOLUME;
    return out;
}

// Frame f of a looped sound (any f, also before its start).
int LoopAt(const std::vector<int>& s, long f, int c)
{
    const long n = static_cast<long>(s.size() / 2);
    return s[static_cast<size_t>(((f % n) + n) % n) * 2 + static_cast<size_t>(c)];
}

double RmsOf(const std::vector<int>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, s.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) / FullScale : 0.0;
}

// The loudest 50 ms of a sound, in full-scale RMS: the level a listener
// takes a short sound to have.
double LoudestRms(const std::vector<int>& s)
{
    const size_t window = 2 * 2205, hop = 2 * 441;
    double best = 0.0;
    for (size_t at = 0; at + window <= s.size(); at += hop)
        best = std::max(best, RmsOf(s, at, at + window));
    return best;
}

double Percentile(std::vector<int> s, double fraction)
{
    for (int& v : s)
        v = std::abs(v);
    const size_t k = std::min(s.size() - 1, static_cast<size_t>(fraction * static_cast<double>(s.size())));
    std::nth_element(s.begin(), s.begin() + static_cast<long>(k), s.end());
    return static_cast<double>(s[k]) / FullScale;
}

class SoundMix : public SoundAssets {
protected:
    void SetUp() override
    {
        SoundAssets::SetUp();
        // The music volumes are the game's own: read them back from the mixer.
        MusicSetLoud(true);
        musicLoud_ = Mix_VolumeMusic(-1);
        MusicSetLoud(false);
        musicQuiet_ = Mix_VolumeMusic(-1);
    }
    int musicLoud_ = 0, musicQuiet_ = 0;
};

// What the mixer really sends to the device, for a short moment.
std::vector<int16_t> captured;
SDL_mutex* capturedLock = nullptr;

void Capture(void*, Uint8* stream, int len)
{
    SDL_LockMutex(capturedLock);
    const auto* s = reinterpret_cast<const int16_t*>(stream);
    captured.insert(captured.end(), s, s + len / 2);
    SDL_UnlockMutex(capturedLock);
}

// The tests below model the mixer's arithmetic (the music scaled first, then
// each channel scaled by its volume and added with a clamp). This checks the
// model against the mixer itself: the music at the round's volume with a
// score chirp and a half-strength bounce, started in the same mixing pass.
TEST_F(SoundMix, TheModelOfTheMixerMatchesTheMixer)
{
    const Pcm music = Decode("music"), score = Decode("score"), bounce = Decode("bounce");
    ASSERT_FALSE(music.samples.empty() || score.samples.empty() || bounce.samples.empty());
    Mix_Music* track = Mix_LoadMUS(PathOf("music").c_str());
    Mix_Chunk* chirp = Mix_LoadWAV_RW(SDL_RWFromFile(PathOf("score").c_str(), "rb"), 1);
    Mix_Chunk* thump = Mix_LoadWAV_RW(SDL_RWFromFile(PathOf("bounce").c_str(), "rb"), 1);
    ASSERT_TRUE(track && chirp && thump) << Mix_GetError();
    capturedLock = SDL_CreateMutex();
    const int thumpVolume = SoundMixerVolume(75.0f / 150.0f);

    // The mixer's device is the one open and playing; locking it makes
    // everything below start in the same pass of the mixer.
    SDL_AudioDeviceID device = 0;
    for (SDL_AudioDeviceID id = 1; id < 32 && !device; ++id)
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING)
            device = id;
    SDL_ClearError();
    ASSERT_NE(device, 0u);
    Mix_SetPostMix(Capture, nullptr);
    SDL_LockAudioDevice(device);
    MusicSetLoud(true);
    const int played = Mix_PlayMusic(track, 0);
    const int a = Mix_PlayChannel(-1, chirp, 0), b = Mix_PlayChannel(-1, thump, 0);
    Mix_Volume(a, SoundMixerVolume(1.0f));
    Mix_Volume(b, thumpVolume);
    captured.clear();
    SDL_UnlockAudioDevice(device);
    ASSERT_EQ(played, 0) << Mix_GetError();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    const size_t want = 2 * bounce.Frames();
    for (int waited = 0; waited < 5000; waited += 10) {
        SDL_LockMutex(capturedLock);
        const bool enough = captured.size() >= want;
        SDL_UnlockMutex(capturedLock);
        if (enough)
            break;
        SDL_Delay(10);
    }
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    ASSERT_GE(captured.size(), want) << "the mixer did not run";

    // The stream starts where the sounds start: the first pass after they
    // were queued.
    const std::vector<int> m = Scaled(music, musicLoud_), s = Scaled(score, MIX_MAX_VOLUME),
                           t = Scaled(bounce, thumpVolume);
    size_t differing = 0;
    for (size_t i = 0; i < want; ++i) {
        int acc = m[i];
        if (i < s.size())
            acc = std::clamp(acc + s[i], -FullScale - 1, FullScale);
        acc = std::clamp(acc + t[i], -FullScale - 1, FullScale);
        differing += acc != captured[i];
    }
    EXPECT_EQ(differing, 0u) << "of " << want << " samples";
    Mix_FreeChunk(chirp);
    Mix_FreeChunk(thump);
    Mix_FreeMusic(track);
    SDL_DestroyMutex(capturedLock);
}

// Music loud, four balls rolling at full spin, four calls held, a score and
// a full-strength bounce, all at once. The four rolls are one file started in
// the same frame (the balls of a new round land together), so they add up in
// phase; the calls start together; the music and the rolls may be anywhere in
// their loops, so their loudest samples are taken to meet the group's
// loudest; the score and bounce start together at any moment of the calls
// (tried every 5 ms). SDL_mixer clamps after every channel it adds, so each
// running sum in channel order must stay below full scale, not just the last.
TEST_F(SoundMix, WorstMomentOfARoundStaysBelowFullScale)
{
    const int full = SoundMixerVolume(1.0f);
    ASSERT_EQ(full, MIX_MAX_VOLUME);
    const Pcm music = Decode("music"), roll = Decode("roll"), score = Decode("score"), bounce = Decode("bounce");
    ASSERT_FALSE(music.samples.empty() || roll.samples.empty() || score.samples.empty() || bounce.samples.empty());
    const int musicPeak = static_cast<int>(Percentile(Scaled(music, musicLoud_), 1.0) * FullScale + 0.5);
    const int rollsPeak =
        4 * static_cast<int>(Percentile(Scaled(roll, SoundMixerVolume(20.0f / 20.0f)), 1.0) * FullScale + 0.5);
    const std::vector<int> chirp = Scaled(score, full);
    const std::vector<int> thump = Scaled(bounce, SoundMixerVolume(150.0f / 150.0f));
    int group = 0;  // the largest running sum of the calls, then the chirp and the thump
    std::vector<int> calls;
    for (const char* name : {"penguin", "chicken", "quack", "turkey"}) {
        const std::vector<int> c = Scaled(Decode(name), full);
        ASSERT_FALSE(c.empty());
        if (calls.size() < c.size())
            calls.resize(c.size(), 0);
        for (size_t i = 0; i < c.size(); ++i) {
            calls[i] += c[i];
            group = std::max(group, std::abs(calls[i]));
        }
    }
    auto shot = [](const std::vector<int>& s, size_t i) { return i < s.size() ? s[i] : 0; };
    for (size_t at = 0; at < calls.size(); at += 2 * 220)
        for (size_t i = 0; i < calls.size(); ++i) {
            const size_t k = i >= at ? i - at : SIZE_MAX;
            const int cs = calls[i] + shot(chirp, k), csb = cs + shot(thump, k);
            group = std::max({group, std::abs(cs), std::abs(csb)});
        }
    const int worst = musicPeak + rollsPeak + group;
    std::printf("worst moment: peak %.2f dBFS (music %.2f, four rolls %.2f, calls with chirp and bounce %.2f dBFS)\n",
                DbOf(worst), DbOf(musicPeak), DbOf(rollsPeak), DbOf(group));
    EXPECT_LT(worst, FullScale) << "the mix clips";
    // Headroom for the decoder's overshoot on another machine and the odd
    // alignment between the tried ones.
    EXPECT_LE(DbOf(worst), -0.5);
}

// A typical round's effects, built from the game's own sequence: a score
// chirp every 0.6 s, a bounce a second at the median strength of a real
// two-player round (impulse 55), and two balls rolling at 11 rad/s (the mean
// loudness a round's rolls were heard at), against the music at its round
// volume. Neither may bury the other.
TEST_F(SoundMix, EffectsOfARoundSitWithTheMusic)
{
    const Pcm music = Decode("music"), roll = Decode("roll"), score = Decode("score"), bounce = Decode("bounce");
    ASSERT_FALSE(music.samples.empty() || roll.samples.empty() || score.samples.empty() || bounce.samples.empty());
    const std::vector<int> loud = Scaled(music, musicLoud_);
    const double musicRms = RmsOf(loud);

    const long frames = 30 * 44100;
    std::vector<int> fx(static_cast<size_t>(frames) * 2, 0);
    auto once = [&](const std::vector<int>& s, long at) {
        for (size_t i = 0; i < s.size() && static_cast<size_t>(at) * 2 + i < fx.size(); ++i)
            fx[static_cast<size_t>(at) * 2 + i] += s[i];
    };
    const std::vector<int> chirp = Scaled(score, SoundMixerVolume(1.0f));
    const std::vector<int> thump = Scaled(bounce, SoundMixerVolume(55.0f / 150.0f));
    const std::vector<int> rolling = Scaled(roll, SoundMixerVolume(11.0f / 20.0f));
    for (long at = 0; at < frames; at += 26460)
        once(chirp, at);
    for (long at = 13000; at < frames; at += 44100)
        once(thump, at);
    const long half = static_cast<long>(roll.Frames()) / 2;
    for (long f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            fx[static_cast<size_t>(f) * 2 + c] += LoopAt(rolling, f, c) + LoopAt(rolling, f + half, c);
    const double fxRms = RmsOf(fx);
    const double balance = Db(fxRms) - Db(musicRms);
    // From the title screen (its quiet music) into the round (loud music and
    // the effects): the game's own volumes alone make 8.5 dB of that step.
    std::vector<int> round(fx.size());
    for (long f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            round[static_cast<size_t>(f) * 2 + c] = fx[static_cast<size_t>(f) * 2 + c] + LoopAt(loud, f, c);
    const double step = Db(RmsOf(round)) - Db(RmsOf(Scaled(music, musicQuiet_)));
    std::printf(
        "round: music %.1f dBFS RMS, effects %.1f dBFS RMS, effects - music %+.1f dB; title to round %+.1f dB\n",
        Db(musicRms), Db(fxRms), balance, step);
    EXPECT_GE(balance, -6.0) << "the music buries the effects";
    EXPECT_LE(balance, 2.0) << "the effects drown the music";
    EXPECT_LE(step, 12.0) << "a round starts with a jump in loudness";
}

// Short sounds heard often, by their loudest 50 ms against the music they
// play over: the score chirp over the round's music, the countdown beep over
// the quiet title music. Both must sit with the music, not jump out of it.
TEST_F(SoundMix, ChirpsAndBeepsSitWithTheMusic)
{
    const Pcm music = Decode("music"), score = Decode("score"), beep = Decode("beep");
    ASSERT_FALSE(music.samples.empty() || score.samples.empty() || beep.samples.empty());
    const double full = SoundMixerVolume(1.0f);
    const double chirpOver =
        Db(LoudestRms(Scaled(score, static_cast<int>(full)))) - Db(RmsOf(Scaled(music, musicLoud_)));
    const double beepOver =
        Db(LoudestRms(Scaled(beep, static_cast<int>(full)))) - Db(RmsOf(Scaled(music, musicQuiet_)));
    std::printf("score chirp %+.1f dB over the round's music, countdown beep %+.1f dB over the title music\n",
                chirpOver, beepOver);
    EXPECT_LE(chirpOver, 6.0);
    EXPECT_LE(beepOver, 12.0);
}

// The game halts a roll or call loop wherever its waveform is: the jump to
// silence is the sample it stops on. Taken at a random moment (the 95th
// percentile of the loop's magnitudes at full volume), it must be small.
TEST_F(SoundMix, LoopsStopWithoutALoudClick)
{
    struct Case {
        const char* name;
        double maxJump;
    };
    for (const Case& c : {Case{"roll", 0.03}, Case{"penguin", 0.08}, Case{"chicken", 0.08}, Case{"quack", 0.08},
                          Case{"turkey", 0.08}}) {
        SCOPED_TRACE(c.name);
        const Pcm pcm = Decode(c.name);
        ASSERT_FALSE(pcm.samples.empty());
        const double jump = Percentile(Scaled(pcm, SoundMixerVolume(1.0f)), 0.95);
        std::printf("%s: a halt jumps by %.3f of full scale (95th percentile)\n", c.name, jump);
        EXPECT_LE(jump, c.maxJump);
    }
}

// The part of a sound above 2 kHz, where bells, hats and a bright lead give
// music its presence: a steep high-pass of four cascaded Butterworth
// sections, run over the loop twice so its start is filtered as the loop
// plays it, after its end.
std::vector<int> Above2kHz(const Pcm& pcm)
{
    const double w = 2.0 * 3.14159265358979 * 2000.0 / pcm.rate;
    const double alpha = std::sin(w) / (2.0 * 0.7071), cw = std::cos(w), a0 = 1.0 + alpha;
    const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, b2 = b0, a1 = -2.0 * cw / a0,
                 a2 = (1.0 - alpha) / a0;
    std::vector<int> out(pcm.samples.size());
    for (int c = 0; c < pcm.channels; ++c) {
        double x1[4] = {}, x2[4] = {}, y1[4] = {}, y2[4] = {};
        for (int pass = 0; pass < 2; ++pass)
            for (size_t f = 0; f < pcm.Frames(); ++f) {
                double x = pcm.At(f, c);
                for (int k = 0; k < 4; ++k) {
                    const double y = b0 * x + b1 * x1[k] + b2 * x2[k] - a1 * y1[k] - a2 * y2[k];
                    x2[k] = x1[k];
                    x1[k] = x;
                    y2[k] = y1[k];
                    y1[k] = y;
                    x = y;
                }
                out[f * static_cast<size_t>(pcm.channels) + static_cast<size_t>(c)] = static_cast<int>(std::lround(x));
            }
    }
    return out;
}

// The music's presence above 2 kHz, and its restart: what the loop comes
// round to must carry on from what it left, not drop to a thin intro, in
// level and in brightness alike.
TEST_F(SoundMix, MusicIsBrightAndItsRestartIsNoThinIntro)
{
    const Pcm music = Decode("music");
    ASSERT_FALSE(music.samples.empty());
    const std::vector<int> s = Scaled(music, MIX_MAX_VOLUME);
    const std::vector<int> high = Above2kHz(music);
    const double share = std::pow(RmsOf(high) / RmsOf(s), 2.0);
    const size_t span = 2 * static_cast<size_t>(3.2 * music.rate);
    const double levelStep = Db(RmsOf(s, 0, span)) - Db(RmsOf(s, s.size() - span));
    const double brightStep = Db(RmsOf(high, 0, span)) - Db(RmsOf(high, high.size() - span));
    std::printf("music: %.1f%% of its energy above 2 kHz; at the restart the first 3.2 s against the last: "
                "%+.1f dB, above 2 kHz %+.1f dB\n",
                100.0 * share, levelStep, brightStep);
    EXPECT_GE(share, 0.05);
    EXPECT_GE(levelStep, -1.0);
    EXPECT_GE(brightStep, -1.0);
}

}  // namespace
