// space -- the physics world: gravity, the side walls and the floor rows.
#include "space.h"
#include "scene.h"

#include "box.h"
#include "gap.h"
#include "pickup.h"
#include "player.h"
#include "random.h"

#include <algorithm>

constexpr int WorldIterations = 30;
constexpr cpFloat WorldGravity = -9.78;       // units per second squared
constexpr cpFloat WorldCollisionSlop = 0.5;   // units
constexpr cpFloat WorldSleepThreshold = 1.0;  // seconds
constexpr float EdgeElasticity = 0.25f;
constexpr float EdgeFriction = 1.0f;
// Rows are dropped more than two views above the highest ball and made down
// to two views below the view's centre; walls reach two views above and four
// below the lowest ball, so no ball falls faster than they are rebuilt.
constexpr float KeepAbove = 2 * ViewHeight;   // 7.995 units
constexpr float WallsBelow = 4 * ViewHeight;  // 15.99 units
constexpr float FirstRowSpacing = 1.5f;       // units
constexpr float MinRowSpacing = 1.0f;
constexpr float FirstHoleWidth = 1.5f;
constexpr float MinHoleWidth = 0.75f;
constexpr float NarrowingPerRow = 0.01f;  // units, for both of the above

Space space;

static void EdgeSetUp(Space* s, cpVect from, cpVect to)
{
    cpShape* shape = cpSpaceAddShape(s->world, cpSegmentShapeNew(s->staticBody, from, to, 0));
    cpShapeSetElasticity(shape, EdgeElasticity);
    cpShapeSetFriction(shape, EdgeFriction);
    cpShapeSetFilter(shape, CP_SHAPE_FILTER_ALL);
}

// cpBodyEachShape fetches the next shape before visiting this one, so the
// visited shape may go.
static void ShapeRemoveAndFree(cpBody*, cpShape* shape, void* world)
{
    cpSpaceRemoveShape(static_cast<cpSpace*>(world), shape);
    cpShapeFree(shape);
}

static void StaticShapesRemove(Space* s)
{
    cpBodyEachShape(s->staticBody, ShapeRemoveAndFree, s->world);
}

void SpaceRemoveBody(Space* s, cpBody* body)
{
    cpBodyEachShape(body, ShapeRemoveAndFree, s->world);
    cpSpaceRemoveBody(s->world, body);
    cpBodyFree(body);
}

static Gap* SpaceRow(Space* s, int i)
{
    return static_cast<Gap*>(CArrayGet(&s->rows, i));
}

void SpaceInit(Space* s)
{
    *s = Space{};
    s->world = cpSpaceNew();
    cpSpaceSetIterations(s->world, WorldIterations);
    cpSpaceSetGravity(s->world, cpv(0, WorldGravity));
    cpSpaceSetCollisionSlop(s->world, WorldCollisionSlop);
    cpSpaceSetSleepTimeThreshold(s->world, WorldSleepThreshold);
    CArrayInit(&s->rows, sizeof(Gap));
    SpaceReset(s);
}

void SpaceReset(Space* s)
{
    SceneCheckWorldOpen("SpaceReset");
    if (s->staticBody)
        StaticShapesRemove(s);
    s->staticBody = cpSpaceGetStaticBody(s->world);
    SpaceAddWalls(s, 0);
    for (int i = 0; i < static_cast<int>(s->rows.size); i++)
        GapRemove(SpaceRow(s, i));
    CArrayClear(&s->rows);
    s->rowSpacing = FirstRowSpacing;
    s->holeWidth = FirstHoleWidth;
    PickupsReset();
}

static void CollectBody(cpBody* body, void* list)
{
    CArrayPushBack(static_cast<CArray*>(list), &body);
}

void SpaceFree(Space* s)
{
    if (s->world) {
        for (int i = 0; i < static_cast<int>(s->rows.size); i++)
            GapRemove(SpaceRow(s, i));
        CArrayClear(&s->rows);

        // What is left: the balls (the player slots keep theirs to the end)
        // and any blocks of the title screen, each with its shape, and the
        // walls or the bottom edge on the world's own static body. Every
        // shape hangs on one of these. The world is locked while it is
        // walked, so the bodies are collected first.
        CArray bodies;
        CArrayInit(&bodies, sizeof(cpBody*));
        cpSpaceEachBody(s->world, CollectBody, &bodies);
        for (int i = 0; i < static_cast<int>(bodies.size); i++)
            SpaceRemoveBody(s, *static_cast<cpBody**>(CArrayGet(&bodies, i)));
        CArrayTerminate(&bodies);
        StaticShapesRemove(s);
        // The slots must not hand a freed ball to a later world.
        for (Player& p : players)
            p.body = nullptr;
    }
    CArrayTerminate(&s->rows);
    cpSpaceFree(s->world);
    *s = Space{};
}

void SpaceAddBottomEdge(Space* s)
{
    EdgeSetUp(s, cpv(0, 0), cpv(FieldWidth, 0));
}

void SpaceAddWalls(Space* s, float base)
{
    float top = base + KeepAbove;
    s->wallBottom = base - WallsBelow;
    EdgeSetUp(s, cpv(0, s->wallBottom), cpv(0, top));
    EdgeSetUp(s, cpv(FieldWidth, s->wallBottom), cpv(FieldWidth, top));
}

void SpaceUpdate(Space* s, float lowestY, float cameraY, float highestY, Player* players)
{
    // Walking upward keeps the indexes of the rows still to visit valid.
    for (int i = static_cast<int>(s->rows.size) - 1; i >= 0; i--) {
        Gap* row = SpaceRow(s, i);
        if (players) {
            for (int k = 0; k < NumPlayers; k++) {
                if (!row->passed[k] && row->y > players[k].y + BallRadius) {
                    row->passed[k] = true;
                    PlayerScore(&players[k], true);
                }
            }
        }
        if (GapBottom(row) > highestY + KeepAbove) {
            GapRemove(row);
            CArrayDelete(&s->rows, i);
        }
    }

    bool empty = s->rows.size == 0;
    if (empty || GapBottom(SpaceRow(s, static_cast<int>(s->rows.size) - 1)) - (cameraY - KeepAbove) >= s->rowSpacing) {
        float y = 0;
        if (!empty) {
            y = GapBottom(SpaceRow(s, static_cast<int>(s->rows.size) - 1)) - s->rowSpacing;
            s->rowSpacing = std::max(s->rowSpacing - NarrowingPerRow, MinRowSpacing);
        }
        Gap row;
        GapInit(&row, s->holeWidth, y);
        CArrayPushBack(&s->rows, &row);
        s->holeWidth = std::max(s->holeWidth - NarrowingPerRow, MinHoleWidth);
    }

    if (s->wallBottom > lowestY) {
        StaticShapesRemove(s);
        SpaceAddWalls(s, lowestY);
    }
}

void SpaceDraw(Space* s, float viewOffset)
{
    for (int i = 0; i < static_cast<int>(s->rows.size); i++)
        GapDraw(SpaceRow(s, i), viewOffset);
}

void SpaceRespawnPlayer(Space* s, Player* player)
{
    Gap* last = SpaceRow(s, static_cast<int>(s->rows.size) - 1);
    int i = RandomNext(&WorldRandom) % (static_cast<int>(last->blocks.size) - 1);
    const Block* before = static_cast<const Block*>(CArrayGet(&last->blocks, i));
    const Block* after = static_cast<const Block*>(CArrayGet(&last->blocks, i + 1));
    float left = static_cast<float>(cpBodyGetPosition(before->body).x) + before->width / 2;
    float right = static_cast<float>(cpBodyGetPosition(after->body).x) - after->width / 2;
    PlayerRespawn(player, (left + right) / 2, GapBottom(last));
    for (int r = 0; r < static_cast<int>(s->rows.size); r++)
        SpaceRow(s, r)->passed[player->index] = true;
}
