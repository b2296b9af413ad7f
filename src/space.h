// space -- the physics world: gravity, the side walls and the floor rows.
#pragma once
#include "c_array.h"
#include "draw.h"  // FieldWidth and ViewHeight: the world's size
#include <chipmunk/chipmunk.h>

struct Player;

struct Space {
    cpSpace* world;      // owned
    cpBody* staticBody;  // the world's own static body: only the walls and the bottom edge hang on it
    float wallBottom;    // world y of the lower ends of the side walls
    CArray rows;         // of Gap, from the highest (index 0) to the lowest and newest
    float rowSpacing;    // from the lowest row's bottom to the next row's top; 1.5 falling to 1.0
    float holeWidth;     // hole width of the next row; 1.5 falling to 0.75
};

extern Space space;

// Creates the world and resets it. Once, at start-up.
void SpaceInit(Space* s);
// Fresh walls around y = 0, no rows, no pickups; the player balls stay.
void SpaceReset(Space* s);
// Releases everything the world still holds (the rows' blocks, the walls,
// the balls and any other body), then the world; the player slots forget
// their balls. Fine on a space that was never made.
void SpaceFree(Space* s);
// A floor along y = 0 for the title screen; gone at the next reset.
void SpaceAddBottomEdge(Space* s);
// Once per game step after the world step: credits rows passed, drops rows far
// above highestY, makes at most one row below the view, and moves the walls
// down when lowestY has gone below them. A NaN height disables the step that
// uses it; players may be null (nobody is credited).
void SpaceUpdate(Space* s, float lowestY, float cameraY, float highestY, Player* players);
void SpaceDraw(Space* s, float viewOffset);
// Stores a respawn point in a hole of the lowest row and marks every row as
// passed for that player. Only while rows is not empty.
void SpaceRespawnPlayer(Space* s, Player* player);
// Takes a body that is in the world out of it with all its shapes, and frees
// them. The one way a block or a ball leaves the world.
void SpaceRemoveBody(Space* s, cpBody* body);

// For tests and benchmarks: the game calls these only from inside this module.
// Side walls from base - 15.99 to base + 7.995.
void SpaceAddWalls(Space* s, float base);
