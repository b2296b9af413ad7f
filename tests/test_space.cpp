// test_space -- the world: walls, the row sequence, crediting, dropping, respawn points, shutdown.
#include "box.h"
#include "gap.h"
#include "harness.h"
#include "particle.h"
#include "pickup.h"
#include "player.h"
#include "space.h"

#include <gtest/gtest.h>

#include <chipmunk/chipmunk.h>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Stands for "no such ball" in the lowest and highest height arguments of SpaceUpdate. An ordered
// comparison with NaN is false, so a test can switch off the wall step or the dropping step and
// watch the others alone.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// Low enough that every update has room for a row below the view.
constexpr float FarBelow = -1000.0f;
// High enough that no update has room for one.
constexpr float FarAbove = 1000.0f;

// The pointer leads into the array's own storage. Fetch it again after an update, because adding
// or dropping a row can move the elements: index 0 names another row once the first is gone.
Gap* Row(int i)
{
    return static_cast<Gap*>(CArrayGet(&space.rows, i));
}

int RowCount()
{
    return static_cast<int>(space.rows.size);
}

// Left and right edge of the hole after block i.
std::pair<float, float> Hole(Gap* g, int i)
{
    // A body's position is the centre of its block, so the edges lie half a width to either side.
    // A block centred at 1.0 and 2.0 wide ends at 2.0; if the next is centred at 4.0 and 1.0 wide
    // it starts at 3.5, and the hole is 1.5 wide. A row of n blocks has n - 1 holes, so i + 1 must
    // be a valid index.
    const Block* a = static_cast<const Block*>(CArrayGet(&g->blocks, i));
    const Block* b = static_cast<const Block*>(CArrayGet(&g->blocks, i + 1));
    return {static_cast<float>(cpBodyGetPosition(a->body).x) + a->width / 2,
            static_cast<float>(cpBodyGetPosition(b->body).x) - b->width / 2};
}

std::vector<cpShape*> StaticShapes()
{
    std::vector<cpShape*> shapes;
    // Chipmunk takes a plain C callback, which a lambda can be only without captures, so the
    // vector travels through the void pointer. The pointers in the result are good until the walls
    // are next rebuilt.
    cpBodyEachShape(
        space.staticBody,
        [](cpBody*, cpShape* s, void* list) { static_cast<std::vector<cpShape*>*>(list)->push_back(s); }, &shapes);
    return shapes;
}

// Gives each test a fresh world in the global space, with empty pickup and particle lists, and
// puts the globals back afterwards. Tests drive SpaceUpdate with a lowest ball, a camera height, a
// highest ball and the players to credit, and then look at the rows and shapes it left.
class SpaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SpaceInit(&space);
        PickupsInit();
        ParticlesInit();
        savedPlayers = NumPlayers;
    }
    void TearDown() override
    {
        ParticlesFree();
        PickupsFree();
        // Comes before the slots are cleared: SpaceFree releases the balls that the slots still
        // point to, and blank slots would have lost those pointers.
        SpaceFree(&space);
        NumPlayers = savedPlayers;
        for (Player& p : players)
            p = Player{};
    }
    // Slots with no ball: the space reads only index and y.
    void SetUpSlots(int n)
    {
        NumPlayers = n;
        // Covers slots beyond n as well, so a test can check that a slot not in use stays
        // untouched. Starting at FarAbove means no row counts as passed until a test lowers a
        // ball.
        for (int k = 0; k < MaxPlayers; k++) {
            players[k] = Player{};
            players[k].index = k;
            players[k].y = FarAbove;
        }
    }
    int savedPlayers = 0;
};

// Values that binary holds exactly, such as 0.25 and 1.5, are compared for equality; -9.78 and
// -15.99 are rounded in single precision and get the tolerant comparison.
TEST_F(SpaceTest, WorldSettingsAndFreshWalls)
{
    EXPECT_EQ(cpSpaceGetIterations(space.world), 30);
    EXPECT_FLOAT_EQ(static_cast<float>(cpSpaceGetGravity(space.world).y), -9.78f);
    EXPECT_EQ(cpSpaceGetGravity(space.world).x, 0.0);
    EXPECT_EQ(cpSpaceGetCollisionSlop(space.world), 0.5);
    EXPECT_EQ(cpSpaceGetSleepTimeThreshold(space.world), 1.0);
    EXPECT_EQ(space.staticBody, cpSpaceGetStaticBody(space.world));
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(space.rowSpacing, 1.5f);
    EXPECT_EQ(space.holeWidth, 1.5f);
    EXPECT_FLOAT_EQ(space.wallBottom, -15.99f);
    std::vector<cpShape*> walls = StaticShapes();
    ASSERT_EQ(walls.size(), 2u);
    // The order of the two walls is not fixed, so each may stand at x = 0 or at FieldWidth. Both
    // are vertical and run from -15.99 up to 7.995.
    for (cpShape* wall : walls) {
        cpVect a = cpSegmentShapeGetA(wall);
        cpVect b = cpSegmentShapeGetB(wall);
        EXPECT_EQ(a.x, b.x);
        EXPECT_TRUE(a.x == 0.0 || std::fabs(a.x - FieldWidth) < 1e-6);
        EXPECT_FLOAT_EQ(static_cast<float>(a.y), -15.99f);
        EXPECT_FLOAT_EQ(static_cast<float>(b.y), 7.995f);
        EXPECT_EQ(cpShapeGetElasticity(wall), 0.25);
        EXPECT_EQ(cpShapeGetFriction(wall), 1.0);
    }
}

TEST_F(SpaceTest, ResetDropsRowsPickupsAndTheBottomEdge)
{
    SpaceAddBottomEdge(&space);
    EXPECT_EQ(StaticShapes().size(), 3u);
    // Five rows take the spacing down to 1.46 and the hole width to 1.45, so the 1.5 expected of
    // both after the reset shows that they were set back.
    for (int i = 0; i < 5; i++)
        SpaceUpdate(&space, NaN, FarBelow, NaN, nullptr);
    PickupsAdd(1.0f, 1.0f);
    SpaceReset(&space);
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(Pickups.size, 0u);
    EXPECT_EQ(space.rowSpacing, 1.5f);
    EXPECT_EQ(space.holeWidth, 1.5f);
    EXPECT_EQ(StaticShapes().size(), 2u);
    // Counts the shapes of the whole world, not just those on the static body, so a block left
    // behind by a dropped row would show here.
    EXPECT_EQ(HarnessWorldShapeCount(), 2);
}

TEST_F(SpaceTest, RowsFollowTheirSequenceOnePerUpdate)
{
    // The first row comes whatever the camera; at the start view there is
    // room for one more, then none.
    const float startView = 4.811875f;
    // The view ends at 4.811875 - 7.995 = -3.183. The first row's bottom is -0.25, and 1.5 below
    // that is -1.75, still in view, so a second row comes. Its bottom is -2.0, and 1.49 below that
    // is -3.49, out of view, so the third update adds nothing.
    SpaceUpdate(&space, NaN, startView, NaN, nullptr);
    ASSERT_EQ(RowCount(), 1);
    SpaceUpdate(&space, NaN, startView, NaN, nullptr);
    ASSERT_EQ(RowCount(), 2);
    SpaceUpdate(&space, NaN, startView, NaN, nullptr);
    ASSERT_EQ(RowCount(), 2);
    SpaceUpdate(&space, NaN, FarBelow, NaN, nullptr);
    ASSERT_EQ(RowCount(), 3);
    SpaceUpdate(&space, NaN, FarBelow, NaN, nullptr);
    ASSERT_EQ(RowCount(), 4) << "one row per update however much room";

    // A row is 0.25 high, and both values shrink by 0.01 a row. The second top is -0.25 - 1.5 =
    // -1.75, the third -2.0 - 1.49 = -3.49.
    const float tops[] = {0.0f, -1.75f, -3.49f};
    const float holes[] = {1.5f, 1.49f, 1.48f};
    for (int n = 0; n < 3; n++) {
        SCOPED_TRACE(n);
        Gap* g = Row(n);
        EXPECT_FLOAT_EQ(g->y, tops[n]);
        for (int h = 0; h + 1 < static_cast<int>(g->blocks.size); h++) {
            std::pair<float, float> hole = Hole(g, h);
            EXPECT_NEAR(hole.second - hole.first, holes[n], 1e-5f);
        }
    }
    // Four rows exist by now. The first has no row above it and leaves the spacing alone, so the
    // spacing has shrunk three times and the hole width four.
    EXPECT_FLOAT_EQ(space.rowSpacing, 1.47f);
    EXPECT_FLOAT_EQ(space.holeWidth, 1.46f);
}

TEST_F(SpaceTest, RowIsMadeOnlyWhenThereIsRoomBelow)
{
    SpaceUpdate(&space, NaN, FarAbove, NaN, nullptr);
    ASSERT_EQ(RowCount(), 1);
    // The last row's bottom is -0.25; the next needs it rowSpacing (1.5)
    // above cameraY - 7.995.
    SpaceUpdate(&space, NaN, -0.25f + 7.995f - 1.4f, NaN, nullptr);
    EXPECT_EQ(RowCount(), 1);
    // The view now ends 1.6 below the last row, 0.1 more than the spacing needs; the update before
    // it ended 1.4 below, 0.1 short.
    SpaceUpdate(&space, NaN, -0.25f + 7.995f - 1.6f, NaN, nullptr);
    EXPECT_EQ(RowCount(), 2);
}

TEST_F(SpaceTest, SpacingAndHoleWidthSettleAtTheirFloors)
{
    int spacingFloorRow = -1;
    int holeFloorRow = -1;
    for (int n = 0; n < 120; n++) {
        // Both are read before the update, because it builds the row with these values and then
        // shrinks them for the next one.
        float spacing = space.rowSpacing;
        float width = space.holeWidth;
        SpaceUpdate(&space, NaN, FarBelow, NaN, nullptr);
        ASSERT_EQ(RowCount(), n + 1);
        if (n > 0) {
            EXPECT_FLOAT_EQ(Row(n)->y, GapBottom(Row(n - 1)) - spacing) << "row " << n;
        }
        std::pair<float, float> hole = Hole(Row(n), 0);
        EXPECT_NEAR(hole.second - hole.first, width, 1e-5f) << "row " << n;
        ASSERT_GE(space.rowSpacing, 1.0f);
        ASSERT_GE(space.holeWidth, 0.75f);
        if (spacingFloorRow < 0 && space.rowSpacing == 1.0f)
            spacingFloorRow = n;
        if (holeFloorRow < 0 && space.holeWidth == 0.75f)
            holeFloorRow = n;
    }
    EXPECT_EQ(space.rowSpacing, 1.0f);
    EXPECT_EQ(space.holeWidth, 0.75f);
    // About fifty and seventy-five rows in.
    EXPECT_NEAR(spacingFloorRow, 50, 2);
    EXPECT_NEAR(holeFloorRow, 75, 2);
}

TEST_F(SpaceTest, RowExactlyTwoViewsAboveIsKeptOneBeyondIsDropped)
{
    SpaceUpdate(&space, NaN, FarBelow, NaN, nullptr);
    SpaceUpdate(&space, NaN, FarBelow, NaN, nullptr);
    ASSERT_EQ(RowCount(), 2);
    int shapes = HarnessWorldShapeCount();
    // Taken now, because after the drop Row(0) is what used to be the second row.
    int firstRowShapes = static_cast<int>(Row(0)->blocks.size);

    // The first row's bottom is -0.25: find the highest ball that puts it
    // exactly 7.995 above, in the game's single precision.
    float highest = -0.25f - 7.995f;
    // Rounding can put the first guess a little to either side of the boundary, so it is stepped
    // one float at a time. The assertion below stops the test if no float hits the boundary
    // exactly.
    while (highest + 7.995f > -0.25f)
        highest = std::nextafter(highest, -INFINITY);
    while (highest + 7.995f < -0.25f)
        highest = std::nextafter(highest, INFINITY);
    ASSERT_EQ(highest + 7.995f, -0.25f);

    // With the camera at FarAbove no row can be added, so a change in the count comes from
    // dropping alone.
    SpaceUpdate(&space, NaN, FarAbove, highest, nullptr);
    EXPECT_EQ(RowCount(), 2);
    SpaceUpdate(&space, NaN, FarAbove, std::nextafter(highest, -INFINITY), nullptr);
    ASSERT_EQ(RowCount(), 1);
    EXPECT_FLOAT_EQ(Row(0)->y, -1.75f);
    EXPECT_EQ(HarnessWorldShapeCount(), shapes - firstRowShapes);
}

TEST_F(SpaceTest, WallsAreRebuiltOnlyWhenTheLowestBallIsStrictlyBelow)
{
    SpaceAddBottomEdge(&space);
    std::vector<cpShape*> before = StaticShapes();
    // This update also makes the first row, since there was none. That is why the last count in
    // this test includes its blocks.
    SpaceUpdate(&space, -15.99f, FarAbove, NaN, nullptr);
    EXPECT_EQ(StaticShapes(), before) << "a ball level with the walls' ends moves nothing";
    EXPECT_FLOAT_EQ(space.wallBottom, -15.99f);

    // One float below the walls' end is enough to move them: from about -15.99 the new walls reach
    // down to about -31.98 and up to about -7.995.
    float lowest = std::nextafter(space.wallBottom, -INFINITY);
    SpaceUpdate(&space, lowest, FarAbove, NaN, nullptr);
    std::vector<cpShape*> walls = StaticShapes();
    ASSERT_EQ(walls.size(), 2u) << "the bottom edge goes with the old walls";
    EXPECT_EQ(space.wallBottom, lowest - 15.99f);
    for (cpShape* wall : walls) {
        EXPECT_EQ(cpSegmentShapeGetA(wall).y, static_cast<double>(lowest - 15.99f));
        EXPECT_EQ(cpSegmentShapeGetB(wall).y, static_cast<double>(lowest + 7.995f));
    }
    EXPECT_EQ(HarnessWorldShapeCount(), 2 + static_cast<int>(Row(0)->blocks.size));
}

TEST_F(SpaceTest, NaNHeightsDisableTheirSteps)
{
    SpaceUpdate(&space, NaN, FarBelow, NaN, nullptr);
    std::vector<cpShape*> walls = StaticShapes();
    // Any real height this low would drop the row and move the walls.
    for (int i = 0; i < 3; i++)
        SpaceUpdate(&space, NaN, FarAbove, NaN, nullptr);
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(StaticShapes(), walls);
    EXPECT_FLOAT_EQ(space.wallBottom, -15.99f);
    // The row's bottom at -0.25 is far more than 7.995 above -100, so it goes. The count of 1
    // shows that dropping comes before making within one update, and the new row starts the
    // sequence again at 0.
    SpaceUpdate(&space, -100.0f, FarAbove, -100.0f, nullptr);
    EXPECT_EQ(space.wallBottom, -100.0f - 15.99f);
    EXPECT_EQ(RowCount(), 1) << "dropping the only row makes a new one";
    EXPECT_FLOAT_EQ(Row(0)->y, 0.0f);
}

TEST_F(SpaceTest, NullPlayersAreCreditedNothing)
{
    SetUpSlots(2);
    // Far below both rows, so this ball would be credited if the slots were passed to the update.
    players[0].y = -50.0f;
    SpaceUpdate(&space, NaN, FarBelow, NaN, nullptr);
    SpaceUpdate(&space, NaN, FarBelow, NaN, nullptr);
    EXPECT_EQ(players[0].score, 0);
    EXPECT_FALSE(Row(0)->passed[0]);
    EXPECT_EQ(Particles.size, 0u);
}

TEST_F(SpaceTest, RowIsCreditedOnceAndOnlyWhenStrictlyAboveTheBall)
{
    SetUpSlots(3);
    SpaceUpdate(&space, NaN, FarAbove, NaN, nullptr);  // the row at y = 0
    players[0].y = -BallRadius;                        // the ball's top level with the row's top
    // The nearest height at which the ball's top, y + BallRadius, is under the row's top at 0. At
    // -BallRadius itself the two are level, and that earns nothing.
    float below = std::nextafter(-BallRadius, -INFINITY);
    players[1].y = below;
    players[1].enabled = false;  // every slot in use counts, taking part or not
    players[1].alive = false;
    players[3].y = below;  // beyond NumPlayers
    SpaceUpdate(&space, NaN, FarAbove, NaN, players);
    EXPECT_EQ(players[0].score, 0);
    EXPECT_FALSE(Row(0)->passed[0]);
    EXPECT_EQ(players[1].score, 1);
    EXPECT_TRUE(Row(0)->passed[1]);
    EXPECT_EQ(players[2].score, 0);
    EXPECT_EQ(players[3].score, 0);
    EXPECT_FALSE(Row(0)->passed[3]);

    players[0].y = below;
    // The first of these updates credits the row and sets passed[0]; the mark keeps the other two
    // from adding more.
    for (int i = 0; i < 3; i++)
        SpaceUpdate(&space, NaN, FarAbove, NaN, players);
    EXPECT_EQ(players[0].score, 1);
    EXPECT_EQ(players[1].score, 1) << "credited once";
}

TEST_F(SpaceTest, RespawnPointIsTheCentreOfAHoleOfTheLowestRow)
{
    SetUpSlots(2);
    for (int i = 0; i < 12; i++)
        SpaceUpdate(&space, NaN, FarBelow, NaN, nullptr);
    Gap* last = Row(RowCount() - 1);
    std::vector<float> centres;
    for (int h = 0; h + 1 < static_cast<int>(last->blocks.size); h++) {
        std::pair<float, float> hole = Hole(last, h);
        centres.push_back((hole.first + hole.second) / 2);
    }
    std::vector<bool> chosen(centres.size(), false);
    // The hole varies from call to call, so many calls are needed to show that each hole can come
    // up and that nothing but a hole's centre ever does.
    for (int n = 0; n < 200; n++) {
        players[1].respawnState = 0;
        SpaceRespawnPlayer(&space, &players[1]);
        EXPECT_EQ(players[1].respawnState, -1);
        EXPECT_FLOAT_EQ(players[1].y, last->y - 0.25f);
        bool inHole = false;
        for (size_t h = 0; h < centres.size(); h++) {
            if (std::fabs(players[1].x - centres[h]) < 1e-5f) {
                inHole = true;
                chosen[h] = true;
            }
        }
        ASSERT_TRUE(inHole) << players[1].x;
    }
    for (size_t h = 0; h < centres.size(); h++)
        EXPECT_TRUE(chosen[h]) << "hole " << h << " is never chosen";
    for (int i = 0; i < RowCount(); i++) {
        // Respawning marks every row as passed for that player, so being put down at the lowest
        // row earns no points for the ones above. The other player's marks stay as they were.
        EXPECT_TRUE(Row(i)->passed[1]);
        EXPECT_FALSE(Row(i)->passed[0]);
    }
}

// With a hole against either wall the outermost blocks are empty, but they
// stay in the row, so those holes remain respawn choices.
TEST_F(SpaceTest, RespawnReachesTheHolesAtTheWalls)
{
    SetUpSlots(1);
    const float w = 1.5f;
    // A centre at w / 2 = 0.75 makes the first hole run from 0 to 1.5, leaving no width for the
    // block at the left wall; the last hole does the same at the right.
    const float centres[GapHoleDraws] = {w / 2, 2.7f, FieldWidth - w / 2};
    Gap g;
    GapInitWithCentres(&g, w, -1.0f, centres);
    // The array takes a copy of the struct, so the row in space.rows now stands for these blocks
    // and SpaceFree releases them; g itself must not be freed as well.
    CArrayPushBack(&space.rows, &g);
    bool seen[3] = {false, false, false};
    for (int n = 0; n < 100; n++) {
        SpaceRespawnPlayer(&space, &players[0]);
        for (int h = 0; h < 3; h++)
            if (std::fabs(players[0].x - centres[h]) < 1e-5f)
                seen[h] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(SpaceTest, FreeReleasesBallsAndBlocksAndForgetsTheBalls)
{
    NumPlayers = 2;
    PlayerInit(&players[0], 0, cpv(1.0, 3.0));
    PlayerInit(&players[1], 1, cpv(2.0, 3.0));
    for (int i = 0; i < 6; i++)
        SpaceUpdate(&space, NaN, FarBelow, NaN, nullptr);
    Block loose;  // as the title screen leaves its own blocks to the end
    // No row holds this block, so releasing the rows alone would leave it behind.
    BlockInit(&loose, 0.5f, 1.0f, 1.0f);
    // 200 steps of 0.016 make 3.2 seconds, well past the one-second sleep threshold. Chipmunk
    // keeps sleeping bodies apart from the active ones, and freeing has to reach those too.
    for (int i = 0; i < 200; i++)
        cpSpaceStep(space.world, 0.016);  // let the balls land and fall asleep
    SpaceFree(&space);
    EXPECT_EQ(space.world, nullptr);
    EXPECT_EQ(space.rows.data, nullptr);
    EXPECT_EQ(players[0].body, nullptr);
    EXPECT_EQ(players[1].body, nullptr);
    // The sanitizer build reports whatever was not released. A fresh world
    // takes new balls without touching the old ones.
    SpaceInit(&space);
    PlayerInit(&players[0], 0, cpv(1.0, 3.0));
    EXPECT_TRUE(cpSpaceContainsBody(space.world, players[0].body));
}

// Needs no fixture: a zeroed Space has a null world and an empty row array, and freeing it must do
// nothing.
TEST(SpaceFreeTest, NeverCreatedSpaceIsFine)
{
    Space s = {};
    SpaceFree(&s);
    EXPECT_EQ(s.world, nullptr);
}

}  // namespace
