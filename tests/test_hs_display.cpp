// test_hs_display -- the best-score table as drifting, pulsing text: its text, its height, its swing and its colour.
#include "draw.h"
#include "harness.h"
#include "high_score.h"
#include "hs_display.h"
#include "main.h"
#include "test_scene_helpers.h"
#include "text.h"

#include <gtest/gtest.h>

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t StepMs = 16;

class HighScoreDisplayTest : public ::testing::Test {
protected:
    int fontHeight = 0;

    void SetUp() override
    {
        HarnessMediaOpen();
        std::string path = std::string(HarnessBuildDir()) + "/data/LondrinaSolid-Regular.otf";
        hsFont = TTF_OpenFont(path.c_str(), 16);
        ASSERT_NE(hsFont, nullptr) << path;
        font = TTF_OpenFont(path.c_str(), 20);  // the screen's top line, which the trouble line sits under
        ASSERT_NE(font, nullptr) << path;
        fontHeight = TTF_FontHeight(hsFont);
        HighScoresFree();
        CArrayInit(&HighScores, sizeof(HighScore));
    }
    void TearDown() override
    {
        HighScoresFree();
        TTF_CloseFont(hsFont);
        hsFont = nullptr;
        TTF_CloseFont(font);
        font = nullptr;
        HarnessMediaClose();
    }

    // Appends straight to the table, with no sorting and no file written, so a test adds its
    // entries best first.
    void Add(int score, time_t time)
    {
        HighScore e = {score, time};
        CArrayPushBack(&HighScores, &e);
    }

    std::string Text()
    {
        char text[HighScoreDisplayTextSize];
        HighScoreDisplayText(text, sizeof text);
        return text;
    }
};

int CountLines(const std::string& text)
{
    return (int)std::count(text.begin(), text.end(), '\n');
}

TEST_F(HighScoreDisplayTest, AnEmptyTableIsTwoLinesHighAndSwingsBetweenTheEdges)
{
    HighScoreDisplay d;
    HighScoreDisplayInit(&d);
    // Before the first draw the block is not measured and just rises.
    HighScoreDisplayUpdate(&d, StepMs);
    EXPECT_FLOAT_EQ(d.speed, -20.0f);
    EXPECT_LT(d.y, 240.0f);

    EXPECT_EQ(Text(), "High Scores\n\n");
    HighScoreDisplayDraw(&d);
    ASSERT_EQ(d.height, 2 * fontHeight);

    // A minute: the first rise, then turns at both edges, overshooting each by
    // 10 pixels (the range is taken from the first turn on).
    float top = 1e9f, bottom = -1e9f;
    int turns = 0;
    float lastSpeed = d.speed;
    for (int step = 0; step < 3750; step++) {
        HighScoreDisplayUpdate(&d, StepMs);
        ASSERT_GE(d.speed, -20.0f);
        ASSERT_LE(d.speed, 20.0f);
        if ((lastSpeed < 0) != (d.speed < 0))
            turns++;
        lastSpeed = d.speed;
        top = std::min(top, d.y);
        if (turns > 0)
            bottom = std::max(bottom, d.y + (float)d.height);
    }
    // The canvas runs from 0 to 240, so an overshoot of 10 puts the block's upper edge at -10 and
    // its lower edge at 250; half a pixel allows for the step size.
    EXPECT_NEAR(top, -10.0f, 0.5f);
    EXPECT_NEAR(bottom, 250.0f, 0.5f);
    EXPECT_GE(turns, 4);
}

TEST_F(HighScoreDisplayTest, ThreeEntriesReadAsNumberedLinesWithTheirUtcDates)
{
    const char* saved = getenv("TZ");
    // Copied at once, because setenv may invalidate the string getenv returned; the pointer itself
    // then serves only to tell an unset variable from a set one.
    std::string savedTz = saved ? saved : "";
    // Already the next day in this zone: the date shown is the UTC one.
    setenv("TZ", "NPT-5:45", 1);
    tzset();
    Add(42, 1689357909);  // 2023-07-14 18:05:09 UTC
    Add(17, 1700000000);  // 2023-11-14 22:13:20 UTC
    // In the zone set above, 5:45 ahead of UTC, this entry falls at 05:15 on 1 January 2024 and
    // the one before it at 03:58:20 on 15 November, so local dates would differ from the expected
    // ones.
    Add(17, 1704065400);  // 2023-12-31 23:30:00 UTC
    EXPECT_EQ(Text(),
              "High Scores\n\n"
              "#1        42 (2023-07-14)\n"
              "#2        17 (2023-11-14)\n"
              "#3        17 (2023-12-31)\n");
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    // Drawn where y says, within the block's height.
    HighScoreDisplay d;
    HighScoreDisplayInit(&d);
    d.y = 20.0f;
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    HighScoreDisplayDraw(&d);
    EXPECT_EQ(d.height, 5 * fontHeight);
    std::vector<uint32_t> pixels = HarnessCanvasRead();
    int lit = 0, outside = 0;
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 320; x++) {
            if ((pixels[y * 320 + x] & 0xffffff) == 0)
                continue;
            lit++;
            // Brackets may reach a pixel or two below their line's font height.
            if (y < 20 || y >= 20 + d.height + 2)
                outside++;
        }
    }
    // A blank canvas would have nothing outside the block either, so some pixels must be lit.
    EXPECT_GT(lit, 200);
    EXPECT_EQ(outside, 0);
}

TEST_F(HighScoreDisplayTest, EntriesBeyondTheFileAreNumberedOn)
{
    // The scores run from 100 down to 76, so line n shows 101 - n: 80 at #21 and 76 at #25.
    for (int i = 0; i < 25; i++)
        Add(100 - i, 1689357909);
    std::string text = Text();
    EXPECT_EQ(CountLines(text), 2 + 25);
    EXPECT_NE(text.find("\n#21        80 (2023-07-14)\n"), std::string::npos);
    EXPECT_NE(text.find("\n#25        76 (2023-07-14)\n"), std::string::npos);
    HighScoreDisplay d;
    HighScoreDisplayInit(&d);
    HighScoreDisplayDraw(&d);
    EXPECT_EQ(d.height, 27 * fontHeight);
}

TEST_F(HighScoreDisplayTest, ATableTooLongForTheBufferShowsTheLinesThatFitAndCountsOnlyThose)
{
    for (int i = 0; i < 200; i++)
        Add(100000 - i, 1689357909);
    std::string text = Text();
    int shown = CountLines(text) - 2;
    EXPECT_LT(text.size(), HighScoreDisplayTextSize);
    EXPECT_GT(text.size() + 40, HighScoreDisplayTextSize);  // filled, not cut short
    EXPECT_EQ(text.back(), '\n');
    ASSERT_GT(shown, 20);
    ASSERT_LT(shown, 200);
    // The first lines, in a row, each whole.
    std::string last =
        "#" + std::to_string(shown) + "        " + std::to_string(100000 - shown + 1) + " (2023-07-14)\n";
    // Entry n scores 100001 - n, so a last line with the right number, score and newline shows
    // that none was skipped or cut.
    EXPECT_EQ(text.substr(text.size() - last.size()), last);

    HighScoreDisplay d;
    HighScoreDisplayInit(&d);
    HighScoreDisplayDraw(&d);
    EXPECT_EQ(d.height, (2 + shown) * fontHeight);

    // A small buffer is filled no further than its size.
    char small[80 + 16];
    memset(small, '#', sizeof small);
    // The heading takes 13 characters, line #1 takes 30 and line #2 takes 29: 72 in all, or 73
    // with the terminating null. Another 29 would pass 80, so two entries fit, and the return
    // value counts entries, not characters.
    int fit = HighScoreDisplayText(small, 80);
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(std::string(small), "High Scores\n\n#1        100000 (2023-07-14)\n#2        99999 (2023-07-14)\n");
    // The 16 bytes after the stated size still hold their fill, so nothing was written past it.
    for (size_t i = 80; i < sizeof small; i++)
        EXPECT_EQ(small[i], '#') << i;
}

TEST_F(HighScoreDisplayTest, TheColourIsDarkestAtTheWrapAndBrightestAbout750MsLater)
{
    // The colour rises from pulse 0 to 0.5 and falls back towards 1, so 0.25 and 0.75 agree: blue
    // is 97, halfway between 64 and 130, and red 48, the whole part of 48.5.
    struct {
        float pulse;
        SDL_Color colour;
    } table[] = {
        {0.0f, {32, 32, 64, 255}},
        {0.25f, {48, 48, 97, 255}},
        {0.5f, {65, 65, 130, 255}},
        {0.75f, {48, 48, 97, 255}},
    };
    for (const auto& row : table) {
        HighScoreDisplay d;
        HighScoreDisplayInit(&d);
        d.pulse = row.pulse;
        SDL_Color c = HighScoreDisplayColor(&d);
        EXPECT_EQ(c.r, row.colour.r) << row.pulse;
        EXPECT_EQ(c.g, row.colour.g) << row.pulse;
        EXPECT_EQ(c.b, row.colour.b) << row.pulse;
        EXPECT_EQ(c.a, 255) << row.pulse;
    }

    HighScoreDisplay d;
    HighScoreDisplayInit(&d);
    float last = d.pulse;
    int wrapMs = -1, brightestMs = -1, brightest = -1, darkestAfterWrap = 256;
    for (int ms = (int)StepMs; ms <= 3000; ms += (int)StepMs) {
        HighScoreDisplayUpdate(&d, StepMs);
        // The pulse grows until it wraps, so the first fall marks the start of a new cycle; the
        // brightest value is then sought in the 1500 ms after it.
        if (wrapMs < 0 && d.pulse < last) {
            wrapMs = ms;
            darkestAfterWrap = HighScoreDisplayColor(&d).b;
        } else if (wrapMs >= 0 && ms - wrapMs < 1500) {
            int b = HighScoreDisplayColor(&d).b;
            if (b > brightest) {
                brightest = b;
                brightestMs = ms;
            }
        }
        last = d.pulse;
    }
    ASSERT_GT(wrapMs, 0);
    // Time moves in steps of 16 ms, so the wrap shows up at the first step past 1500, which is
    // 1504 when the cycle starts at 0.
    EXPECT_NEAR(wrapMs, 1500, (int)StepMs);
    // A step can land just beside the darkest or the brightest moment, which costs about one
    // shade: hence 65 for 64 and 129 for 130.
    EXPECT_LE(darkestAfterWrap, 65);
    EXPECT_GE(brightest, 129);
    EXPECT_NEAR(brightestMs - wrapMs, 750, (int)StepMs);
}

// The table drifts past what it must keep clear of (the results on the
// title screen): no line of it is drawn across those rectangles, wherever the
// drift has taken it, and the lines clear of them are drawn as ever.
TEST_F(HighScoreDisplayTest, NoLineIsDrawnAcrossTheRectanglesItKeepsClearOf)
{
    for (int k = 0; k < 20; k++)
        Add(100 - k, 1700000000 + k);
    const SDL_Rect keepClear[] = {{0, 40, 320, 40}, {60, 150, 200, 30}};
    HighScoreDisplay d;
    HighScoreDisplayInit(&d);
    int linesSeen = 0;
    for (float y = 240; y > -400; y -= 7) {
        d.y = y;
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
        SDL_RenderClear(Renderer);
        HighScoreDisplayDraw(&d, keepClear, 2);
        std::vector<uint32_t> px = HarnessCanvasRead();
        int inside = 0, outside = 0;
        for (int py = 0; py < 240; py++)
            for (int px0 = 0; px0 < 320; px0++) {
                if ((px[py * 320 + px0] & 0xFFFFFF) == 0)
                    continue;
                SDL_Point p = {px0, py};
                bool in = false;
                for (const SDL_Rect& r : keepClear)
                    in = in || SDL_PointInRect(&p, &r);
                (in ? inside : outside)++;
            }
        EXPECT_EQ(inside, 0) << "table at " << y;
        linesSeen += outside > 0;
    }
    EXPECT_GT(linesSeen, 40) << "the table was hardly drawn at all";
    // Without rectangles to keep clear of, the same drift draws across them.
    d.y = 40;
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    HighScoreDisplayDraw(&d);
    std::vector<uint32_t> px = HarnessCanvasRead();
    int inside = 0;
    for (int py = 40; py < 80; py++)
        for (int x = 0; x < 320; x++)
            inside += (px[py * 320 + x] & 0xFFFFFF) != 0;
    EXPECT_GT(inside, 100);
}

TEST_F(HighScoreDisplayTest, LinesAddedWhileTheTableIsShownAreMeasuredIn)
{
    // Another browser tab's save joins the table while the title screen shows.
    HighScoreDisplay d;
    HighScoreDisplayInit(&d);
    HighScoreDisplayDraw(&d);
    ASSERT_EQ(d.height, 2 * fontHeight);
    Add(42, 1689357909);
    Add(17, 1689357909);
    // The display is not initialised again, so the height has to be measured at each draw:
    // heading, blank line and two entries make 4 lines.
    HighScoreDisplayDraw(&d);
    EXPECT_EQ(d.height, 4 * fontHeight);
}

TEST_F(HighScoreDisplayTest, ARoundNotKeptIsSaidOnALineThatFitsTheCanvas)
{
    for (const char* line : HighScoresTroubleLines) {
        int w = 0, h = 0;
        ASSERT_EQ(TTF_SizeUTF8(hsFont, line, &w, &h), 0);
        EXPECT_LE(w, CanvasWidthPx - 8) << line;
    }
    // Nothing while every round is kept.
    HarnessCanvasBind();
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    HighScoreDisplayDrawTrouble();
    std::vector<uint32_t> before = HarnessCanvasRead();
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](uint32_t p) { return (p & 0xffffff) == 0; }))
        << "a line drawn while every round is kept";
    // A home folder that is not there: the round cannot be kept.
    std::string home = HarnessTempDir() + "/missing";
    setenv("HOME", home.c_str(), 1);
    HighScoresFree();
    HighScoresInit();
    HighScoresAdd(3);
    ASSERT_NE(HighScoresTrouble(), nullptr);
    HighScoreDisplayDrawTrouble();
    // The line's warm ink, and only in its band.
    int top = HighScoreDisplayTroubleTop();
    std::vector<uint32_t> after = HarnessCanvasRead();
    int inked = 0, outside = 0;
    for (int y = 0; y < CanvasHeightPx; y++)
        for (int x = 0; x < CanvasWidthPx; x++) {
            uint32_t p = after[(size_t)(y * CanvasWidthPx + x)];
            bool ink = ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 140 && (p & 0xff) < 120;
            (y >= top && y < top + fontHeight ? inked : outside) += ink;
        }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(outside, 0);
    HarnessCanvasSave("trouble_line.png");
}

}  // namespace

namespace {

class TroubleOnTitle : public scene::SceneTest { };

TEST_F(TroubleOnTitle, ARoundThatCannotBeKeptIsSaidOnTheResultsScreen)
{
    // The home folder went away after start-up: nothing can be written there.
    ASSERT_EQ(rmdir(home.c_str()), 0);
    scene::Join({0}, {SDL_SCANCODE_RIGHT});
    scene::RunUntilRound();
    KnockOutAll();
    ASSERT_TRUE(HarnessRunFrames(30));
    ASSERT_NE(HighScoresTrouble(), nullptr);
    EXPECT_STREQ(HighScoresTrouble(), "Scores could not be saved to disk");
    EXPECT_EQ(HighScores.size, 1u);  // kept for the run, and for the next save
    // The line is in the frame the title screen draws, in its warm ink.
    int top = HighScoreDisplayTroubleTop();
    std::vector<uint32_t> frame = HarnessCanvasRead();
    int inked = 0;
    for (int y = top; y < top + TTF_FontHeight(hsFont); y++)
        for (int x = 0; x < CanvasWidthPx; x++) {
            uint32_t p = frame[(size_t)(y * CanvasWidthPx + x)];
            inked += ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 140 && (p & 0xff) < 120;
        }
    EXPECT_GT(inked, 100);
    HarnessCanvasSave("title_trouble.png");
}

}  // namespace
