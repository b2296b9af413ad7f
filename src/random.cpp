// random -- the game's own random streams: the world's rules draw from one, the decoration from another.
#include "random.h"

#include "scene.h"

// The lags of the additive feedback and the warm-up: the values of the seed's
// first 310 steps are thrown away, their order not yet mixed.
constexpr int RandomLagLong = 31;
constexpr int RandomLagShort = 3;
constexpr int RandomWarmUp = 310;
constexpr int RandomKept = 34;

RandomStream WorldRandom;
RandomStream DecorRandom;

// The seed's spreading step: 16807 x mod (2^31 - 1), done in 32-bit signed
// arithmetic the way it was first written, so that its wrap is kept too.
static int32_t RandomSpread(int32_t x)
{
    int32_t hi = x / 127773;
    int32_t lo = x % 127773;
    int32_t word = 16807 * lo - 2836 * hi;
    if (word < 0)
        word += 2147483647;
    return word;
}

void RandomSeed(RandomStream* r, uint32_t seed)
{
    if (seed == 0)
        seed = 1;
    uint32_t x[RandomKept + RandomWarmUp];
    x[0] = seed;
    for (int i = 1; i < RandomLagLong; i++)
        x[i] = static_cast<uint32_t>(RandomSpread(static_cast<int32_t>(x[i - 1])));
    for (int i = RandomLagLong; i < RandomKept; i++)
        x[i] = x[i - RandomLagLong];
    for (int i = RandomKept; i < RandomKept + RandomWarmUp; i++)
        x[i] = x[i - RandomLagLong] + x[i - RandomLagShort];
    for (int i = 0; i < RandomKept; i++)
        r->state[i] = x[RandomWarmUp + i];
    r->next = 0;
    r->seeded = true;
}

int32_t RandomNext(RandomStream* r)
{
    if (r == &WorldRandom)
        SceneCheckWorldOpen("a draw from the world's stream");
    if (!r->seeded)
        RandomSeed(r, 1);
    // state holds the last 34 values as a ring; next is the oldest of them,
    // which is the one 34 back from the value made now.
    int32_t i = r->next;
    uint32_t v = r->state[(i + RandomKept - RandomLagLong) % RandomKept] +
        r->state[(i + RandomKept - RandomLagShort) % RandomKept];
    r->state[i] = v;
    r->next = (i + 1) % RandomKept;
    return static_cast<int32_t>(v >> 1);
}

double RandomFraction(RandomStream* r)
{
    return RandomNext(r) / RandomRange;
}
