// game -- one round of play: steering, the sinking view, knock-outs, revivals, scoring and the score bar.
#include "game.h"

#include "bg.h"
#include "box.h"
#include "camera.h"
#include "draw.h"
#include "gap.h"
#include "general.h"
#include "input.h"
#include "online.h"
#include "particle.h"
#include "pickup.h"
#include "player.h"
#include "random.h"
#include "replay.h"
#include "scene.h"
#include "signs.h"
#include "sound.h"
#include "space.h"
#include "text.h"
#include "touch.h"
// The two scenes hand over to each other (ToTitleScreen here, ToGame there):
// a mutual reference kept on purpose, as each scene installs the other.
#include "title.h"

#include <algorithm>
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
// The ball's radius on the canvas (pixels, rounded down).
constexpr int BallRadiusPx = static_cast<int>(BallRadius * CanvasHeightPx / ViewHeight);

static bool paused;
// A hidden page holds the round (the step's record says so): it stands
// still as if paused, and the players' own pause is left as it was.
static bool held;
// Milliseconds of play since the round began: "Go!" shows at first. Stands
// still while paused.
static int32_t roundMs;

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

bool GameIsHeld(void)
{
    return held;
}

int32_t GameRoundMs(void)
{
    return roundMs;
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

void GameBuildRound(uint32_t seed)
{
    SceneCheckWorldOpen("GameBuildRound");
    paused = false;
    held = false;
    roundMs = 0;
    // Nothing of the title screen's world is carried over: not its bodies'
    // order and contacts in the physics, not the penguins' spin and timers.
    SpaceFree(&space);
    SpaceInit(&space);
    RandomSeed(&WorldRandom, seed);
    ParticlesReset();
    bool joined[MaxPlayers];
    for (int i = 0; i < NumPlayers; i++) {
        joined[i] = players[i].enabled;
        PlayerInit(&players[i], i, cpvzero);
    }
    for (int i = 0; i < NumPlayers; i++)
        players[i].enabled = players[i].alive = joined[i];
    int place = 0;
    for (int i = 0; i < NumPlayers; i++) {
        PlayerReset(&players[i], place);
        if (players[i].enabled)
            place++;
    }
    CameraInit(&camera);
}

void ToGame(void)
{
    SceneCheckWorldOpen("ToGame");
    // A seed of the world's stream, so every machine of an online game draws the same.
    uint32_t seed = static_cast<uint32_t>(RandomNext(&WorldRandom));
    GameBuildRound(seed);
    ReplayRecordRound(seed);
    SoundPlay(SoundStart, 1.0f);
    MusicSetLoud(true);
    TouchSetPauseButton(true);
    GatherInput = GameGatherInput;
    DoLogic = GameDoLogic;
    OutputFrame = GameOutputFrame;
}

void GameGatherInput(bool* running, LocalInput* in)
{
    // Two presses in one frame are two toggles, which cancel.
    bool pause = false;
    PlayerMarkTouchSpots(GameViewOffset(camera.y));
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        InputOnEvent(&event);
        GeneralOnEvent(&event);
        if (IsPauseEvent(&event) || IsControllerPauseEvent(&event)) {
            pause = !pause;
        } else if (OnlineLeaveEvent(&event)) {
            continue;
        } else if (IsExitGameEvent(&event)) {
            *running = false;
            return;
        }
    }
    InputGather(in);
    // The touch screen's pause button, pressed as often as P.
    if (TouchTakePause())
        pause = !pause;
    in->pause = pause;
}

// The step's controls reach the slots in play: the steering, also while
// paused, and the call with its face and loop, which a pause silences.
static void GameApplyInput(const FrameInput* in)
{
    for (int i = 0; i < NumPlayers; i++) {
        Player* p = &players[i];
        // A knocked-out slot keeps its last steering; its call loop stopped at the knock-out.
        if (!p->alive)
            continue;
        p->movement = in->slots[i].steering;
        if (paused || held)
            continue;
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
        if (p->respawnState == RespawnChosen && p->y > LowestEnabledY() && !p->gone)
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

// A pause silences the rolling and call loops and lowers the music to the
// title screen's level; on resume the music is loud again, and the loops come
// back as their rules say (a held call at once, a roll on the ground).
static void GameSetPaused(bool pause, bool hold)
{
    bool was = paused || held;
    paused = pause;
    held = hold;
    if (was == (paused || held))
        return;
    if (paused || held) {
        for (int i = 0; i < NumPlayers; i++) {
            SoundStopRoll(i);
            SoundStopCall(i);
        }
    }
    MusicSetLoud(!(paused || held));
}

void GameDoLogic(const FrameInput* in, bool*, uint8_t*, uint32_t ms)
{
    if (TitleApplyStep(in))
        return;
    GameSetPaused(in->pause ? !paused : paused, in->hold);
    GameApplyInput(in);
    if (paused || held)
        return;
    roundMs += static_cast<int32_t>(ms);
    cpSpaceStep(space.world, static_cast<double>(ms) * SecondsPerMs);
    CameraUpdate(&camera, AverageAliveY(), ms);
    for (int i = 0; i < NumPlayers; i++)
        players[i].doubledMs = std::max(0, players[i].doubledMs - static_cast<int32_t>(ms));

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

// The slot's icon and score, centred on its share of the top edge: a
// knocked-out slot's icon greyed, "x2" under a score just doubled. False
// when the text could not be rendered (the entry is then left out).
bool GameDrawScoreBarEntry(int slot, int entry, int enabledCount)
{
    // Every entry of the bar takes the look the widest of them allows.
    int scores[MaxPlayers] = {};
    for (int i = 0, k = 0; i < NumPlayers && k < MaxPlayers; i++)
        if (players[i].enabled)
            scores[k++] = players[i].score;
    const Player* p = &players[slot];
    scores[std::min(std::max(entry, 0), MaxPlayers - 1)] = p->score;
    ScoreBarPlace at = SignsScoreBarPlace(scores, std::min(std::max(enabledCount, 1), MaxPlayers), entry);
    char text[16];
    snprintf(text, sizeof text, "%d", p->score);
    Tex t = LoadText(text, at.face, ScoreColor);
    if (!t.texture)
        return false;
    if (p->alive)
        RenderTex(PlayerSpritesheets[slot].texture, &IconSource, &at.icon);
    else
        SignsDrawOutIcon(slot, &at.icon);
    RenderTex(t.texture, nullptr, &at.score);
    SDL_DestroyTexture(t.texture);
    if (p->doubledMs > 0)
        SignsDrawDoubled(at.doubled.x, at.doubled.y);
    return true;
}

// Arrows at the bottom edge for the penguins in play that are wholly below it.
static void GameDrawArrows(float viewOffset)
{
    for (int i = 0; i < NumPlayers; i++) {
        const Player* p = &players[i];
        if (!p->enabled || !p->alive)
            continue;
        int ballTop = WorldToViewY(p->y, viewOffset, BallRadiusPx);
        if (ballTop >= CanvasHeightPx)
            SignsDrawArrow(i, WorldToCanvasX(p->x), ballTop - CanvasHeightPx);
    }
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
        // Not the hold: each step's record sets it afresh.
        StateHashAdd(&s, paused);
        StateHashAdd(&s, roundMs);
        float cam[] = {camera.scrollY, camera.y, camera.speed};
        StateHashAdd(&s, cam);
        StateHashAdd(&s, camera.elapsedMs);
    } else {
        StateHashAdd(&s, TitleCountdown());
        StateHashAdd(&s, playersJoined);
    }
    for (int i = 0; i < NumPlayers; i++) {
        const Player& p = players[i];
        int32_t ints[] = {p.index,      p.respawnState, p.score,     p.frame,
                          p.blinkTimer, p.nextBlink,    p.tailTimer, p.doubledMs};
        bool flags[] = {p.enabled, p.alive, p.touching, p.combo, p.gone};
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
    SignsDrawBarBackdrop();
    // Every penguin first, then the bar: a penguin at the top edge passes under the icons.
    for (int i = 0; i < NumPlayers; i++)
        PlayerDraw(&players[i], viewOffset);
    int enabledCount = PlayerEnabledCount();
    int entry = 0;
    for (int i = 0; i < NumPlayers; i++)
        if (players[i].enabled && GameDrawScoreBarEntry(i, entry, enabledCount))
            entry++;
    GameDrawArrows(viewOffset);
    SignsDrawGo(roundMs);
    if (paused || (held && OnlineHoldShown())) {
        SignsDrawPaused(!paused);
        OnlineDrawPaused();
    }
    SignsDrawMuted();
    TouchDrawPauseButton();
    OnlineDrawRound();
    ReplayDrawRound();
    SDL_RenderPresent(Renderer);
}
