// test_game -- one round on the real start-up: the view offset, pause, Escape, knock-outs, revivals and the round's
// end.
#include "test_scene_helpers.h"

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using scene::InGame;
using scene::Join;
using scene::OnTitle;
using scene::RunUntilRound;
using scene::Snapshot;

class Game : public scene::SceneTest {
protected:
    // Slot 0 joins alone and the round begins.
    void StartSoloRound()
    {
        Join({0}, {SDL_SCANCODE_RIGHT});
        RunUntilRound();
    }

    // A ball that stays exactly where it is put: no gravity, no pushes.
    static void Pin(int slot, double x, double y)
    {
        cpBody* b = players[slot].body;
        cpBodySetType(b, CP_BODY_TYPE_KINEMATIC);
        cpBodySetVelocity(b, cpvzero);
        cpBodySetAngularVelocity(b, 0.0);
        cpBodySetPosition(b, cpv(x, y));
    }
};

TEST(GameViewOffset, FollowsTheCameraAndNeverGoesBelowMinus240)
{
    struct {
        float cameraY;
        float offset;
    } table[] = {
        {4.811875f, -169.0f},  // the start of a round
        {0.0f, 120.0f},       {-10.0f, 720.0f}, {6.0f, -240.0f}, {7.0f, -240.0f}, {100.0f, -240.0f},
    };
    for (const auto& row : table)
        EXPECT_EQ(GameViewOffset(row.cameraY), row.offset) << row.cameraY;
}

TEST_F(Game, TheFirstFrameOfARoundHasOffsetMinus169AndTheViewSinksFromThere)
{
    StartSoloRound();
    EXPECT_FLOAT_EQ(camera.y, 4.811875f);
    EXPECT_EQ(GameViewOffset(camera.y), -169.0f);
    HarnessCanvasSave("game_first_frame.png");
    float last = GameViewOffset(camera.y);
    for (int step = 0; step < 300 && InGame(); step++) {
        ASSERT_TRUE(HarnessRunFrames(1));
        float offset = GameViewOffset(camera.y);
        ASSERT_GE(offset, -240.0f);
        EXPECT_EQ(offset, std::round(offset));
        last = offset;
    }
    EXPECT_GT(last, -169.0f);
}

TEST_F(Game, EveryPPressFlipsThePauseOnceHoweverLongItIsHeld)
{
    StartSoloRound();
    EXPECT_FALSE(GameIsPaused());
    HarnessKey(SDL_SCANCODE_P, true);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_TRUE(GameIsPaused());
    // Held for a second: the key repeats, the pause stays.
    for (int repeat = 0; repeat < 25; repeat++) {
        HarnessKey(SDL_SCANCODE_P, true, true);
        ASSERT_TRUE(HarnessRunFrames(3));
        EXPECT_TRUE(GameIsPaused()) << "repeat " << repeat;
    }
    HarnessKey(SDL_SCANCODE_P, false);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_TRUE(GameIsPaused());
    // The next press resumes, and two presses in one frame cancel.
    HarnessKey(SDL_SCANCODE_P, true);
    HarnessKey(SDL_SCANCODE_P, false);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_FALSE(GameIsPaused());
    for (int press = 0; press < 2; press++) {
        HarnessKey(SDL_SCANCODE_P, true);
        HarnessKey(SDL_SCANCODE_P, false);
    }
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_FALSE(GameIsPaused());
}

// A hidden page's hold (in the step's record) stands the round still as a
// pause does and leaves the players' own pause as it was: pressed during
// the hold, the round stays paused after it; else it goes on at once.
bool holding;
TEST_F(Game, AHoldStandsTheRoundStillAndLeavesThePlayersPauseAsItWas)
{
    StartSoloRound();
    ASSERT_TRUE(HarnessRunFrames(30));
    InputHandOn = [](const LocalInput* local, FrameInput* step) {
        bool run = SceneHandOnLocal(local, step);
        step->hold = holding;
        return run;
    };
    for (bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "P pressed during the hold" : "no pause");
        holding = true;
        ASSERT_TRUE(HarnessRunFrames(1));
        int32_t ms = GameRoundMs();
        cpVect at = cpBodyGetPosition(players[0].body);
        if (pressed) {
            HarnessKey(SDL_SCANCODE_P, true);
            HarnessKey(SDL_SCANCODE_P, false);
        }
        ASSERT_TRUE(HarnessRunFrames(60));
        EXPECT_TRUE(GameIsHeld());
        EXPECT_EQ(GameIsPaused(), pressed);
        EXPECT_EQ(GameRoundMs(), ms);
        EXPECT_EQ(cpBodyGetPosition(players[0].body).y, at.y);
        holding = false;
        ASSERT_TRUE(HarnessRunFrames(10));
        ASSERT_TRUE(InGame());
        EXPECT_FALSE(GameIsHeld());
        EXPECT_EQ(GameIsPaused(), pressed);
        EXPECT_EQ(GameRoundMs() > ms, !pressed);
    }
    InputHandOn = SceneHandOnLocal;
}

// One start-up, slot 0 joins, 200 logic steps of scripted steering; with a
// pause of 200 frames after the 100th step. Returns the state at the end.
std::vector<double> PlayWithOptionalPause(bool pause)
{
    return scene::Replay([pause] {
        Join({0}, {SDL_SCANCODE_RIGHT});
        RunUntilRound();

        HarnessKey(SDL_SCANCODE_RIGHT, true);
        HarnessRunFrames(60);
        HarnessKey(SDL_SCANCODE_RIGHT, false);
        HarnessKey(SDL_SCANCODE_LEFT, true);
        HarnessRunFrames(40);
        if (pause) {
            HarnessKey(SDL_SCANCODE_P, true);
            HarnessKey(SDL_SCANCODE_P, false);
            HarnessRunFrames(1);
            EXPECT_TRUE(GameIsPaused());
            std::vector<double> frozen = Snapshot();
            std::vector<uint32_t> canvas = HarnessCanvasRead();
            // Steering still reaches the record while paused; nothing moves.
            HarnessKey(SDL_SCANCODE_LEFT, false);
            HarnessKey(SDL_SCANCODE_RIGHT, true);
            for (int f = 0; f < 199; f++) {
                HarnessRunFrames(1);
                EXPECT_EQ(Snapshot(), frozen) << "paused frame " << f;
                if (::testing::Test::HasFailure())
                    break;
            }
            EXPECT_EQ(players[0].movement, 32767);
            EXPECT_TRUE(HarnessCanvasRead() == canvas);
            HarnessKey(SDL_SCANCODE_RIGHT, false);
            HarnessKey(SDL_SCANCODE_LEFT, true);
            HarnessKey(SDL_SCANCODE_P, true);
            HarnessKey(SDL_SCANCODE_P, false);
            // The frame that sees the second P steps again.
        }
        HarnessKey(SDL_SCANCODE_LEFT, false);
        HarnessKey(SDL_SCANCODE_RIGHT, true);
        HarnessRunFrames(pause ? 1 : 0);
        EXPECT_FALSE(GameIsPaused());
        HarnessRunFrames(pause ? 49 : 50);
        HarnessKey(SDL_SCANCODE_RIGHT, false);
        HarnessRunFrames(50);
    });
}

TEST(GamePause, FreezesWorldCameraAndTimersAndResumesExactly)
{
    std::vector<double> straight = PlayWithOptionalPause(false);
    std::vector<double> paused = PlayWithOptionalPause(true);
    EXPECT_EQ(paused, straight);
}

TEST_F(Game, EscapeInARoundQuitsWithoutTouchingTheFile)
{
    // A table from an earlier run, read at start-up by a second start.
    UncountSounds();
    HarnessGameStop();
    const std::string old = "12 2020-01-01 12:00:00\n";
    HarnessWriteFile(FilePath(), old);
    ASSERT_TRUE(HarnessGameStart(0, home.c_str()));
    CountSounds();
    ASSERT_EQ(HighScores.size, 1u);

    StartSoloRound();
    ASSERT_TRUE(HarnessRunFrames(100));
    HarnessKey(SDL_SCANCODE_ESCAPE, true);
    EXPECT_FALSE(HarnessRunFrames(1));
    EXPECT_FALSE(running);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(InGame());  // no result screen
    EXPECT_EQ(HighScores.size, 1u);
    EXPECT_EQ(HarnessReadFile(FilePath()), old);
    running = true;
}

TEST_F(Game, ABallWhoseTopIsExactlyAtTheTopEdgeIsKnockedOut)
{
    StartSoloRound();
    ASSERT_TRUE(HarnessRunFrames(30));
    double x = cpBodyGetPosition(players[0].body).x;

    // The edge the next step will test: the camera as that step will move it.
    // A ball that high is above the camera's sinking line, which then takes
    // no notice of it.
    auto nextEdge = [](double ballY) {
        Camera next = camera;
        CameraUpdate(&next, (float)ballY, 16);
        return (double)(next.y + 1.99875f);
    };

    double edge = nextEdge(camera.y + 1.8);
    double below = std::nextafter(edge - (double)BallRadius, -1e9);
    ASSERT_EQ(nextEdge(below), edge);
    ASSERT_LT(below + BallRadius, edge);
    Pin(0, x, below);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_TRUE(players[0].alive) << "a hair below the edge";

    edge = nextEdge(camera.y + 1.8);
    double atEdge = edge - (double)BallRadius;
    ASSERT_EQ(nextEdge(atEdge), edge);
    ASSERT_EQ(atEdge + BallRadius, edge);
    Pin(0, x, atEdge);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_FALSE(players[0].alive) << "exactly at the edge";
    EXPECT_TRUE(InGame());
    // Nobody left in play and nobody comes back: the title in the next step.
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_TRUE(OnTitle());
}

TEST_F(Game, ARespawnPointExactlyLevelWithTheLowestBallDoesNotRevive)
{
    Join({0, 1}, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D});
    RunUntilRound();
    ASSERT_TRUE(HarnessRunFrames(30));
    // Slot 0 stays in play in the middle of the view; slot 1 is out and waits
    // at a point level with slot 0's ball, the lowest.
    double low = camera.y;
    Pin(0, 1.5, low);
    Pin(1, 3.5, low + 0.5);
    PlayerKill(&players[1]);
    PlayerRespawn(&players[1], 3.5f, (float)low);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_FALSE(players[1].alive) << "level is not above";
    EXPECT_TRUE(InGame());

    PlayerRespawn(&players[1], 3.5f, std::nextafter((float)low, 100.0f));
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_TRUE(players[1].alive) << "a hair above revives";
    EXPECT_FLOAT_EQ((float)cpBodyGetPosition(players[1].body).y, std::nextafter((float)low, 100.0f));
}

TEST_F(Game, ARoundPlayedToItsLastKnockOutShowsItsResultInTheNextStep)
{
    StartSoloRound();
    // Steer back and forth a second at a time until the view takes the ball.
    int step = 0;
    bool right = true;
    HarnessKey(SDL_SCANCODE_RIGHT, true);
    while (players[0].alive) {
        ASSERT_LT(step, 62 * 600) << "ten minutes without a knock-out";
        if (++step % 62 == 0) {
            HarnessKey(right ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT, false);
            right = !right;
            HarnessKey(right ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT, true);
        }
        ASSERT_TRUE(HarnessRunFrames(1));
        ASSERT_GE(GameViewOffset(camera.y), -240.0f);
        if (step == 200)
            HarnessCanvasSave("game_round.png");
    }
    HarnessKey(SDL_SCANCODE_RIGHT, false);
    HarnessKey(SDL_SCANCODE_LEFT, false);
    int score = players[0].score;
    EXPECT_TRUE(InGame()) << "the knock-out step itself still counts as in play";

    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_TRUE(OnTitle());
    char text[64];
    snprintf(text, sizeof text, "Your score was %d!\nEsc to exit", score);
    EXPECT_STREQ(TitlePromptText(), text);
    ASSERT_EQ(TitleWinnerCount(), 1);
    EXPECT_EQ(TitleWinner(0), 0);
    EXPECT_EQ(TitleWinnerIconRect(0).x, 142);
    HarnessCanvasSave("game_result.png");

    std::string file = HarnessReadFile(FilePath());
    HighScore e;
    ASSERT_TRUE(HighScoreParseLine(file.c_str(), &e)) << file;
    EXPECT_EQ(e.score, score);
    EXPECT_EQ(file.find('\n'), file.size() - 1);  // one line
    RecordProperty("Steps", step);
    RecordProperty("Score", score);
}

}  // namespace
