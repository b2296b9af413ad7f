// bench_frames -- what one pass of the main loop costs: a round frame with four players late in a round and a
// title-screen frame with a 20-line table, against a frame that only clears and presents the window.
//
// Everything is drawn the way the game draws it: into its 640 by 480 window
// through the 320 by 240 logical size, with the renderer SDL picks for that
// window and its batching on. With the dummy video driver that is the software
// renderer; run under an X server with SDL_VIDEODRIVER=x11 it is the GL one
// (bench/frames.sh does both).
#include "draw_path.h"
#include "harness.h"

#include "camera.h"
#include "game.h"
#include "high_score.h"
#include "main.h"
#include "player.h"
#include "space.h"
#include "title.h"

#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <cstdio>
#include <string>

namespace {

// Steps a simulated second of play lasts.
constexpr int StepsPerSecond = 62;
// Late in a round: twenty seconds in, the view sinks at 1.8 of its top 1.86
// units per second. (Scripted players seldom last the 26 s to the top speed.)
constexpr int LateSteps = 20 * StepsPerSecond;
// Rounds tried before giving up on reaching a late one.
constexpr int MaxRoundsTried = 100;

bool InGame()
{
    return GatherInput == GameGatherInput;
}
bool OnTitle()
{
    return GatherInput == TitleScreenGatherInput;
}

// Every slot steers off its block on the title screen, as players do, and
// the countdown starts the round. False when the game stopped.
bool JoinAll()
{
    HarnessJoystickAxis(0, 0, 32767);
    HarnessJoystickAxis(1, 0, 32767);
    HarnessKey(SDL_SCANCODE_RIGHT, true);
    HarnessKey(SDL_SCANCODE_D, true);
    bool ok = true;
    for (int f = 0; f < 1000 && ok && OnTitle(); f++)
        ok = HarnessRunFrames(1);
    HarnessKey(SDL_SCANCODE_RIGHT, false);
    HarnessKey(SDL_SCANCODE_D, false);
    return ok && InGame() && PlayerEnabledCount() == MaxPlayers;
}

// Each slot steers back and forth, a second each way, out of step with the others.
void Steer(int step)
{
    for (int slot = 0; slot < 2; slot++)
        HarnessJoystickAxis(slot, 0, ((step / StepsPerSecond + slot) % 2) ? 32767 : -32768);
    if (step % StepsPerSecond == 0) {
        bool right = (step / StepsPerSecond) % 2 == 0;
        HarnessKey(right ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT, true);
        HarnessKey(right ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT, false);
        HarnessKey(right ? SDL_SCANCODE_A : SDL_SCANCODE_D, true);
        HarnessKey(right ? SDL_SCANCODE_D : SDL_SCANCODE_A, false);
    }
}

// Plays on until a round of four is late; a round that ends on the way
// starts again from its result screen. False when the game stopped.
bool PlayUntilLate(int* step)
{
    int inRound = 0;
    int rounds = 0;
    while (inRound < LateSteps) {
        if (!InGame()) {
            if (++rounds > MaxRoundsTried || !JoinAll())
                return false;
            inRound = 0;
        }
        Steer((*step)++);
        if (!HarnessRunFrames(1))
            return false;
        inRound++;
    }
    return true;
}

void BM_FloorClearAndPresent(benchmark::State& state)
{
    for (auto _ : state)
        BenchClearAndPresent();
}
BENCHMARK(BM_FloorClearAndPresent)->Unit(benchmark::kMicrosecond);

void BM_RoundFrameFourPlayersLate(benchmark::State& state)
{
    static int step = 0;
    if (!PlayUntilLate(&step)) {
        state.SkipWithError("the game stopped");
        return;
    }
    int restarts = 0;
    for (auto _ : state) {
        Steer(step++);
        HarnessRunFrames(1);
        if (!InGame()) {
            state.PauseTiming();
            if (!PlayUntilLate(&step)) {
                state.SkipWithError("the game stopped");
                break;
            }
            restarts++;
            state.ResumeTiming();
        }
    }
    state.counters["players"] = PlayerEnabledCount();
    state.counters["restarts"] = restarts;
    state.counters["rows"] = space.rows.size;
}

void BM_TitleFrameTwentyLines(benchmark::State& state)
{
    if (!(OnTitle() && HighScores.size == 20)) {
        // Nineteen entries, and the round that ends now adds the twentieth.
        if (!InGame() && !JoinAll()) {
            state.SkipWithError("the game stopped");
            return;
        }
        HighScoresFree();
        CArrayInit(&HighScores, sizeof(HighScore));
        for (int i = 0; i < 19; i++) {
            HighScore e = {100 - i, 1689357909 + i * 86400};
            CArrayPushBack(&HighScores, &e);
        }
        for (int f = 0; f < 10 && InGame(); f++) {
            for (int i = 0; i < NumPlayers; i++)
                if (players[i].alive)
                    cpBodySetPosition(players[i].body, cpv(players[i].x, camera.y + 3.0));
            HarnessRunFrames(1);
        }
    }
    if (!OnTitle() || HighScores.size != 20) {
        state.SkipWithError("no title screen with twenty entries");
        return;
    }
    for (auto _ : state)
        HarnessRunFrames(1);
    state.counters["entries"] = HighScores.size;
    state.counters["slots"] = NumPlayers;
}

}  // namespace

int main(int argc, char** argv)
{
    HarnessWindowed();
    std::string home = HarnessTempDir();
    // Two controllers and the two keyboard slots: four players.
    if (!HarnessGameStart(2, home.c_str())) {
        fprintf(stderr, "bench_frames: start-up failed\n");
        return 1;
    }
    HarnessWindowBind();
    BenchDescribeDrawingPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_RoundFrameFourPlayersLate", BM_RoundFrameFourPlayersLate)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_TitleFrameTwentyLines", BM_TitleFrameTwentyLines)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    HarnessJoystickDetachAll();
    HarnessGameStop();
    return 0;
}
