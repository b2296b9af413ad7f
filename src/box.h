// box -- one static floor slab and the six floor textures it is drawn with.
#pragma once
#include "draw.h"
#include <chipmunk/chipmunk.h>

// Every block is this thick (world units).
constexpr float BlockHeight = 0.25f;
// Narrower blocks get no physics shape (a box without area is degenerate for
// the collider); only an outermost block can be this narrow, beside the wall.
constexpr float BlockMinShapeWidth = 0.001f;  // world units
constexpr int BoxTexCount = 6;

// The block owns its body and shape; the texture belongs to BoxTexes.
struct Block {
    cpBody* body;  // static, at the block's centre
    float width;
    float height;
    Tex tex;
};

extern Tex BoxTexes[BoxTexCount];

// A block with left edge x and top surface y, put into the world.
void BlockInit(Block* b, float x, float y, float width);
// Takes the block's shape and body out of the world and frees them. Once per block.
void BlockRemove(Block* b);
// Shows the left part of its texture, as wide as the block, top on the block's top.
void BlockDraw(Block* b, float viewOffset);
// Loads "data/graphics/floor0.png" to floor5; false at the first that fails.
bool BoxTexesLoad(void);
void BoxTexesFree(void);
