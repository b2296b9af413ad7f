// gap -- one floor row: blocks across the field broken by one to three holes.
#pragma once
#include "c_array.h"
#include "input.h"  // MaxPlayers

struct Gap {
    CArray blocks;            // of Block, left to right; owned by the row
    float y;                  // top surface; every block spans y - 0.25 .. y
    bool passed[MaxPlayers];  // per player slot: already credited for passing this row
};

// A row draws this many hole centres; holes too close together merge.
constexpr int GapHoleDraws = 3;

// Makes the row's blocks (in the world) and, half of the time, a pickup on one.
void GapInit(Gap* g, float holeWidth, float y);
// Removes every block and releases the list; the record belongs to the caller.
void GapRemove(Gap* g);
void GapDraw(Gap* g, float viewOffset);
// World y of the row's underside.
float GapBottom(const Gap* g);

// For tests and benchmarks: the game calls these only from inside this module.
// GapInit with the three hole centres given (in any order) instead of drawn;
// the texture and pickup draws follow as in GapInit.
void GapInitWithCentres(Gap* g, float holeWidth, float y, const float centres[GapHoleDraws]);
