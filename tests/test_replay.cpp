// Replays and determinism: the game's random streams, whole games driven through the input record,
// replayed, and stepped with and without drawing; the replay files, recorded rounds watched again, and the
// simulation's fingerprint.
#include "general.h"
#include "harness.h"
#include "init.h"
#include "random.h"
#include "replay.h"

#include "test_scene_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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
// the whole game's hash after every frame. before, when given, runs between
// start-up and the script.
std::vector<uint64_t> PlayParty(int frames, int drawEvery, Tally* tally, const std::function<void()>& before = nullptr)
{
    std::vector<uint64_t> hashes;
    std::string home = HarnessTempDir();
    EXPECT_TRUE(HarnessGameStart(0, home.c_str()));
    if (before)
        before();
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

class RecordedInputs : public scene::SceneTest { };

// A round played with real key events (two players join, steer, call and
// pause until the round ends), its records kept as the logic got them, then
// played again from the records alone on a fresh start-up with
// no event at all: every frame's state is the same.
TEST_F(RecordedInputs, ARoundPlayedFromItsRecordedInputsEndsInTheSameState)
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

// ---------------------------------------------------------------- the fingerprint

// The value every build must give, from the file the browser's test reads too.
std::string CommittedFingerprint()
{
    std::string value;
    for (const std::string& l : HarnessLines(HarnessReadFile(NORVANE_SOURCE_DIR "/tests/simulation_fingerprint.txt")))
        if (!l.empty() && l[0] != '#')
            value = l;
    return value;
}

std::string Hex(uint64_t v)
{
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// The one fault a mixed room could least afford: a build that simulates
// differently. Each build of the project runs this and compares with the one
// committed value.
TEST(Fingerprint, ThisBuildSimulatesAsEveryOtherBuild)
{
    ASSERT_TRUE(HarnessGameStart(0, HarnessTempDir().c_str()));
    EXPECT_EQ(Mix_Playing(-1), 0) << "the built-in round was heard";
    uint64_t taken = ReplayFingerprint();
    printf("fingerprint %s, taken at start-up in %.2f ms\n", Hex(taken).c_str(), ReplayFingerprintMs());
    EXPECT_EQ(Hex(taken), CommittedFingerprint())
        << "this build simulates differently from the value in tests/simulation_fingerprint.txt; "
           "if the simulation changed on purpose, put the new value there (every build must agree)";
    EXPECT_EQ(ReplayFingerprintRun(), taken) << "the built-in round plays alike every time";
    EXPECT_STREQ(ReplayFingerprintText(), ("simulation " + Hex(taken)).c_str());
    InitializeWorld();
    ToTitleScreen(true);
    HarnessGameStop();
}

// Start-up takes the fingerprint before it makes the world: taking it again
// over a world in any state (mid-round, scores, particles, a pause) and then
// making the world as start-up does gives the very game a fresh start-up gives.
TEST(Fingerprint, TakingItLeavesNothingOfItsRoundInTheWorld)
{
    const int frames = 2400;
    Tally fresh, after;
    std::vector<uint64_t> freshHashes = PlayParty(frames, 1, &fresh);
    std::vector<uint64_t> afterHashes = PlayParty(frames, 1, &after, [] {
        HarnessScriptRestart();
        ASSERT_TRUE(HarnessRunScripted(1000, PartyScript));
        for (int f = 0; f < 5000 && !scene::InGame(); f++)
            ASSERT_TRUE(HarnessRunScripted(1, PartyScript));
        ASSERT_TRUE(HarnessRunScripted(200, PartyScript));
        ASSERT_TRUE(scene::InGame()) << "taken mid-round";
        ReplayFingerprintRun();
        InitializeWorld();
        ToTitleScreen(true);
    });
    ASSERT_EQ(freshHashes.size(), afterHashes.size());
    for (size_t f = 0; f < freshHashes.size(); f++)
        ASSERT_EQ(freshHashes[f], afterHashes[f]) << "the games part at frame " << f;
    EXPECT_GE(fresh.rounds, 1);
}

// ---------------------------------------------------------------- the file

FrameInput Step(int16_t s0, bool c0, int16_t s1 = 0, bool c1 = false)
{
    FrameInput f = {};
    f.slots[0] = {s0, c0};
    f.slots[1] = {s1, c1};
    return f;
}

Replay TwoSlotReplay(const std::vector<FrameInput>& steps)
{
    Replay r;
    Seating seating = {2, {0, 1, SeatElsewhere, SeatElsewhere}, {SeatNew, SeatNew, SeatNew, SeatNew}};
    ReplayBegin(&r, 77, &seating, 0x3);
    for (const FrameInput& f : steps)
        EXPECT_TRUE(ReplayAddStep(&r, &f));
    r.scores[0] = 5;
    r.scores[1] = 9;
    return r;
}

std::vector<uint8_t> Bytes(Replay r)
{
    std::vector<uint8_t> file;
    ReplayEncode(&r, &file);
    return file;
}

bool SameStep(const FrameInput& a, const FrameInput& b)
{
    for (int s = 0; s < MaxPlayers; s++)
        if (a.slots[s].steering != b.slots[s].steering || a.slots[s].calling != b.slots[s].calling)
            return false;
    bool sameSeating = a.seating.count == b.seating.count &&
        memcmp(a.seating.device, b.seating.device, MaxPlayers) == 0 &&
        memcmp(a.seating.from, b.seating.from, MaxPlayers) == 0;
    return a.pause == b.pause && a.hold == b.hold && a.leaving == b.leaving && a.reseat == b.reseat &&
        (!a.reseat || sameSeating) && a.newGame == b.newGame && (!a.newGame || a.seed == b.seed);
}

// Every kind of record comes back as it went in: held keys (runs), the sticks'
// odd values, calls, a pause, a hidden page's hold (alone and with a slot
// leaving), leaving slots, a re-seat and a new game; and
// the slots beyond the seating, which the logic never reads, are not kept.
TEST(ReplayFile, EveryRecordComesBackAsItWentIn)
{
    std::vector<FrameInput> steps;
    for (int i = 0; i < 50; i++)
        steps.push_back(Step(SteeringFullRight, false, SteeringFullLeft, true));
    steps.push_back(Step(12345, true, -1));
    steps.push_back(Step(0, false, -32767));
    FrameInput pause = Step(0, false);
    pause.pause = true;
    steps.push_back(pause);
    FrameInput hold = Step(SteeringFullRight, false);
    hold.hold = true;
    for (int i = 0; i < 20; i++)
        steps.push_back(hold);
    hold.leaving = 0x1;
    steps.push_back(hold);
    FrameInput events = Step(SteeringFullLeft, true);
    events.leaving = 0x2;
    events.reseat = true;
    events.seating = Seating{3, {0, SeatElsewhere, 1, SeatElsewhere}, {SeatNew, 0, SeatNew, 1}};
    events.newGame = true;
    events.seed = 0xdeadbeef;
    steps.push_back(events);
    for (int i = 0; i < 300; i++)
        steps.push_back(Step(0, i % 7 == 0));
    FrameInput unseated = Step(0, false);
    unseated.slots[3] = {999, true};
    steps.push_back(unseated);

    std::vector<uint8_t> file = Bytes(TwoSlotReplay(steps));
    EXPECT_LT(file.size(), 400u) << "runs of equal records take a few bytes each";
    Replay back;
    ASSERT_EQ(ReplayDecode(file.data(), file.size(), &back), ReplayOk);
    EXPECT_EQ(back.seed, 77u);
    EXPECT_EQ(back.seating.count, 2);
    EXPECT_EQ(back.joined, 0x3);
    EXPECT_EQ(back.scores[1], 9);
    ASSERT_EQ(back.steps, steps.size());
    ReplayCursor c;
    ReplayCursorStart(&c);
    steps.back().slots[3] = {0, false};
    for (size_t k = 0; k < steps.size(); k++) {
        FrameInput got;
        ASSERT_TRUE(ReplayNextStep(&back, &c, &got));
        EXPECT_TRUE(SameStep(got, steps[k])) << "step " << k;
    }
    FrameInput past;
    EXPECT_FALSE(ReplayNextStep(&back, &c, &past));
}

// A replay never grows beyond what a reader takes: recording stops first.
TEST(ReplayFile, ARoundTooLongForAFileStopsBeingRecorded)
{
    Replay r;
    Seating seating = {4, {0, 1, 2, 3}, {SeatNew, SeatNew, SeatNew, SeatNew}};
    ReplayBegin(&r, 1, &seating, 0xf);
    uint32_t added = 0;
    for (;; added++) {
        FrameInput f = {};
        for (int s = 0; s < MaxPlayers; s++)
            f.slots[s] = {static_cast<int16_t>(1000 + added % 2 + s), s % 2 == 0};
        if (!ReplayAddStep(&r, &f))
            break;
        ASSERT_LE(added, ReplayMaxSteps);
    }
    std::vector<uint8_t> file;
    ReplayEncode(&r, &file);
    EXPECT_LE(file.size(), ReplayMaxBytes);
    EXPECT_GT(file.size(), ReplayMaxBytes - 64);
    Replay back;
    EXPECT_EQ(ReplayDecode(file.data(), file.size(), &back), ReplayOk);
    EXPECT_EQ(back.steps, added);
}

TEST(ReplayFile, EveryCutOfAReplayIsRefused)
{
    std::vector<uint8_t> file = Bytes(TwoSlotReplay({Step(1, true), Step(2, false), Step(SteeringFullLeft, false)}));
    for (size_t n = 0; n < file.size(); n++) {
        Replay r;
        ReplayError e = ReplayDecode(file.data(), n, &r);
        EXPECT_NE(e, ReplayOk) << "cut at " << n;
        EXPECT_EQ(e, n < 8 ? ReplayNotOne : ReplayCut) << "cut at " << n;
    }
}

TEST(ReplayCommandLine, OnlyReplayWithOneFileIsTaken)
{
    struct Case {
        std::vector<const char*> args;
        bool ok;
        const char* path;
    } cases[] = {
        {{"norvane"}, true, nullptr},
        {{"norvane", "--replay", "round.replay"}, true, "round.replay"},
        {{"norvane", "--host"}, true, nullptr},
        {{"norvane", "--replay"}, false, nullptr},
        {{"norvane", "--replay", "a", "b"}, false, nullptr},
    };
    for (const Case& c : cases) {
        const char* path = "unchanged";
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(ReplayParseArguments(static_cast<int>(argv.size()), argv.data(), &path), c.ok) << c.args.size();
        if (c.ok) {
            EXPECT_STREQ(path ? path : "(none)", c.path ? c.path : "(none)");
        }
    }
}

// ---------------------------------------------------------------- recorded, watched

class Replays : public scene::SceneTest { };

// The round's logic steps (its input stage is the replay's while one is watched).
bool InRound()
{
    return DoLogic == GameDoLogic;
}

std::string LastRoundPath()
{
    char path[512];
    ReplayLastPath(0, path, sizeof path);
    return path;
}

// A round played with the party script, each of its steps' hashes, and the
// scores its players had when it ended.
struct PlayedRound {
    std::vector<uint64_t> hashes;
    std::vector<int> scores;
    bool ended = false;
};

// Runs until the round under way (or the next one) has ended, one step past it
// so that it is kept.
PlayedRound PlayOneRound(int maxFrames)
{
    PlayedRound round;
    bool seen = false;
    for (int f = 0; f < maxFrames; f++) {
        bool wasInGame = scene::InGame();
        if (wasInGame) {
            round.scores.clear();
            for (int i = 0; i < NumPlayers; i++)
                round.scores.push_back(players[i].score);
        }
        if (!HarnessRunScripted(1, PartyScript)) {
            ADD_FAILURE() << "the game stopped";
            return round;
        }
        if (wasInGame) {
            seen = true;
            round.hashes.push_back(GameStateHash());
        }
        if (seen && !scene::InGame()) {
            round.ended = true;
            EXPECT_TRUE(HarnessRunScripted(1, PartyScript));
            return round;
        }
    }
    return round;
}

// Watches the file at path to its end: each step's hash and the scores it reached.
PlayedRound Watch(const std::string& path)
{
    PlayedRound round;
    EXPECT_TRUE(ReplayWatchFile(path.c_str())) << ReplayLine();
    EXPECT_TRUE(ReplayPlaying());
    for (int pass = 0; ReplayPlaying() && pass < 100000; pass++) {
        bool wasInGame = InRound() && pass > 0;
        if (wasInGame) {
            round.scores.clear();
            for (int i = 0; i < NumPlayers; i++)
                round.scores.push_back(players[i].score);
        }
        if (!MainStep(FrameStepMs)) {
            ADD_FAILURE() << "the game stopped while watching";
            break;
        }
        if (wasInGame)
            round.hashes.push_back(GameStateHash());
    }
    round.ended = !ReplayPlaying() && scene::OnTitle();
    return round;
}

// A round played is kept as it ends and watched again gives the same game at
// every step: the same hashes, the same scores and the same result on the
// title screen. Watching it writes nothing to the score table and counts no
// round.
TEST_F(Replays, ARoundWatchedAgainIsTheSameGameStepForStep)
{
    HarnessScriptRestart();
    PlayedRound played = PlayOneRound(20000);
    ASSERT_TRUE(played.ended);
    ASSERT_GT(played.hashes.size(), 300u);
    std::string result = TitlePromptText();
    int rounds = TitleRoundsPlayed();
    std::string table = HarnessReadFile(FilePath());
    uint32_t entries = HighScores.size;
    ASSERT_FALSE(table.empty()) << "the round's score was stored";

    Replay kept;
    ASSERT_EQ(ReplayLoad(LastRoundPath().c_str(), &kept), ReplayOk);
    EXPECT_EQ(kept.steps, played.hashes.size());
    for (int i = 0; i < NumPlayers; i++)
        EXPECT_EQ(kept.scores[i], played.scores[static_cast<size_t>(i)]) << "slot " << i;

    // Some frames on the title screen first: the world the round left
    // behind is not the one it starts from.
    ASSERT_TRUE(HarnessRunFrames(90));
    PlayedRound watched = Watch(LastRoundPath());
    ASSERT_TRUE(watched.ended);
    ASSERT_EQ(watched.hashes.size(), played.hashes.size());
    for (size_t k = 0; k < played.hashes.size(); k++)
        ASSERT_EQ(watched.hashes[k], played.hashes[k]) << "the replay parts at step " << k;
    EXPECT_EQ(watched.scores, played.scores);
    EXPECT_EQ(TitlePromptText(), result);
    EXPECT_EQ(TitleRoundsPlayed(), rounds) << "a round watched is no round played";
    EXPECT_EQ(HarnessReadFile(FilePath()), table) << "watching wrote the score table";
    EXPECT_EQ(HighScores.size, entries);
    // Nor is a round watched kept as a round of its own.
    Replay still;
    ASSERT_EQ(ReplayLoad(LastRoundPath().c_str(), &still), ReplayOk);
    EXPECT_EQ(still.records, kept.records);
}

// The newest rounds move along as rounds are played, ReplayLastKept of them;
// the best is the round that scored most.
TEST_F(Replays, TheLastRoundsAndTheBestAreKept)
{
    HarnessScriptRestart();
    std::vector<PlayedRound> rounds;
    for (int k = 0; k < ReplayLastKept + 1; k++) {
        rounds.push_back(PlayOneRound(20000));
        ASSERT_TRUE(rounds.back().ended) << "round " << k;
    }
    auto best = [](const std::vector<int>& scores) { return *std::max_element(scores.begin(), scores.end()); };
    for (int k = 0; k < ReplayLastKept; k++) {
        char path[512];
        ReplayLastPath(k, path, sizeof path);
        Replay r;
        ASSERT_EQ(ReplayLoad(path, &r), ReplayOk) << path;
        const PlayedRound& round = rounds[rounds.size() - 1 - static_cast<size_t>(k)];
        EXPECT_EQ(r.steps, round.hashes.size()) << path;
        EXPECT_EQ(best(std::vector<int>(r.scores, r.scores + 2)), best(round.scores)) << path;
    }
    char path[512];
    ReplayLastPath(ReplayLastKept, path, sizeof path);
    EXPECT_EQ(HarnessReadFile(path), "") << "no more than the last few are kept";
    ReplayBestPath(path, sizeof path);
    Replay r;
    ASSERT_EQ(ReplayLoad(path, &r), ReplayOk);
    int most = 0;
    for (const PlayedRound& round : rounds)
        most = std::max(most, best(round.scores));
    EXPECT_EQ(best(std::vector<int>(r.scores, r.scores + 2)), most);
}

// A file that cannot be watched gets one line saying what is wrong, and the
// title screen goes on as before.
TEST_F(Replays, AFileThatCannotBeWatchedGetsOneLineAndTheTitleScreen)
{
    std::vector<uint8_t> good = Bytes(TwoSlotReplay({Step(1, true), Step(2, false), Step(SteeringFullLeft, false)}));
    auto asText = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
    Replay other = TwoSlotReplay({Step(1, true)});
    std::string thisVersion = other.version;
    snprintf(other.version, sizeof other.version, "0.9.0");
    Replay otherSim = TwoSlotReplay({Step(1, true)});
    otherSim.fingerprint ^= 1;
    Replay moreSteps = TwoSlotReplay({Step(1, true), Step(2, true)});
    moreSteps.steps++;
    std::string flipped = asText(good);
    flipped[flipped.size() - 12] ^= 0x40;
    std::string huge = asText(good);
    huge.resize(ReplayMaxBytes + 1, 'x');
    struct Case {
        const char* name;
        std::string bytes;  // nothing written for "missing"
        std::string line;
    } cases[] = {
        {"missing", "", "Cannot read the replay missing"},
        {"empty", std::string(), "empty is not a replay"},
        {"garbage", "This is a text file, not a round.\n", "garbage is not a replay"},
        {"scores", "12 2026-01-01 10:00:00\n", "scores is not a replay"},
        {"header_cut", asText(good).substr(0, 20), "The replay header_cut is cut short"},
        {"records_cut", asText(good).substr(0, good.size() - 10), "The replay records_cut is cut short"},
        {"old", asText(Bytes(other)), "The replay old is from version 0.9.0, this is " + thisVersion},
        {"elsewhere", asText(Bytes(otherSim)), "The replay elsewhere is from a build that plays differently"},
        {"flipped", flipped, "The replay flipped is damaged"},
        {"miscounted", asText(Bytes(moreSteps)), "The replay miscounted is damaged"},
        {"huge", huge, "huge is too large to be a replay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = home + "/" + c.name;
        if (strcmp(c.name, "missing") != 0)
            HarnessWriteFile(path, c.bytes);
        EXPECT_FALSE(ReplayWatchFile(path.c_str()));
        EXPECT_EQ(ReplayLine(), c.line);
        EXPECT_FALSE(ReplayPlaying());
        ASSERT_TRUE(HarnessRunFrames(2));
        EXPECT_TRUE(scene::OnTitle());
    }
    // A good one is watched after all that.
    HarnessWriteFile(home + "/good", asText(good));
    EXPECT_TRUE(ReplayWatchFile((home + "/good").c_str()));
    EXPECT_STREQ(ReplayLine(), "");
    ASSERT_TRUE(HarnessRunFrames(10));
    EXPECT_TRUE(scene::OnTitle()) << "three steps, then the title screen again";
    EXPECT_FALSE(ReplayPlaying());
}

// The fixture's game with a last and a best round kept in its home.
class Offered : public Replays {
protected:
    void SetUp() override
    {
        // Before the title screen has looked for them.
        Replays::SetUp();
        std::vector<FrameInput> steps(2000, Step(SteeringFullRight, false, SteeringFullLeft, false));
        Replay r = TwoSlotReplay(steps);
        char path[512];
        ReplayLastPath(0, path, sizeof path);
        ASSERT_TRUE(ReplaySave(path, &r));
        ReplayBestPath(path, sizeof path);
        ASSERT_TRUE(ReplaySave(path, &r));
    }
};

void PadButton(SDL_GameControllerButton b)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = static_cast<Uint8>(b);
    SDL_PushEvent(&e);
}

// A tap at a place on the canvas (0..1 each way), handed to the title
// screen's keys as its input stage hands them each event.
bool Tap(float x, float y)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_FINGERDOWN;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = 5;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.windowID = SDL_GetWindowID(Window);
    return ReplayTitleEvent(&e);
}

// The title screen offers both rounds by key, by controller and by touch;
// a replay is left by key or controller, back to the title screen, and the
// game goes on.
TEST_F(Offered, TheTitleScreenOffersTheLastAndTheBestRound)
{
    struct Case {
        const char* what;
        std::function<void()> watch;
        std::function<void()> leave;
    } cases[] = {
        {"R, then Escape", [] { HarnessKey(SDL_SCANCODE_R, true); }, [] { HarnessKey(SDL_SCANCODE_ESCAPE, true); }},
        {"B, then Escape", [] { HarnessKey(SDL_SCANCODE_B, true); }, [] { HarnessKey(SDL_SCANCODE_ESCAPE, true); }},
        {"pad X, then B", [] { PadButton(SDL_CONTROLLER_BUTTON_X); }, [] { PadButton(SDL_CONTROLLER_BUTTON_B); }},
        {"pad Y, then Back", [] { PadButton(SDL_CONTROLLER_BUTTON_Y); }, [] { PadButton(SDL_CONTROLLER_BUTTON_BACK); }},
        {"a tap on the upper left", [] { EXPECT_TRUE(Tap(0.1f, 0.14f)); },
         [] { HarnessKey(SDL_SCANCODE_ESCAPE, true); }},
        {"a tap on the upper right", [] { EXPECT_TRUE(Tap(0.9f, 0.14f)); },
         [] { HarnessKey(SDL_SCANCODE_ESCAPE, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.watch();
        ASSERT_TRUE(HarnessRunFrames(2));
        EXPECT_TRUE(ReplayPlaying());
        EXPECT_TRUE(InRound());
        ASSERT_TRUE(HarnessRunFrames(30));
        EXPECT_TRUE(ReplayPlaying());
        HarnessKey(SDL_SCANCODE_R, false);
        HarnessKey(SDL_SCANCODE_B, false);
        c.leave();
        ASSERT_TRUE(HarnessRunFrames(2)) << "leaving a replay does not end the game";
        HarnessKey(SDL_SCANCODE_ESCAPE, false);
        EXPECT_FALSE(ReplayPlaying());
        EXPECT_TRUE(scene::OnTitle());
        EXPECT_EQ(NumPlayers, 2);
        ASSERT_TRUE(HarnessRunFrames(2));
    }
    // A tap elsewhere is the title screen's own.
    EXPECT_FALSE(Tap(0.5f, 0.5f));

    // Escape held on from leaving a replay does not quit the title screen
    // it went back to; pressed again, it does.
    HarnessKey(SDL_SCANCODE_R, true);
    ASSERT_TRUE(HarnessRunFrames(2));
    HarnessKey(SDL_SCANCODE_R, false);
    HarnessKey(SDL_SCANCODE_ESCAPE, true);
    ASSERT_TRUE(HarnessRunFrames(2));
    ASSERT_FALSE(ReplayPlaying());
    for (int k = 0; k < 5; k++) {
        HarnessKey(SDL_SCANCODE_ESCAPE, true, true);
        ASSERT_TRUE(HarnessRunFrames(1)) << "a repeat of the Escape that left the replay quit the game";
    }
    HarnessKey(SDL_SCANCODE_ESCAPE, false);
    HarnessKey(SDL_SCANCODE_ESCAPE, true);
    EXPECT_FALSE(HarnessRunFrames(1));
    HarnessKey(SDL_SCANCODE_ESCAPE, false);
}

// Before any round has been kept there is nothing to watch: R and B do nothing.
TEST_F(Replays, NothingIsOfferedBeforeARoundIsKept)
{
    HarnessKey(SDL_SCANCODE_R, true);
    HarnessKey(SDL_SCANCODE_B, true);
    ASSERT_TRUE(HarnessRunFrames(2));
    EXPECT_FALSE(ReplayPlaying());
    EXPECT_STREQ(ReplayLine(), "");
    EXPECT_TRUE(scene::OnTitle());
}

// F (or a controller's A) plays faster: 2, 4 and 8 steps a drawing, then 1 again.
TEST_F(Offered, AReplayIsWatchedFasterAndSlowerAgain)
{
    HarnessKey(SDL_SCANCODE_R, true);
    ASSERT_TRUE(HarnessRunFrames(2));
    ASSERT_TRUE(ReplayPlaying());
    for (int steps : {2, 4, 8, 1}) {
        HarnessKey(SDL_SCANCODE_F, true);
        HarnessKey(SDL_SCANCODE_F, false);
        ASSERT_TRUE(HarnessRunFrames(1));
        int32_t before = GameRoundMs();
        ASSERT_TRUE(HarnessRunFrames(1));
        EXPECT_EQ(GameRoundMs() - before, steps * static_cast<int32_t>(FrameStepMs));
    }
    PadButton(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_EQ(ReplayPassSteps(), 2);
}
}  // namespace
