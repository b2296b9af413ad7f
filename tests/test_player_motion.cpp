// test_player_motion -- driving a ball, its contact sounds, rolling frames, blink, tail and drawing.
#include "test_player_world.h"

#include "draw.h"
#include "main.h"

#include <cmath>

namespace {

TEST(PlayerDriveForce, FollowsTheSpeedTable)
{
    struct Case {
        double vx;
        int16_t movement;
        bool touching;
        double force;
    };
    const double fullLeft = -32768.0 / 32767.0;
    const Case cases[] = {
        {0.0, 32767, true, 200.0},               // at rest on the ground
        {0.0, 32767, false, 150.0},              // at rest in the air
        {7.0, -32768, false, 150.0 * fullLeft},  // braking: moving against the steering
        {7.0, -32768, true, 200.0 * fullLeft},
        {-7.0, 32767, true, 200.0},
        {7.0, 32767, false, 10.0},  // fast along the steering
        {7.0, 32767, true, 60.0},
        {-7.0, -32768, true, 60.0 * fullLeft},
        {6.0, 32767, false, 50.0},  // both speed tests are strict
        {2.0, 32767, false, 50.0},
        {2.0, 32767, true, 100.0},
        {1.99, 32767, false, 150.0},
        {6.01, 32767, false, 10.0},
        {3.0, 16384, true, 100.0 * 16384.0 / 32767.0},
        {3.0, 0, true, 0.0},  // no steering, no force
        {0.0, 0, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vx " << c.vx << " movement " << c.movement << " touching " << c.touching);
        cpVect f = PlayerDriveForce(c.vx, c.movement, c.touching);
        EXPECT_NEAR(f.x, c.force, 1e-4);
        EXPECT_EQ(f.y, 0.0);
    }
}

TEST(PlayerRollingFrame, FollowsTheAngleTable)
{
    const double step = 2.0 * M_PI / 16.0;
    struct Case {
        double angle;
        int frame;
    };
    const Case cases[] =
        {
            {0.0, 0},           {step * 0.999, 0},  // the sector around 0 is twice as wide
            {-step * 0.999, 0}, {-step, 1},        {step, 15},   {-1.5 * step, 1},
            {-2.0 * step, 2},   {2.5 * step, 14},  {-M_PI, 8},   {M_PI, 8},
            {-2.0 * M_PI, 0},   {2.0 * M_PI, 0},   {-100.0, 14},  // not normalised first
            {100.0, 2},
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(PlayerRollingFrame(c.angle), c.frame);
    }
}

TEST_F(PlayerWorld, UpdateDrivesTheBallAndStoresItsFrameAndPosition)
{
    Player* p = &players[0];
    PlayerInit(p, 0, cpv(2.0, 3.0));
    p->movement = 32767;
    cpBodySetAngle(p->body, -M_PI);
    Step(p);
    // At rest in the air: full slow push.
    EXPECT_NEAR(cpBodyGetForce(p->body).x, 150.0, 1e-9);
    EXPECT_EQ(cpBodyGetForce(p->body).y, 0.0);
    EXPECT_EQ(p->frame, PlayerRollingFrame(cpBodyGetAngle(p->body)));
    EXPECT_EQ(p->x, (float)cpBodyGetPosition(p->body).x);
    EXPECT_EQ(p->y, (float)cpBodyGetPosition(p->body).y);

    // A knocked-out or disabled slot is left exactly as it is.
    for (int state = 0; state < 2; state++) {
        SCOPED_TRACE(state);
        p->alive = state == 1;
        p->enabled = state == 0;
        cpSpaceStep(space.world, 0.016);
        cpBodySetForce(p->body, cpv(-1.0, 0.0));
        Player before = *p;
        uint32_t particles = Particles.size;
        PlayerUpdate(p, 50);
        EXPECT_EQ(std::memcmp(&before, p, sizeof before), 0);
        EXPECT_EQ(cpBodyGetForce(p->body).x, -1.0);
        EXPECT_EQ(Particles.size, particles);
    }
}

class PlayerContacts : public PlayerWorld {
protected:
    void SetUp() override
    {
        PlayerWorld::SetUp();
        SpaceAddBottomEdge(&space);
        p = &players[1];
        PlayerInit(p, 1, cpv(2.0, 2.0));
        p->combo = true;
    }
    void Place(double y, double vy)
    {
        cpBodySetPosition(p->body, cpv(2.0, y));
        cpBodySetVelocity(p->body, cpv(0.0, vy));
    }
    Player* p = nullptr;
};

TEST_F(PlayerContacts, ZeroImpulseCountsAsTouchingWithoutABounce)
{
    // Overlapping the floor but leaving it: a contact the solver gives no impulse.
    Place(0.1, 5.0);
    Step(p);
    cpVect impulse = cpvzero;
    int contacts = 0;
    struct Sum {
        cpVect* impulse;
        int* count;
    } sum = {&impulse, &contacts};
    cpBodyEachArbiter(
        p->body,
        [](cpBody*, cpArbiter* arb, void* data) {
            Sum* s = (Sum*)data;
            *s->impulse = cpvadd(*s->impulse, cpArbiterTotalImpulse(arb));
            ++*s->count;
        },
        &sum);
    ASSERT_EQ(contacts, 1);
    ASSERT_EQ(impulse.x, 0.0);
    ASSERT_EQ(impulse.y, 0.0);
    EXPECT_TRUE(p->touching);
    EXPECT_FALSE(p->combo);
    EXPECT_EQ(SoundRollChannel(1), -1);
    EXPECT_EQ(Playing(), 0);
}

TEST_F(PlayerContacts, HardLandingBouncesAndRestingIsSilent)
{
    Place(0.18, -3.0);
    Step(p);
    EXPECT_TRUE(p->touching);
    EXPECT_EQ(SoundRollChannel(1), -1);
    EXPECT_EQ(Playing(), 1);  // the bounce

    // Resting: a contact impulse of about 1.6 a step, below the bounce threshold.
    Place(0.18, 0.0);
    p->touching = false;
    Step(p);
    EXPECT_TRUE(p->touching);
    EXPECT_EQ(Playing(), 0);
}

TEST_F(PlayerContacts, RollingStartsOnTheSecondStepInContactAndStopsWhenItEnds)
{
    // In the air: no contact, and the chain goes on.
    Step(p);
    EXPECT_FALSE(p->touching);
    EXPECT_TRUE(p->combo);

    Place(0.18, 0.0);
    Step(p);
    EXPECT_TRUE(p->touching);
    EXPECT_FALSE(p->combo);
    EXPECT_EQ(SoundRollChannel(1), -1);

    Step(p);
    int channel = SoundRollChannel(1);
    ASSERT_NE(channel, -1);
    EXPECT_TRUE(Mix_Playing(channel));
    Step(p);
    EXPECT_EQ(SoundRollChannel(1), channel);

    Place(2.0, 0.0);
    Step(p);
    EXPECT_FALSE(p->touching);
    EXPECT_EQ(SoundRollChannel(1), -1);
    EXPECT_FALSE(Mix_Playing(channel));
}

TEST_F(PlayerContacts, TouchingAnotherBallEndsTheChain)
{
    Player* other = &players[0];
    PlayerInit(other, 0, cpv(2.0, 1.0));
    // Falling onto the other ball, well above the floor.
    Place(1.36, -1.0);
    Step(p);
    EXPECT_TRUE(p->touching);
    EXPECT_FALSE(p->combo);
}

TEST_F(PlayerWorld, FirstUpdateBlinksForTwentyUpdates)
{
    Player* p = &players[0];
    PlayerInit(p, 0, cpv(2.0, 3.0));
    Step(p);
    EXPECT_EQ(p->blinkTimer, 20);
    EXPECT_GE(p->nextBlink, 100);
    EXPECT_LE(p->nextBlink, 199);
    for (int k = 0; k < 19; k++)
        Step(p);
    EXPECT_EQ(p->blinkTimer, 1);
    Step(p);
    EXPECT_EQ(p->blinkTimer, 0);
}

TEST_F(PlayerWorld, TailPuffsEveryTwentyMsAtMostOnePerUpdate)
{
    struct Case {
        int ms;
        uint32_t puffs;  // after this update, in all
        int timer;
    };
    const Case cases[] = {{16, 0, 4}, {16, 1, 20}, {50, 2, 20}, {19, 2, 1}, {1, 3, 20}};
    Player* p = &players[0];
    PlayerInit(p, 0, cpv(2.0, 3.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        float x = p->x, y = p->y;
        uint32_t before = Particles.size;
        Step(p, c.ms);
        EXPECT_EQ(Particles.size, c.puffs);
        EXPECT_EQ(p->tailTimer, c.timer);
        if (Particles.size > before) {
            // Left where the ball was at the previous update, and motionless.
            Particle* puff = ParticleAt(before);
            EXPECT_EQ(puff->anim.frameW, Tail.frameW);
            EXPECT_EQ(puff->x, x);
            EXPECT_EQ(puff->y, y);
            EXPECT_EQ(puff->vx, 0.0f);
            EXPECT_EQ(puff->vy, 0.0f);
        }
    }
}

// A sheet whose 32 cells each have a colour of their own.
class PlayerDrawing : public PlayerWorld {
protected:
    static uint32_t CellColour(int cell)
    {
        return 0xFF000000u | (uint32_t)(cell * 8 + 7) << 16 | (uint32_t)(250 - cell * 7) << 8 | 0x40u;
    }

    void SetUp() override
    {
        PlayerWorld::SetUp();
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8 * 35, 4 * 35, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(s, nullptr);
        for (int cell = 0; cell < 32; cell++) {
            SDL_Rect r = {(cell % 8) * 35, (cell / 8) * 35, 35, 35};
            SDL_FillRect(s, &r, CellColour(cell));
        }
        PlayerSpritesheets[3] = Tex{SDL_CreateTextureFromSurface(Renderer, s), s->w, s->h};
        SDL_FreeSurface(s);
        ASSERT_NE(PlayerSpritesheets[3].texture, nullptr);
    }
    void TearDown() override
    {
        SDL_DestroyTexture(PlayerSpritesheets[3].texture);
        PlayerSpritesheets[3] = Tex{};
        PlayerWorld::TearDown();
    }
    static void Clear(void)
    {
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
        SDL_RenderClear(Renderer);
    }
    // An opaque colour drawn at PlayerOutAlpha over black, as SDL blends it.
    static uint32_t Faint(uint32_t colour)
    {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Surface* dot = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(s, nullptr, 0xFF000000u);
        SDL_FillRect(dot, nullptr, colour);
        SDL_SetSurfaceBlendMode(dot, SDL_BLENDMODE_BLEND);
        SDL_SetSurfaceAlphaMod(dot, PlayerOutAlpha);
        SDL_BlitSurface(dot, nullptr, s, nullptr);
        uint32_t faint = *static_cast<uint32_t*>(s->pixels);
        SDL_FreeSurface(dot);
        SDL_FreeSurface(s);
        return faint;
    }
    // The cell drawn covers exactly 35 by 35 pixels from (left, top) in the given colour.
    static void ExpectCell(int left, int top, uint32_t colour)
    {
        EXPECT_EQ(HarnessCanvasPixel(left, top), colour);
        EXPECT_EQ(HarnessCanvasPixel(left + 34, top + 34), colour);
        EXPECT_EQ(HarnessCanvasPixel(left + 17, top + 17), colour);
        EXPECT_EQ(HarnessCanvasPixel(left - 1, top + 17), 0xFF000000u);
        EXPECT_EQ(HarnessCanvasPixel(left + 35, top + 17), 0xFF000000u);
        EXPECT_EQ(HarnessCanvasPixel(left + 17, top - 1), 0xFF000000u);
        EXPECT_EQ(HarnessCanvasPixel(left + 17, top + 35), 0xFF000000u);
    }
};

TEST_F(PlayerDrawing, KnockedOutSlotShowsTheAlternateCellAtItsRespawnPoint)
{
    Player* p = &players[3];
    PlayerInit(p, 3, cpv(1.0, 3.0));
    // Frame 5, shown in the plain look once the first blink is over.
    cpBodySetAngle(p->body, -5.5 * 2.0 * M_PI / 16.0);
    cpBodySetAngularVelocity(p->body, 0.0);
    for (int k = 0; k < 21; k++) {
        cpBodySetAngle(p->body, -5.5 * 2.0 * M_PI / 16.0);
        Step(p);
    }
    ASSERT_EQ(p->frame, 5);
    ASSERT_LE(p->blinkTimer, 0);
    Clear();
    PlayerDraw(p, 0.0f);
    int cx = (int)roundf(p->x * 320.0f / 5.33f), cy = (int)roundf(240.0f - p->y * 240.0f / 3.9975f);
    ExpectCell(cx - 17, cy - 17, CellColour(5));

    // Out at the top; the respawn point is the middle of the view, where it
    // waits faint (its colour at PlayerOutAlpha over the black).
    PlayerKill(p);
    PlayerRespawn(p, 2.665f, 1.99875f);
    for (int k = 0; k < 30; k++)
        Step(p);
    Clear();
    PlayerDraw(p, 0.0f);
    ExpectCell(160 - 17, 120 - 17, Faint(CellColour(21)));
    // The view offset moves it up, truncated toward zero: 103 - 12.5 gives 90.
    Clear();
    PlayerDraw(p, 12.5f);
    ExpectCell(160 - 17, 90, Faint(CellColour(21)));
    // Back in play: full colour again.
    PlayerRevive(p);
    p->x = 2.665f;
    p->y = 1.99875f;
    p->blinkTimer = 1;
    Clear();
    PlayerDraw(p, 0.0f);
    ExpectCell(160 - 17, 120 - 17, CellColour(21));

    // Nothing of a disabled slot.
    p->enabled = false;
    Clear();
    PlayerDraw(p, 0.0f);
    EXPECT_EQ(HarnessCanvasPixel(160, 120), 0xFF000000u);
}

}  // namespace
