// test_world_lock -- the world changes only inside the logic step: a hand-on, an input stage or a drawing stage
// that changes it is caught, while local play, its rounds and its re-seats never trip the lock.
#include "test_scene_helpers.h"

#include "random.h"
#include "scene.h"

#include <gtest/gtest.h>

namespace {

using scene::InGame;
using scene::OnTitle;

class WorldLock : public scene::SceneTest {
protected:
    void TearDown() override
    {
        InputHandOn = SceneHandOnLocal;
        scene::SceneTest::TearDown();
    }
};

// Each way a stage outside the logic could change the world, and the change it is named by.
struct Breach {
    const char* name;
    const char* says;
    void (*install)(void);
};

const Breach Breaches[] = {
    {"HandOnKillsAPlayer", "PlayerKill",
     [] {
         InputHandOn = [](const LocalInput* local, FrameInput* step) {
             SceneHandOnLocal(local, step);
             PlayerKill(&players[0]);
             return true;
         };
     }},
    {"InputStageDrawsFromTheWorldsStream", "a draw from the world's stream",
     [] {
         GatherInput = [](bool* running, LocalInput* in) {
             TitleScreenGatherInput(running, in);
             RandomNext(&WorldRandom);
         };
     }},
    {"HandOnSeatsAPlayer", "PlayerInit",
     [] {
         InputHandOn = [](const LocalInput* local, FrameInput* step) {
             SceneHandOnLocal(local, step);
             PlayerInit(&players[1], 1, cpv(1.0, 2.0));
             return true;
         };
     }},
    {"DrawingStartsARound", "ToGame",
     [] {
         OutputFrame = [] {
             TitleScreenOutputFrame();
             ToGame();
         };
     }},
};

class WorldLockBreach : public WorldLock, public ::testing::WithParamInterface<Breach> { };

TEST_P(WorldLockBreach, IsCaughtAndNamed)
{
    GetParam().install();
    std::string says = std::string("changed outside the logic step: ") + GetParam().says;
#ifdef NDEBUG
    // Without assertions the game goes on, but says so and counts it.
    uint32_t before = SceneWorldBreaches();
    ::testing::internal::CaptureStderr();
    HarnessRunFrames(1);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_GT(SceneWorldBreaches(), before);
    EXPECT_NE(printed.find(says), std::string::npos) << printed;
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(HarnessRunFrames(1), says);
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, WorldLockBreach, ::testing::ValuesIn(Breaches),
                         [](const ::testing::TestParamInfo<Breach>& i) { return std::string(i.param.name); });

class WorldLockPads : public WorldLock {
    int Joysticks() const override
    {
        return 1;
    }
};

// Joining, a round, a pause and its end, a pad plugged in during the round and
// another at the title screen: all of it through the step's record alone.
TEST_F(WorldLockPads, LocalPlayAndItsReseatsChangeTheWorldOnlyInTheLogicStep)
{
    uint32_t before = SceneWorldBreaches();
    ASSERT_GE(scene::Join({1}, {SDL_SCANCODE_RIGHT}), 0);
    scene::RunUntilRound();
    ASSERT_TRUE(InGame());
    HarnessJoystickAttach();
    for (int press = 0; press < 2; press++) {
        HarnessKey(SDL_SCANCODE_P, true);
        HarnessKey(SDL_SCANCODE_P, false);
        ASSERT_TRUE(HarnessRunFrames(30));
    }
    ASSERT_FALSE(GameIsPaused());
    KnockOutAll();
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_EQ(NumPlayers, 4) << "the pad plugged in during the round is seated on the title screen";
    HarnessJoystickAttach();
    ASSERT_TRUE(HarnessRunFrames(2));
    EXPECT_TRUE(OnTitle());
    EXPECT_EQ(SceneWorldBreaches(), before);
}

}  // namespace
