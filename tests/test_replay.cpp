// Replays and determinism: the game's random streams, whole games driven through the input record,
// replayed, and stepped with and without drawing.
#include "general.h"
#include "harness.h"
#include "random.h"

#include "test_scene_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using scene::InGame;
using scene::OnTitle;

#ifdef __GLIBC__
// The levels were made with the C library's unseeded sequence: the game's own
// stream gives exactly that, and srand's seeds give srand's sequences.
TEST(Random, TheUnseededStreamIsTheSequenceTheLevelsWereMadeWith)
{
    RandomStream fresh = {};
    srand(1);
    for (int i = 0; i < 5000000; i++) {
        int expected = rand();
        ASSERT_EQ(RandomNext(&fresh), expected) << "draw " << i;
    }
    for (unsigned seed : {0u, 2u, 12345u, 4294967295u}) {
        RandomStream seeded;
        RandomSeed(&seeded, seed);
        srand(seed);
        for (int i = 0; i < 200000; i++) {
            int expected = rand();
            ASSERT_EQ(RandomNext(&seeded), expected) << "seed " << seed << ", draw " << i;
        }
    }
}
#endif

TEST(Random, ASeedGivesItsOwnSequenceAgainAndAgain)
{
    auto draws = [](uint32_t seed) {
        RandomStream r;
        RandomSeed(&r, seed);
        std::vector<int32_t> d(1000);
        for (int32_t& v : d)
            v = RandomNext(&r);
        return d;
    };
    EXPECT_EQ(draws(7), draws(7));
    EXPECT_NE(draws(7), draws(8));
    EXPECT_EQ(draws(0), draws(1)) << "seed 0 is taken as 1";
    // Every draw is in the range the rules assume, and both halves come up.
    int high = 0;
    for (int32_t v : draws(99)) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, RandomMax);
        high += v > RandomMax / 2;
    }
    EXPECT_GT(high, 400);
    EXPECT_LT(high, 600);
    RandomStream r;
    RandomSeed(&r, 5);
    for (int i = 0; i < 100000; i++) {
        double f = RandomFraction(&r);
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
    }
}

// Two players through several rounds, from the frame count alone: both
// join by steering off their blocks, then roll one way and the other, call
// now and then and pause twice a round, and end up knocked out by the
// sinking view, revived and knocked out again until a round ends.
void PartyScript(int frame, FrameInput* in)
{
    static const int16_t Ways[] = {SteeringFullRight, SteeringFullRight, SteeringFullLeft, 0, 12000, -20000};
    int phase = frame / 70;
    in->slots[0] = {Ways[phase % 6], frame % 230 < 25};
    in->slots[1] = {Ways[(phase + 3) % 6], frame % 170 < 15};
    in->pause = frame % 1300 == 900 || frame % 1300 == 960;
}

// What happened along the way, to show the script covers what it should.
struct Tally {
    int rounds = 0;
    int knockOuts = 0;
    int revivals = 0;
    int points = 0;
    int pausedFrames = 0;
};

// Start-up, then frames of the party script drawn every drawEvery frames;
// the whole game's hash after every frame.
std::vector<uint64_t> PlayParty(int frames, int drawEvery, Tally* tally)
{
    std::vector<uint64_t> hashes;
    std::string home = HarnessTempDir();
    EXPECT_TRUE(HarnessGameStart(0, home.c_str()));
    HarnessScriptRestart();
    bool wasInGame = false;
    bool alive[MaxPlayers] = {};
    int score = 0;
    for (int f = 0; f < frames; f++) {
        if (!HarnessRunScripted(1, PartyScript, drawEvery)) {
            ADD_FAILURE() << "the game stopped at frame " << f;
            break;
        }
        hashes.push_back(GameStateHash());
        if (InGame()) {
            if (!wasInGame)
                tally->rounds++;
            tally->pausedFrames += GameIsPaused();
            int now = 0;
            for (int i = 0; i < NumPlayers; i++) {
                if (wasInGame && alive[i] && !players[i].alive)
                    tally->knockOuts++;
                if (wasInGame && !alive[i] && players[i].alive)
                    tally->revivals++;
                alive[i] = players[i].alive;
                now += players[i].score;
            }
            if (wasInGame)
                tally->points += std::max(0, now - score);
            score = now;
        }
        wasInGame = InGame();
    }
    HarnessGameStop();
    return hashes;
}

// The drawing takes numbers of its own (the sky's sprites are scattered as
// the view sinks): a game drawn every frame and one drawn every third frame
// agree on every frame, through joins, rounds, knock-outs, revivals, points
// and pauses.
TEST(Determinism, DrawingEveryFrameOrEveryThirdPlaysTheSameGame)
{
    const int frames = 9000;
    Tally drawn, sparse;
    std::vector<uint64_t> everyFrame = PlayParty(frames, 1, &drawn);
    std::vector<uint64_t> everyThird = PlayParty(frames, 3, &sparse);
    ASSERT_EQ(everyFrame.size(), everyThird.size());
    for (size_t f = 0; f < everyFrame.size(); f++)
        ASSERT_EQ(everyFrame[f], everyThird[f]) << "the games part at frame " << f;
    EXPECT_GE(drawn.rounds, 2);
    EXPECT_GE(drawn.knockOuts, 3);
    EXPECT_GE(drawn.revivals, 1);
    EXPECT_GE(drawn.points, 10);
    EXPECT_GE(drawn.pausedFrames, 60);
}

class Replay : public scene::SceneTest { };

// A round played with real key events (two players join, steer, call and
// pause until the round ends), its records kept as the logic got them, then
// played again from the records alone on a fresh start-up with
// no event at all: every frame's state is the same.
TEST_F(Replay, ARoundPlayedFromItsRecordedInputsEndsInTheSameState)
{
    static std::vector<FrameInput> recorded;
    static std::vector<uint64_t> played;
    recorded.clear();
    played.clear();
    int roundFrames = 0;
    InputHandOn = [](const LocalInput* local, FrameInput* in) {
        SceneHandOnLocal(local, in);
        recorded.push_back(*in);
        return true;
    };
    auto step = [&roundFrames](int n) {
        for (int i = 0; i < n; i++) {
            ASSERT_TRUE(MainStep(FrameStepMs));
            played.push_back(GameStateHash());
            roundFrames += InGame();
        }
    };
    struct Press {
        SDL_Scancode key;
        bool down;
        int frames;  // stepped after it
    } presses[] = {
        {SDL_SCANCODE_RIGHT, true, 60}, {SDL_SCANCODE_D, true, 40},    {SDL_SCANCODE_RIGHT, false, 10},
        {SDL_SCANCODE_D, false, 300},   {SDL_SCANCODE_LEFT, true, 90}, {SDL_SCANCODE_UP, true, 30},
        {SDL_SCANCODE_UP, false, 20},   {SDL_SCANCODE_P, true, 1},     {SDL_SCANCODE_P, false, 40},
        {SDL_SCANCODE_P, true, 1},      {SDL_SCANCODE_P, false, 30},   {SDL_SCANCODE_LEFT, false, 100},
        {SDL_SCANCODE_A, true, 120},    {SDL_SCANCODE_A, false, 60},
    };
    for (const Press& p : presses) {
        HarnessKey(p.key, p.down);
        step(p.frames);
    }
    InputHandOn = SceneHandOnLocal;
    EXPECT_GT(roundFrames, 300) << "the script plays a round";
    int pauses = 0;
    for (const FrameInput& in : recorded)
        pauses += in.pause;
    EXPECT_EQ(pauses, 2);

    UncountSounds();
    HarnessGameStop();
    ASSERT_TRUE(HarnessGameStart(0, HarnessTempDir().c_str()));
    CountSounds();
    HarnessScriptRestart();
    HarnessScript fromRecord = [](int frame, FrameInput* in) { *in = recorded[static_cast<size_t>(frame)]; };
    for (size_t f = 0; f < recorded.size(); f++) {
        ASSERT_TRUE(HarnessRunScripted(1, fromRecord));
        ASSERT_EQ(GameStateHash(), played[f]) << "the replay parts at frame " << f;
    }
}

class HeldStick : public scene::SceneTest {
    int Joysticks() const override
    {
        return 1;
    }
};

// A stick held over a round's end sends no new event on the title screen,
// yet steers there from its first step.
TEST_F(HeldStick, AStickHeldAcrossARoundsEndSteersOnTheTitleScreenAtOnce)
{
    HarnessJoystickAxis(0, 0, 30000);
    ASSERT_GE(scene::RunUntilJoined({0}), 0);
    scene::RunUntilRound();
    ASSERT_TRUE(HarnessRunFrames(5));
    KnockOutAll();
    ASSERT_TRUE(OnTitle());
    // The events of the stick were all taken by the round.
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_EQ(players[0].movement, 30000);
}

}  // namespace
