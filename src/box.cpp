// box -- one static floor slab and the six floor textures it is drawn with.
#include "box.h"
#include "scene.h"

#include "random.h"
#include "space.h"

#include <cstdio>

constexpr float BlockElasticity = 0.25f;
constexpr float BlockFriction = 1.0f;

Tex BoxTexes[BoxTexCount];

void BlockInit(Block* b, float x, float y, float width)
{
    SceneCheckWorldOpen("BlockInit");
    cpBody* body = cpSpaceAddBody(space.world, cpBodyNewStatic());
    cpBodySetPosition(body, cpv(x + width / 2, y - BlockHeight / 2));
    // A box without area has no edge normals, which the collider cannot
    // handle. Such a sliver (a hole right at the wall, which stops the balls
    // there anyway) keeps its body, so the row's holes stay where they are,
    // but touches nothing.
    if (width >= BlockMinShapeWidth) {
        cpShape* shape = cpSpaceAddShape(space.world, cpBoxShapeNew(body, width, BlockHeight, 0));
        cpShapeSetElasticity(shape, BlockElasticity);
        cpShapeSetFriction(shape, BlockFriction);
    }
    b->body = body;
    b->width = width;
    b->height = BlockHeight;
    b->tex = BoxTexes[RandomNext(&WorldRandom) % BoxTexCount];
}

void BlockRemove(Block* b)
{
    SpaceRemoveBody(&space, b->body);
}

void BlockDraw(Block* b, float viewOffset)
{
    cpVect p = cpBodyGetPosition(b->body);
    float px = static_cast<float>(p.x);
    float py = static_cast<float>(p.y);
    int wPx = WorldToCanvasX(b->width);
    int xPx = WorldToCanvasX(px - b->width / 2);
    int yPx = WorldToViewY(py + b->height / 2, viewOffset);
    SDL_Rect src = {0, 0, wPx, b->tex.h};
    SDL_Rect dst = {xPx, yPx, wPx, b->tex.h};
    RenderTex(b->tex.texture, &src, &dst);
}

bool BoxTexesLoad(void)
{
    for (int i = 0; i < BoxTexCount; i++) {
        char path[256];
        snprintf(path, sizeof path, "data/graphics/floor%d.png", i);
        BoxTexes[i] = LoadTex(path);
        if (!BoxTexes[i].texture)
            return false;
    }
    return true;
}

void BoxTexesFree(void)
{
    for (Tex& t : BoxTexes)
        FreeTex(&t);
}
