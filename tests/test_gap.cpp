// test_gap -- floor rows and their blocks: layout, random draws, physics, drawing.
#include "box.h"
#include "gap.h"
#include "harness.h"
#include "main.h"
#include "pickup.h"
#include "random.h"
#include "space.h"

#include <gtest/gtest.h>

#include <chipmunk/chipmunk.h>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr float Tol = 1e-5f;

struct Span {
    float left, right;
};

Block* RowBlock(Gap* g, int i)
{
    return static_cast<Block*>(CArrayGet(&g->blocks, i));
}

// The body stands at the block's centre, so each edge is half a width away: a body at x 2.5 with
// width 1 gives {2.0, 3.0}. The shape is not consulted, which lets this also measure a block too
// narrow to have one.
Span BlockSpan(Gap* g, int i)
{
    Block* b = RowBlock(g, i);
    float x = static_cast<float>(cpBodyGetPosition(b->body).x);
    return {x - b->width / 2, x + b->width / 2};
}

class GapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SpaceInit(&space);
        PickupsInit();
    }
    void TearDown() override
    {
        PickupsFree();
        SpaceFree(&space);
        // RandomDrawsComeInTheirOrder fills this global table with made-up sizes, which must not
        // reach the next test.
        for (Tex& t : BoxTexes)
            t = Tex{};
    }
};

TEST_F(GapTest, ThousandsOfRowsKeepTheLayoutInvariants)
{
    int rowsWithHoles[4] = {0, 0, 0, 0};
    int wallShapes = HarnessWorldShapeCount();
    for (int n = 0; n < 6000; n++) {
        // n % 76 runs from 0 to 75, so w goes from 1.5 down to 0.75, and 6000 rows try each width
        // at least 78 times.
        float w = 1.5f - 0.01f * static_cast<float>(n % 76);  // every hole width of a game
        Gap g;
        GapInit(&g, w, -1.0f);
        int blocks = static_cast<int>(g.blocks.size);
        // Fatal checks, because the count minus one indexes rowsWithHoles: 2 to 4 blocks give
        // slots 1 to 3.
        ASSERT_GE(blocks, 2);
        ASSERT_LE(blocks, 4);
        int holes = blocks - 1;
        rowsWithHoles[holes]++;

        EXPECT_NEAR(BlockSpan(&g, 0).left, 0.0f, Tol);
        EXPECT_NEAR(BlockSpan(&g, blocks - 1).right, FieldWidth, Tol);
        for (int i = 0; i < blocks; i++) {
            Block* b = RowBlock(&g, i);
            ASSERT_GE(b->width, 0.0f);
            EXPECT_EQ(b->height, 0.25f);
            EXPECT_FLOAT_EQ(static_cast<float>(cpBodyGetPosition(b->body).y), -1.125f);
        }
        for (int i = 0; i < holes; i++) {
            Span before = BlockSpan(&g, i);
            Span after = BlockSpan(&g, i + 1);
            float centre = (before.right + after.left) / 2;
            ASSERT_NEAR(after.left - before.right, w, Tol) << "row " << n << " hole " << i;
            // Centres are drawn at least half a hole from either wall, and the mean of two such
            // centres stays in that range, so merging cannot push a hole through a wall.
            EXPECT_GE(centre, w / 2 - Tol);
            EXPECT_LE(centre, FieldWidth - w / 2 + Tol);
            // Floor between two holes: the blocks strictly inside the row.
            if (i > 0) {
                // Holes whose centres are closer than w + 0.25 are merged, so what remains between
                // two holes is at least 0.25 wide. The outermost blocks have no such minimum and
                // may be empty.
                EXPECT_GE(before.right - before.left, 0.25f - Tol) << "row " << n;
            }
        }
        GapRemove(&g);
        ASSERT_EQ(HarnessWorldShapeCount(), wallShapes);
    }
    // Without rows of each kind, the checks above could pass while merging, or its absence, went
    // untried.
    EXPECT_GT(rowsWithHoles[1], 0);
    EXPECT_GT(rowsWithHoles[2], 0);
    EXPECT_GT(rowsWithHoles[3], 0);
}

struct LayoutCase {
    const char* name;
    float centres[GapHoleDraws];
    float holeWidth;
    std::vector<Span> blocks;
};

TEST_F(GapTest, GivenCentresSortAndMerge)
{
    const LayoutCase cases[] = {
        {"worked example", {1.0f, 1.5f, 4.0f}, 1.5f, {{0, 0.5f}, {2.0f, 3.25f}, {4.75f, 5.33f}}},
        {"same, drawn in another order", {4.0f, 1.0f, 1.5f}, 1.5f, {{0, 0.5f}, {2.0f, 3.25f}, {4.75f, 5.33f}}},
        {"far apart: three holes",
         {1.0f, 2.5f, 4.0f},
         0.75f,
         {{0, 0.625f}, {1.375f, 2.125f}, {2.875f, 3.625f}, {4.375f, 5.33f}}},
        // 2.0 and 2.5 merge to 2.25, which then merges with 3.0 to 2.625.
        {"three-way merge", {2.0f, 2.5f, 3.0f}, 1.0f, {{0, 2.125f}, {3.125f, 5.33f}}},
        // The merge test is strict: exactly w + 0.25 apart stays two holes.
        {"exactly the floor apart",
         {1.0f, 2.0f, 4.5f},
         0.75f,
         {{0, 0.625f}, {1.375f, 1.625f}, {2.375f, 4.125f}, {4.875f, 5.33f}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Gap g;
        GapInitWithCentres(&g, c.holeWidth, 0.0f, c.centres);
        ASSERT_EQ(g.blocks.size, c.blocks.size());
        for (int i = 0; i < static_cast<int>(c.blocks.size()); i++) {
            EXPECT_NEAR(BlockSpan(&g, i).left, c.blocks[i].left, Tol) << "block " << i;
            EXPECT_NEAR(BlockSpan(&g, i).right, c.blocks[i].right, Tol) << "block " << i;
        }
        EXPECT_EQ(GapBottom(&g), -0.25f);
        for (bool passed : g.passed)
            EXPECT_FALSE(passed);
        GapRemove(&g);
    }
}

// Replays the generator to see that a row draws its hole centres, then one
// texture per block from left to right, then the pickup decision and block.
TEST_F(GapTest, RandomDrawsComeInTheirOrder)
{
    // The null textures are told apart by width: tex.w minus 100 is the index that was drawn.
    for (int i = 0; i < BoxTexCount; i++)
        BoxTexes[i] = Tex{nullptr, 100 + i, 20};
    int withPickup = 0;
    int withoutPickup = 0;
    for (unsigned seed = 1; seed <= 60; seed++) {
        SCOPED_TRACE(seed);
        const float w = 1.2f;
        PickupsReset();
        RandomSeed(&WorldRandom, seed);
        Gap g;
        GapInit(&g, w, -2.0f);
        // The value that follows the row's last draw. The replay below must arrive at the same
        // one, which shows that the row took neither more nor fewer values.
        int next = RandomNext(&WorldRandom);

        RandomSeed(&WorldRandom, seed);
        float centres[GapHoleDraws];
        // Maps a 31-bit value to the range of allowed centres: with w = 1.2, 0 gives 0.6 and
        // values near 2^31 approach 4.73.
        for (float& c : centres)
            c = static_cast<float>(RandomNext(&WorldRandom)) / 2147483648.0f * (FieldWidth - w) + w / 2;
        // One draw for each block left after merging, not one for each centre drawn, so the replay
        // needs the row's own block count to stay in step.
        for (int i = 0; i < static_cast<int>(g.blocks.size); i++)
            EXPECT_EQ(RowBlock(&g, i)->tex.w, 100 + RandomNext(&WorldRandom) % BoxTexCount) << "block " << i;
        // 1073741823 is 2^30 - 1, so the upper half of the 31-bit range brings a pickup. Only then
        // is a further value drawn to choose the block.
        if (RandomNext(&WorldRandom) > 1073741823) {
            withPickup++;
            int j = static_cast<int>(static_cast<unsigned>(RandomNext(&WorldRandom)) % g.blocks.size);
            ASSERT_EQ(Pickups.size, 1u);
            Pickup* p = static_cast<Pickup*>(CArrayGet(&Pickups, 0));
            Span s = BlockSpan(&g, j);
            EXPECT_FLOAT_EQ(p->x, (s.left + s.right) / 2);
            EXPECT_FLOAT_EQ(p->y, -2.0f + 0.15f);  // on the block's top
        } else {
            withoutPickup++;
            EXPECT_EQ(Pickups.size, 0u);
        }
        EXPECT_EQ(RandomNext(&WorldRandom), next) << "the row drew a different number of values";

        // The first three draws were the hole centres.
        Gap expected;
        GapInitWithCentres(&expected, w, -2.0f, centres);
        ASSERT_EQ(g.blocks.size, expected.blocks.size);
        for (int i = 0; i < static_cast<int>(g.blocks.size); i++) {
            EXPECT_EQ(BlockSpan(&g, i).left, BlockSpan(&expected, i).left);
            EXPECT_EQ(RowBlock(&g, i)->width, RowBlock(&expected, i)->width);
        }
        GapRemove(&expected);
        GapRemove(&g);
    }
    EXPECT_GT(withPickup, 0);
    EXPECT_GT(withoutPickup, 0);
}

// A hole centre at either extreme leaves an empty outermost block: it stays
// in the row (so every hole lies between two blocks) but has no shape, and a
// ball still drops cleanly through the hole beside the wall.
TEST_F(GapTest, HoleAtTheWallLeavesAShapelessBlockAndAnOpenHole)
{
    const float w = 1.5f;
    // The centres are 0.75, 2.7 and 4.58, at least 1.88 apart and so beyond the 1.75 below which
    // holes merge. That leaves blocks at 1.5 to 1.95 and 3.45 to 3.83, plus one of practically no
    // width at each wall.
    const float centres[GapHoleDraws] = {w / 2, 2.7f, FieldWidth - w / 2};
    Gap g;
    GapInitWithCentres(&g, w, 0.0f, centres);
    ASSERT_EQ(g.blocks.size, 4u);
    EXPECT_LE(RowBlock(&g, 0)->width, Tol);
    EXPECT_LE(RowBlock(&g, 3)->width, Tol);
    EXPECT_GE(RowBlock(&g, 3)->width, 0.0f);
    EXPECT_EQ(HarnessShapeCount(RowBlock(&g, 0)->body), 0);
    EXPECT_EQ(HarnessShapeCount(RowBlock(&g, 1)->body), 1);
    EXPECT_EQ(HarnessShapeCount(RowBlock(&g, 2)->body), 1);
    EXPECT_EQ(HarnessShapeCount(RowBlock(&g, 3)->body), 0);
    EXPECT_NEAR(BlockSpan(&g, 0).right, 0.0f, Tol);
    EXPECT_NEAR(BlockSpan(&g, 1).left, 1.5f, Tol);
    EXPECT_NEAR(BlockSpan(&g, 3).left, FieldWidth, Tol);

    for (float x : {w / 2, FieldWidth - w / 2}) {
        SCOPED_TRACE(x);
        cpBody* ball = cpSpaceAddBody(space.world, cpBodyNew(10.0, cpMomentForCircle(10.0, 0, 0.185, cpvzero)));
        cpShape* shape = cpSpaceAddShape(space.world, cpCircleShapeNew(ball, 0.185, cpvzero));
        cpBodySetPosition(ball, cpv(x, 1.0));
        for (int step = 0; step < 120; step++)
            cpSpaceStep(space.world, 0.016);
        cpVect p = cpBodyGetPosition(ball);
        // Contact with a degenerate shape could turn the position into NaN or infinity; minus
        // infinity would satisfy the height check alone.
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_LT(p.y, -1.0);
        // Chipmunk objects must leave the space before they are freed, and the next ball needs a
        // clear world.
        cpSpaceRemoveShape(space.world, shape);
        cpSpaceRemoveBody(space.world, ball);
        cpShapeFree(shape);
        cpBodyFree(ball);
    }
    GapRemove(&g);
}

TEST_F(GapTest, BlockSitsOnItsBodyAndRemovesEverything)
{
    int before = HarnessWorldShapeCount();
    Block b;
    BlockInit(&b, 2.0f, -1.0f, 1.0f);
    cpVect p = cpBodyGetPosition(b.body);
    EXPECT_FLOAT_EQ(static_cast<float>(p.x), 2.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(p.y), -1.125f);
    EXPECT_TRUE(cpSpaceContainsBody(space.world, b.body));
    EXPECT_EQ(HarnessWorldShapeCount(), before + 1);
    BlockRemove(&b);
    EXPECT_EQ(HarnessWorldShapeCount(), before);
}

// A ball dropped on a block comes to rest on it (sunk in a little: the world
// allows a generous overlap before it pushes back).
TEST_F(GapTest, BallRestsOnABlock)
{
    Block b;
    BlockInit(&b, 1.0f, 0.0f, 2.0f);
    cpBody* ball = cpSpaceAddBody(space.world, cpBodyNew(10.0, cpMomentForCircle(10.0, 0, 0.185, cpvzero)));
    cpShape* shape = cpSpaceAddShape(space.world, cpCircleShapeNew(ball, 0.185, cpvzero));
    cpBodySetPosition(ball, cpv(2.0, 1.0));
    for (int step = 0; step < 300; step++)
        cpSpaceStep(space.world, 0.016);
    // Touching without overlap would put the centre at 0.185. The range 0 to 0.2 allows for the
    // sinking, yet catches a ball that fell through or is still high above the block.
    EXPECT_GT(cpBodyGetPosition(ball).y, 0.0);
    EXPECT_LT(cpBodyGetPosition(ball).y, 0.2);
    EXPECT_LT(cpvlength(cpBodyGetVelocity(ball)), 0.01);
    cpSpaceRemoveShape(space.world, shape);
    cpSpaceRemoveBody(space.world, ball);
    cpShapeFree(shape);
    cpBodyFree(ball);
    BlockRemove(&b);
}

class BlockDrawTest : public GapTest {
protected:
    void SetUp() override
    {
        HarnessMediaOpen();
        GapTest::SetUp();
        // Wider than any block and with a known height, so the drawn size is
        // the block's width by the texture's height.
        tex.w = 300;
        tex.h = 20;
        tex.texture = HarnessSolidTexture(tex.w, tex.h, Colour);
    }
    void TearDown() override
    {
        SDL_DestroyTexture(tex.texture);
        GapTest::TearDown();
        HarnessMediaClose();
    }
    static constexpr uint32_t Colour = 0xFF20C040;
    Tex tex = {};
};

// The 320 pixels of the canvas span 5.33 units, about 60 pixels each, so x 2.0 lands at 120 and
// width 1.0 covers 60. A top of -1.0 is 60 below the canvas's 240, hence 300 less the view offset:
// 100 or 50.
TEST_F(BlockDrawTest, BlockLandsOnItsPixels)
{
    struct Case {
        float x, top, width, viewOffset;
        int leftPx, widthPx, topPx;
    };
    const Case cases[] = {
        {2.0f, -1.0f, 1.0f, 200.0f, 120, 60, 100},  // 300 - viewOffset
        {2.0f, -1.0f, 1.0f, 250.0f, 120, 60, 50},
        {0.0f, 1.99875f, 2.665f, 0.0f, 0, 160, 120},  // the canvas middle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewOffset);
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
        SDL_RenderClear(Renderer);
        Block b;
        BlockInit(&b, c.x, c.top, c.width);
        b.tex = tex;
        BlockDraw(&b, c.viewOffset);
        BlockRemove(&b);
        std::vector<uint32_t> px = HarnessCanvasRead();
        auto at = [&](int x, int y) { return px[static_cast<size_t>(y * 320 + x)]; };
        int midY = c.topPx + tex.h / 2;
        // With leftPx 120 and widthPx 60, pixels 120 and 179 are inside while 119 and 180 are
        // outside, which fixes both edges to the pixel.
        EXPECT_EQ(at(c.leftPx, midY), Colour);
        EXPECT_EQ(at(c.leftPx + c.widthPx - 1, midY), Colour);
        EXPECT_NE(at(c.leftPx + c.widthPx, midY), Colour);
        // At column 0 there is no left neighbour; the index would land on the end of the row
        // above.
        if (c.leftPx > 0) {
            EXPECT_NE(at(c.leftPx - 1, midY), Colour);
        }
        EXPECT_EQ(at(c.leftPx + 1, c.topPx), Colour);
        EXPECT_NE(at(c.leftPx + 1, c.topPx - 1), Colour);
        EXPECT_EQ(at(c.leftPx + 1, c.topPx + tex.h - 1), Colour);
        EXPECT_NE(at(c.leftPx + 1, c.topPx + tex.h), Colour);
    }
}

}  // namespace
