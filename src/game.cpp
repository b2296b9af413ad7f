// game -- one round of play: steering, the sinking view, knock-outs, revivals, scoring and the score bar.
#include "game.h"

#include "bg.h"
#include "box.h"
#include "camera.h"
#include "draw.h"
#include "gap.h"
#include "general.h"
#include "input.h"
#include "particle.h"
#include "pickup.h"
#include "player.h"
#include "random.h"
#include "scene.h"
#include "sound.h"
#include "space.h"
#include "text.h"
// The two scenes hand over to each other (ToTitleScreen here, ToGame there):
// a mutual reference kept on purpose, as each scene installs the other.
#include "title.h"

#include <chipmunk/chipmunk.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

constexpr double SecondsPerMs = 0.001;
// The canvas row at which camera.y is drawn: the middle of the canvas.
constexpr int ViewCentreRow = CanvasHeightPx / 2;
// The view never shows more than one canvas above the world's start.
constexpr int SmallestViewOffset = -CanvasHeightPx;
// The score bar's icon: the first cell of the slot's sheet.
constexpr int IconSize = PlayerCellSize;
static const SDL_Rect IconSource = {0, 0, IconSize, IconSize};
static const SDL_Color ScoreColor = {255, 255, 255, 255};

static bool paused;

float GameViewOffset(float cameraY)
{
    int offset = WorldToCanvasY(cameraY) - ViewCentreRow;
    if (offset < SmallestViewOffset)
        offset = SmallestViewOffset;
    return static_cast<float>(offset);
}

bool GameIsPaused(void)
{
    return paused;
}

bool GameBallAtTopEdge(double ballY, float cameraY)
{
    float edge = cameraY + HalfViewHeight;
    return ballY + BallRadius >= edge;
}

static float BallY(int slot)
{
    return static_cast<float>(cpBodyGetPosition(players[slot].body).y);
}

static float AverageAliveY(void)
{
    float sum = 0.0f;
    for (int i = 0; i < NumPlayers; i++)
        if (players[i].alive)
            sum += BallY(i);
    // No ball in play gives 0 / 0, a NaN, which the camera takes as "stay".
    return sum / static_cast<float>(PlayerAliveCount());
}

// The lowest (direction -1) or highest (direction 1) ball among the slots
// whose flag is set; NaN when there is none.
static float OutermostBallY(bool Player::*flag, float direction)
{
    float outermost = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < NumPlayers; i++) {
        if (!(players[i].*flag))
            continue;
        float y = BallY(i);
        if (std::isnan(outermost) || y * direction > outermost * direction)
            outermost = y;
    }
    return outermost;
}

static float LowestEnabledY(void)
{
    return OutermostBallY(&Player::enabled, -1.0f);
}

static float HighestAliveY(void)
{
    return OutermostBallY(&Player::alive, 1.0f);
}

void ToGame(void)
{
    paused = false;
    SpaceReset(&space);
    int place = 0;
    for (int i = 0; i < NumPlayers; i++) {
        PlayerReset(&players[i], place);
        if (players[i].enabled)
            place++;
    }
    CameraInit(&camera);
    SoundPlay(SoundStart, 1.0f);
    MusicSetLoud(true);
    GatherInput = GameGatherInput;
    DoLogic = GameDoLogic;
    OutputFrame = GameOutputFrame;
}

void GameGatherInput(bool* running, FrameInput* in)
{
    // Two presses in one frame are two toggles, which cancel.
    bool pause = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        InputOnEvent(&event);
        GeneralOnEvent(&event);
        if (IsPauseEvent(&event) || IsControllerPauseEvent(&event)) {
            pause = !pause;
        } else if (IsExitGameEvent(&event)) {
            *running = false;
            return;
        }
    }
    InputGather(in);
    in->pause = pause;
}

// The step's controls reach the slots in play, also while paused: the
// steering, and the call with its face and loop.
static void GameApplyInput(const FrameInput* in)
{
    for (int i = 0; i < NumPlayers; i++) {
        Player* p = &players[i];
        // A knocked-out slot keeps its last steering and its call loop as they were.
        if (!p->alive)
            continue;
        p->movement = in->slots[i].steering;
        if (in->slots[i].calling) {
            SoundPlayCall(i);
            PlayerShowCallingFace(p);
        } else {
            SoundStopCall(i);
        }
    }
}

// One enabled slot's step after the world's: its update, a respawn point
// once one can be had, its revival, a pickup it touched, its knock-out at the
// top edge. True while the slot is in play.
static bool GameSlotStep(Player* p, uint32_t ms)
{
    PlayerUpdate(p, static_cast<int>(ms));
    if (p->respawnState == RespawnNeeded && !p->alive && space.rows.size > 0)
        SpaceRespawnPlayer(&space, p);
    if (!p->alive) {
        // Evaluated now, so a slot revived earlier in this pass counts at its new place.
        if (p->respawnState == RespawnChosen && p->y > LowestEnabledY())
            PlayerRevive(p);
        else
            return false;
    }
    if (PickupsCollide(p->x, p->y, BallRadius))
        PlayerScore(p, false);
    if (GameBallAtTopEdge(cpBodyGetPosition(p->body).y, camera.y))
        PlayerKill(p);
    // A slot knocked out just now still counts as in play for this step, so
    // the round ends in the following step at the earliest.
    return true;
}

void GameDoLogic(const FrameInput* in, bool*, uint8_t*, uint32_t ms)
{
    if (in->pause)
        paused = !paused;
    GameApplyInput(in);
    if (paused)
        return;
    cpSpaceStep(space.world, static_cast<double>(ms) * SecondsPerMs);
    CameraUpdate(&camera, AverageAliveY(), ms);

    bool inPlay = false;
    for (int i = 0; i < NumPlayers; i++)
        if (players[i].enabled && GameSlotStep(&players[i], ms))
            inPlay = true;
    if (!inPlay) {
        // The scores stay as the round left them: the title screen judges them.
        ToTitleScreen(false);
        return;
    }
    SpaceUpdate(&space, LowestEnabledY(), camera.y, HighestAliveY(), players);
    ParticlesUpdate(static_cast<int>(ms));
}

// The slot's icon and score, centred on its share of the top edge; false when
// the text could not be rendered (the entry is then left out).
static bool DrawScoreBarEntry(int slot, int entry, int enabledCount)
{
    char text[16];
    snprintf(text, sizeof text, "%d", players[slot].score);
    Tex t = LoadText(text, font, ScoreColor);
    if (!t.texture)
        return false;
    int centre = (entry + 1) * CanvasWidthPx / (enabledCount + 1);
    int half = (t.w + IconSize) / 2;
    SDL_Rect icon = {centre - half, 0, IconSize, IconSize};
    RenderTex(PlayerSpritesheets[slot].texture, &IconSource, &icon);
    SDL_Rect score = {centre - half + IconSize, (IconSize - t.h) / 2, t.w, t.h};
    RenderTex(t.texture, nullptr, &score);
    SDL_DestroyTexture(t.texture);
    return true;
}

// FNV-1a over the bytes of each value, in a fixed order.
struct StateHash {
    uint64_t h;
};
template <typename T> static void StateHashAdd(StateHash* s, const T& value)
{
    unsigned char bytes[sizeof(T)];
    memcpy(bytes, &value, sizeof bytes);
    for (unsigned char b : bytes)
        s->h = (s->h ^ b) * 0x100000001b3ull;
}

static void StateHashBody(StateHash* s, cpBody* body)
{
    StateHashAdd(s, body != nullptr);
    if (!body)
        return;
    cpVect p = cpBodyGetPosition(body), v = cpBodyGetVelocity(body);
    StateHashAdd(s, p.x);
    StateHashAdd(s, p.y);
    StateHashAdd(s, v.x);
    StateHashAdd(s, v.y);
    StateHashAdd(s, cpBodyGetAngle(body));
    StateHashAdd(s, cpBodyGetAngularVelocity(body));
}

uint64_t GameStateHash(void)
{
    StateHash s = {0xcbf29ce484222325ull};
    bool inRound = DoLogic == GameDoLogic;
    StateHashAdd(&s, inRound);
    StateHashAdd(&s, NumPlayers);
    // Each scene by what it steps: the title screen has no camera and no
    // pause, a round no countdown or joins.
    if (inRound) {
        StateHashAdd(&s, paused);
        float cam[] = {camera.scrollY, camera.y, camera.speed};
        StateHashAdd(&s, cam);
        StateHashAdd(&s, camera.elapsedMs);
    } else {
        StateHashAdd(&s, TitleCountdown());
        StateHashAdd(&s, playersJoined);
    }
    for (int i = 0; i < NumPlayers; i++) {
        const Player& p = players[i];
        int32_t ints[] = {p.index, p.respawnState, p.score, p.frame, p.blinkTimer, p.nextBlink, p.tailTimer};
        bool flags[] = {p.enabled, p.alive, p.touching, p.combo};
        StateHashAdd(&s, ints);
        StateHashAdd(&s, flags);
        StateHashAdd(&s, p.x);
        StateHashAdd(&s, p.y);
        StateHashAdd(&s, p.movement);
        StateHashBody(&s, p.body);
    }
    float level[] = {space.wallBottom, space.rowSpacing, space.holeWidth};
    StateHashAdd(&s, level);
    for (int r = 0; r < static_cast<int>(space.rows.size); r++) {
        const Gap* g = static_cast<const Gap*>(CArrayGet(&space.rows, r));
        StateHashAdd(&s, g->y);
        StateHashAdd(&s, g->passed);
        for (int b = 0; b < static_cast<int>(g->blocks.size); b++) {
            const Block* block = static_cast<const Block*>(CArrayGet(const_cast<CArray*>(&g->blocks), b));
            StateHashAdd(&s, block->width);
            StateHashBody(&s, block->body);
        }
    }
    for (int k = 0; k < static_cast<int>(Pickups.size); k++) {
        const Pickup* p = static_cast<const Pickup*>(CArrayGet(&Pickups, k));
        StateHashAdd(&s, p->x);
        StateHashAdd(&s, p->y);
    }
    for (int k = 0; k < static_cast<int>(Particles.size); k++) {
        const Particle* p = static_cast<const Particle*>(CArrayGet(&Particles, k));
        float motion[] = {p->x, p->y, p->vx, p->vy};
        StateHashAdd(&s, motion);
        StateHashAdd(&s, p->anim.frame);
        StateHashAdd(&s, p->anim.elapsedMs);
    }
    StateHashAdd(&s, WorldRandom.state);
    StateHashAdd(&s, WorldRandom.next);
    StateHashAdd(&s, WorldRandom.seeded);
    return s.h;
}

void GameOutputFrame(void)
{
    float viewOffset = GameViewOffset(camera.y);
    DrawBackground(&BG, viewOffset);
    SpaceDraw(&space, viewOffset);
    PickupsDraw(viewOffset);
    ParticlesDraw(viewOffset);
    int enabledCount = PlayerEnabledCount();
    int entry = 0;
    for (int i = 0; i < NumPlayers; i++) {
        // Each group right after its own penguin: a later penguin covers an earlier group.
        PlayerDraw(&players[i], viewOffset);
        if (players[i].enabled && DrawScoreBarEntry(i, entry, enabledCount))
            entry++;
    }
    SDL_RenderPresent(Renderer);
}
