// test_signs -- what the screens tell the players, read back from the canvas on the real start-up: the countdown
// and "Go!", the pause card, the mute sign, the score bar's out look and "x2", the arrows for penguins below the
// view, the ranked results and round wins, the join hint; and that a plain round draws what it drew before.
#include "test_scene_helpers.h"

#include "bg.h"
#include "box.h"
#include "gap.h"
#include "general.h"
#include "high_score.h"
#include "hs_display.h"
#include "pickup.h"
#include "signs.h"
#include "text.h"
#include "touch.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using scene::InGame;
using scene::Join;
using scene::OnTitle;
using scene::RunUntilRound;

constexpr SDL_Color White = {255, 255, 255, 255};
constexpr SDL_Color Grey = {177, 177, 177, 255};

bool Near(uint32_t argb, SDL_Color c, int tolerance)
{
    return std::abs((int)((argb >> 16) & 0xFF) - c.r) <= tolerance &&
        std::abs((int)((argb >> 8) & 0xFF) - c.g) <= tolerance && std::abs((int)(argb & 0xFF) - c.b) <= tolerance;
}

// The share of a line's solid pixels, as the font renders it with its top
// left at (left, top), that the canvas shows in the line's colour.
double TextShownAt(TTF_Font* face, const char* text, SDL_Color colour, int left, int top)
{
    SDL_Surface* rendered = TTF_RenderText_Blended(face, text, White);
    SDL_Surface* line = rendered ? SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    SDL_FreeSurface(rendered);
    if (!line)
        return -1;
    std::vector<uint32_t> canvas = HarnessCanvasRead();
    int solid = 0, shown = 0;
    for (int y = 0; y < line->h; y++)
        for (int x = 0; x < line->w; x++) {
            uint32_t px = ((const uint32_t*)((const uint8_t*)line->pixels + y * line->pitch))[x];
            int cx = left + x, cy = top + y;
            if ((px >> 24) < 255 || cx < 0 || cy < 0 || cx >= CanvasWidthPx || cy >= CanvasHeightPx)
                continue;
            solid++;
            shown += Near(canvas[cy * CanvasWidthPx + cx], colour, 24);
        }
    SDL_FreeSurface(line);
    return solid ? (double)shown / solid : 0.0;
}

// The same for a line centred on (cx, cy), as the large signs are.
double TextShownCentred(TTF_Font* face, const char* text, SDL_Color colour, int cx, int cy)
{
    int w = 0, h = 0;
    TTF_SizeText(face, text, &w, &h);
    return TextShownAt(face, text, colour, cx - w / 2, cy - h / 2);
}

// Which of the large signs the middle of the canvas shows, "" for none.
std::string LargeSignShown()
{
    std::string shown;
    for (const char* text : {"1", "2", "3", "Go!"})
        if (TextShownCentred(signFont, text, White, 160, 120) > 0.95)
            shown += text;
    return shown;
}

// The share of one frame of a picture file (its top left at (fx, fy), w by h)
// that the canvas shows with the frame's top left at (left, top): as
// HarnessCanvasShows, for a cell of a sheet placed by its corner.
double FrameShown(const std::string& png, int fx, int fy, int w, int h, int left, int top)
{
    SDL_Surface* loaded = IMG_Load((std::string(HarnessBuildDir()) + "/" + png).c_str());
    SDL_Surface* picture = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    SDL_FreeSurface(loaded);
    if (!picture)
        return -1;
    std::vector<uint32_t> canvas = HarnessCanvasRead();
    int covered = 0, shown = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t px = ((const uint32_t*)((const uint8_t*)picture->pixels + (fy + y) * picture->pitch))[fx + x];
            int alpha = (int)(px >> 24), cx = left + x, cy = top + y;
            if (alpha < 128 || cx < 0 || cy < 0 || cx >= CanvasWidthPx || cy >= CanvasHeightPx)
                continue;
            covered++;
            // Blended over some background: between the picture's share and that share plus the background's.
            uint32_t on = canvas[cy * CanvasWidthPx + cx];
            bool fits = true;
            for (int shift = 0; shift < 24; shift += 8) {
                int low = (int)((px >> shift) & 0xFF) * alpha / 255, got = (int)((on >> shift) & 0xFF);
                fits = fits && got >= low - 2 && got <= low + (255 - alpha) + 2;
            }
            shown += fits;
        }
    SDL_FreeSurface(picture);
    return covered ? (double)shown / covered : 0.0;
}

double MuteSignShown()
{
    return FrameShown("data/graphics/mute.png", 0, 0, MuteSignW, MuteSignH, 320 - 3 - MuteSignW, 3);
}

double PauseCardShown()
{
    return FrameShown("data/graphics/card.png", 0, 0, PauseCardW, PauseCardH, (320 - PauseCardW) / 2,
                      (240 - PauseCardH) / 2);
}

// A ball that stays exactly where it is put: no gravity, no pushes.
void Pin(int slot, double x, double y)
{
    cpBody* b = players[slot].body;
    cpBodySetType(b, CP_BODY_TYPE_KINEMATIC);
    cpBodySetVelocity(b, cpvzero);
    cpBodySetAngularVelocity(b, 0.0);
    cpBodySetPosition(b, cpv(x, y));
}

// The score bar's entry k of n for a score: where its icon is drawn.
SDL_Rect IconRect(int k, int n, int score)
{
    int w = 0, h = 0;
    TTF_SizeText(font, std::to_string(score).c_str(), &w, &h);
    int centre = (k + 1) * 320 / (n + 1);
    return SDL_Rect{centre - (w + 35) / 2, 0, 35, 35};
}

class Signs : public scene::SceneTest { };

TEST_F(Signs, TheCountdownShowsThreeFromTheJoinThenEachDigitFromItsBeepAndGoOpensTheRound)
{
    ASSERT_TRUE(HarnessRunFrames(5));
    EXPECT_EQ(LargeSignShown(), "");
    ASSERT_GE(Join({0}, {SDL_SCANCODE_RIGHT}), 0);
    // Step by step to the round: which sign each frame shows, and the beeps.
    std::vector<std::string> shown;
    std::vector<int> beeps;
    while (OnTitle() && shown.size() < 300) {
        int before = BeepPlays();
        ASSERT_TRUE(HarnessRunFrames(1));
        shown.push_back(LargeSignShown());
        if (BeepPlays() > before)
            beeps.push_back((int)shown.size() - 1);
        if (beeps.size() == 1 && shown.size() - 1 == (size_t)beeps[0])
            HarnessCanvasSave("signs_countdown_3.png");
    }
    ASSERT_TRUE(InGame());
    ASSERT_EQ(beeps.size(), 3u);
    // "3" from the countdown's first frame to the first beep, at full
    // strength; then each digit from its beep on, at full strength for more
    // than half of its second, and no other sign.
    const char* digits[] = {"3", "2", "1"};
    EXPECT_GT(beeps[0], 50);
    for (int f = 0; f < beeps[0]; f++)
        EXPECT_EQ(shown[f], "3") << "frame " << f;
    for (int k = 0; k < 3; k++) {
        int end = k < 2 ? beeps[k + 1] : (int)shown.size() - 1;
        int full = 0;
        for (int f = beeps[k]; f < end; f++) {
            EXPECT_TRUE(shown[f] == digits[k] || shown[f] == "") << "frame " << f << " shows " << shown[f];
            full += shown[f] == digits[k];
        }
        EXPECT_EQ(shown[beeps[k]], digits[k]) << "at its beep";
        EXPECT_GT(full, 30) << digits[k];
        EXPECT_LT(full, end - beeps[k]) << digits[k] << " fades out";
    }
    // The round's first frame says "Go!", which fades within its second of play.
    EXPECT_EQ(shown.back(), "Go!");
    HarnessCanvasSave("signs_go.png");
    int goFrames = 1;
    for (; goFrames < 100 && LargeSignShown() == "Go!"; goFrames++)
        ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_GT(goFrames, 30);
    EXPECT_LT(goFrames, 63);
    ASSERT_TRUE(HarnessRunFrames(63 - goFrames));
    EXPECT_EQ(LargeSignShown(), "");
}

TEST_F(Signs, ThePauseCardDimsTheRoundOnlyWhilePausedAndSilencesTheLoops)
{
    Join({0}, {SDL_SCANCODE_RIGHT});
    RunUntilRound();
    // Rolling on the ground and calling, then a pause with the call still held.
    HarnessKey(SDL_SCANCODE_RIGHT, true);
    HarnessKey(SDL_SCANCODE_UP, true);
    ASSERT_TRUE(HarnessRunFrames(5));
    for (int f = 0; f < 600 && SoundRollChannel(0) == -1; f++)
        ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_NE(SoundRollChannel(0), -1);
    ASSERT_NE(SoundCallChannel(0), -1);
    EXPECT_LT(PauseCardShown(), 0.2);
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
    uint32_t corner = HarnessCanvasPixel(2, 238);

    HarnessKey(SDL_SCANCODE_P, true);
    HarnessKey(SDL_SCANCODE_P, false);
    for (int f = 0; f < 60; f++) {
        ASSERT_TRUE(HarnessRunFrames(1));
        ASSERT_TRUE(GameIsPaused());
        EXPECT_GT(PauseCardShown(), 0.7) << "frame " << f;
        EXPECT_GT(TextShownCentred(signFont, "Paused", White, 160, 76 + 6 + 20), 0.95) << "frame " << f;
        EXPECT_EQ(SoundRollChannel(0), -1) << "frame " << f;
        EXPECT_EQ(SoundCallChannel(0), -1) << "frame " << f;
        EXPECT_EQ(scene::Playing(SoundPlayerRoll) + scene::Playing(SoundPlayerCalls[0]), 0) << "frame " << f;
        EXPECT_EQ(Mix_VolumeMusic(-1), 24) << "frame " << f;
        if (HasFailure())
            break;
    }
    // The round under the card is dimmed.
    uint32_t dimmed = HarnessCanvasPixel(2, 238);
    for (int shift = 0; shift < 24; shift += 8)
        EXPECT_LT((int)((dimmed >> shift) & 0xFF), std::max(8, (int)((corner >> shift) & 0xFF) * 2 / 3));
    HarnessCanvasSave("signs_paused.png");

    // Resumed: no card, loud music, the held call and the roll come back.
    HarnessKey(SDL_SCANCODE_P, true);
    HarnessKey(SDL_SCANCODE_P, false);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_FALSE(GameIsPaused());
    EXPECT_LT(PauseCardShown(), 0.2);
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
    EXPECT_NE(SoundCallChannel(0), -1);
    for (int f = 0; f < 600 && SoundRollChannel(0) == -1 && players[0].alive; f++)
        ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_NE(SoundRollChannel(0), -1);
    HarnessKey(SDL_SCANCODE_RIGHT, false);
    HarnessKey(SDL_SCANCODE_UP, false);
}

TEST_F(Signs, TheMuteSignShowsWhileMutedOnEveryScreenAndNowhereElse)
{
    auto toggle = [] {
        HarnessKey(SDL_SCANCODE_M, true);
        HarnessKey(SDL_SCANCODE_M, false);
        ASSERT_TRUE(HarnessRunFrames(1));
    };
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_LT(MuteSignShown(), 0.5) << "title, sound on";
    toggle();
    EXPECT_GT(MuteSignShown(), 0.95) << "title, muted";
    HarnessCanvasSave("signs_muted_title.png");
    Join({0}, {SDL_SCANCODE_RIGHT});
    RunUntilRound();
    EXPECT_GT(MuteSignShown(), 0.95) << "round, muted";
    toggle();
    EXPECT_LT(MuteSignShown(), 0.5) << "round, sound on";
    toggle();
    HarnessKey(SDL_SCANCODE_P, true);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_GT(MuteSignShown(), 0.95) << "paused, muted";
    HarnessKey(SDL_SCANCODE_P, false);
    toggle();
    EXPECT_LT(MuteSignShown(), 0.5) << "paused, sound on";
}

TEST_F(Signs, AKnockedOutSlotIsFaintAndItsIconGreyedUntilItIsRevived)
{
    Join({0, 1}, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D});
    RunUntilRound();
    ASSERT_TRUE(HarnessRunFrames(30));
    // Slot 0 stays in the middle of the view; slot 1 is knocked out.
    Pin(0, 1.5, camera.y);
    Pin(1, 3.5, camera.y + 0.5);
    PlayerKill(&players[1]);
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_FALSE(players[1].alive);
    auto shows = [](int slot, bool out) {
        SDL_Rect r = IconRect(slot, 2, players[slot].score);
        return out ? FrameShown("data/graphics/icons_out.png", 35 * slot, 0, 35, 35, r.x, r.y)
                   : FrameShown(std::string("data/graphics/") + (slot ? "penguin_black.png" : "penguin_ball.png"), 0, 0,
                                35, 35, r.x, r.y);
    };
    EXPECT_GT(shows(1, true), 0.95);
    EXPECT_LT(shows(1, false), 0.5);
    EXPECT_GT(shows(0, false), 0.95);
    EXPECT_LT(shows(0, true), 0.5);
    HarnessCanvasSave("signs_out.png");
    // The knocked-out penguin itself is faint, yet there, and only while it is out.
    auto brightness = [](int slot) {
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
        SDL_RenderClear(Renderer);
        PlayerDraw(&players[slot], GameViewOffset(camera.y));
        double sum = 0;
        for (uint32_t px : HarnessCanvasRead())
            sum += ((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF);
        return sum;
    };
    // Where it waits to come back: in the middle of the view.
    players[1].x = 3.5f;
    players[1].y = (float)camera.y;
    GameOutputFrame();
    HarnessCanvasSave("signs_out_faint.png");
    double outLook = brightness(1);
    players[1].alive = true;
    double inLook = brightness(1);
    players[1].alive = false;
    EXPECT_LT(outLook, inLook * 0.5) << "a knocked-out penguin looks alive";
    EXPECT_GT(outLook, inLook * 0.2) << "a knocked-out penguin is gone";
    ASSERT_TRUE(HarnessRunFrames(1));
    // Revived: its own icon again.
    PlayerRespawn(&players[1], 3.5f, (float)camera.y + 0.5f);
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_TRUE(players[1].alive);
    EXPECT_GT(shows(1, false), 0.95);
    EXPECT_LT(shows(1, true), 0.5);
}

TEST_F(Signs, ADoubledScoreShowsX2UnderItForASecond)
{
    Join({0}, {SDL_SCANCODE_RIGHT});
    RunUntilRound();
    ASSERT_TRUE(HarnessRunFrames(70));
    Pin(0, 2.6, camera.y);
    const SDL_Color red = {255, 84, 84, 255};
    // Under the score, whose digits start right of the icon; the face's
    // height has room below the digits, which "x2" takes.
    auto x2Shown = [&] {
        SDL_Rect icon = IconRect(0, 1, players[0].score);
        double best = 0;
        for (int top = 17 + 4; top <= 42 - 12; top++)
            best = std::max(best, TextShownAt(hsFont, "x2", red, icon.x + 35, top));
        return best;
    };
    PlayerScore(&players[0], true);  // a row: 1 point, and the chain begins
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_LT(x2Shown(), 0.5) << "a single point";
    players[0].combo = true;         // still in the chain, whatever the ball touched meanwhile
    PlayerScore(&players[0], true);  // the next row in the chain: 2 points
    ASSERT_EQ(players[0].score, 3);
    int frames = 0;
    for (; frames < 100; frames++) {
        ASSERT_TRUE(HarnessRunFrames(1));
        if (frames == 0)
            HarnessCanvasSave("signs_x2.png");
        if (x2Shown() < 0.95)
            break;
    }
    EXPECT_GE(frames, 60);
    EXPECT_LE(frames, 63);
}

TEST_F(Signs, APenguinWhollyBelowTheBottomEdgeHasAnArrowInItsColourThatShrinksWithDistance)
{
    Join({0, 1}, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D});
    RunUntilRound();
    ASSERT_TRUE(HarnessRunFrames(60));
    const SDL_Color yellow = SignsSlotInk(0);
    // The arrow's middle, two thirds up from its tip, for a ball at column x.
    auto arrowInk = [&](int x, int below) {
        SDL_Rect r = SignsArrowRect(x, below);
        return Near(HarnessCanvasPixel(r.x + r.w / 2, r.y + r.h / 3), yellow, 40);
    };
    struct Case {
        double below;  // ball centre below the bottom edge (world units)
        bool arrow;
    } cases[] = {{0.0, false}, {0.18, false}, {0.3, true}, {1.0, true}, {6.0, true}};
    std::vector<int> widths;
    for (const Case& c : cases) {
        Pin(1, 3.5, camera.y);
        Pin(0, 1.2, camera.y - 1.99875 - c.below);
        ASSERT_TRUE(HarnessRunFrames(1));
        float offset = GameViewOffset(camera.y);
        int ballTop = (int)roundf(240 - players[0].y * 240 / 3.9975f) - 11 - (int)offset;
        int x = (int)roundf(players[0].x * 320 / 5.33f);
        ASSERT_EQ(ballTop >= 240, c.arrow) << c.below;
        EXPECT_EQ(arrowInk(x, std::max(ballTop - 240, 0)), c.arrow) << c.below;
        if (c.arrow)
            widths.push_back(SignsArrowRect(x, ballTop - 240).w);
        if (c.below == 1.0)
            HarnessCanvasSave("signs_arrow.png");
    }
    // Nearer is larger; from a view away on, half the size.
    EXPECT_GT(widths[0], widths[1]);
    EXPECT_GT(widths[1], widths[2]);
    EXPECT_EQ(widths[0], ArrowW);
    EXPECT_EQ(widths[2], (ArrowW + 1) / 2);
    // Slot 1's ball, in the view, has none.
    SDL_Rect r = SignsArrowRect(3.5 * 320 / 5.33, 0);
    EXPECT_FALSE(Near(HarnessCanvasPixel(r.x + r.w / 2, r.y + r.h / 3), SignsSlotInk(1), 40));
}

TEST_F(Signs, AKnockedOutBallPassesThroughTheOthersButStillRestsOnTheLevel)
{
    Join({0, 1}, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D});
    RunUntilRound();
    ASSERT_TRUE(HarnessRunFrames(60));
    // A block of a row in the middle of the view, wide enough for a ball.
    Block* block = nullptr;
    float top = 0;
    for (size_t r = 0; r < space.rows.size && !block; r++) {
        Gap* g = (Gap*)CArrayGet(&space.rows, r);
        if (g->y > camera.y + 0.3 || g->y < camera.y - 1.0)
            continue;
        for (size_t b = 0; b < g->blocks.size && !block; b++) {
            Block* candidate = (Block*)CArrayGet(&g->blocks, b);
            if (candidate->width > 0.8f) {
                block = candidate;
                top = g->y;
            }
        }
    }
    ASSERT_NE(block, nullptr);
    double x = cpBodyGetPosition(block->body).x;
    // Slot 1 is out and lies on the block; slot 0 drops onto it from above.
    PlayerKill(&players[1]);
    cpBodySetPosition(players[1].body, cpv(x, top + 0.19));
    cpBodySetVelocity(players[1].body, cpvzero);
    cpBodySetPosition(players[0].body, cpv(x, top + 0.9));
    cpBodySetVelocity(players[0].body, cpv(0, -2));
    bool contact = false;
    for (int f = 0; f < 40; f++) {
        ASSERT_TRUE(HarnessRunFrames(1));
        ASSERT_TRUE(players[0].alive);
        ASSERT_FALSE(players[1].alive);
        cpBodyEachArbiter(
            players[0].body,
            [](cpBody*, cpArbiter* arb, void* data) {
                CP_ARBITER_GET_BODIES(arb, a, b);
                if (a == players[1].body || b == players[1].body)
                    *(bool*)data = true;
            },
            &contact);
    }
    EXPECT_FALSE(contact);
    // Both lie on the block, one inside the other.
    double y0 = cpBodyGetPosition(players[0].body).y, y1 = cpBodyGetPosition(players[1].body).y;
    EXPECT_NEAR(y1, top + 0.185, 0.02) << "the knocked-out ball rests on the level";
    EXPECT_NEAR(y0, top + 0.185, 0.05) << "the live ball went through it";
    EXPECT_NEAR(cpBodyGetPosition(players[0].body).x, cpBodyGetPosition(players[1].body).x, 0.2);
}

TEST_F(Signs, ACallHeldThroughAKnockOutStopsThereAndNeverPlaysAfterItsKeyIsUp)
{
    Join({0, 1}, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D});
    RunUntilRound();
    ASSERT_TRUE(HarnessRunFrames(30));
    Pin(0, 1.5, camera.y);
    HarnessKey(SDL_SCANCODE_W, true);
    ASSERT_TRUE(HarnessRunFrames(5));
    ASSERT_NE(SoundCallChannel(1), -1);
    // Knocked out with the call held, then the key let go while out.
    cpBodySetPosition(players[1].body, cpv(3.5, camera.y + 3.0));
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_FALSE(players[1].alive);
    EXPECT_EQ(SoundCallChannel(1), -1);
    EXPECT_EQ(scene::Playing(SoundPlayerCalls[1]), 0);
    HarnessKey(SDL_SCANCODE_W, false);
    for (int f = 0; f < 30; f++) {
        ASSERT_TRUE(HarnessRunFrames(1));
        EXPECT_EQ(scene::Playing(SoundPlayerCalls[1]), 0) << "frame " << f;
    }
    // Back in play with the key up: still silent.
    PlayerRespawn(&players[1], 3.5f, (float)camera.y + 0.5f);
    ASSERT_TRUE(HarnessRunFrames(2));
    ASSERT_TRUE(players[1].alive);
    EXPECT_EQ(scene::Playing(SoundPlayerCalls[1]), 0);
}

struct RankCase {
    const char* name;
    std::vector<int> scores;  // slots 0..3, all joined
    const char* text;
    std::vector<RankedScore> ranking;
};

void PrintTo(const RankCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignsRanking : public scene::SceneTest, public ::testing::WithParamInterface<RankCase> {
protected:
    int Joysticks() const override
    {
        return 2;
    }
};

TEST_P(SignsRanking, TheResultsRankEveryPlayersScoreInTheirColours)
{
    const RankCase& c = GetParam();
    ASSERT_EQ(NumPlayers, 4);
    for (int pad = 0; pad < 2; pad++)
        HarnessJoystickAxis(pad, 0, 32767);
    Join({0, 1, 2, 3}, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D});
    for (int pad = 0; pad < 2; pad++)
        HarnessJoystickAxis(pad, 0, 0);
    RunUntilRound();
    for (int i = 0; i < 4; i++)
        players[i].score = c.scores[i];
    KnockOutAll();
    // The winner's line as it was.
    EXPECT_STREQ(TitlePromptText(), c.text);
    ASSERT_EQ(TitleRankCount(), (int)c.ranking.size());
    for (int k = 0; k < TitleRankCount(); k++) {
        EXPECT_EQ(TitleRanked(k).slot, c.ranking[k].slot) << "entry " << k;
        EXPECT_EQ(TitleRanked(k).score, c.ranking[k].score) << "entry " << k;
        EXPECT_EQ(TitleRanked(k).place, c.ranking[k].place) << "entry " << k;
    }
    // On the canvas: the first line where it was, the row under it, each
    // score in its slot's colour, left to right in the ranking's order.
    int w = 0, h = 0;
    std::string first = std::string(c.text).substr(0, std::string(c.text).find('\n'));
    TTF_SizeText(font, first.c_str(), &w, &h);
    EXPECT_GT(TextShownAt(font, first.c_str(), Grey, (320 - w) / 2, 180), 0.9);
    TTF_SizeText(font, "Esc to exit", &w, &h);
    EXPECT_GT(TextShownAt(font, "Esc to exit", Grey, (320 - w) / 2, 220), 0.9);
    std::vector<double> meanX;
    for (const RankedScore& r : c.ranking) {
        SDL_Color ink = SignsSlotInk(r.slot);
        std::vector<uint32_t> canvas = HarnessCanvasRead();
        double sum = 0;
        int n = 0;
        for (int y = 200; y < 220; y++)
            for (int x = 0; x < 320; x++)
                if (Near(canvas[y * 320 + x], ink, 6)) {
                    sum += x;
                    n++;
                }
        ASSERT_GT(n, 15) << "slot " << r.slot << "'s score in its colour";
        meanX.push_back(sum / n);
    }
    EXPECT_TRUE(std::is_sorted(meanX.begin(), meanX.end()));
    HarnessCanvasSave(std::string("signs_ranking_") + c.name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Cases, SignsRanking,
                         ::testing::Values(RankCase{"Winner",
                                                    {5, 9, 5, 2},
                                                    "Wins with score 9!\nEsc to exit",
                                                    {{1, 9, 1}, {0, 5, 2}, {2, 5, 2}, {3, 2, 4}}},
                                           RankCase{"TieAtTheTop",
                                                    {3, 7, 7, 1},
                                                    "Tied with score 7!\nEsc to exit",
                                                    {{1, 7, 1}, {2, 7, 1}, {0, 3, 3}, {3, 1, 4}}},
                                           RankCase{"AllTied",
                                                    {4, 4, 4, 4},
                                                    "Tied with score 4!\nEsc to exit",
                                                    {{0, 4, 1}, {1, 4, 1}, {2, 4, 1}, {3, 4, 1}}}),
                         [](const ::testing::TestParamInfo<RankCase>& i) { return std::string(i.param.name); });

TEST_F(Signs, RoundWinsAreTalliedPerSlotForTheRunAndTheJoinHintShowsUntilSomeoneJoins)
{
    auto hintShown = [] {
        int w = 0, h = 0;
        TTF_SizeText(font, "Roll off your block to join", &w, &h);
        return TextShownAt(font, "Roll off your block to join", Grey, (320 - w) / 2, 4);
    };
    auto winsShown = [](int slot, const char* text) {
        int w = 0, h = 0;
        TTF_SizeText(hsFont, text, &w, &h);
        int centre = (int)lround((slot + 1) * 320.0 / 3);
        return TextShownAt(hsFont, text, SignsSlotInk(slot), centre - w / 2, 138);
    };
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_GT(hintShown(), 0.9);
    EXPECT_LT(winsShown(0, "0 wins"), 0.5) << "no round played yet";
    EXPECT_EQ(TitleRoundsPlayed(), 0);

    struct Round {
        std::vector<int> joiners;
        std::vector<int> scores;
        int wins0, wins1;
        bool tally;  // shown: once a round of two or more was played
    } rounds[] = {
        {{0}, {3}, 0, 0, false},       // a round alone: no tally of "0 wins" yet
        {{0, 1}, {5, 9}, 0, 1, true},  // slot 1 wins
        {{0, 1}, {4, 4}, 0, 1, true},  // a tie is nobody's win
        {{0}, {7}, 0, 1, true},        // nor is a round alone
        {{0, 1}, {8, 1}, 1, 1, true},
    };
    for (const Round& r : rounds) {
        std::vector<SDL_Scancode> keys;
        for (int s : r.joiners)
            keys.push_back(s == 0 ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_D);
        Join(r.joiners, keys);
        EXPECT_LT(hintShown(), 0.5) << "someone joined";
        RunUntilRound();
        for (size_t k = 0; k < r.joiners.size(); k++)
            players[r.joiners[k]].score = r.scores[k];
        KnockOutAll();
        EXPECT_EQ(TitleRoundWins(0), r.wins0);
        EXPECT_EQ(TitleRoundWins(1), r.wins1);
        EXPECT_GT(hintShown(), 0.9) << "back on the title screen, nobody joined yet";
        for (int slot = 0; slot < 2; slot++) {
            int wins = slot ? r.wins1 : r.wins0;
            std::string text = std::to_string(wins) + (wins == 1 ? " win" : " wins");
            if (r.tally)
                EXPECT_GT(winsShown(slot, text.c_str()), 0.9) << "slot " << slot << ": " << text;
            else
                EXPECT_LT(winsShown(slot, text.c_str()), 0.5) << "slot " << slot << ": " << text;
        }
    }
    EXPECT_EQ(TitleRoundsPlayed(), 5);
    HarnessCanvasSave("signs_wins.png");
}

// After a round its results stand alone: the best-score table (full after
// many rounds) waits, wherever its drift would be, and shows nothing across
// them. Then the results make way for the title's own look, and the table
// drifts clear of the blocks, the tally and the prompt.
TEST_F(Signs, TheBestScoreTableWaitsForTheResultsThenDriftsClearOfTheBlocks)
{
    for (int k = 0; k < 20; k++)
        HighScoresAdd(50 + k);
    Join({0, 1}, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D});
    RunUntilRound();
    players[0].score = 12;
    players[1].score = 30;
    KnockOutAll();
    ASSERT_TRUE(OnTitle());
    // Each place of the drift drawn twice, with the table there and with it
    // far below the canvas: what differs is the table's.
    HighScoreDisplay* table = TitleScoreTable();
    auto tablePixels = [&](bool (*where)(int y)) {
        int seen = 0;
        float kept = table->y;
        for (float y = 240; y > -480; y -= 6) {
            table->y = y;
            TitleScreenOutputFrame();
            std::vector<uint32_t> with = HarnessCanvasRead();
            table->y = 10000;
            TitleScreenOutputFrame();
            std::vector<uint32_t> without = HarnessCanvasRead();
            for (int py = 0; py < 240; py++)
                for (int x = 0; x < 320 && where(py); x++)
                    seen += with[py * 320 + x] != without[py * 320 + x];
        }
        table->y = kept;
        return seen;
    };
    auto anywhere = [](int) { return true; };
    // The penguins on their blocks, the tally under them and the prompt's lines.
    auto blocksAndTally = [](int y) { return (y >= 85 && y < 156) || (y >= 180 && y < 220); };
    auto resultShown = [] {
        int w = 0, h = 0;
        TTF_SizeText(font, "Wins with score 30!", &w, &h);
        return TextShownAt(font, "Wins with score 30!", Grey, (320 - w) / 2, 180) > 0.9;
    };
    HarnessCanvasSave("signs_results_alone.png");
    ASSERT_TRUE(resultShown()) << TitlePromptText();
    EXPECT_EQ(tablePixels(anywhere), 0) << "the table showed over the results";
    // Nine seconds on, the same.
    ASSERT_TRUE(HarnessRunFrames(9000 / 16));
    EXPECT_TRUE(resultShown());
    EXPECT_EQ(tablePixels(anywhere), 0) << "the table showed over the results";
    // Past ten seconds: the results have made way, and the table drifts.
    ASSERT_TRUE(HarnessRunFrames(1100 / 16));
    EXPECT_FALSE(resultShown()) << "the results stay";
    EXPECT_GT(tablePixels(anywhere), 1000) << "the table does not show";
    EXPECT_EQ(tablePixels(blocksAndTally), 0) << "the table crossed the blocks, the tally or the prompt";
    ASSERT_TRUE(HarnessRunFrames(300));
    HarnessCanvasSave("signs_results_then_table.png");
}

// A finger's tap, as the scene's input stage hands it to the input module.
void Tap(float x, float y)
{
    for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = 5;
        e.tfinger.x = x;
        e.tfinger.y = y;
        e.tfinger.windowID = SDL_GetWindowID(Window);
        InputOnEvent(&e);
    }
}

// A machine played by touch alone is told of the corner button and of no key,
// on the title screen, on the pause card and with the results.
TEST_F(Signs, AMachinePlayedByTouchIsToldOfTheCornerButtonAndOfNoKey)
{
    auto lineShown = [](TTF_Font* face, const char* text, int top) {
        int w = 0, h = 0;
        TTF_SizeText(face, text, &w, &h);
        return TextShownAt(face, text, Grey, (320 - w) / 2, top);
    };
    Tap(0.5f, 0.01f);
    ASSERT_TRUE(HarnessRunFrames(2));
    ASSERT_TRUE(InputTouchOnly());
    EXPECT_GT(lineShown(font, "Tap || in a round to pause", 180), 0.9);
    EXPECT_LT(lineShown(font, "P to pause", 180), 0.5);
    EXPECT_LT(lineShown(font, "Esc to exit", 200), 0.5);
    HarnessCanvasSave("signs_touch_title.png");

    // The right half held until the touch slot joins, then the round.
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_FINGERDOWN;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = 9;
    e.tfinger.x = 0.8f;
    e.tfinger.y = 0.8f;
    e.tfinger.windowID = SDL_GetWindowID(Window);
    InputOnEvent(&e);
    ASSERT_GE(scene::RunUntilJoined({0}), 0);
    e.type = SDL_FINGERUP;
    InputOnEvent(&e);
    RunUntilRound();
    // The corner button pauses: the card names it, and no key.
    Tap(0.03f, 0.04f);
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_TRUE(GameIsPaused());
    const int cardKeys = (240 - PauseCardH) / 2 + 50;
    EXPECT_GT(lineShown(hsFont, "Tap || to resume", cardKeys), 0.9);
    EXPECT_LT(lineShown(hsFont, "Esc to quit", cardKeys + TTF_FontHeight(hsFont)), 0.5);
    HarnessCanvasSave("signs_touch_paused.png");
    // A round held for another machine's hidden page names nothing that would resume it.
    SignsDrawPaused(true);
    EXPECT_GT(lineShown(hsFont, "It goes on when", cardKeys), 0.9);
    EXPECT_LT(lineShown(hsFont, "Tap || to resume", cardKeys), 0.5);
    HarnessCanvasSave("signs_touch_held.png");
    Tap(0.03f, 0.04f);
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_FALSE(GameIsPaused());
    // The results: the score's line alone.
    players[0].score = 4;
    KnockOutAll();
    ASSERT_TRUE(OnTitle());
    EXPECT_GT(lineShown(font, "Your score was 4!", 180), 0.9);
    EXPECT_LT(lineShown(font, "Esc to exit", 200), 0.5);
    HarnessCanvasSave("signs_touch_results.png");
    ASSERT_TRUE(InputTouchOnly());
}

// Four players: every entry of the score bar is drawn alone on a cleared
// canvas, and the pixels each one sets stay clear of the others', of the
// pause button and of the mute sign, for the widest scores the bar can hold,
// each with "x2" and with its icon in or out.
class FourSigns : public Signs {
protected:
    int Joysticks() const override
    {
        return 2;
    }
};

// The box of every pixel the entry changed on a canvas cleared to magenta.
SDL_Rect EntryInk(int slot, int entry, int count)
{
    SDL_SetRenderDrawColor(Renderer, 255, 0, 255, 255);
    SDL_RenderClear(Renderer);
    EXPECT_TRUE(GameDrawScoreBarEntry(slot, entry, count));
    std::vector<uint32_t> px = HarnessCanvasRead();
    int x0 = 320, y0 = 240, x1 = -1, y1 = -1;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            if ((px[y * 320 + x] & 0xFFFFFF) != 0xFF00FF)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    return x1 < 0 ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST_F(FourSigns, TheScoreBarsEntriesNeverRunIntoEachOtherUpToTheLargestScore)
{
    ASSERT_EQ(NumPlayers, 4);
    EXPECT_EQ(PlayerScoreMax, 9999);
    struct Case {
        int scores[4];
    } cases[] = {
        {{9999, 9999, 9999, 9999}}, {{8888, 8888, 8888, 8888}}, {{9000, 1000, 4000, 7000}},
        {{999, 888, 900, 100}},     {{99, 90, 10, 80}},         {{1, 9, 0, 4}},
        {{9, 9999, 0, 8000}},       {{100, 2, 9000, 10}},
    };
    for (const Case& c : cases)
        for (bool out : {false, true}) {
            SDL_Rect ink[4];
            for (int i = 0; i < 4; i++) {
                players[i].enabled = true;
                players[i].alive = !(out && i % 2 == 1);
                players[i].score = c.scores[i];
                players[i].doubledMs = 500;
            }
            for (int i = 0; i < 4; i++)
                ink[i] = EntryInk(i, i, 4);
            std::string name = std::to_string(c.scores[0]) + "," + std::to_string(c.scores[1]) + "," +
                std::to_string(c.scores[2]) + "," + std::to_string(c.scores[3]) + (out ? " out" : "");
            for (int i = 0; i < 4; i++) {
                EXPECT_GT(ink[i].w, 18) << name << ": entry " << i << " drew little";
                EXPECT_LE(ink[i].y + ink[i].h, BarBackdropH) << name << ": entry " << i << " leaves the bar";
                if (i > 0) {
                    EXPECT_LT(ink[i - 1].x + ink[i - 1].w, ink[i].x)
                        << name << ": entry " << i - 1 << " runs into entry " << i;
                }
            }
            EXPECT_GT(ink[0].x, 3 + TouchPauseButtonSize) << name << ": under the pause button";
            EXPECT_LT(ink[3].x + ink[3].w, 320 - 3 - MuteSignW) << name << ": under the mute sign";
        }
    // The state the pictures show: the bar at its widest.
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SignsDrawBarBackdrop();
    for (int i = 0; i < 4; i++)
        GameDrawScoreBarEntry(i, i, 4);
    HarnessCanvasSave("signs_bar_four_widest.png");
    // With room to spare the icons stay full size: two players at the largest score.
    for (int i = 0; i < 2; i++)
        EXPECT_GT(EntryInk(i, i, 2).h, 30) << "entry " << i;
}

// A plain round (no pause, mute, knock-out or ball below the view) is drawn
// as it always was: the world, then each penguin followed by its own score-bar
// entry, with nothing but the bar's backdrop (under the penguins) and the
// fading "Go!" added.
TEST_F(Signs, APlainRoundDrawsWhatItDrewBeforeButTheBackdropAndGo)
{
    Join({0, 1}, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D});
    RunUntilRound();
    auto drawAsBefore = [] {
        float viewOffset = GameViewOffset(camera.y);
        DrawBackground(&BG, viewOffset);
        SpaceDraw(&space, viewOffset);
        PickupsDraw(viewOffset);
        ParticlesDraw(viewOffset);
        SignsDrawBarBackdrop();
        int entry = 0;
        for (int i = 0; i < NumPlayers; i++) {
            PlayerDraw(&players[i], viewOffset);
            if (players[i].enabled && GameDrawScoreBarEntry(i, entry, PlayerEnabledCount()))
                entry++;
        }
    };
    // Each slot steers back and forth at its own pace.
    bool right[2] = {true, true};
    HarnessKey(SDL_SCANCODE_RIGHT, true);
    HarnessKey(SDL_SCANCODE_D, true);
    int compared = 0;
    for (int step = 0; step < 400 && InGame(); step++) {
        bool plain = true;
        float offset = GameViewOffset(camera.y);
        for (int i = 0; i < 2; i++) {
            int row = (int)roundf(240 - players[i].y * 240 / 3.9975f) - (int)offset;
            // Alive, in view, and clear of the bar (where the penguins now go under the icons).
            plain = plain && players[i].alive && row - 11 < 240 && row - 17 > 35;
        }
        std::vector<uint32_t> drawn = HarnessCanvasRead();
        drawAsBefore();
        std::vector<uint32_t> before = HarnessCanvasRead();
        if (plain) {
            compared++;
            int differing = 0;
            SDL_Rect go = {0, 0, 0, 0};
            TTF_SizeText(signFont, "Go!", &go.w, &go.h);
            go.x = 160 - go.w / 2;
            go.y = 120 - go.h / 2;
            for (int y = 0; y < 240; y++)
                for (int x = 0; x < 320; x++) {
                    if (drawn[y * 320 + x] == before[y * 320 + x])
                        continue;
                    // Only "Go!" and its shadow, in the round's first second.
                    bool inGo =
                        step * 16 < 1000 && x >= go.x && x < go.x + go.w + 2 && y >= go.y && y < go.y + go.h + 2;
                    differing += !inGo;
                }
            EXPECT_EQ(differing, 0) << "step " << step;
            if (differing)
                break;
        }
        for (int s = 0; s < 2; s++)
            if (step % (50 + 17 * s) == 49) {
                SDL_Scancode keys[2][2] = {{SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}, {SDL_SCANCODE_A, SDL_SCANCODE_D}};
                HarnessKey(keys[s][right[s]], false);
                right[s] = !right[s];
                HarnessKey(keys[s][right[s]], true);
            }
        ASSERT_TRUE(HarnessRunFrames(1));
    }
    for (SDL_Scancode k : {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_A, SDL_SCANCODE_D})
        HarnessKey(k, false);
    EXPECT_GT(compared, 150);
}

// Four players calling all the time while they roll, bounce and score: every
// effect finds a channel. The same round with the mixer's old eight channels
// is measured too, and its refusals printed.
int RefusalsInAFourPlayerRoundCallingAll(int channels)
{
    std::string home = HarnessTempDir();
    EXPECT_TRUE(HarnessGameStart(2, home.c_str()));
    if (channels > 0)
        Mix_AllocateChannels(channels);
    for (int pad = 0; pad < 2; pad++)
        HarnessJoystickAxis(pad, 0, 32767);
    HarnessKey(SDL_SCANCODE_RIGHT, true);
    HarnessKey(SDL_SCANCODE_D, true);
    // Every frame at the game's own pace, so that the sounds last as long as they do.
    auto frame = [] {
        HarnessRunFrames(1);
        SDL_Delay(FrameStepMs);
    };
    for (int f = 0; f < 600 && !(playersJoined[0] && playersJoined[1] && playersJoined[2] && playersJoined[3]); f++)
        frame();
    for (int f = 0; f < 300 && OnTitle(); f++)
        frame();
    EXPECT_TRUE(InGame());
    EXPECT_EQ(PlayerEnabledCount(), 4);
    int before = SoundRefusals();
    for (int pad = 0; pad < 2; pad++)
        HarnessJoystickButton(pad, 0, true);
    HarnessKey(SDL_SCANCODE_UP, true);
    HarnessKey(SDL_SCANCODE_W, true);
    // A minute of play, or the whole round: each slot turns at its own pace.
    bool right[4] = {true, true, true, true};
    int steps = 0, score = 0, busiest = 0;
    for (; steps < 60 * 62 && InGame(); steps++) {
        for (int s = 0; s < 4; s++)
            if (steps % (40 + 13 * s) == 39) {
                right[s] = !right[s];
                if (s < 2) {
                    HarnessJoystickAxis(s, 0, right[s] ? 32767 : -32768);
                } else {
                    SDL_Scancode l = s == 2 ? SDL_SCANCODE_LEFT : SDL_SCANCODE_A;
                    SDL_Scancode r = s == 2 ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_D;
                    HarnessKey(right[s] ? l : r, false);
                    HarnessKey(right[s] ? r : l, true);
                }
            }
        frame();
        busiest = std::max(busiest, Mix_Playing(-1));
        int sum = 0;
        for (int i = 0; i < 4 && InGame(); i++)
            sum += players[i].score;
        score = std::max(score, sum);
    }
    int refusals = SoundRefusals() - before;
    printf("%d mixer channels: %d refusals in %.1f s of a four-player round (%d points scored), at most %d "
           "channels playing at once\n",
           Mix_AllocateChannels(-1), refusals, steps * 0.016, score, busiest);
    for (SDL_Scancode k :
         {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_A, SDL_SCANCODE_D, SDL_SCANCODE_UP, SDL_SCANCODE_W})
        HarnessKey(k, false);
    HarnessJoystickDetachAll();
    HarnessGameStop();
    return refusals;
}

TEST(SignsMixer, AFourPlayerRoundWithEveryCallHeldLosesNoEffect)
{
    int now = RefusalsInAFourPlayerRoundCallingAll(0);
    int old = RefusalsInAFourPlayerRoundCallingAll(8);
    RecordProperty("RefusalsWithEightChannels", old);
    RecordProperty("Refusals", now);
    EXPECT_GT(old, 0) << "the old eight channels lost effects in this round";
    EXPECT_EQ(now, 0);
}

}  // namespace
