// test_title -- the title screen on the real start-up: joining, the countdown and its beeps, the result screens.
#include "test_scene_helpers.h"

#include "input.h"
#include "sound.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using scene::InGame;
using scene::Join;
using scene::OnTitle;
using scene::RunUntilRound;

class Title : public scene::SceneTest { };

TEST_F(Title, StartUpShowsTwoKeyboardSlotsAndTheKeys)
{
    EXPECT_EQ(NumPlayers, 2);
    EXPECT_EQ(TitleCountdown(), -1);
    EXPECT_STREQ(TitlePromptText(), "P to pause\nEsc to exit");
    for (int i = 0; i < 2; i++) {
        EXPECT_NE(ControlTexes[i].texture, nullptr);
        EXPECT_EQ(TitleControlPicture(i).texture, ControlTexes[i].texture);
        EXPECT_TRUE(players[i].enabled && players[i].alive);
        EXPECT_FALSE(playersJoined[i]);
    }
    // The title screen draws and keeps every penguin on its block.
    ASSERT_TRUE(HarnessRunFrames(120));
    for (int i = 0; i < 2; i++)
        EXPECT_GT(cpBodyGetPosition(players[i].body).y, 1.99875);
    HarnessCanvasSave("title_start.png");
}

TEST_F(Title, OneJoinerHearsTheJoinOnceThreeBeepsAndStartsAloneInThe250thStep)
{
    // The first frames: tail puffs pile up on the title screen, unaged.
    ASSERT_TRUE(HarnessRunFrames(30));
    EXPECT_GT(Particles.size, 0u);

    ASSERT_GE(Join({0}, {SDL_SCANCODE_RIGHT}), 0);
    EXPECT_FALSE(playersJoined[1]);
    EXPECT_EQ(StartPlays(), 1);
    EXPECT_EQ(TitleCountdown(), 3999 - 16);

    // Steps counted from the one in which the penguin dropped (step 1).
    std::vector<int> beepSteps;
    int startStep = 0;
    for (int s = 2; s <= 260 && startStep == 0; s++) {
        int beeps = BeepPlays();
        ASSERT_TRUE(HarnessRunFrames(1));
        if (BeepPlays() > beeps)
            beepSteps.push_back(s);
        if (InGame())
            startStep = s;
        else
            EXPECT_EQ(StartPlays(), 1) << "step " << s;
    }
    EXPECT_EQ(beepSteps, (std::vector<int>{63, 125, 188}));
    EXPECT_EQ(startStep, 250);
    EXPECT_EQ(BeepPlays(), 3);
    // The round's own start sound.
    EXPECT_EQ(StartPlays(), 2);
    EXPECT_TRUE(players[0].enabled && players[0].alive);
    EXPECT_FALSE(players[1].enabled || players[1].alive);
    EXPECT_EQ(PlayerEnabledCount(), 1);
    // The round opens without the puffs left on the title screen.
    EXPECT_EQ(Particles.size, 0u);
}

TEST_F(Title, ASecondJoinerTwoSecondsLaterRestartsTheCountdown)
{
    int first = Join({0}, {SDL_SCANCODE_RIGHT});
    ASSERT_GE(first, 0);
    // Start steering penguin 1 so that it drops about two seconds (125
    // steps) after penguin 0, which took `first` steps to drop.
    int wait = 125 - first;
    ASSERT_GT(wait, 0);
    ASSERT_TRUE(HarnessRunFrames(wait));
    EXPECT_EQ(TitleCountdown(), 3999 - 16 * (wait + 1));
    // Still on the title screen at every step: the first countdown has not run out.
    ASSERT_GE(Join({1}, {SDL_SCANCODE_D}), 0);
    EXPECT_EQ(TitleCountdown(), 3999 - 16);
    EXPECT_EQ(StartPlays(), 2);

    ASSERT_TRUE(HarnessRunFrames(248));
    EXPECT_TRUE(OnTitle());
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_TRUE(InGame());
    EXPECT_TRUE(players[0].enabled && players[1].enabled);
    EXPECT_EQ(PlayerEnabledCount(), 2);
}

TEST_F(Title, CallingPlaysTheSlotsCallAndShowsTheAlternateFaceUntilReleased)
{
    HarnessKey(SDL_SCANCODE_UP, true);
    ASSERT_TRUE(HarnessRunFrames(5));
    EXPECT_NE(SoundCallChannel(0), -1);
    EXPECT_EQ(SoundCallChannel(1), -1);
    EXPECT_GT(players[0].blinkTimer, 0);
    HarnessKey(SDL_SCANCODE_UP, false);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_EQ(SoundCallChannel(0), -1);
}

// The first frame after a switch of scene is drawn before any update has
// stored a position: each penguin must already stand at its new ball.
TEST_F(Title, TheFirstFrameAfterEachSwitchDrawsEveryPenguinAtItsNewBall)
{
    auto expectDrawnAtBall = [](int slot, const char* frame) {
        cpVect ball = cpBodyGetPosition(players[slot].body);
        EXPECT_EQ(players[slot].x, (float)ball.x) << frame << ", slot " << slot;
        EXPECT_EQ(players[slot].y, (float)ball.y) << frame << ", slot " << slot;
    };
    // Slot 1 sits on its block long enough to have settled there.
    ASSERT_TRUE(HarnessRunFrames(60));
    Join({0}, {SDL_SCANCODE_RIGHT});
    RunUntilRound();
    // The round's first frame has been drawn: the joined slot at its start.
    expectDrawnAtBall(0, "first game frame");
    EXPECT_EQ(players[0].y, 2.998125f);
    KnockOutAll();
    // The result screen's first frame: both slots back at their start points,
    // the one that sat out too, not on the block where it stood before.
    for (int i = 0; i < NumPlayers; i++) {
        expectDrawnAtBall(i, "first result frame");
        EXPECT_EQ(players[i].y, 2.998125f) << "slot " << i;
    }
}

struct ExitCase {
    const char* name;
    bool counting;
    bool window;  // the window closed, else Escape
};

void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.name;
}

class TitleExit : public scene::SceneTest, public ::testing::WithParamInterface<ExitCase> { };

TEST_P(TitleExit, EndsTheProgramWithStatusZero)
{
    if (GetParam().counting) {
        Join({0}, {SDL_SCANCODE_RIGHT});
        ASSERT_GT(TitleCountdown(), 0);
    }
    if (GetParam().window)
        HarnessQuit();
    else
        HarnessKey(SDL_SCANCODE_ESCAPE, true);
    EXPECT_FALSE(HarnessRunFrames(1));
    EXPECT_FALSE(running);
    EXPECT_EQ(exitCode, 0);
    running = true;
}

INSTANTIATE_TEST_SUITE_P(Cases, TitleExit,
                         ::testing::Values(ExitCase{"EscapeWaiting", false, false},
                                           ExitCase{"CloseWaiting", false, true},
                                           ExitCase{"EscapeCounting", true, false},
                                           ExitCase{"CloseCounting", true, true}),
                         [](const ::testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.name); });

struct ResultCase {
    const char* name;
    int joysticks;
    std::vector<int> joiners;
    std::vector<SDL_Scancode> keys;  // steering the joiners off their blocks
    std::vector<int> scores;         // per joiner
    const char* text;
    std::vector<int> winners;
    int firstIconX;
};

void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class TitleResult : public scene::SceneTest, public ::testing::WithParamInterface<ResultCase> {
protected:
    int Joysticks() const override
    {
        return GetParam().joysticks;
    }
};

TEST_P(TitleResult, TheRoundIsJudgedFromItsScoresAndRecorded)
{
    const ResultCase& c = GetParam();
    Join(c.joiners, c.keys);
    RunUntilRound();
    int best = 0;
    for (size_t k = 0; k < c.joiners.size(); k++) {
        players[c.joiners[k]].score = c.scores[k];
        best = std::max(best, c.scores[k]);
    }
    // All knocked out in one step: the round ends in the next.
    KnockOutAll();
    EXPECT_STREQ(TitlePromptText(), c.text);
    ASSERT_EQ(TitleWinnerCount(), (int)c.winners.size());
    for (int k = 0; k < TitleWinnerCount(); k++) {
        EXPECT_EQ(TitleWinner(k), c.winners[k]);
        SDL_Rect r = TitleWinnerIconRect(k);
        EXPECT_EQ(r.x, c.firstIconX + 35 * k);
        EXPECT_EQ(r.y, 158);
        EXPECT_EQ(r.w, 35);
        EXPECT_EQ(r.h, 35);
    }
    // The round's best went into the table and its file.
    ASSERT_EQ(HighScores.size, 1u);
    EXPECT_EQ(((HighScore*)CArrayGet(&HighScores, 0))->score, best);
    std::string file = HarnessReadFile(FilePath());
    EXPECT_EQ(file.substr(0, file.find(' ')), std::to_string(best));
    // A fresh title world: every slot back on its block, none joined.
    EXPECT_EQ(TitleCountdown(), -1);
    for (int i = 0; i < NumPlayers; i++)
        EXPECT_TRUE(players[i].enabled && players[i].alive && !playersJoined[i]);
    ASSERT_TRUE(HarnessRunFrames(30));
    HarnessCanvasSave(std::string("title_result_") + c.name + ".png");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleResult,
    ::testing::Values(
        ResultCase{"OnePlayer", 0, {0}, {SDL_SCANCODE_RIGHT}, {7}, "Your score was 7!\nEsc to exit", {0}, 142},
        ResultCase{"Winner",
                   0,
                   {0, 1},
                   {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D},
                   {5, 9},
                   "Wins with score 9!\nEsc to exit",
                   {1},
                   142},
        ResultCase{"Tie",
                   0,
                   {0, 1},
                   {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D},
                   {4, 4},
                   "Tied with score 4!\nEsc to exit",
                   {0, 1},
                   125},
        ResultCase{"TieAtZero",
                   0,
                   {0, 1},
                   {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D},
                   {0, 0},
                   "Tied with score 0!\nEsc to exit",
                   {0, 1},
                   125},
        // Three slots, the controller's stayed out: its 0 is no winner.
        ResultCase{"StayedOutIsNoWinner",
                   1,
                   {1, 2},
                   {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D},
                   {0, 0},
                   "Tied with score 0!\nEsc to exit",
                   {1, 2},
                   125}),
    [](const ::testing::TestParamInfo<ResultCase>& i) { return std::string(i.param.name); });

// Controllers plugged in or pulled out during a round: from the next title
// screen on, every slot shows the picture of the device that steers it now.
const char* const Pad = "data/graphics/360.png";
const char* const Arrows = "data/graphics/keyboard0.png";
const char* const Letters = "data/graphics/keyboard1.png";

struct PlugStep {
    int change;                         // controllers plugged in (+) or pulled out (-) during the round before
    std::vector<const char*> pictures;  // per slot, on the title screen that follows
};

struct PlugCase {
    const char* name;
    int joysticks;                // at start-up
    std::vector<PlugStep> steps;  // the first has change 0: the start-up screen
};

void PrintTo(const PlugCase& c, std::ostream* os)
{
    *os << c.name;
}

class TitlePlug : public scene::SceneTest, public ::testing::WithParamInterface<PlugCase> {
protected:
    int Joysticks() const override
    {
        return GetParam().joysticks;
    }

    // The picture file that the slot's place on the canvas shows, the
    // picture's centre 11 pixels above the middle of the canvas.
    static const char* PictureShown(int slot)
    {
        int centre = (int)lround((slot + 1) * 320.0 / (NumPlayers + 1));
        const char* best = "none";
        double bestShare = 0.8;  // a picture must really be there, uncovered
        for (const char* candidate : {Pad, Arrows, Letters}) {
            double share = HarnessCanvasShows(std::string(HarnessBuildDir()) + "/" + candidate, centre, 120 - 11);
            if (share > bestShare) {
                best = candidate;
                bestShare = share;
            }
        }
        return best;
    }
};

TEST_P(TitlePlug, EverySlotShowsThePictureOfTheDeviceThatSteersIt)
{
    for (size_t k = 0; k < GetParam().steps.size(); k++) {
        const PlugStep& step = GetParam().steps[k];
        SCOPED_TRACE(testing::Message() << "title screen " << k);
        if (k > 0) {
            // The arrow-key slot plays a round; the controllers change meanwhile.
            Join({NumJoysticks}, {SDL_SCANCODE_RIGHT});
            RunUntilRound();
            for (int n = 0; n < step.change; n++)
                HarnessJoystickAttach();
            for (int n = 0; n < -step.change; n++)
                HarnessJoystickDetach(0);
            KnockOutAll();
        }
        // The title screen's first step seats the devices present then; the
        // canvas holds that frame: the penguins still above the pictures,
        // nothing but the blocks in front of them.
        ASSERT_TRUE(HarnessRunFrames(1));
        ASSERT_EQ(NumPlayers, (int)step.pictures.size());
        for (int i = 0; i < NumPlayers; i++)
            EXPECT_STREQ(PictureShown(i), step.pictures[i]) << "slot " << i;
        HarnessCanvasSave(std::string("title_plug_") + GetParam().name + "_" + std::to_string(k) + ".png");
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        bool ran = HarnessRunFrames(10);
        fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing failed to draw";
        ASSERT_TRUE(ran);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitlePlug,
    ::testing::Values(PlugCase{"OnePluggedInLater", 0, {{0, {Arrows, Letters}}, {1, {Pad, Arrows, Letters}}}},
                      PlugCase{
                          "TwoPulledOutThenOneBack",
                          2,
                          {{0, {Pad, Pad, Arrows, Letters}}, {-2, {Arrows, Letters}}, {1, {Pad, Arrows, Letters}}}},
                      PlugCase{"ThreeAndOneMore", 3, {{0, {Pad, Pad, Pad, Arrows}}, {1, {Pad, Pad, Pad, Pad}}}}),
    [](const ::testing::TestParamInfo<PlugCase>& i) { return std::string(i.param.name); });

// Both controllers pulled out during a round: four slots shrink to two. The
// two above are out of use, so nothing may stay of them: not the joined
// slot's ball (it would fall for ever), not its call held through the
// knock-out, not the call of the slot that sat out.
class TitleShrink : public scene::SceneTest {
protected:
    int Joysticks() const override
    {
        return 2;
    }
};

TEST_F(TitleShrink, SlotsOutOfUseLeaveTheWorldAndFallSilent)
{
    ASSERT_EQ(NumPlayers, 4);
    Join({2}, {SDL_SCANCODE_RIGHT});
    // Both keyboard slots call, and keep calling into the round.
    HarnessKey(SDL_SCANCODE_UP, true);
    HarnessKey(SDL_SCANCODE_W, true);
    RunUntilRound();
    ASSERT_TRUE(HarnessRunFrames(5));
    ASSERT_NE(SoundCallChannel(2), -1);
    ASSERT_NE(SoundCallChannel(3), -1);

    HarnessJoystickDetach(0);
    HarnessJoystickDetach(0);
    KnockOutAll();
    // The title screen's first step seats the devices present then.
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_EQ(NumPlayers, 2);
    ASSERT_TRUE(HarnessRunFrames(120));
    for (int slot : {2, 3}) {
        EXPECT_EQ(SoundCallChannel(slot), -1) << "slot " << slot;
        EXPECT_EQ(SoundRollChannel(slot), -1) << "slot " << slot;
        EXPECT_EQ(scene::Playing(SoundPlayerCalls[slot]), 0) << "slot " << slot;
        EXPECT_EQ(players[slot].body, nullptr) << "slot " << slot;
    }
    // Only the two slots in use have balls, both on the title screen.
    int balls = 0;
    cpSpaceEachBody(
        space.world,
        [](cpBody* body, void* count) {
            if (cpBodyGetType(body) == CP_BODY_TYPE_DYNAMIC) {
                ++*static_cast<int*>(count);
                EXPECT_GT(cpBodyGetPosition(body).y, 0.0) << "a ball below the title floor";
            }
        },
        &balls);
    EXPECT_EQ(balls, 2);
}

}  // namespace

// The round wins and a join belong to the player, whichever slot a re-seat
// gives them: a pad pulled out during a round moves the arrow keys from the
// second slot to the first, and their win goes with them.
class TitleSeats : public scene::SceneTest {
protected:
    int Joysticks() const override
    {
        return 1;
    }
};

TEST_F(TitleSeats, AWinFollowsThePlayerWhenTheirSlotMoves)
{
    HarnessJoystickAxis(0, 0, 30000);
    ASSERT_GE(Join({0, 1}, {SDL_SCANCODE_RIGHT}), 0);
    HarnessJoystickAxis(0, 0, 0);
    RunUntilRound();
    ASSERT_TRUE(HarnessRunFrames(5));
    HarnessJoystickDetach(0);
    players[0].score = 1;
    players[1].score = 5;
    KnockOutAll();
    ASSERT_EQ(TitleRoundWins(1), 1) << "judged in the slots it was played in";
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_EQ(NumPlayers, 2);
    EXPECT_EQ(InputSlotDevice(TitleSeatDevice(0)), InputDeviceArrowKeys);
    EXPECT_EQ(TitleRoundWins(0), 1) << "the arrow keys won";
    EXPECT_EQ(TitleRoundWins(1), 0) << "the letter keys never played";
}

// A pad plugged in while the title screen shows is seated there and then,
// and a join during the countdown stays, with the countdown.
TEST_F(TitleSeats, APadPluggedInAtTheTitleGetsItsSlotAndKeepsTheOthersJoins)
{
    ASSERT_EQ(NumPlayers, 3);
    ASSERT_GE(Join({1}, {SDL_SCANCODE_RIGHT}), 0);
    ASSERT_TRUE(HarnessRunFrames(10));
    int32_t countdown = TitleCountdown();
    ASSERT_GT(countdown, 0);
    HarnessJoystickAttach();
    ASSERT_TRUE(HarnessRunFrames(2));
    ASSERT_EQ(NumPlayers, 4);
    // The pads come first: the arrow keys are the third slot now.
    EXPECT_EQ(InputSlotDevice(TitleSeatDevice(2)), InputDeviceArrowKeys);
    EXPECT_TRUE(playersJoined[2]);
    EXPECT_FALSE(playersJoined[0]);
    EXPECT_FALSE(playersJoined[1]);
    EXPECT_FALSE(playersJoined[3]);
    EXPECT_LT(TitleCountdown(), countdown);
    EXPECT_GT(TitleCountdown(), countdown - 100) << "the countdown went on";
}

// A machine that plays a round of its own while it waits for the host's
// next game: the new game's step judges that round first, and its score is
// kept, before the online game's seats are taken.
class TitleNewGame : public scene::SceneTest { };

TEST_F(TitleNewGame, ARoundInProgressIsJudgedAndKeptBeforeTheNewGameSeats)
{
    ASSERT_GE(Join({0}, {SDL_SCANCODE_RIGHT}), 0);
    RunUntilRound();
    ASSERT_TRUE(HarnessRunFrames(5));
    players[0].score = 23;
    uint32_t before = HighScores.size;
    HarnessScriptRestart();
    ASSERT_TRUE(HarnessRunScripted(1, [](int, FrameInput* step) {
        *step = FrameInput{};
        step->newGame = true;
        step->seed = 99;
        step->reseat = true;
        step->seating = Seating{3, {0, SeatElsewhere, 1, SeatElsewhere}, {SeatNew, SeatNew, SeatNew, SeatNew}};
    }));
    EXPECT_TRUE(OnTitle());
    EXPECT_EQ(NumPlayers, 3);
    EXPECT_EQ(HighScores.size, before + 1) << "the round was kept";
    EXPECT_NE(std::string(TitlePromptText()).find("Your score was 23!"), std::string::npos) << TitlePromptText();
    EXPECT_EQ(TitleControlPicture(1).texture, nullptr) << "another machine's slot shows no device here";
}
