// test_camera -- the sinking line, the smoothed view, the rising speed and a step with no ball.
#include "camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Far above any line: the players never pull the view.
constexpr float Above = 1000.0f;

TEST(CameraTest, StartsWithTheBallsUndersidesAtTheBottomEdge)
{
    Camera c;
    CameraInit(&c);
    EXPECT_FLOAT_EQ(c.y - 1.99875f, 2.998125f - 0.185f);
    EXPECT_EQ(c.scrollY, c.y);
    EXPECT_EQ(c.speed, 1.6f);
    EXPECT_EQ(c.elapsedMs, 0u);
}

TEST(CameraTest, SpeedRisesEverySecondUpToItsLimit)
{
    Camera c;
    CameraInit(&c);
    for (int step = 0; step < 62; step++)
        CameraUpdate(&c, Above, 16);
    EXPECT_EQ(c.speed, 1.6f) << "992 ms";
    CameraUpdate(&c, Above, 16);
    EXPECT_FLOAT_EQ(c.speed, 1.61f) << "1008 ms";
    EXPECT_EQ(c.elapsedMs, 8u);

    CameraInit(&c);
    for (int increase = 1; increase <= 26; increase++)
        CameraUpdate(&c, Above, 1000);
    EXPECT_LT(c.speed, 1.86f) << "single-precision steps land just under";
    EXPECT_GT(c.speed, 1.8599f);
    CameraUpdate(&c, Above, 1000);
    EXPECT_EQ(c.speed, 1.86f) << "the 27th increase";
    for (int i = 0; i < 100; i++)
        CameraUpdate(&c, Above, 1000);
    EXPECT_EQ(c.speed, 1.86f);
}

TEST(CameraTest, StallRaisesOnceAndCarriesTheRest)
{
    Camera c;
    CameraInit(&c);
    CameraUpdate(&c, Above, 2500);
    EXPECT_FLOAT_EQ(c.speed, 1.61f);
    EXPECT_EQ(c.elapsedMs, 1500u);
    EXPECT_FLOAT_EQ(c.scrollY, 4.811875f - 2.5f * 1.6f) << "the line sank at the old speed";
    CameraUpdate(&c, Above, 16);
    EXPECT_FLOAT_EQ(c.speed, 1.62f);
    EXPECT_EQ(c.elapsedMs, 516u);
    CameraUpdate(&c, Above, 16);
    EXPECT_FLOAT_EQ(c.speed, 1.62f);
}

TEST(CameraTest, ViewLagsBehindTheLineWhilePlayersAreAbove)
{
    Camera c;
    CameraInit(&c);
    for (int step = 0; step < 300; step++) {
        float before = c.scrollY - c.y;
        CameraUpdate(&c, Above, 16);
        ASSERT_LT(c.scrollY, c.y) << "the view is above the sinking line";
        ASSERT_GT(c.y - c.scrollY, before);
    }
    // Closing a tenth per call against a sink of speed * 16 ms, the lag
    // settles near nine times that sink.
    EXPECT_NEAR(c.y - c.scrollY, 9 * c.speed * 0.016f, 0.01f);
}

TEST(CameraTest, LineIsHeldHalfAViewAboveThePlayersAfterSmoothing)
{
    Camera start;
    CameraInit(&start);
    const float sunk = start.scrollY - 16.0f * start.speed / 1000;
    // The players' average exactly half a view below the sunk line, and the
    // next float above it.
    float level = sunk - 1.99875f;
    while (level + 1.99875f > sunk)
        level = std::nextafter(level, -INFINITY);
    while (!(std::nextafter(level, INFINITY) + 1.99875f > sunk))
        level = std::nextafter(level, INFINITY);
    struct Case {
        float averageY;
        bool held;
    };
    const Case cases[] = {
        {0.0f, true},
        {level, true},
        {std::nextafter(level, INFINITY), false},
        {4.0f, false},  // below the line, within half a view
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.averageY);
        Camera c = start;
        float goal = k.averageY * 0.8f + sunk * 0.2f;
        float y = start.y * 0.9f + goal * 0.1f;
        CameraUpdate(&c, k.averageY, 16);
        EXPECT_FLOAT_EQ(c.y, y) << "smoothing uses the sunk line, not the held one";
        EXPECT_EQ(c.scrollY, k.held ? k.averageY + 1.99875f : sunk);
    }
}

TEST(CameraTest, FollowsPlayersFallingFasterThanTheLine)
{
    Camera c;
    CameraInit(&c);
    float average = 3.0f;
    for (int step = 0; step < 400; step++) {
        average -= 0.1f;  // 6.25 units per second
        CameraUpdate(&c, average, 16);
        ASSERT_LE(c.scrollY, average + 1.99875f);
    }
    // The view trails the falling players but keeps them inside it.
    EXPECT_GT(c.y, average);
    EXPECT_LT(c.y - average, 1.99875f - 0.185f);
}

// A step with no ball in play hands over the average of none.
TEST(CameraTest, NoBallInPlayLeavesTheCameraAsItWas)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Camera c;
    CameraInit(&c);
    for (int step = 0; step < 100; step++)
        CameraUpdate(&c, 1.0f, 16);
    Camera before = c;
    CameraUpdate(&c, nan, 16);
    CameraUpdate(&c, 0.0f / 0.0f, 16);
    EXPECT_EQ(memcmp(&before, &c, sizeof c), 0);

    // A ball revived in that step: the round goes on with numbers.
    for (int step = 0; step < 100; step++) {
        CameraUpdate(&c, step % 7 == 0 ? nan : 1.0f - 0.01f * static_cast<float>(step), 16);
        ASSERT_TRUE(std::isfinite(c.y) && std::isfinite(c.scrollY) && std::isfinite(c.speed));
    }
    EXPECT_LT(c.scrollY, before.scrollY);
}

}  // namespace
