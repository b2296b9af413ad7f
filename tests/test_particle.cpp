// test_particle -- effects: one pass of the animation, removal in order, bursts, the cap.
#include "harness.h"
#include "main.h"
#include "particle.h"
#include "random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A sheet of four 4 by 4 frames at 20 fps (a frame lasts 50 ms); the
// texture is never looked at by the update.
Animation Sheet(int frames = 4)
{
    Animation a = {};
    a.tex = {nullptr, 4 * frames, 4};
    a.frameW = 4;
    a.frameH = 4;
    a.fps = 20;
    return a;
}

Particle& At(int i)
{
    return *static_cast<Particle*>(CArrayGet(&Particles, i));
}

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ParticlesInit();
    }
    void TearDown() override
    {
        ParticlesFree();
    }
};

TEST_F(ParticleTest, PuffStaysPutAndLivesExactlyOnePass)
{
    Animation tail = Sheet();
    ParticlesAdd(&tail, 1.5f, -2.0f, 0, 0);
    // A frame goes by once more than 50 ms have gathered: after 4 steps of
    // 16 ms, then every 3 steps (14, 12, 10 ms carried): 4 + 3 + 3 + 3.
    const int lifeSteps = 13;
    for (int step = 1; step < lifeSteps; step++) {
        ParticlesUpdate(16);
        ASSERT_EQ(Particles.size, 1u) << "step " << step;
    }
    EXPECT_EQ(At(0).x, 1.5f);
    EXPECT_EQ(At(0).y, -2.0f);
    EXPECT_EQ(At(0).anim.frame, 3);
    ParticlesUpdate(16);
    EXPECT_EQ(Particles.size, 0u);
    EXPECT_EQ(tail.frame, 0) << "the template is never advanced";
    EXPECT_EQ(tail.elapsedMs, 0);
}

TEST_F(ParticleTest, TwoFinishingTogetherBothGoAndTheNextStillMovesOnce)
{
    Animation fresh = Sheet();
    Animation ending = Sheet();
    ending.frame = 3;
    ending.elapsedMs = 50;  // the next 16 ms wrap it
    ParticlesAdd(&fresh, 0.0f, 0.0f, 1000.0f, 0);
    ParticlesAdd(&ending, 1.0f, 0.0f, 0, 0);
    ParticlesAdd(&ending, 2.0f, 0.0f, 0, 0);
    ParticlesAdd(&fresh, 3.0f, 1.0f, 0, -500.0f);
    ParticlesUpdate(16);
    ASSERT_EQ(Particles.size, 2u);
    EXPECT_FLOAT_EQ(At(0).x, 16.0f);
    EXPECT_FLOAT_EQ(At(1).x, 3.0f);
    EXPECT_FLOAT_EQ(At(1).y, 1.0f - 8.0f);
    EXPECT_EQ(At(1).anim.elapsedMs, 16) << "aged once";
}

TEST_F(ParticleTest, BurstFliesOutEvenlyAtItsSpeed)
{
    Animation spark = Sheet();
    RandomSeed(&WorldRandom, 3);
    ParticlesAddExplosion(&spark, 1.0f, 2.0f, 100, 2.5f);
    int next = RandomNext(&WorldRandom);
    RandomSeed(&WorldRandom, 3);
    for (int i = 0; i < 100; i++)
        RandomNext(&WorldRandom);
    EXPECT_EQ(RandomNext(&WorldRandom), next) << "one draw per particle";

    ASSERT_EQ(Particles.size, 100u);
    float sumX = 0, sumY = 0;
    int quadrant[4] = {0, 0, 0, 0};
    for (int i = 0; i < 100; i++) {
        const Particle& p = At(i);
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.y, 2.0f);
        EXPECT_NEAR(std::hypot(p.vx, p.vy), 2.5f, 1e-5f);
        sumX += p.vx;
        sumY += p.vy;
        quadrant[(p.vx < 0) + 2 * (p.vy < 0)]++;
    }
    EXPECT_LT(std::hypot(sumX / 100, sumY / 100), 0.75f);
    for (int q : quadrant)
        EXPECT_GT(q, 10);
}

TEST_F(ParticleTest, BurstDirectionsAreTheDoubleSineAndCosineOfTheFloatAngle)
{
    // Enough sparks that the float sine and cosine, which differ in the last
    // bit for a few angles in a hundred, cannot go unnoticed.
    Animation spark = Sheet();
    const int count = 2000;
    const float speed = 2.5f;
    RandomSeed(&WorldRandom, 11);
    ParticlesAddExplosion(&spark, 0.0f, 0.0f, count, speed);
    ASSERT_EQ(Particles.size, static_cast<size_t>(count));
    RandomSeed(&WorldRandom, 11);
    int differ = 0;
    for (int i = 0; i < count; i++) {
        float angle = static_cast<float>(RandomNext(&WorldRandom) / 2147483648.0 * 3.1415927f * 2);
        float vy = static_cast<float>(std::sin(static_cast<double>(angle))) * speed;
        float vx = static_cast<float>(std::cos(static_cast<double>(angle))) * speed;
        if (At(i).vx != vx || At(i).vy != vy)
            differ++;
    }
    EXPECT_EQ(differ, 0) << "of " << count << " sparks";
}

// The title screen neither ages nor draws the store while the balls keep
// puffing there: however long it runs, the store keeps the newest puffs only.
TEST_F(ParticleTest, StoreStaysBoundedKeepingTheNewest)
{
    Animation tail = Sheet();
    const int added = static_cast<int>(ParticlesMax) * 5 + 17;
    for (int i = 0; i < added; i++)
        ParticlesAdd(&tail, static_cast<float>(i), 0, 0, 0);
    ASSERT_EQ(Particles.size, ParticlesMax);
    EXPECT_LE(Particles.capacity, ParticlesMax);
    EXPECT_EQ(At(0).x, static_cast<float>(added - static_cast<int>(ParticlesMax)));
    EXPECT_EQ(At(static_cast<int>(ParticlesMax) - 1).x, static_cast<float>(added - 1));
    // A burst into a full store still lands whole.
    ParticlesAddExplosion(&tail, -1.0f, 0, 100, 2.5f);
    EXPECT_EQ(Particles.size, ParticlesMax);
    EXPECT_EQ(At(static_cast<int>(ParticlesMax) - 100).x, -1.0f);
}

// A new scene starts without the last one's effects, also when the store
// was never made (a start-up that stopped early).
TEST_F(ParticleTest, ResetEmptiesTheStoreAndAcceptsOneNeverMade)
{
    Animation tail = Sheet();
    for (int i = 0; i < 3; i++)
        ParticlesAdd(&tail, static_cast<float>(i), 0, 0, 0);
    ParticlesReset();
    EXPECT_EQ(Particles.size, 0u);
    ParticlesAdd(&tail, 7.0f, 0, 0, 0);
    ASSERT_EQ(Particles.size, 1u);
    EXPECT_EQ(At(0).x, 7.0f);

    ParticlesFree();
    EXPECT_EQ(Particles.data, nullptr);
    ParticlesReset();
    EXPECT_EQ(Particles.size, 0u);
    ParticlesInit();
}

TEST_F(ParticleTest, DrawnCentredOnItsPoint)
{
    HarnessMediaOpen();
    const uint32_t colour = 0xFFFFE040;
    Animation spark = Sheet();
    spark.tex.texture = HarnessSolidTexture(16, 4, colour);
    ParticlesAdd(&spark, 2.665f, 1.99875f, 0, 0);  // canvas (160, 120) at offset 0
    for (float viewOffset : {0.0f, 40.0f}) {
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
        SDL_RenderClear(Renderer);
        ParticlesDraw(viewOffset);
        std::vector<uint32_t> px = HarnessCanvasRead();
        int count = 0;
        int minX = 320, minY = 240;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++)
                if (px[static_cast<size_t>(y * 320 + x)] == colour) {
                    count++;
                    minX = std::min(minX, x);
                    minY = std::min(minY, y);
                }
        EXPECT_EQ(count, 16);
        EXPECT_EQ(minX, 158);
        EXPECT_EQ(minY, 118 - static_cast<int>(viewOffset));
    }
    SDL_DestroyTexture(spark.tex.texture);
    HarnessMediaClose();
}

}  // namespace
