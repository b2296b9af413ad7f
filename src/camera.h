// camera -- the sinking scroll line and the smoothed centre of the view.
#pragma once
#include <cstdint>

struct Camera {
    float scrollY;       // world y of the scroll line, sinking at speed
    float y;             // world y of the view's centre, smoothed: what the game reads
    float speed;         // units per second, 1.6 rising to 1.86
    uint32_t elapsedMs;  // counted toward the next speed increase
};

extern Camera camera;

// At every start of a round.
void CameraInit(Camera* c);
// Once per game step; averageY is the average height of the balls in play
// (NaN when none is: the camera then stays as it was in that step).
void CameraUpdate(Camera* c, float averageY, uint32_t ms);
