// test_animation -- frame timing of a sprite sheet at 16 ms steps, and where a
// frame lands on the canvas.
#include "animation.h"
#include "harness.h"
#include "main.h"

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unistd.h>

namespace {

// A sheet record of cols by rows frames of 4 by 4 pixels; the timing never
// looks at the texture itself.
Animation Sheet(int cols, int rows, int fps)
{
    Animation a = {};
    a.tex = Tex{nullptr, cols * 4, rows * 4};
    a.frameW = 4;
    a.frameH = 4;
    a.fps = fps;
    return a;
}

}  // namespace

TEST(AnimationUpdate, TwentyFpsAtSixteenMillisecondSteps)
{
    // Two columns by two rows: the frame count is the product, not the columns.
    Animation a = Sheet(2, 2, 20);
    const std::set<int> advances = {4, 7, 10, 13, 16, 19, 22, 26};
    const std::set<int> wraps = {13, 26};
    int expectedFrame = 0;
    for (int call = 1; call <= 26; call++) {
        bool wrapped = AnimationUpdate(&a, 16);
        if (advances.count(call))
            expectedFrame = (expectedFrame + 1) % 4;
        EXPECT_EQ(a.frame, expectedFrame) << "call " << call;
        EXPECT_EQ(wrapped, wraps.count(call) == 1) << "call " << call;
    }
    // At call 25 the count was exactly 50, which is not enough; 26 took it to 66.
    EXPECT_EQ(a.elapsedMs, 16);
}

TEST(AnimationUpdate, PeriodIsAnIntegerDivision)
{
    struct Case {
        int fps;
        int period;  // ms
    } cases[] = {{15, 66}, {12, 83}, {3, 333}, {20, 50}};
    for (const Case& c : cases) {
        Animation a = Sheet(8, 1, c.fps);
        EXPECT_FALSE(AnimationUpdate(&a, c.period));
        EXPECT_EQ(a.frame, 0) << c.fps << " fps: exactly one period is not enough";
        AnimationUpdate(&a, 1);
        EXPECT_EQ(a.frame, 1) << c.fps << " fps";
        EXPECT_EQ(a.elapsedMs, 1) << c.fps << " fps";
    }
}

TEST(AnimationUpdate, LongStepAdvancesOneFrameAndKeepsTheRest)
{
    Animation a = Sheet(4, 1, 20);
    EXPECT_FALSE(AnimationUpdate(&a, 1000));
    EXPECT_EQ(a.frame, 1);
    EXPECT_EQ(a.elapsedMs, 950);
    // The backlog is worked off one frame per later call, wrapping on the way.
    EXPECT_FALSE(AnimationUpdate(&a, 0));
    EXPECT_FALSE(AnimationUpdate(&a, 0));
    EXPECT_TRUE(AnimationUpdate(&a, 0));
    EXPECT_EQ(a.frame, 0);
    EXPECT_EQ(a.elapsedMs, 800);
}

TEST(AnimationUpdate, SingleFrameSheetWrapsAtEveryAdvance)
{
    Animation a = Sheet(1, 1, 20);
    EXPECT_FALSE(AnimationUpdate(&a, 50));
    EXPECT_TRUE(AnimationUpdate(&a, 16));
    EXPECT_EQ(a.frame, 0);
}

class AnimationDrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        HarnessMediaOpen();
    }
    static void TearDownTestSuite()
    {
        HarnessMediaClose();
    }
};

TEST_F(AnimationDrawTest, FrameIsCentredOnThePointAtItsOwnSize)
{
    // A sheet of 3 columns by 2 rows of 21 by 21 frames, each frame its own
    // colour, so the source rectangle shows in what lands on the canvas.
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 63, 42, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    for (int f = 0; f < 6; f++) {
        SDL_Rect r = {(f % 3) * 21, (f / 3) * 21, 21, 21};
        SDL_FillRect(s, &r, colours[f]);
    }
    Animation a = {};
    a.tex.texture = SDL_CreateTextureFromSurface(Renderer, s);
    SDL_FreeSurface(s);
    ASSERT_NE(a.tex.texture, nullptr);
    a.tex.w = 63;
    a.tex.h = 42;
    a.frameW = 21;
    a.frameH = 21;
    a.fps = 20;

    for (int frame : {0, 4}) {
        a.frame = frame;
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
        SDL_RenderClear(Renderer);
        AnimationDraw(&a, 100, 50);
        std::vector<uint32_t> px = HarnessCanvasRead();
        int inside = 0;
        for (int y = 0; y < 240; y++) {
            for (int x = 0; x < 320; x++) {
                bool covered = x >= 90 && x <= 110 && y >= 40 && y <= 60;
                uint32_t want = covered ? colours[frame] : 0xFF000000;
                if (px[y * 320 + x] != want)
                    ADD_FAILURE() << "frame " << frame << " pixel (" << x << ", " << y << ") is " << std::hex
                                  << px[y * 320 + x];
                inside += covered;
            }
        }
        EXPECT_EQ(inside, 21 * 21);
    }

    // The upper-centre spot: the middle of the canvas, 60 pixels down.
    a.frame = 5;
    SDL_RenderClear(Renderer);
    AnimationDrawUpperCenter(&a);
    EXPECT_EQ(HarnessCanvasPixel(150, 50), colours[5]);
    EXPECT_EQ(HarnessCanvasPixel(170, 70), colours[5]);
    EXPECT_EQ(HarnessCanvasPixel(149, 50), 0xFF000000u);
    EXPECT_EQ(HarnessCanvasPixel(171, 70), 0xFF000000u);
    AnimationFree(&a);
}

TEST_F(AnimationDrawTest, FailedLoadKeepsTheOldTimingFields)
{
    Animation a = {};
    a.frameW = 7;
    a.frame = 3;
    a.fps = 9;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(AnimationLoad(&a, "no/such/sheet.png", 4, 4, 20));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Failed to IMG_Load: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(a.tex.texture, nullptr);
    EXPECT_EQ(a.frameW, 7);
    EXPECT_EQ(a.frame, 3);
    EXPECT_EQ(a.fps, 9);
}

TEST_F(AnimationDrawTest, LoadStartsAtFrameZero)
{
    std::string dir = HarnessTempDir();
    std::string path = dir + "/sheet.png";
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 12, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0);
    SDL_FreeSurface(s);
    Animation a = {};
    a.frame = 5;
    a.elapsedMs = 40;
    ASSERT_TRUE(AnimationLoad(&a, path.c_str(), 4, 4, 12));
    EXPECT_EQ(a.tex.w, 12);
    EXPECT_EQ(a.tex.h, 8);
    EXPECT_EQ(a.frameW, 4);
    EXPECT_EQ(a.frameH, 4);
    EXPECT_EQ(a.frame, 0);
    EXPECT_EQ(a.elapsedMs, 0);
    EXPECT_EQ(a.fps, 12);
    AnimationFree(&a);
    remove(path.c_str());
    rmdir(dir.c_str());
}

// A shutdown after a start-up that stopped early frees sheets that never
// loaded, and frees each loaded one once: the record is cleared, and freeing
// nothing leaves no error behind.
TEST_F(AnimationDrawTest, FreeClearsTheRecordAndAcceptsOneNeverLoaded)
{
    Animation a = {};
    a.tex = {SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 8, 4), 8, 4};
    ASSERT_NE(a.tex.texture, nullptr);
    a.frameW = 4;
    a.frameH = 4;
    a.fps = 12;
    AnimationFree(&a);
    EXPECT_EQ(a.tex.texture, nullptr);
    EXPECT_EQ(a.tex.w, 0);
    EXPECT_EQ(a.frameW, 0);
    EXPECT_EQ(a.fps, 0);

    SDL_ClearError();
    AnimationFree(&a);
    Animation never = {};
    AnimationFree(&never);
    EXPECT_STREQ(SDL_GetError(), "");
}

TEST_F(AnimationDrawTest, SheetSmallerThanOneFrameFailsWithOneLineNamingItsSizes)
{
    struct Case {
        int sheetW, sheetH, frameW, frameH;
        bool loads;
    } cases[] = {
        {168, 40, 169, 40, false},  // one pixel too narrow for the title's frame
        {169, 39, 169, 40, false},  // one pixel too low
        {1, 1, 4, 4, false},        // smaller both ways
        {169, 40, 169, 40, true},   // exactly one frame
        {8, 3, 4, 4, false},        // two columns, but no whole row
    };
    std::string dir = HarnessTempDir();
    std::string path = dir + "/sheet.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sheetW << "x" << c.sheetH << " sheet, " << c.frameW << "x" << c.frameH
                                        << " frames");
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, c.sheetW, c.sheetH, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0);
        SDL_FreeSurface(s);
        Animation a = {};
        ::testing::internal::CaptureStdout();
        bool loaded = AnimationLoad(&a, path.c_str(), c.frameW, c.frameH, 12);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, c.loads);
        if (c.loads) {
            EXPECT_EQ(out, "");
            // Drawing and playing the single frame stays in range.
            AnimationDraw(&a, 160, 120);
            for (int i = 0; i < 10; i++)
                AnimationUpdate(&a, 100);
            EXPECT_EQ(a.frame, 0);
        } else {
            char want[256];
            snprintf(want, sizeof want, "Failed to cut %s into frames: the sheet is %dx%d, one frame is %dx%d\n",
                     path.c_str(), c.sheetW, c.sheetH, c.frameW, c.frameH);
            EXPECT_EQ(out, want);
            // Nothing is left for a later free to destroy twice.
            EXPECT_EQ(a.tex.texture, nullptr);
        }
        AnimationFree(&a);
    }
    remove(path.c_str());
    rmdir(dir.c_str());
}
