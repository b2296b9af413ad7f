// particle -- short-lived sprite effects in the world: tail puffs and spark bursts.
#pragma once
#include "animation.h"
#include "c_array.h"

struct Particle {
    Animation anim;  // private copy of its template; the texture is the template's
    float x, y;      // world position of the centre
    float vx, vy;    // world units per second; straight lines, no gravity
};

// At most this many live at once, the oldest giving way: a busy round holds a
// few bursts of 100 sparks and a few dozen puffs per ball, while the title
// screen, which neither ages nor draws them, would otherwise pile up puffs
// for as long as it is shown.
constexpr uint32_t ParticlesMax = 2048;

extern CArray Particles;  // of Particle, in the order of creation

void ParticlesInit(void);
void ParticlesFree(void);
// Empties the store; tolerates the all-zero store before ParticlesInit.
void ParticlesReset(void);
// A full store first drops its oldest particle.
void ParticlesAdd(const Animation* templ, float x, float y, float vx, float vy);
// count particles at (x, y) flying outwards at speed in random directions.
void ParticlesAddExplosion(const Animation* templ, float x, float y, int count, float speed);
// Moves and ages every particle; one that has played its animation through is removed.
void ParticlesUpdate(int ms);
void ParticlesDraw(float viewOffset);
