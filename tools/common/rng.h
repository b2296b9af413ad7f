// rng -- the one random source of the asset generator, and pi.
//
// Our own generator rather than <random>: its sequence is fixed by this code
// alone, so every run and every machine draws the same numbers and two builds
// write byte-identical pictures and sounds.
#pragma once

#include <cstdint>

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2.0 * Pi;

// splitmix64: tiny, well mixed, and the same everywhere.
struct Rng {
    std::uint64_t state;
};

// Starts the sequence straight from the seed.
inline Rng RngMake(std::uint64_t seed)
{
    return Rng{seed};
}
// Starts the sequence from the seed stirred once, so that neighbouring small
// seeds (one a voice or a hit) begin far apart.
inline Rng RngMakeStirred(std::uint64_t seed)
{
    return Rng{seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull};
}

inline std::uint64_t RngNext(Rng* rng)
{
    std::uint64_t z = (rng->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// [0, 1), in steps of 2^-53.
inline double RngUnit(Rng* rng)
{
    return static_cast<double>(RngNext(rng) >> 11) * (1.0 / 9007199254740992.0);
}
// [lo, hi)
inline double RngRange(Rng* rng, double lo, double hi)
{
    return lo + (hi - lo) * RngUnit(rng);
}
// [-1, 1)
inline double RngBipolar(Rng* rng)
{
    return 2.0 * RngUnit(rng) - 1.0;
}
// lo to hiInclusive, both ends included.
inline int RngInt(Rng* rng, int lo, int hiInclusive)
{
    return lo + static_cast<int>(RngNext(rng) % static_cast<std::uint64_t>(hiInclusive - lo + 1));
}
