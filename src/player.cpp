// player -- the four player slots: their balls, life cycle, motion and drawing.
#include "player.h"
#include "scene.h"

#include "particle.h"
#include "random.h"
#include "sound.h"
#include "space.h"
#include "touch.h"

#include <algorithm>
#include <cmath>

// The ball. Radius and friction are single-precision values widened to double.
constexpr cpFloat BallMass = 10.0;
constexpr cpFloat BallElasticity = 1.0;
constexpr float BallFriction = 0.9f;
// Balls bump into each other only while both are in play: a knocked-out ball
// is invisible, and must not knock anyone about. It still rolls on the level
// (every other shape collides with all categories), so where it comes back is
// as before.
constexpr cpBitmask BallCategory = 1u << 1;
static const cpShapeFilter LiveBallFilter = {CP_NO_GROUP, BallCategory, CP_ALL_CATEGORIES};
static const cpShapeFilter OutBallFilter = {CP_NO_GROUP, BallCategory, CP_ALL_CATEGORIES & ~BallCategory};

// Drive force (world force units): the base push, the weak push once the ball
// is fast, the extra push when slow or braking, the extra push on the ground.
constexpr float DriveForce = 50.0f;
constexpr float DriveForceFast = 10.0f;
constexpr float DriveForceSlowBonus = 100.0f;
constexpr float DriveForceGroundBonus = 50.0f;
constexpr float DriveFastSpeed = 6.0f;  // units per second
constexpr float DriveSlowSpeed = 2.0f;  // units per second

// The alternate look follows the rotation steps on the sheet.
constexpr int AlternateFrameOffset = PlayerRollingFrames;
constexpr int CellHalf = PlayerCellSize / 2;  // pixels, centres the cell on the ball
constexpr int BlinkUpdates = 20;              // updates the alternate look lasts
constexpr int BlinkPauseMin = 100;            // updates between blinks, plus up to 99 more
constexpr int BlinkPauseSpread = 100;
// The update that follows an input pass counts the calling face down once,
// and it must still show then; the random blink waits meanwhile.
constexpr int CallingFaceUpdates = 2;
constexpr int CallingBlinkDelay = 100;  // updates
constexpr int TailPeriodMs = 20;
// Points: a pickup or a row, and a row passed in a chain.
constexpr int ScorePoints = 1;
constexpr int ChainedRowPoints = 2;
// A scoring burst.
constexpr int SparkCount = 100;
constexpr float SparkSpeed = 2.5f;  // units per second

Player players[MaxPlayers];
Tex PlayerSpritesheets[MaxPlayers];
Animation Spark, SparkRed, Tail;

namespace {
// What the ball's contacts of one step add up to.
struct ContactSummary {
    cpVect impulse;
    int count;
};
}  // namespace

// Takes the slot's ball (body and shape) out of the world and frees it. A ball
// is in the world whenever the slot holds one: the world's shutdown frees the
// balls and clears the slots' pointers, so a stale one never reaches here.
static void BallFree(Player* p)
{
    if (p->body && cpSpaceContainsBody(space.world, p->body))
        SpaceRemoveBody(&space, p->body);
    p->body = nullptr;
}

static void BallShapeSetFilter(cpBody* body, cpShape* shape, void* filter)
{
    (void)body;
    cpShapeSetFilter(shape, *static_cast<const cpShapeFilter*>(filter));
}

static void BallSetFilter(Player* p, cpShapeFilter filter)
{
    if (p->body)
        cpBodyEachShape(p->body, BallShapeSetFilter, &filter);
}

void PlayerInit(Player* p, int index, cpVect pos)
{
    SceneCheckWorldOpen("PlayerInit");
    BallFree(p);

    p->index = index;
    p->enabled = true;
    p->alive = true;
    p->respawnState = RespawnNeeded;
    p->score = 0;

    cpFloat radius = BallRadius;
    p->body = cpSpaceAddBody(space.world, cpBodyNew(BallMass, cpMomentForCircle(BallMass, 0.0, radius, cpvzero)));
    cpBodySetPosition(p->body, pos);
    // The first frame of the scene draws the slot before any update stores
    // its position: it must show the new ball, not where the old one was.
    p->x = static_cast<float>(pos.x);
    p->y = static_cast<float>(pos.y);
    cpShape* shape = cpSpaceAddShape(space.world, cpCircleShapeNew(p->body, radius, cpvzero));
    cpShapeSetElasticity(shape, BallElasticity);
    cpShapeSetFriction(shape, BallFriction);
    cpShapeSetFilter(shape, LiveBallFilter);

    p->movement = 0;
    p->touching = false;
    p->combo = false;
    p->frame = 0;
    p->blinkTimer = 0;
    p->nextBlink = 1;
    p->tailTimer = TailPeriodMs;
    p->sheet = PlayerSpritesheets[index];
    p->doubledMs = 0;
}

void PlayerReset(Player* p, int place)
{
    p->score = 0;
    p->doubledMs = 0;
    if (!p->enabled) {
        // A slot that did not join sits the round out: its invisible ball
        // would otherwise fall through the rows and knock the players about.
        // The next title screen makes it a new one.
        BallFree(p);
        return;
    }
    if (!p->body)
        return;
    // The product is single precision, the share of it is not.
    float spread = static_cast<float>(place + 1) * FieldWidth;
    cpVect start = cpv(spread / static_cast<cpFloat>(PlayerAliveCount() + 1), PlayerStartY);
    cpBodySetPosition(p->body, start);
    cpBodySetVelocity(p->body, cpvzero);
    // The round's first frame is drawn before its first update.
    p->x = static_cast<float>(start.x);
    p->y = static_cast<float>(start.y);
}

void PlayerRelease(Player* p)
{
    BallFree(p);
    SoundStopRoll(p->index);
    SoundStopCall(p->index);
    p->enabled = false;
    p->alive = false;
}

void PlayerScore(Player* p, bool rowPassed)
{
    bool twice = rowPassed && p->combo;
    p->score = std::min(p->score + (twice ? ChainedRowPoints : ScorePoints), PlayerScoreMax);
    ParticlesAddExplosion(twice ? &SparkRed : &Spark, p->x, p->y, SparkCount, SparkSpeed);
    if (rowPassed)
        p->combo = true;
    if (twice)
        p->doubledMs = PlayerDoubledShowMs;
    SoundPlay(SoundScore, 1.0f);
}

void PlayerKill(Player* p)
{
    SceneCheckWorldOpen("PlayerKill");
    if (p->alive)
        SoundPlay(SoundLose, 1.0f);
    p->alive = false;
    p->respawnState = RespawnNeeded;
    // The alternate look stays until revival, since a dead slot's update does nothing.
    p->blinkTimer = 1;
    SoundStopRoll(p->index);
    // The game reads no call of a knocked-out slot: a loop left running would
    // play on after its key is let go.
    SoundStopCall(p->index);
    BallSetFilter(p, OutBallFilter);
}

void PlayerRespawn(Player* p, float x, float y)
{
    p->x = x;
    p->y = y;
    p->respawnState = RespawnChosen;
}

void PlayerRevive(Player* p)
{
    p->alive = true;
    SoundPlay(SoundStart, 1.0f);
    if (!p->body)
        return;
    BallSetFilter(p, LiveBallFilter);
    cpBodySetPosition(p->body, cpv(p->x, p->y));
    cpBodySetVelocity(p->body, cpvzero);
}

void PlayerShowCallingFace(Player* p)
{
    p->blinkTimer = CallingFaceUpdates;
    p->nextBlink = CallingBlinkDelay;
}

// The slots in use whose flag is set.
static int PlayerCountWith(bool Player::*flag)
{
    int count = 0;
    for (int i = 0; i < NumPlayers; i++)
        if (players[i].*flag)
            count++;
    return count;
}

int PlayerAliveCount(void)
{
    return PlayerCountWith(&Player::alive);
}

int PlayerEnabledCount(void)
{
    return PlayerCountWith(&Player::enabled);
}

cpVect PlayerDriveForce(cpFloat vx, int16_t movement, bool touching)
{
    float s = fabsf(static_cast<float>(vx));
    // Moving against the steering counts as slow, so braking pushes hard.
    if (vx * movement < 0)
        s = -s;
    float force = DriveForce;
    if (s > DriveFastSpeed)
        force = DriveForceFast;
    if (s < DriveSlowSpeed)
        force += DriveForceSlowBonus;
    if (touching)
        force += DriveForceGroundBonus;
    return cpv(movement / static_cast<float>(SteeringFullRight) * force, 0.0);
}

int PlayerRollingFrame(cpFloat angle)
{
    // Truncation toward zero makes the sector around 0 twice as wide.
    int32_t f = static_cast<int32_t>(-angle / (2.0 * CP_PI) * PlayerRollingFrames);
    f %= PlayerRollingFrames;
    if (f < 0)
        f += PlayerRollingFrames;
    return f;
}

static void AddContact(cpBody* body, cpArbiter* arbiter, void* data)
{
    (void)body;
    ContactSummary* sum = static_cast<ContactSummary*>(data);
    sum->impulse = cpvadd(sum->impulse, cpArbiterTotalImpulse(arbiter));
    sum->count++;
}

// The steering's push for the coming world step, from the contacts of the last.
static void PlayerDrive(Player* p)
{
    cpBodySetForce(p->body, PlayerDriveForce(cpBodyGetVelocity(p->body).x, p->movement, p->touching));
}

// The bounce and rolling sounds of this step's contacts, and what touching
// anything does to the ball's chain.
static void PlayerHearContacts(Player* p)
{
    ContactSummary sum = {cpvzero, 0};
    cpBodyEachArbiter(p->body, AddContact, &sum);
    if (sum.count > 0) {
        // A resting touch in a step without impulse is still a touch, just silent.
        if (sum.impulse.x != 0.0 || sum.impulse.y != 0.0)
            SoundPlayBounce(static_cast<float>(cpvlength(sum.impulse)));
        // Rolling is heard from the second step on the ground in a row.
        if (p->touching)
            SoundPlayRoll(p->index, static_cast<float>(cpBodyGetAngularVelocity(p->body)));
        p->touching = true;
        // Any contact (ground, wall, another ball) ends a chain.
        p->combo = false;
    } else {
        SoundStopRoll(p->index);
        p->touching = false;
    }
}

// Counts the alternate look down and, now and then, starts a random blink.
static void PlayerBlink(Player* p)
{
    p->blinkTimer--;
    p->nextBlink--;
    if (p->nextBlink <= 0) {
        p->blinkTimer = BlinkUpdates;
        p->nextBlink = BlinkPauseMin + RandomNext(&WorldRandom) % BlinkPauseSpread;
    }
}

// A tail puff at the stored position, one every TailPeriodMs.
static void PlayerPuffTail(Player* p, int ms)
{
    p->tailTimer -= ms;
    if (p->tailTimer <= 0) {
        // The overshoot is dropped: at most one puff per update.
        p->tailTimer = TailPeriodMs;
        ParticlesAdd(&Tail, p->x, p->y, 0.0f, 0.0f);
    }
}

// Last, so that the puff above was left where the ball was drawn.
static void PlayerStorePosition(Player* p)
{
    cpVect pos = cpBodyGetPosition(p->body);
    p->x = static_cast<float>(pos.x);
    p->y = static_cast<float>(pos.y);
}

void PlayerUpdate(Player* p, int ms)
{
    if (!p->enabled || !p->alive || !p->body)
        return;
    PlayerDrive(p);
    PlayerHearContacts(p);
    p->frame = PlayerRollingFrame(cpBodyGetAngle(p->body));
    PlayerBlink(p);
    PlayerPuffTail(p, ms);
    PlayerStorePosition(p);
}

void PlayerDraw(Player* p, float viewOffset)
{
    if (!p->enabled)
        return;
    int cell = p->frame + (p->blinkTimer > 0 ? AlternateFrameOffset : 0);
    SDL_Rect src = {(cell % PlayerSheetColumns) * PlayerCellSize, (cell / PlayerSheetColumns) * PlayerCellSize,
                    PlayerCellSize, PlayerCellSize};
    SDL_Rect dst = {WorldToCanvasX(p->x) - CellHalf, WorldToViewY(p->y, viewOffset, CellHalf), PlayerCellSize,
                    PlayerCellSize};
    // Knocked out, it waits at its respawn point as a ghost of itself until it is back.
    if (!p->alive)
        SDL_SetTextureAlphaMod(p->sheet.texture, PlayerOutAlpha);
    RenderTex(p->sheet.texture, &src, &dst);
    if (!p->alive)
        SDL_SetTextureAlphaMod(p->sheet.texture, 255);
}

void PlayerMarkTouchSpots(float viewOffset)
{
    TouchClearPenguinSpots();
    for (int i = 0; i < NumPlayers && i < MaxPlayers; i++) {
        const Player& p = players[i];
        if (InputSlotDevice(i) != InputDeviceTouch || !p.enabled || !p.alive)
            continue;
        // Where PlayerDraw centres its cell.
        TouchSetPenguinSpot(InputTouchZone(i), SDL_Point{WorldToCanvasX(p.x), WorldToViewY(p.y, viewOffset)});
    }
}
