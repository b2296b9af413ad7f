// test_pickup -- the eggplants: resting on blocks, the touch test, discarding, drawing.
#include "harness.h"
#include "main.h"
#include "pickup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float Ball = 0.185f;

Pickup& At(int i)
{
    return *static_cast<Pickup*>(CArrayGet(&Pickups, i));
}

// A pickup whose centre is exactly (x, y), whatever the lift does in floats.
void Put(float x, float y)
{
    PickupsAdd(0, 0);
    At(static_cast<int>(Pickups.size) - 1) = {x, y};
}

class PickupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PickupsInit();
    }
    void TearDown() override
    {
        PickupsFree();
    }
};

TEST_F(PickupTest, RestsOnTheBlockTop)
{
    PickupsAdd(2.5f, -1.0f);
    ASSERT_EQ(Pickups.size, 1u);
    EXPECT_EQ(At(0).x, 2.5f);
    EXPECT_FLOAT_EQ(At(0).y, -0.85f);
}

TEST_F(PickupTest, TakenAtExactlyTheSumOfTheRadii)
{
    const float reach = Ball + 0.15f;
    struct Case {
        float dx, dy;
        bool taken;
    };
    const Case cases[] = {
        {reach, 0, true},
        {0, -reach, true},
        {reach + 1e-4f, 0, false},
        {0, reach + 1e-4f, false},
        {reach * 0.7f, reach * 0.7f, true},
        {reach * 0.71f, reach * 0.71f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
        PickupsReset();
        Put(c.dx, c.dy);
        EXPECT_EQ(PickupsCollide(0, 0, Ball), c.taken);
        EXPECT_EQ(Pickups.size, c.taken ? 0u : 1u);
    }
}

TEST_F(PickupTest, OnePickupPerCallInStorageOrder)
{
    Put(1.0f, 1.0f);
    Put(1.1f, 1.0f);
    Put(3.0f, 1.0f);  // out of reach
    EXPECT_TRUE(PickupsCollide(1.05f, 1.0f, Ball));
    ASSERT_EQ(Pickups.size, 2u);
    EXPECT_EQ(At(0).x, 1.1f);
    EXPECT_TRUE(PickupsCollide(1.05f, 1.0f, Ball));
    EXPECT_FALSE(PickupsCollide(1.05f, 1.0f, Ball));
    ASSERT_EQ(Pickups.size, 1u);
    EXPECT_EQ(At(0).x, 3.0f);
}

TEST_F(PickupTest, DiscardedOnlyMoreThanTwoViewsAbove)
{
    const float py = -3.0f;
    float limit = py + 7.995f;
    Put(4.0f, limit);
    Put(4.0f, std::nextafter(limit, INFINITY));
    Put(4.0f, -50.0f);  // far below stays too
    EXPECT_FALSE(PickupsCollide(0.5f, py, Ball));
    ASSERT_EQ(Pickups.size, 2u);
    EXPECT_EQ(At(0).y, limit);
    EXPECT_EQ(At(1).y, -50.0f);
}

// The lower of two players far apart discards what only the upper one
// could still reach; a discarded pickup and a touched one right behind it
// go in the same call, and the walk stops at the touched one.
TEST_F(PickupTest, DiscardAndTouchInOneCall)
{
    Put(2.0f, 20.0f);  // within the upper player's reach
    Put(2.0f, 0.1f);   // touched by the lower player
    Put(2.0f, 30.0f);  // also too high, but behind the touched one
    EXPECT_TRUE(PickupsCollide(2.0f, 0.0f, Ball));
    ASSERT_EQ(Pickups.size, 1u);
    EXPECT_EQ(At(0).y, 30.0f);
    EXPECT_FALSE(PickupsCollide(2.0f, 20.0f, Ball)) << "the upper player's pickup is gone";
}

TEST_F(PickupTest, ResetEmptiesAndToleratesTheUnsetList)
{
    Put(1, 1);
    PickupsReset();
    EXPECT_EQ(Pickups.size, 0u);
    EXPECT_EQ(Pickups.capacity, 1u);
    PickupsFree();
    PickupsReset();  // the space resets once before the list exists
    EXPECT_EQ(Pickups.size, 0u);
    PickupsInit();
}

TEST_F(PickupTest, DrawnCentredOnItsPointAtItsOwnSize)
{
    HarnessMediaOpen();
    const uint32_t colour = 0xFF9040C0;
    PickupTex = {HarnessSolidTexture(10, 12, colour), 10, 12};

    // The field's centre, level with the middle of the start view's canvas.
    Put(2.665f, 1.99875f);
    for (float viewOffset : {0.0f, 50.0f, -30.0f}) {
        SCOPED_TRACE(viewOffset);
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
        SDL_RenderClear(Renderer);
        PickupsDraw(viewOffset);
        std::vector<uint32_t> px = HarnessCanvasRead();
        int left = 160 - 5;
        int top = 120 - 6 - static_cast<int>(viewOffset);
        int count = 0;
        for (uint32_t p : px)
            count += p == colour;
        EXPECT_EQ(count, 10 * 12);
        EXPECT_EQ(px[static_cast<size_t>(top * 320 + left)], colour);
        EXPECT_EQ(px[static_cast<size_t>((top + 11) * 320 + left + 9)], colour);
    }
    SDL_DestroyTexture(PickupTex.texture);
    PickupTex = Tex{};
    HarnessMediaClose();
}

}  // namespace
