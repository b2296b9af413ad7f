// bench_replay -- what the simulation's fingerprint costs start-up: the built-in round of four slots played
// unseen and unheard (ReplayFingerprintRun, exactly what start-up runs), against the floor of that same path,
// its world built and taken down again with no step played. The difference is the steps' share.
//
// On the real start-up, so the sheets, the particles' animations and the
// physics are as the game has them; each run leaves no world behind, and the
// benchmark builds it again between runs as start-up does (not timed).
#include "harness.h"

#include "game.h"
#include "init.h"
#include "particle.h"
#include "player.h"
#include "replay.h"
#include "space.h"
#include "title.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

void FingerprintRound(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReplayFingerprintRun());
        state.PauseTiming();
        InitializeWorld();
        state.ResumeTiming();
    }
}
BENCHMARK(FingerprintRound)->Unit(benchmark::kMillisecond);

// The same four slots' world from the same kind of seed, and taken down as
// the fingerprint takes it down: the part no step can make cheaper.
void FingerprintFloor(benchmark::State& state)
{
    for (auto _ : state) {
        NumPlayers = MaxPlayers;
        for (int s = 0; s < MaxPlayers; s++)
            players[s].enabled = true;
        GameBuildRound(20240607);
        SpaceFree(&space);
        ParticlesReset();
        for (Player& p : players)
            p = Player{};
        NumPlayers = 0;
        state.PauseTiming();
        InitializeWorld();
        state.ResumeTiming();
    }
}
BENCHMARK(FingerprintFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    HarnessHeadless();
    std::string home = HarnessTempDir();
    if (!HarnessGameStart(0, home.c_str())) {
        fprintf(stderr, "start-up failed\n");
        return 1;
    }
    printf("this start-up took the fingerprint in %.2f ms\n", ReplayFingerprintMs());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    InitializeWorld();
    ToTitleScreen(true);
    HarnessGameStop();
    HarnessTempDirsRemove();
    return 0;
}
