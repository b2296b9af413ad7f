// title -- the title screen: a penguin on a block per slot, joining, the start countdown and the last round's result.
#include "title.h"

#include "animation.h"
#include "bg.h"
#include "box.h"
#include "c_array.h"
#include "game.h"
#include "general.h"
#include "high_score.h"
#include "hs_display.h"
#include "input.h"
#include "online.h"
#include "particle.h"
#include "platform.h"
#include "player.h"
#include "replay.h"
#include "scene.h"
#include "signs.h"
#include "sound.h"
#include "space.h"
#include "text.h"
#include "touch.h"

#include <algorithm>
#include <chipmunk/chipmunk.h>
#include <cmath>
#include <cstdio>
#include <cstring>

Tex ControlTexes[MaxPlayers];
bool playersJoined[MaxPlayers];

// Milliseconds from the last join to the start of the round; a beep at each whole second.
constexpr int32_t CountdownStartMs = 3999;
constexpr int32_t NoCountdown = -1;
// The slots' blocks: their tops at the middle of the view (world units).
constexpr float TitleBlockTop = HalfViewHeight;
constexpr float TitleBlockShare = 0.25f;  // of each slot's width
// The height a round's balls start at (PlayerStartY), but in double precision:
// the float value lies 8e-8 higher, and the penguins' fall onto their blocks
// would take another course from it.
constexpr double PenguinStartY = 2.998125;
// The control pictures' centres sit this far above the middle of the canvas (pixels).
constexpr int ControlPictureLift = 11;
// The winners' icons are whole penguin cells in a row (pixels).
constexpr int WinnerIconSize = PlayerCellSize;
constexpr int WinnerIconTop = 158;
constexpr int PromptTop = 180;
// The title lettering's waving sheet and the result's pulsing one.
struct SheetLayout {
    const char* path;
    int frameW, frameH;  // pixels
    int fps;
};
static const SheetLayout TitleAnimSheet = {"data/graphics/anim.png", 169, 40, 12};
static const SheetLayout GameOverSheet = {"data/graphics/gameover.png", 131, 40, 3};
constexpr double SecondsPerMs = 0.001;
static const SDL_Rect winnerIconSrc = {0, 0, WinnerIconSize, WinnerIconSize};
static const SDL_Color PromptColor = {177, 177, 177, 255};
// The control pictures, by device: a controller, the arrow keys, the letter keys, a touch screen.
static const char* const ControlPicturePaths[InputDeviceCount] = {
    "data/graphics/360.png",
    "data/graphics/keyboard0.png",
    "data/graphics/keyboard1.png",
    "data/graphics/touch.png",
};

static int32_t countdown = NoCountdown;
static bool firstTime;
static bool reseating;  // entering again for a late controller: the round was judged already
static char promptText[256];
static int32_t winners[MaxPlayers];
static int32_t winnerCount;
// The last round's every score, best first (more than one player only).
static RankedScore ranking[MaxPlayers];
static int rankCount;
// Round wins of each slot since the game started (a single winner of a round
// of two or more); shown once a round has been played, never stored.
static int32_t roundWins[MaxPlayers];
static int32_t roundsPlayed;
// The wins sit under each slot's block (pixels).
constexpr int WinsTop = 138;
static Animation titleAnim;
static Animation gameOverAnim;
static HighScoreDisplay hsDisplay;
static Block titleBlocks[MaxPlayers];
// Owned here; ControlTexes holds copies, one per slot.
static Tex devicePictures[InputDeviceCount];

static void TitleScreenLeave(void);

int32_t TitleCountdown(void)
{
    return countdown;
}

const char* TitlePromptText(void)
{
    return promptText;
}

int TitleWinnerCount(void)
{
    return winnerCount;
}

int TitleWinner(int k)
{
    return winners[k];
}

SDL_Rect TitleWinnerIconRect(int k)
{
    int x0 = (CanvasWidthPx - WinnerIconSize * winnerCount) / 2;
    SDL_Rect r = {x0 + WinnerIconSize * k, WinnerIconTop, WinnerIconSize, WinnerIconSize};
    return r;
}

int TitleRankCount(void)
{
    return rankCount;
}

RankedScore TitleRanked(int k)
{
    return ranking[k];
}

int TitleRoundWins(int slot)
{
    return roundWins[slot];
}

int TitleRoundsPlayed(void)
{
    return roundsPlayed;
}

// Each slot shows the device that steers it now. Taken from the current
// count, as controllers come and go between rounds.
Tex TitleControlPicture(int slot)
{
    if (OnlineSlotCount() == 0)
        return devicePictures[InputSlotDevice(slot)];
    int device = OnlineLocalDevice(slot);
    return device < 0 ? Tex{nullptr, 0, 0} : devicePictures[InputSlotDevice(device)];
}

static bool TitleSheetLoad(Animation* anim, const SheetLayout& sheet)
{
    return AnimationLoad(anim, sheet.path, sheet.frameW, sheet.frameH, sheet.fps);
}

bool TitleImagesLoad(void)
{
    if (!TitleSheetLoad(&titleAnim, TitleAnimSheet) || !TitleSheetLoad(&gameOverAnim, GameOverSheet))
        return false;
    // All three, whatever is plugged in now: any slot may be steered by any
    // kind of device later.
    for (int d = 0; d < InputDeviceCount; d++) {
        devicePictures[d] = LoadTex(ControlPicturePaths[d]);
        if (!devicePictures[d].texture)
            return false;
    }
    return true;
}

void TitleImagesFree(void)
{
    AnimationFree(&titleAnim);
    AnimationFree(&gameOverAnim);
    for (Tex& t : devicePictures)
        FreeTex(&t);
    for (Tex& t : ControlTexes)
        t = Tex{nullptr, 0, 0};
}

// The slot's centre x in world units: the slots divide the width into N + 1 parts.
static float SlotX(int slot)
{
    return static_cast<float>(slot + 1) * FieldWidth / static_cast<float>(NumPlayers + 1);
}

// The slot's centre on the canvas, rounded from the exact share.
static int SlotCanvasX(int slot)
{
    return static_cast<int>(
        lroundf(static_cast<float>((slot + 1) * CanvasWidthPx) / static_cast<float>(NumPlayers + 1)));
}

// Every score of a round of two or more players, best first; equal scores
// keep slot order and share a place.
static void TitleRankRound(void)
{
    rankCount = 0;
    if (PlayerEnabledCount() < 2)
        return;
    for (int i = 0; i < NumPlayers; i++)
        if (players[i].enabled)
            ranking[rankCount++] = RankedScore{i, players[i].score, 0};
    std::stable_sort(ranking, ranking + rankCount,
                     [](const RankedScore& a, const RankedScore& b) { return a.score > b.score; });
    for (int k = 0; k < rankCount; k++)
        ranking[k].place = k > 0 && ranking[k].score == ranking[k - 1].score ? ranking[k - 1].place : k + 1;
}

// Judges the round that has just ended from the scores it left, and records its best.
static void TitleJudgeRound(void)
{
    int best = 0;
    for (int i = 0; i < NumPlayers; i++)
        if (players[i].score > best)
            best = players[i].score;
    winnerCount = 0;
    for (int i = 0; i < NumPlayers; i++)
        if (players[i].enabled && players[i].score == best)
            winners[winnerCount++] = i;
    const char* format;
    if (PlayerEnabledCount() == 1)
        format = "Your score was %d!\n%s to exit";
    else if (winnerCount == 1)
        format = "Wins with score %d!\n%s to exit";
    else
        format = "Tied with score %d!\n%s to exit";
    snprintf(promptText, sizeof promptText, format, best, GetExitGamePrompt());
    TitleRankRound();
    // A round watched again is shown as it ended, and counts for nothing.
    if (ReplayPlaying())
        return;
    HighScoresAdd(best);
    roundsPlayed++;
    if (winnerCount == 1 && PlayerEnabledCount() > 1)
        roundWins[winners[0]]++;
}

void ToTitleScreen(bool first)
{
    countdown = NoCountdown;
    // Seating a newcomer again keeps what is held: the finger that made a
    // touch slot appear steers it on.
    if (!reseating)
        ResetMovement();
    TouchSetPauseButton(false);
    MusicSetLoud(false);
    BackgroundsInit(&BG);
    firstTime = first;
    // A new run of the game: no round played yet.
    if (firstTime && !reseating) {
        roundsPlayed = 0;
        for (int32_t& wins : roundWins)
            wins = 0;
    }
    if (firstTime)
        snprintf(promptText, sizeof promptText, "%s to pause\n%s to exit", GetPausePrompt(), GetExitGamePrompt());
    else if (!reseating)
        TitleJudgeRound();
    // After the round's entry went in, so that the display measures it too.
    HighScoreDisplayInit(&hsDisplay);
    ParticlesReset();
    SpaceReset(&space);
    SpaceAddBottomEdge(&space);

    // The controllers read from now on are the ones counted here.
    InputRefreshJoysticks();
    int slotsInUse = NumPlayers;
    InputCountSlots();
    // An online game seats every machine's slots; each machine's devices
    // keep their own order among its own.
    if (OnlineSlotCount() > 0)
        NumPlayers = OnlineSlotCount();
    // Slots that fell out of use (a controller was pulled out) are neither
    // stepped nor drawn from now on: their balls and sound loops go too.
    for (int i = NumPlayers; i < slotsInUse; i++)
        PlayerRelease(&players[i]);
    for (int i = 0; i < MaxPlayers; i++)
        ControlTexes[i] = TitleControlPicture(i);
    for (int i = 0; i < NumPlayers; i++) {
        PlayerInit(&players[i], i, cpv(SlotX(i), PenguinStartY));
        playersJoined[i] = false;
    }
    float width = FieldWidth / static_cast<float>(NumPlayers) * TitleBlockShare;
    for (int i = 0; i < NumPlayers; i++)
        BlockInit(&titleBlocks[i], SlotX(i) - width / 2.0f, TitleBlockTop, width);

    GatherInput = TitleScreenGatherInput;
    DoLogic = TitleScreenDoLogic;
    OutputFrame = TitleScreenOutputFrame;
}

// Hands the joined slots over to the round; also on the way out of the program.
static void TitleScreenLeave(void)
{
    for (int i = 0; i < NumPlayers; i++) {
        BlockRemove(&titleBlocks[i]);
        players[i].enabled = playersJoined[i];
        players[i].alive = playersJoined[i];
    }
    // The title screen neither ages nor draws particles, while every penguin
    // on it leaves tail puffs: a round must not open with all of them at once.
    ParticlesReset();
}

// A controller revealed while the title shows gets its slot there and then,
// as if the title screen had just been entered.
static void TitleScreenReseat(void)
{
    TitleScreenLeave();
    reseating = true;
    ToTitleScreen(firstTime);
    reseating = false;
}

void TitleScreenEnterAfresh(void)
{
    if (GatherInput == TitleScreenGatherInput)
        TitleScreenLeave();
    SpaceFree(&space);
    SpaceInit(&space);
    reseating = true;
    ToTitleScreen(firstTime);
    reseating = false;
}

void TitleScreenGatherInput(bool* running, FrameInput* in)
{
    PlayerMarkTouchSpots(0.0f);
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Hosting, joining and the address field; Escape closes the field.
        if (OnlineTitleEvent(&event) || ReplayTitleEvent(&event))
            continue;
        if (IsExitGameEvent(&event)) {
            *running = false;
            TitleScreenLeave();
            return;
        }
        InputOnEvent(&event);
        GeneralOnEvent(&event);
    }
    // A first touch (or a tablet turned) changes the touch slots as a late pad does.
    if (PlatformPadsRevealed(NumJoysticks, MaxPlayers) || InputTouchSlotsWanted() != NumTouchSlots)
        TitleScreenReseat();
    // Once per frame, after every event: the keys as the frame's events left
    // them, and a stick held since before this screen steers from its first
    // step, whether or not it sent an event.
    InputGather(in);
}

void TitleScreenDoLogic(const FrameInput* in, bool*, uint8_t*, uint32_t ms)
{
    for (int i = 0; i < NumPlayers; i++) {
        players[i].movement = in->slots[i].steering;
        if (in->slots[i].calling) {
            SoundPlayCall(i);
            PlayerShowCallingFace(&players[i]);
        } else {
            SoundStopCall(i);
        }
    }
    cpSpaceStep(space.world, static_cast<double>(ms) * SecondsPerMs);
    for (int i = 0; i < NumPlayers; i++) {
        PlayerUpdate(&players[i], static_cast<int>(ms));
        // Dropped below its block: the slot joins, once.
        if (cpBodyGetPosition(players[i].body).y < TitleBlockTop) {
            if (!playersJoined[i]) {
                countdown = CountdownStartMs;
                SoundPlay(SoundStart, 1.0f);
            }
            playersJoined[i] = true;
        }
    }
    if (countdown >= 0) {
        int32_t next = countdown - static_cast<int32_t>(ms);
        if (countdown / 1000 > next / 1000)
            SoundPlay(SoundBeep, 1.0f);
        if (next <= 0) {
            TitleScreenLeave();
            ToGame();
            return;
        }
        countdown = next;
    }
    AnimationUpdate(firstTime ? &titleAnim : &gameOverAnim, static_cast<int>(ms));
    HighScoreDisplayUpdate(&hsDisplay, ms);
}

void TitleScreenOutputFrame(void)
{
    DrawBackground(&BG, 0.0f);
    HighScoreDisplayDraw(&hsDisplay);
    TouchDrawZones();
    for (int i = 0; i < NumPlayers; i++) {
        const Tex& t = ControlTexes[i];
        SDL_Rect dst = {SlotCanvasX(i) - t.w / 2, (CanvasHeightPx - t.h) / 2 - ControlPictureLift, t.w, t.h};
        // Another machine's slot has no device here.
        if (t.texture)
            RenderTex(t.texture, nullptr, &dst);
    }
    for (int i = 0; i < NumPlayers; i++)
        PlayerDraw(&players[i], 0.0f);
    for (int i = 0; i < NumPlayers; i++)
        BlockDraw(&titleBlocks[i], 0.0f);
    AnimationDrawUpperCenter(firstTime ? &titleAnim : &gameOverAnim);
    if (!firstTime) {
        for (int k = 0; k < winnerCount; k++) {
            SDL_Rect dst = TitleWinnerIconRect(k);
            RenderTex(PlayerSpritesheets[winners[k]].texture, &winnerIconSrc, &dst);
        }
    }
    if (roundsPlayed > 0)
        for (int i = 0; i < NumPlayers; i++)
            SignsDrawWins(i, roundWins[i], SlotCanvasX(i), WinsTop);
    if (!firstTime && rankCount > 0) {
        // Everyone's score goes in a row of its own under the result's line.
        char text[sizeof promptText + 1];
        const char* lineBreak = strchr(promptText, '\n');
        size_t first = lineBreak ? static_cast<size_t>(lineBreak - promptText) : strlen(promptText);
        snprintf(text, sizeof text, "%.*s\n%s", static_cast<int>(first), promptText, promptText + first);
        TextRenderCentered(font, text, PromptTop, PromptColor);
        SignsDrawRanking(ranking, rankCount, PromptTop + TTF_FontHeight(font));
    } else {
        TextRenderCentered(font, promptText, PromptTop, PromptColor);
    }
    // An online game's status takes the hint's place along the top.
    if (countdown == NoCountdown && !OnlineActive() && !ReplayLine()[0])
        SignsDrawJoinHint();
    SignsDrawCountdown(countdown);
    SignsDrawMuted();
    OnlineDrawTitle();
    ReplayDrawTitle();
    SDL_RenderPresent(Renderer);
}
