// test_sound -- one-shots at their volumes, the per-slot loops, and what happens
// when the mixer has no channel left. Chunks are made in memory.
#include "harness.h"
#include "player.h"
#include "sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Long enough that nothing ends by itself while a test looks at it.
constexpr int ChunkSeconds = 30;

// The suite shares one set of in-memory chunks, made once, and each test runs with the sound
// code's global chunk pointers aimed at them. Each role has its own chunk, so a test can tell from
// the chunk on a channel which sound is playing there.
class SoundTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        HarnessMediaOpen();
        auto make = [] { return HarnessSilentChunk(ChunkSeconds); };
        bounce = make();
        oneShot = make();
        roll = make();
        for (Mix_Chunk*& c : calls)
            c = make();
    }
    // Channels are halted before their chunks are freed, and the chunks go while the mixer is
    // still open.
    static void TearDownTestSuite()
    {
        Mix_HaltChannel(-1);
        for (Mix_Chunk* c : {bounce, oneShot, roll, calls[0], calls[1], calls[2], calls[3]})
            Mix_FreeChunk(c);
        HarnessMediaClose();
    }
    // Set again before each test, because TearDown clears these pointers and some tests put other
    // chunks in them.
    void SetUp() override
    {
        SoundPlayerBounce = bounce;
        SoundPlayerRoll = roll;
        for (int i = 0; i < 4; i++)
            SoundPlayerCalls[i] = calls[i];
    }
    // The loops are stopped by slot first, so that no slot still remembers a channel when the next
    // test starts; the general halt then catches the one-shots, which belong to no slot.
    void TearDown() override
    {
        for (int slot = 0; slot < 4; slot++) {
            SoundStopRoll(slot);
            SoundStopCall(slot);
        }
        Mix_HaltChannel(-1);
        SoundPlayerBounce = nullptr;
        SoundPlayerRoll = nullptr;
        for (int i = 0; i < 4; i++)
            SoundPlayerCalls[i] = nullptr;
    }

    // The channels on which chunk is playing now.
    static std::vector<int> ChannelsPlaying(Mix_Chunk* chunk)
    {
        std::vector<int> out;
        // An argument of -1 asks for the number of channels without changing it. Mix_GetChunk
        // still names the last chunk after a channel has finished, so Mix_Playing has to be asked
        // as well.
        for (int ch = 0; ch < Mix_AllocateChannels(-1); ch++)
            if (Mix_Playing(ch) && Mix_GetChunk(ch) == chunk)
                out.push_back(ch);
        return out;
    }

    static Mix_Chunk* bounce;
    static Mix_Chunk* oneShot;
    static Mix_Chunk* roll;
    static Mix_Chunk* calls[4];
};

Mix_Chunk* SoundTest::bounce;
Mix_Chunk* SoundTest::oneShot;
Mix_Chunk* SoundTest::roll;
Mix_Chunk* SoundTest::calls[4];

}  // namespace

// A factor of 1 is the mixer's full 128 steps and anything above is held there. The halves tell
// the rounding apart: 0.5 and 2.5 steps give 1 and 3, where rounding to even would give 0 and 2.
TEST(SoundMixerVolume, MapsFactorsRoundingHalvesAwayFromZero)
{
    struct Case {
        float factor;
        int volume;
    } cases[] = {
        {0.0f, 0},       {0.5f / 128, 1},   // exactly half a step: up, not to even
        {2.5f / 128, 3}, {10.0f / 150, 9},  // 8.53
        {0.5f, 64},      {1.0f, 128},      {1.0001f, 128}, {7.0f, 128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundMixerVolume(c.factor), c.volume) << "factor " << c.factor;
}

// The sign of the impulse is ignored, anything weaker than 10 is silent, and 150 is full volume.
// So 75 gives 75 / 150 * 128 = 64, the threshold itself gives 8.53, rounded to 9, and 900 stays at
// 128.
TEST_F(SoundTest, BounceLoudnessFollowsTheImpulse)
{
    struct Case {
        float impulse;
        int volume;  // -1: nothing plays
    } cases[] = {
        {9.99f, -1}, {-9.99f, -1}, {0.0f, -1}, {10.0f, 9}, {-10.0f, 9}, {75.0f, 64}, {150.0f, 128}, {900.0f, 128},
    };
    for (const Case& c : cases) {
        SoundPlayBounce(c.impulse);
        std::vector<int> playing = ChannelsPlaying(bounce);
        if (c.volume < 0) {
            EXPECT_TRUE(playing.empty()) << "impulse " << c.impulse;
        } else {
            ASSERT_EQ(playing.size(), 1u) << "impulse " << c.impulse;
            EXPECT_EQ(Mix_Volume(playing[0], -1), c.volume) << "impulse " << c.impulse;
        }
        // The chunk outlasts the test, so without this the next case would find this bounce still
        // playing and count two.
        Mix_HaltChannel(-1);
    }
}

// Volume follows the size of the spin, whatever its direction, and is full from 20 rad/s: 5 gives
// 5 / 20 * 128 = 32, and 35 stays at 128. Later calls for the same slot must adjust the running
// loop, not start another.
TEST_F(SoundTest, RollLoopStartsOnceAndFollowsTheSpin)
{
    struct Case {
        float spin;  // rad/s
        int volume;
    } cases[] = {{20.0f, 128}, {-20.0f, 128}, {35.0f, 128}, {10.0f, 64}, {-10.0f, 64}, {0.0f, 0}, {5.0f, 32}};
    EXPECT_EQ(SoundRollChannel(2), -1);
    SoundPlayRoll(2, 20.0f);
    int channel = SoundRollChannel(2);
    ASSERT_NE(channel, -1);
    for (const Case& c : cases) {
        SoundPlayRoll(2, c.spin);
        EXPECT_EQ(SoundRollChannel(2), channel) << "spin " << c.spin;
        EXPECT_EQ(Mix_Volume(channel, -1), c.volume) << "spin " << c.spin;
        // Even at volume 0 the loop keeps running.
        EXPECT_EQ(ChannelsPlaying(roll), std::vector<int>{channel}) << "spin " << c.spin;
    }
    SoundStopRoll(2);
    EXPECT_EQ(SoundRollChannel(2), -1);
    EXPECT_FALSE(Mix_Playing(channel));
    SoundStopRoll(2);  // nothing to stop
    EXPECT_EQ(SoundRollChannel(2), -1);
}

TEST_F(SoundTest, HeldCallStartsItsLoopOnceAtFullVolume)
{
    SoundPlayCall(1);
    int channel = SoundCallChannel(1);
    ASSERT_NE(channel, -1);
    for (int frame = 0; frame < 100; frame++) {
        Mix_Volume(channel, 7);  // whatever happened to it, each frame restores it
        SoundPlayCall(1);
        ASSERT_EQ(SoundCallChannel(1), channel);
        ASSERT_EQ(Mix_Volume(channel, -1), 128);
    }
    // After 101 calls for the slot a single channel plays its chunk, so holding the key doesn't
    // pile up loops.
    EXPECT_EQ(ChannelsPlaying(calls[1]), std::vector<int>{channel});
    EXPECT_TRUE(ChannelsPlaying(calls[0]).empty());  // each slot has its own animal
    SoundStopCall(1);
    EXPECT_EQ(SoundCallChannel(1), -1);
    EXPECT_FALSE(Mix_Playing(channel));
}

TEST_F(SoundTest, OneShotsAreDroppedSilentlyWhenEveryChannelIsTaken)
{
    // The mixer keeps its default channels: four rolling and four call loops fill them.
    ASSERT_EQ(Mix_AllocateChannels(-1), 8);
    for (int slot = 0; slot < 4; slot++) {
        // A spin of 5 puts the rolling loops at volume 32, unlike the calls' 128, so the check at
        // the end would notice a loop that had been replaced or had its volume changed.
        SoundPlayRoll(slot, 5.0f);
        SoundPlayCall(slot);
        ASSERT_NE(SoundRollChannel(slot), -1);
        ASSERT_NE(SoundCallChannel(slot), -1);
    }
    ::testing::internal::CaptureStdout();
    // Output is captured around both one-shots because a refused sound must not print a line
    // either.
    SoundPlay(oneShot, 1.0f);
    SoundPlayBounce(100.0f);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(ChannelsPlaying(oneShot).empty());
    EXPECT_TRUE(ChannelsPlaying(bounce).empty());
    // The loops were left as they were.
    for (int slot = 0; slot < 4; slot++) {
        EXPECT_EQ(Mix_Volume(SoundRollChannel(slot), -1), 32) << "slot " << slot;
        EXPECT_EQ(Mix_Volume(SoundCallChannel(slot), -1), 128) << "slot " << slot;
        EXPECT_TRUE(Mix_Playing(SoundRollChannel(slot)));
    }
}

TEST_F(SoundTest, LoopWithoutAFreeChannelTriesAgainNextTime)
{
    // Each channel is taken by number with a one-shot that plays once but lasts 30 seconds, so
    // none comes free until the test halts it.
    for (int ch = 0; ch < Mix_AllocateChannels(-1); ch++)
        ASSERT_EQ(Mix_PlayChannel(ch, oneShot, 0), ch);
    // A loop that finds no channel must leave its slot at -1. That is what lets the later call try
    // again instead of adjusting a loop that never started.
    SoundPlayRoll(0, 20.0f);
    SoundPlayCall(3);
    EXPECT_EQ(SoundRollChannel(0), -1);
    EXPECT_EQ(SoundCallChannel(3), -1);

    Mix_HaltChannel(4);
    Mix_HaltChannel(6);
    SoundPlayRoll(0, 10.0f);
    SoundPlayCall(3);
    int rollChannel = SoundRollChannel(0);
    int callChannel = SoundCallChannel(3);
    // Exactly two channels are free, so the two loops must share them out; which loop gets which
    // is left open.
    EXPECT_TRUE((rollChannel == 4 && callChannel == 6) || (rollChannel == 6 && callChannel == 4));
    EXPECT_EQ(Mix_Volume(rollChannel, -1), 64);
    EXPECT_EQ(Mix_Volume(callChannel, -1), 128);
}

// A mixer channel keeps its volume from one sound to the next, so each one-shot has to set its
// own. Volume 0 still takes a channel and plays, unlike a bounce that is too weak.
TEST_F(SoundTest, OneShotVolumeIsSetOnItsChannel)
{
    struct Case {
        float volume;
        int mixer;
    } cases[] = {{1.0f, 128}, {0.25f, 32}, {3.0f, 128}, {0.0f, 0}};
    for (const Case& c : cases) {
        SoundPlay(oneShot, c.volume);
        std::vector<int> playing = ChannelsPlaying(oneShot);
        ASSERT_EQ(playing.size(), 1u);
        EXPECT_EQ(Mix_Volume(playing[0], -1), c.mixer) << "volume " << c.volume;
        Mix_HaltChannel(-1);
    }
}

TEST_F(SoundTest, MusicIsQuietOnTheTitleScreenAndLoudInARound)
{
    // Passing -1 to Mix_VolumeMusic reads the volume and leaves it alone.
    MusicSetLoud(true);
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
    MusicSetLoud(false);
    EXPECT_EQ(Mix_VolumeMusic(-1), 24);
}

TEST_F(SoundTest, LoadStopsAtTheFirstMissingLoopAndFreeReleasesWhatLoaded)
{
    namespace fs = std::filesystem;
    const fs::path sounds = fs::path(HarnessBuildDir()) / "data" / "sounds";
    ASSERT_TRUE(fs::exists(sounds / "roll.ogg")) << "the data folder is built with the game";
    // In loading order, the same order as the flags in each case and the pointers gathered after
    // the load: index 0 is the roll, 1 to 4 are the calls of slots 0 to 3.
    const char* const files[] = {"roll.ogg", "penguin.ogg", "chicken.ogg", "quack.ogg", "turkey.ogg"};
    // The loader finds its files relative to the working directory, so each case moves into a
    // folder of its own and comes back here afterwards.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);

    // With file 2 missing, the roll and the first call load. The last two stay null although their
    // files are there, because loading ends at the first failure.
    struct Case {
        int missing;  // index into files, -1 for none
        bool loaded[5];
    } cases[] = {
        {-1, {true, true, true, true, true}},
        {2, {true, true, false, false, false}},
        {0, {false, false, false, false, false}},
        {4, {true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        std::string dir = HarnessTempDir();
        fs::create_directories(fs::path(dir) / "data" / "sounds");
        for (int i = 0; i < 5; i++)
            if (i != c.missing)
                fs::copy_file(sounds / files[i], fs::path(dir) / "data" / "sounds" / files[i]);
        // The one-shot effects load first; all of them are there.
        for (const char* effect : {"beep.ogg", "bounce.ogg", "start.ogg", "lose.ogg", "score.ogg"})
            fs::copy_file(sounds / effect, fs::path(dir) / "data" / "sounds" / effect);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // Cleared so that a pointer found set after the load was set by that load; the fixture's
        // chunks would otherwise pass for loaded ones.
        SoundPlayerRoll = nullptr;
        for (Mix_Chunk*& call : SoundPlayerCalls)
            call = nullptr;

        ::testing::internal::CaptureStdout();
        bool ok = SoundLoad();
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.missing < 0) << "missing " << c.missing;
        if (c.missing < 0) {
            EXPECT_EQ(out, "");
        } else {
            // Finding the prefix at position 0 means that the output starts with it.
            EXPECT_EQ(out.rfind("Mix_LoadWAV failed: ", 0), 0u) << out;
            EXPECT_NE(out.find(std::string("data/sounds/") + files[c.missing]), std::string::npos)
                << "the line names the missing file: " << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        }
        Mix_Chunk* const loaded[5] = {SoundPlayerRoll, SoundPlayerCalls[0], SoundPlayerCalls[1], SoundPlayerCalls[2],
                                      SoundPlayerCalls[3]};
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(loaded[i] != nullptr, c.loaded[i]) << files[i] << ", missing " << c.missing;

        // Run after failed loads too: freeing has to cope with a set that is only partly loaded
        // and leave these pointers null.
        SoundFree();
        EXPECT_EQ(SoundPlayerRoll, nullptr);
        for (Mix_Chunk* call : SoundPlayerCalls)
            EXPECT_EQ(call, nullptr);
        // Leave the temporary folder before it is removed, as it is still the working directory.
        ASSERT_EQ(chdir(saved), 0);
        fs::remove_all(dir);
    }
}

namespace {

// What reaches the audio device, watched after the whole mix: the loudest
// sample since the last reset, and how many blocks have gone by.
struct MixWatch {
    // Atomic because the mixer's callback writes these on the audio thread while the test reads
    // and resets them on its own.
    std::atomic<int> peak{0};
    std::atomic<int> blocks{0};
};

// The length is in bytes and the samples are 16-bit, hence half as many samples. Each is widened
// to int before abs, as -32768 has no positive counterpart in 16 bits.
void SDLCALL WatchMix(void* udata, Uint8* stream, int len)
{
    MixWatch* watch = static_cast<MixWatch*>(udata);
    const int16_t* s = reinterpret_cast<const int16_t*>(stream);
    int peak = 0;
    for (int i = 0; i < len / 2; i++)
        peak = std::max(peak, std::abs((int)s[i]));
    if (peak > watch->peak)
        watch->peak = peak;
    // Counted after the peak is stored, so a reader that sees the new count also sees that block's
    // peak.
    watch->blocks++;
}

// The peak of the blocks mixed from now on: waits for n whole blocks (the
// mixer runs in real time, 23 ms a block), at most three seconds. A block
// being mixed at the reset may still count; callers wait out a change first.
int PeakOfNextBlocks(MixWatch* watch, int n)
{
    watch->peak = 0;
    // The extra one allows for a block already under way. With 10 blocks done and n = 4, start is
    // 11 and the wait ends at 15: five blocks finish, and at least the last four were mixed wholly
    // after the reset.
    int start = watch->blocks + 1;
    for (int waited = 0; watch->blocks - start < n && waited < 3000; waited += 5)
        SDL_Delay(5);
    EXPECT_GE(watch->blocks - start, n) << "the mixer stopped";
    return watch->peak;
}

}  // namespace

TEST_F(SoundTest, MuteSilencesMusicAndEffectsWithoutStoppingAnything)
{
    Mix_Music* tune = Mix_LoadMUS((std::string(HarnessBuildDir()) + "/data/sounds/music.ogg").c_str());
    ASSERT_NE(tune, nullptr) << SDL_GetError();
    // A loud square wave for the call loop and a one-shot.
    std::vector<int16_t> loud((size_t)44100 * 2 * ChunkSeconds);
    // The sign flips every 100 samples, which is 50 stereo frames, so at 44100 frames a second
    // this is a 441 Hz tone.
    for (size_t i = 0; i < loud.size(); i++)
        loud[i] = (i / 100) % 2 ? 8000 : -8000;
    // Mix_QuickLoad_RAW doesn't copy: both chunks point into the vector, which must outlive them.
    // They are separate chunks so that the one-shot's channel can be told from the loop's.
    Mix_Chunk* call = Mix_QuickLoad_RAW((Uint8*)loud.data(), (Uint32)(loud.size() * sizeof(int16_t)));
    Mix_Chunk* blip = Mix_QuickLoad_RAW((Uint8*)loud.data(), (Uint32)(loud.size() * sizeof(int16_t)));
    SoundPlayerCalls[0] = call;
    MixWatch watch;
    Mix_SetPostMix(WatchMix, &watch);

    MusicSetLoud(true);
    ASSERT_EQ(Mix_PlayMusic(tune, -1), 0);
    SoundPlayCall(0);
    int channel = SoundCallChannel(0);
    ASSERT_NE(channel, -1);
    EXPECT_GT(PeakOfNextBlocks(&watch, 4), 0);

    SoundSetMuted(true);
    EXPECT_TRUE(SoundIsMuted());
    // The master volume covers the effect channels but not the music, so a mute has to bring both
    // to zero.
    EXPECT_EQ(Mix_MasterVolume(-1), 0);
    EXPECT_EQ(Mix_VolumeMusic(-1), 0);
    PeakOfNextBlocks(&watch, 2);  // what was mixed before the mute took hold
    double mutedAt = Mix_GetMusicPosition(tune);
    EXPECT_EQ(PeakOfNextBlocks(&watch, 8), 0) << "the music alone, or the loop alone, still heard";
    // The game goes on setting volumes while muted: they are heard on unmute.
    MusicSetLoud(false);
    SoundPlay(blip, 0.5f);
    SoundPlayCall(0);
    EXPECT_EQ(Mix_VolumeMusic(-1), 0);
    EXPECT_EQ(PeakOfNextBlocks(&watch, 4), 0);
    // Nothing stopped, paused or restarted.
    EXPECT_TRUE(Mix_PlayingMusic());
    EXPECT_FALSE(Mix_PausedMusic());
    // The position has moved on, so the music really kept playing at volume zero.
    EXPECT_GT(Mix_GetMusicPosition(tune), mutedAt);
    EXPECT_EQ(SoundCallChannel(0), channel);
    EXPECT_TRUE(Mix_Playing(channel));
    EXPECT_EQ(Mix_GetChunk(channel), call);
    int blipChannel = -1;
    for (int ch = 0; ch < Mix_AllocateChannels(-1); ch++)
        if (Mix_Playing(ch) && Mix_GetChunk(ch) == blip)
            blipChannel = ch;
    ASSERT_NE(blipChannel, -1);
    // The channel holds the volume the game asked for, 0.5 * 128 = 64, although the master volume
    // keeps it silent.
    EXPECT_EQ(Mix_Volume(blipChannel, -1), 64);

    // Muting twice is still one mute: the first unmute gives everything back.
    SoundSetMuted(true);
    double unmutedAt = Mix_GetMusicPosition(tune);
    SoundSetMuted(false);
    EXPECT_FALSE(SoundIsMuted());
    // Full volume comes back, not the zero that was in force when the second mute arrived. The
    // music returns at 24, the quiet level chosen during the mute, not the 64 from before it.
    EXPECT_EQ(Mix_MasterVolume(-1), 128);
    EXPECT_EQ(Mix_VolumeMusic(-1), 24);
    EXPECT_GT(PeakOfNextBlocks(&watch, 4), 0);
    EXPECT_GE(Mix_GetMusicPosition(tune), unmutedAt) << "the music started over";
    EXPECT_EQ(SoundCallChannel(0), channel);

    // The callback goes first, as it holds a pointer to the local watch. Playback is then halted
    // before the music and chunks are freed, all while the sample vector still exists.
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltMusic();
    Mix_HaltChannel(-1);
    Mix_FreeMusic(tune);
    Mix_FreeChunk(call);
    Mix_FreeChunk(blip);
}
