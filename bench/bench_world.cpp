// bench_world -- one logic step of a late-round world against the bare physics step.
//
// The world: four balls, rows at their closest spacing and narrowest holes,
// the camera at full speed and a spark burst alive. Both benchmarks drive the
// same scripted world through the same full step (so it stays a late-round
// world however long they run); WorldStep times all of it, BareSpaceStep only
// the cpSpaceStep inside it.
#include "harness.h"
#include "random.h"

#include "camera.h"
#include "game.h"
#include "gap.h"
#include "particle.h"
#include "pickup.h"
#include "player.h"
#include "space.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

constexpr uint32_t StepMs = 16;
constexpr int Balls = 4;
constexpr int BurstSize = 100;

// Four 4 by 4 frames at 20 fps, as the spark sheets are cut; the update never
// looks at the texture, so none is loaded.
Animation SparkSheet()
{
    Animation a = {};
    a.tex = {nullptr, 16, 4};
    a.frameW = 4;
    a.frameH = 4;
    a.fps = 20;
    return a;
}

// What the game scene's update of a slot leaves behind for the space: the
// stored position. A ball that reached the top edge goes straight back into
// a hole of the lowest row, as a knock-out and revival would put it.
void BallsFollowUp(void)
{
    for (int k = 0; k < Balls; k++) {
        Player* p = &players[k];
        cpVect pos = cpBodyGetPosition(p->body);
        if (GameBallAtTopEdge(pos.y, camera.y) && space.rows.size > 0) {
            SpaceRespawnPlayer(&space, p);
            cpBodySetPosition(p->body, cpv(p->x, p->y));
            cpBodySetVelocity(p->body, cpvzero);
            pos = cpBodyGetPosition(p->body);
        }
        p->x = static_cast<float>(pos.x);
        p->y = static_cast<float>(pos.y);
    }
}

void Heights(float* average, float* lowest, float* highest)
{
    float sum = 0;
    *lowest = INFINITY;
    *highest = -INFINITY;
    for (int k = 0; k < Balls; k++) {
        float y = static_cast<float>(cpBodyGetPosition(players[k].body).y);
        sum += y;
        *lowest = fminf(*lowest, y);
        *highest = fmaxf(*highest, y);
    }
    *average = sum / Balls;
}

// One logic step as the game scene runs it; with timed, returns the seconds
// spent in cpSpaceStep alone (the clock is read only then).
double WorldStep(bool timed)
{
    std::chrono::steady_clock::time_point start, stepped;
    if (timed)
        start = std::chrono::steady_clock::now();
    cpSpaceStep(space.world, StepMs * 0.001);
    if (timed)
        stepped = std::chrono::steady_clock::now();
    float average, lowest, highest;
    Heights(&average, &lowest, &highest);
    CameraUpdate(&camera, average, StepMs);
    BallsFollowUp();
    SpaceUpdate(&space, lowest, camera.y, highest, players);
    if (Particles.size < BurstSize)
        ParticlesAddExplosion(&Spark, players[0].x, players[0].y, BurstSize, 2.5f);
    ParticlesUpdate(StepMs);
    return std::chrono::duration<double>(stepped - start).count();
}

void LateRoundWorldBuild(void)
{
    RandomSeed(&WorldRandom, 1);
    Spark = SparkSheet();
    SparkRed = SparkSheet();
    SpaceInit(&space);
    PickupsInit();
    ParticlesInit();
    NumPlayers = Balls;
    for (int k = 0; k < Balls; k++)
        PlayerInit(&players[k], k, cpv((k + 1) * FieldWidth / (Balls + 1), PlayerStartY));
    CameraInit(&camera);
    // Sink the view fast, with no ball to credit, until the rows are at
    // their closest and the holes at their narrowest.
    while (space.rowSpacing > 1.0f || space.holeWidth > 0.75f) {
        float below = camera.y - 3.0f;
        CameraUpdate(&camera, below, StepMs);
        SpaceUpdate(&space, below, camera.y, below, nullptr);
    }
    // Drop the balls in just above the view's centre and let them play a while.
    for (int k = 0; k < Balls; k++) {
        cpBodySetPosition(players[k].body, cpv((k + 1) * FieldWidth / (Balls + 1), camera.y + 1.0f));
        cpBodySetVelocity(players[k].body, cpvzero);
    }
    BallsFollowUp();
    for (int i = 0; i < 600; i++)
        WorldStep(false);
}

void LateRoundWorldFree(void)
{
    ParticlesFree();
    PickupsFree();
    SpaceFree(&space);
}

void BM_WorldStep(benchmark::State& state)
{
    LateRoundWorldBuild();
    for (auto _ : state)
        benchmark::DoNotOptimize(WorldStep(false));
    state.counters["rows"] = static_cast<double>(space.rows.size);
    state.counters["particles"] = static_cast<double>(Particles.size);
    float average, lowest, highest;
    Heights(&average, &lowest, &highest);
    state.counters["ballsFromViewCentre"] = average - camera.y;
    LateRoundWorldFree();
}
BENCHMARK(BM_WorldStep);

void BM_BareSpaceStep(benchmark::State& state)
{
    LateRoundWorldBuild();
    for (auto _ : state)
        state.SetIterationTime(WorldStep(true));
    state.counters["rows"] = static_cast<double>(space.rows.size);
    LateRoundWorldFree();
}
BENCHMARK(BM_BareSpaceStep)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    HarnessHeadless();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
