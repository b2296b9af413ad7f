// gap -- one floor row: blocks across the field broken by one to three holes.
#include "gap.h"

#include "box.h"
#include "pickup.h"
#include "random.h"
#include "space.h"

#include <chipmunk/chipmunk.h>
#include <cmath>
#include <cstring>

// Floor left between two holes (world units); closer holes merge into one.
constexpr float GapMinFloor = 0.25f;
// A draw above this (half the largest) puts a pickup on the row.
constexpr int32_t PickupChanceLimit = RandomMax / 2;

static int CompareCentres(const void* a, const void* b)
{
    float x = *static_cast<const float*>(a);
    float y = *static_cast<const float*>(b);
    return x > y ? 1 : (x < y ? -1 : 0);
}

static void GapAddBlock(Gap* g, float left, float y, float width)
{
    Block block;
    BlockInit(&block, left, y, width);
    CArrayPushBack(&g->blocks, &block);
}

void GapInit(Gap* g, float holeWidth, float y)
{
    float centres[GapHoleDraws];
    for (int k = 0; k < GapHoleDraws; k++)
        // Single precision from here on, like every width of the row.
        centres[k] = static_cast<float>(RandomFraction(&WorldRandom)) * (FieldWidth - holeWidth) + holeWidth / 2;
    GapInitWithCentres(g, holeWidth, y, centres);
}

void GapInitWithCentres(Gap* g, float holeWidth, float y, const float centres[GapHoleDraws])
{
    float c[GapHoleDraws];
    memcpy(c, centres, sizeof c);
    qsort(c, GapHoleDraws, sizeof c[0], CompareCentres);
    // A merged centre lies right of the one it replaces, so it cannot come
    // too close to the hole before it. 0 marks a cleared hole: no centre can
    // be 0, as every hole lies wholly inside the field.
    for (int k = 1; k < GapHoleDraws; k++) {
        if (c[k] - c[k - 1] < holeWidth + GapMinFloor) {
            c[k] = (c[k] + c[k - 1]) / 2;
            c[k - 1] = 0;
        }
    }

    CArrayInit(&g->blocks, sizeof(Block));
    float left = 0;
    for (int k = 0; k < GapHoleDraws; k++) {
        if (c[k] == 0)
            continue;
        GapAddBlock(g, left, y, c[k] - holeWidth / 2 - left);
        left = c[k] + holeWidth / 2;
    }
    // A centre at the very right can put the hole's edge a rounding step past
    // the wall; the last block is then empty, not negative.
    GapAddBlock(g, left, y, fmaxf(0.0f, FieldWidth - left));

    if (RandomNext(&WorldRandom) > PickupChanceLimit) {
        unsigned j = static_cast<unsigned>(RandomNext(&WorldRandom)) % g->blocks.size;
        Block* block = static_cast<Block*>(CArrayGet(&g->blocks, static_cast<int>(j)));
        cpVect p = cpBodyGetPosition(block->body);
        PickupsAdd(static_cast<float>(p.x), static_cast<float>(p.y) + block->height / 2);
    }

    for (bool& passed : g->passed)
        passed = false;
    g->y = y;
}

void GapRemove(Gap* g)
{
    for (int i = 0; i < static_cast<int>(g->blocks.size); i++)
        BlockRemove(static_cast<Block*>(CArrayGet(&g->blocks, i)));
    CArrayTerminate(&g->blocks);
}

void GapDraw(Gap* g, float viewOffset)
{
    for (int i = 0; i < static_cast<int>(g->blocks.size); i++)
        BlockDraw(static_cast<Block*>(CArrayGet(&g->blocks, i)), viewOffset);
}

float GapBottom(const Gap* g)
{
    return g->y - BlockHeight;
}
