// A round heard as a player hears it: the real game on the generated data
// with SDL's disk audio driver, which writes the mixer's output to a file in
// real time, two players steering back and forth and calling now and then.
// Whatever the round brings together, the mix must never reach full scale.
#include "general.h"
#include "harness.h"
#include "test_scene_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Whole steps of FrameStepMs in a second, for the script's timings.
constexpr int StepsPerSecond = 1000 / FrameStepMs;

void Steer(int slot, bool right, bool down)
{
    HarnessKey(slot == 0 ? (right ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT) : (right ? SDL_SCANCODE_D : SDL_SCANCODE_A),
               down);
}

// One pass of the main loop, at the pace the game runs: the disk driver
// mixes in real time, so the sounds must get the time they last.
bool Frame()
{
    bool on = HarnessRunFrames(1);
    SDL_Delay(FrameStepMs);
    return on;
}

TEST(RoundMix, ATwoPlayerRoundNeverReachesFullScale)
{
    const std::string raw = HarnessTempDir() + "/mix.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    const bool started = HarnessGameStart();
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // for anything that starts after this one
    ASSERT_TRUE(started);

    // Both players step off their blocks; the countdown starts the round.
    Steer(0, true, true);
    Steer(1, true, true);
    for (int i = 0; i < 10 * StepsPerSecond && !(playersJoined[0] && playersJoined[1]); i++)
        ASSERT_TRUE(Frame());
    Steer(0, true, false);
    Steer(1, true, false);
    for (int i = 0; i < 10 * StepsPerSecond && scene::OnTitle(); i++)
        ASSERT_TRUE(Frame());
    ASSERT_TRUE(scene::InGame());

    // Twenty seconds of play, or the whole round if it is shorter: each slot
    // steers back and forth at its own pace and calls for half a second now
    // and then, so rolls, bounces, scores, calls and the loud music overlap.
    bool right[2] = {true, true};
    int steps = 0;
    for (; steps < 20 * StepsPerSecond && scene::InGame(); steps++) {
        for (int s = 0; s < 2; s++) {
            const int period = StepsPerSecond + s * 23;
            if (steps % period == 0) {
                Steer(s, right[s], false);
                right[s] = !right[s];
                Steer(s, right[s], true);
            }
        }
        if (steps % 200 == 20)
            HarnessKey(SDL_SCANCODE_UP, true);
        if (steps % 200 == 50)
            HarnessKey(SDL_SCANCODE_UP, false);
        if (steps % 170 == 90)
            HarnessKey(SDL_SCANCODE_W, true);
        if (steps % 170 == 125)
            HarnessKey(SDL_SCANCODE_W, false);
        ASSERT_TRUE(Frame());
    }
    HarnessGameStop();  // closes the device: the file holds everything mixed

    const std::string bytes = HarnessReadFile(raw);
    std::remove(raw.c_str());
    std::vector<int16_t> mix(bytes.size() / 2);
    std::copy(bytes.data(), bytes.data() + mix.size() * 2, reinterpret_cast<char*>(mix.data()));
    ASSERT_GT(mix.size(), size_t(2 * 44100 * 10)) << "the mixer wrote less than ten seconds";

    size_t atFullScale = 0;
    int peak = 0;
    double sum = 0;
    for (int16_t v : mix) {
        atFullScale += v >= 32767 || v <= -32768;
        peak = std::max(peak, std::abs(int(v)));
        sum += double(v) * v;
    }
    std::printf("a %.1f s round (%.1f s mixed in all): peak %.2f dBFS, RMS %.1f dBFS, %zu samples at full scale\n",
                steps * FrameStepMs / 1000.0, mix.size() / 2 / 44100.0, 20 * std::log10(peak / 32767.0),
                20 * std::log10(std::sqrt(sum / mix.size()) / 32767.0), atFullScale);
    EXPECT_EQ(atFullScale, 0u);
}

}  // namespace
