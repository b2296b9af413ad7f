// random -- the game's own random streams: the world's rules draw from one, the decoration from another.
#pragma once
#include <cstdint>

// Every stream gives whole numbers from 0 to this, both included. The world's
// rules build on that range: a fraction is a draw over RandomRange, a one-in-two
// chance is a draw above RandomMax / 2, small choices are a draw modulo n.
constexpr int32_t RandomMax = 2147483647;
constexpr double RandomRange = 2147483648.0;  // RandomMax + 1
static_assert(RandomMax == INT32_MAX, "the world's rules take draws to span every non-negative 32-bit value");

// An additive lagged-Fibonacci stream (x[i] = x[i-3] + x[i-31], the top 31
// bits given out): the same numbers on every platform, so a seed builds the
// same levels on the desktop, in the browser and on Windows. A stream that
// was never seeded gives what seed 1 gives.
struct RandomStream {
    uint32_t state[34];
    int32_t next;  // index of the oldest of the last 34 values
    bool seeded;
};

// The world's numbers: rows, holes, blocks' looks, pickups, blinks, sparks.
// Only logic steps draw from it, so a round depends on its seed and its
// inputs alone, never on how often it was drawn.
extern RandomStream WorldRandom;
// The decoration's numbers: the background's sprites. Drawing may take any
// number of them without touching the world's stream.
extern RandomStream DecorRandom;

// Starts the stream over from seed (0 is taken as 1).
void RandomSeed(RandomStream* r, uint32_t seed);
// The next number, 0 to RandomMax.
int32_t RandomNext(RandomStream* r);
// A fraction in [0, 1) in double precision.
double RandomFraction(RandomStream* r);
