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
#include "random.h"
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
// A penguin that had joined before a re-seat comes back below its block, where it had gone.
constexpr double JoinedStartY = 1.0;
// The sky's stream of an online game is seeded from the game's seed, apart from the world's.
constexpr uint32_t SkySeedMix = 0x5ca1ab1e;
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
static bool reseating;      // entering again with another seating: the round was judged already
static bool keepCountdown;  // a re-seat keeps the countdown along with the joins
// The slots as the last re-seat gave them.
static Seating seated;
// Joins that carry over into the seating being made, by its slots.
static bool keptJoins[MaxPlayers];
// The last round's best, waiting to go into the score table after the step.
static int roundBest;
static bool roundBestPending;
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
// Rounds of two or more among them: the tally shows from the first on.
static int32_t partyRounds;
// The wins sit under each slot's block (pixels).
constexpr int WinsTop = 138;
// After a round its results stand alone this long; then they make way for the
// title's own look and the drifting best-score table (ms of the title screen).
constexpr int32_t ResultsAloneMs = 10000;
static Animation titleAnim;
static Animation gameOverAnim;
static HighScoreDisplay hsDisplay;
static Block titleBlocks[MaxPlayers];
// Owned here; ControlTexes holds copies, one per slot.
static Tex devicePictures[InputDeviceCount];

int32_t TitleCountdown(void)
{
    return countdown;
}

bool TitleResultsShown(void)
{
    return !firstTime && HighScoreDisplayWaiting(&hsDisplay);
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

HighScoreDisplay* TitleScoreTable(void)
{
    return &hsDisplay;
}

// Each slot shows the device that steers it now. Taken from the current
// count, as controllers come and go between rounds.
Tex TitleControlPicture(int slot)
{
    int device = TitleSeatDevice(slot);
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

// The place of the slot's block from the left, 0..NumPlayers-1: slot order,
// except that each touch zone's slot takes the free place nearest its zone's
// middle, so that its penguin stands where its thumb steers it.
static int SlotPlace(int slot)
{
    if (OnlineSlotCount() > 0 || NumTouchSlots == 0)
        return slot;
    int placeOf[MaxPlayers];
    bool taken[MaxPlayers] = {};
    int n = std::min(static_cast<int>(NumPlayers), MaxPlayers);
    for (int i = 0; i < n; i++) {
        placeOf[i] = -1;
        if (InputSlotDevice(i) != InputDeviceTouch)
            continue;
        // The zone's middle, in places: place k stands at (k + 1) / (n + 1) of the width.
        float middle = (static_cast<float>(InputTouchZone(i)) + 0.5f) / static_cast<float>(TouchZones());
        int best = -1;
        for (int k = 0; k < n; k++) {
            float d = std::fabs(static_cast<float>(k + 1) / static_cast<float>(n + 1) - middle);
            if (!taken[k] &&
                (best < 0 || d < std::fabs(static_cast<float>(best + 1) / static_cast<float>(n + 1) - middle)))
                best = k;
        }
        placeOf[i] = best;
        taken[best] = true;
    }
    for (int i = 0, k = 0; i < n; i++) {
        if (placeOf[i] >= 0)
            continue;
        while (taken[k])
            k++;
        placeOf[i] = k;
        taken[k] = true;
    }
    return slot < n ? placeOf[slot] : slot;
}

// The slot's centre x in world units: the places divide the width into N + 1 parts.
static float SlotX(int slot)
{
    return static_cast<float>(SlotPlace(slot) + 1) * FieldWidth / static_cast<float>(NumPlayers + 1);
}

// The slot's centre on the canvas, rounded from the exact share.
static int SlotCanvasX(int slot)
{
    return static_cast<int>(
        lroundf(static_cast<float>((SlotPlace(slot) + 1) * CanvasWidthPx) / static_cast<float>(NumPlayers + 1)));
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

// Judges the round that has just ended from the scores it left; its best is
// kept for the score table, which is written after the step.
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
    roundBest = best;
    roundBestPending = true;
    roundsPlayed++;
    if (PlayerEnabledCount() > 1)
        partyRounds++;
    if (winnerCount == 1 && PlayerEnabledCount() > 1)
        roundWins[winners[0]]++;
}

bool TitleTakeRoundBest(int* best)
{
    if (!roundBestPending)
        return false;
    roundBestPending = false;
    *best = roundBest;
    return true;
}

// What the slots' players carry across a re-seat moves with them: their
// round wins, and a join made during the countdown (the countdown goes on).
// The last round's winners and ranking keep the slots they were judged in.
static void TitleMoveSeats(const Seating* next, bool keepJoins)
{
    int32_t wins[MaxPlayers] = {};
    bool joined[MaxPlayers] = {};
    for (int i = 0; i < next->count && i < MaxPlayers; i++) {
        int from = next->from[i];
        if (from < 0 || from >= MaxPlayers)
            continue;
        wins[i] = roundWins[from];
        joined[i] = keepJoins && from < NumPlayers && playersJoined[from];
    }
    memcpy(roundWins, wins, sizeof roundWins);
    memcpy(keptJoins, joined, sizeof keptJoins);
}

// The slots of a seating take their places: NumPlayers, the control
// pictures, a penguin per slot (one that had joined already is let down
// beside its block), the blocks.
static void TitleSeat(void)
{
    int slotsInUse = NumPlayers;
    NumPlayers = std::max(1, std::min(static_cast<int>(seated.count), MaxPlayers));
    // Slots that fell out of use (a controller was pulled out) are neither
    // stepped nor drawn from now on: their balls and sound loops go too.
    for (int i = NumPlayers; i < slotsInUse; i++)
        PlayerRelease(&players[i]);
    for (int i = NumPlayers; i < MaxPlayers; i++)
        players[i].gone = false;
    for (int i = 0; i < MaxPlayers; i++)
        ControlTexes[i] = TitleControlPicture(i);
    for (int i = 0; i < NumPlayers; i++) {
        playersJoined[i] = keptJoins[i];
        double y = keptJoins[i] ? JoinedStartY : PenguinStartY;
        PlayerInit(&players[i], i, cpv(SlotX(i), y));
        players[i].gone = false;
    }
    memset(keptJoins, 0, sizeof keptJoins);
    float width = FieldWidth / static_cast<float>(NumPlayers) * TitleBlockShare;
    for (int i = 0; i < NumPlayers; i++)
        BlockInit(&titleBlocks[i], SlotX(i) - width / 2.0f, TitleBlockTop, width);
}

void ToTitleScreen(bool first)
{
    SceneCheckWorldOpen("ToTitleScreen");
    // A re-seat keeps the countdown of the joins it keeps.
    if (!reseating || !keepCountdown)
        countdown = NoCountdown;
    // Seating a newcomer again keeps what is held: the finger that made a
    // touch slot appear steers it on.
    if (!reseating)
        ResetMovement();
    TouchSetPauseButton(false);
    MusicSetLoud(false);
    BackgroundsInit(&BG);
    firstTime = first;
    // A new run of the game: no round played yet, and every device of this
    // machine seated. Counting them reads the devices: start-up may.
    if (firstTime && !reseating) {
        roundsPlayed = 0;
        partyRounds = 0;
        for (int32_t& wins : roundWins)
            wins = 0;
        InputRefreshJoysticks();
        InputCountSlots();
        InputLocalSeating(&seated);
    }
    if (firstTime)
        snprintf(promptText, sizeof promptText, "%s to pause\n%s to exit", GetPausePrompt(), GetExitGamePrompt());
    else if (!reseating)
        TitleJudgeRound();
    // After a round the results stand alone for a while, then the table comes.
    HighScoreDisplayInit(&hsDisplay, firstTime ? 0 : ResultsAloneMs);
    ParticlesReset();
    SpaceReset(&space);
    SpaceAddBottomEdge(&space);
    TitleSeat();

    GatherInput = TitleScreenGatherInput;
    DoLogic = TitleScreenDoLogic;
    OutputFrame = TitleScreenOutputFrame;
}

// Hands the joined slots over to the round.
static void TitleScreenLeave(void)
{
    for (int i = 0; i < NumPlayers; i++) {
        BlockRemove(&titleBlocks[i]);
        // A player whose machine left during the countdown does not play.
        players[i].enabled = playersJoined[i] && !players[i].gone;
        players[i].alive = players[i].enabled;
    }
    // The title screen neither ages nor draws particles, while every penguin
    // on it leaves tail puffs: a round must not open with all of them at once.
    ParticlesReset();
}

// The title screen entered again with another seating, without judging a
// round: joins made during the countdown carry over, and the countdown with
// them. A new online game builds the world afresh from its seed first, so
// that every machine's world is the same from here on (the physics' internal
// order included).
static void TitleReseat(const FrameInput* in)
{
    // A new online game may seat machines that did not see this title
    // screen: nothing of it carries over into the fresh world.
    bool keep = DoLogic == TitleScreenDoLogic && !in->newGame;
    TitleMoveSeats(&in->seating, keep && countdown != NoCountdown);
    keepCountdown = keep;
    TitleScreenLeave();
    if (in->newGame) {
        SpaceFree(&space);
        SpaceInit(&space);
        RandomSeed(&WorldRandom, in->seed);
        // The sky too, so that friends comparing screens see one game.
        RandomSeed(&DecorRandom, in->seed ^ SkySeedMix);
    }
    seated = in->seating;
    reseating = true;
    ToTitleScreen(firstTime);
    reseating = false;
    keepCountdown = false;
}

bool TitleApplyStep(const FrameInput* in)
{
    // A replay watched from this step on: its round's world comes first.
    if (ReplayApplyStart())
        return true;
    bool inRound = DoLogic != TitleScreenDoLogic;
    // A machine that left takes its players out, on every machine at the same step.
    for (int s = 0; s < MaxPlayers; s++) {
        if (!(in->leaving & (1u << s)))
            continue;
        players[s].gone = true;
        if (inRound && s < NumPlayers && players[s].alive)
            PlayerKill(&players[s]);
    }
    if (!in->reseat && !in->newGame)
        return false;
    // A round in progress is judged as it stands, so nobody's score is lost
    // (a round watched again counts for nothing: its watching ends after).
    if (inRound)
        ToTitleScreen(false);
    ReplayApplyEnd();
    TitleReseat(in);
    return true;
}

int TitleSeatDevice(int slot)
{
    return slot >= 0 && slot < seated.count && slot < MaxPlayers ? seated.device[slot] : SeatElsewhere;
}

void TitleScreenGatherInput(bool* running, LocalInput* in)
{
    PlayerMarkTouchSpots(0.0f);
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Hosting, joining and the address field; Escape closes the field.
        if (OnlineTitleEvent(&event) || ReplayTitleEvent(&event))
            continue;
        if (IsExitGameEvent(&event)) {
            *running = false;
            return;
        }
        InputOnEvent(&event);
        GeneralOnEvent(&event);
    }
    // Once per frame, after every event: the keys as the frame's events left
    // them, and a stick held since before this screen steers from its first
    // step, whether or not it sent an event.
    InputGather(in);
    // A pad plugged in or pulled out, a first touch or a tablet turned: the
    // hand-on seats this machine's devices again (an online game keeps its own).
    in->seatsChanged = InputDevicesChanged();
}

void TitleScreenDoLogic(const FrameInput* in, bool*, uint8_t*, uint32_t ms)
{
    if (TitleApplyStep(in))
        return;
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
    // Both: the results make way for the title's lettering after a while.
    AnimationUpdate(&titleAnim, static_cast<int>(ms));
    AnimationUpdate(&gameOverAnim, static_cast<int>(ms));
    HighScoreDisplayUpdate(&hsDisplay, ms);
}

// The prompt as the screen shows it: the result while results shows, else
// the title's word about the keys. On a machine played by touch alone no key
// is named (the pause is the round's corner button, and there is no exit to
// name), so only the result's line is left, or the word about the pause.
static void TitlePromptShown(char* out, size_t size, bool results)
{
    // Once the results made way, the title's own word about the keys.
    if (!results && !firstTime && !InputTouchOnly()) {
        snprintf(out, size, "%s to pause\n%s to exit", GetPausePrompt(), GetExitGamePrompt());
        return;
    }
    if (!InputTouchOnly()) {
        snprintf(out, size, "%s", promptText);
        return;
    }
    if (!results) {
        snprintf(out, size, "%s", SignsTouchPauseLine());
        return;
    }
    const char* lineBreak = strchr(promptText, '\n');
    int first = lineBreak ? static_cast<int>(lineBreak - promptText) : static_cast<int>(strlen(promptText));
    snprintf(out, size, "%.*s", first, promptText);
}

// What the best-score table must not cross once it drifts after a round:
// the band of the penguins, their pictures and blocks, the tally under them,
// the prompt's lines and the touch buttons. The count written (at most 4).
static int TitleKeepClearRects(SDL_Rect* out, bool tally, const char* prompt)
{
    int n = 0;
    int top = WorldToCanvasY(TitleBlockTop) - PlayerCellSize, bottom = WorldToCanvasY(TitleBlockTop);
    for (int i = 0; i < NumPlayers; i++) {
        top = std::min(top, (CanvasHeightPx - ControlTexes[i].h) / 2 - ControlPictureLift);
        bottom = std::max(bottom, WorldToCanvasY(TitleBlockTop - titleBlocks[i].height));
    }
    out[n++] = SDL_Rect{0, top, CanvasWidthPx, bottom - top};
    if (tally)
        out[n++] = SDL_Rect{0, WinsTop, CanvasWidthPx, TTF_FontHeight(hsFont) + 2};
    int lines = 1;
    for (const char* c = prompt; *c; c++)
        lines += *c == '\n';
    out[n++] = SDL_Rect{0, PromptTop, CanvasWidthPx, lines * TTF_FontHeight(font)};
    // The touch buttons' row.
    OnlineTouchButton buttons[2];
    int count = OnlineTouchButtons(buttons, 2);
    if (count > 0)
        out[n++] = SDL_Rect{0, buttons[0].at.y, CanvasWidthPx, buttons[0].at.h};
    return n;
}

void TitleScreenOutputFrame(void)
{
    // The last round's results, until they make way for the table.
    bool results = TitleResultsShown();
    char shown[sizeof promptText + 1];
    TitlePromptShown(shown, sizeof promptText, results);
    bool ranked = results && rankCount > 0;
    // The tally once a round of two or more was played: after solo rounds it
    // would only say "0 wins" under every block.
    bool tally = partyRounds > 0;
    DrawBackground(&BG, 0.0f);
    // Once rounds were played the table keeps clear of the blocks, the tally and the prompt.
    SDL_Rect keepClear[4];
    int keepClearCount = firstTime ? 0 : TitleKeepClearRects(keepClear, tally, shown);
    HighScoreDisplayDraw(&hsDisplay, keepClear, keepClearCount);
    // Each zone's marks in the colour of the penguin it steers.
    SDL_Color zoneInks[MaxTouchZones] = {{255, 255, 255, 255}, {255, 255, 255, 255}};
    for (int i = 0; i < NumPlayers && OnlineSlotCount() == 0; i++)
        if (InputSlotDevice(i) == InputDeviceTouch && InputTouchZone(i) >= 0 && InputTouchZone(i) < MaxTouchZones)
            zoneInks[InputTouchZone(i)] = SignsSlotInk(i);
    TouchDrawZones(zoneInks);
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
    // Online lines past the second take the lettering's place.
    int onlineLines = OnlineTitleLines();
    if (onlineLines <= 2)
        AnimationDrawUpperCenter(results ? &gameOverAnim : &titleAnim);
    if (results) {
        for (int k = 0; k < winnerCount; k++) {
            SDL_Rect dst = TitleWinnerIconRect(k);
            RenderTex(PlayerSpritesheets[winners[k]].texture, &winnerIconSrc, &dst);
        }
    }
    if (tally)
        for (int i = 0; i < NumPlayers; i++)
            SignsDrawWins(i, roundWins[i], SlotCanvasX(i), WinsTop);
    if (ranked) {
        char text[sizeof shown + 1];
        const char* lineBreak = strchr(shown, '\n');
        size_t first = lineBreak ? static_cast<size_t>(lineBreak - shown) : strlen(shown);
        snprintf(text, sizeof text, "%.*s\n%s", static_cast<int>(first), shown, shown + first);
        TextRenderCentered(font, text, PromptTop, PromptColor);
        SignsDrawRanking(ranking, rankCount, PromptTop + TTF_FontHeight(font));
    } else {
        TextRenderCentered(font, shown, PromptTop, PromptColor);
    }
    // Until a round has been played on this machine (its best-score table is
    // empty), one line says what the game is about.
    if (HighScores.size == 0 && onlineLines == 0)
        SignsDrawGoal();
    // Whatever online play says takes the hint's place along the top.
    if (countdown == NoCountdown && onlineLines == 0 && !ReplayLine()[0])
        SignsDrawJoinHint();
    SignsDrawCountdown(countdown);
    SignsDrawMuted();
    OnlineDrawTitle();
    HighScoreDisplayDrawTrouble();
    ReplayDrawTitle();
    SDL_RenderPresent(Renderer);
}
