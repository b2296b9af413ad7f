// pickup -- the eggplants lying on blocks; touching one scores a point.
#pragma once
#include "c_array.h"
#include "draw.h"

// Touch radius of a pickup (world units).
constexpr float PickupRadius = 0.15f;

struct Pickup {
    float x;
    float y;
};

extern CArray Pickups;  // of Pickup, in the order added (row by row, top down)
extern Tex PickupTex;

void PickupsInit(void);
void PickupsFree(void);
// Empties the list; tolerates the all-zero list before PickupsInit.
void PickupsReset(void);
// A pickup resting on the block top centre (x, y).
void PickupsAdd(float x, float y);
// True when the disc (px, py, r) touched a pickup, which is then removed (at
// most one per call). Pickups more than two views above py are discarded.
bool PickupsCollide(float px, float py, float r);
void PickupsDraw(float viewOffset);
