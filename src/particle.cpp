// particle -- short-lived sprite effects in the world: tail puffs and spark bursts.
#include "particle.h"

#include "random.h"

#include <chipmunk/chipmunk.h>  // CP_PI, the one pi the game uses
#include <cmath>

// Pi as the bursts have always turned by it: in single precision.
constexpr float ParticlePi = static_cast<float>(CP_PI);

CArray Particles;

void ParticlesInit(void)
{
    CArrayInit(&Particles, sizeof(Particle));
}

void ParticlesFree(void)
{
    CArrayTerminate(&Particles);
}

void ParticlesReset(void)
{
    CArrayClear(&Particles);
}

void ParticlesAdd(const Animation* templ, float x, float y, float vx, float vy)
{
    // Nobody ages the store on the title screen, where the balls keep
    // puffing; beyond the cap the oldest particle makes room.
    if (Particles.size >= ParticlesMax)
        CArrayDelete(&Particles, 0);
    Particle p = {*templ, x, y, vx, vy};
    CArrayPushBack(&Particles, &p);
}

void ParticlesAddExplosion(const Animation* templ, float x, float y, int count, float speed)
{
    for (int i = 0; i < count; i++) {
        float angle = static_cast<float>(RandomFraction(&WorldRandom) * ParticlePi * 2);
        // Sine and cosine in double precision of the float angle: the float
        // overloads differ from them in the last bit now and then.
        double wide = static_cast<double>(angle);
        float vy = static_cast<float>(sin(wide)) * speed;
        float vx = static_cast<float>(cos(wide)) * speed;
        ParticlesAdd(templ, x, y, vx, vy);
    }
}

void ParticlesUpdate(int ms)
{
    float t = static_cast<float>(ms);
    int i = 0;
    while (i < static_cast<int>(Particles.size)) {
        Particle* p = static_cast<Particle*>(CArrayGet(&Particles, i));
        p->x = p->x + p->vx * t / 1000;
        p->y = p->y + p->vy * t / 1000;
        // One pass through the sheet; the next particle moves into slot i.
        if (AnimationUpdate(&p->anim, ms))
            CArrayDelete(&Particles, i);
        else
            i++;
    }
}

void ParticlesDraw(float viewOffset)
{
    for (int i = 0; i < static_cast<int>(Particles.size); i++) {
        Particle* p = static_cast<Particle*>(CArrayGet(&Particles, i));
        int px = WorldToCanvasX(p->x);
        int py = WorldToViewY(p->y, viewOffset);
        AnimationDraw(&p->anim, px, py);
    }
}
