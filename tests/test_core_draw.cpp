// test_core_draw -- textures from files and text: their sizes, and the lines
// printed when something cannot be loaded or drawn.
#include "draw.h"
#include "harness.h"
#include "main.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The media are opened once for the whole suite, so the tests share one renderer and anything a
// test leaves set on it.
class DrawTest : public ::testing::Test {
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

// Counts line ends, so text without a final newline does not count as a line.
int Lines(const std::string& s)
{
    return (int)std::count(s.begin(), s.end(), '\n');
}

}  // namespace

TEST_F(DrawTest, LoadTexKnowsTheImageSize)
{
    std::string dir = HarnessTempDir();
    std::string path = dir + "/seven_by_three.png";
    // Unequal sides would expose a swapped width and height.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 7, 3, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, 0xFF123456);
    ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0);
    SDL_FreeSurface(s);

    Tex t = LoadTex(path.c_str());
    ASSERT_NE(t.texture, nullptr);
    EXPECT_EQ(t.w, 7);
    EXPECT_EQ(t.h, 3);
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    // Clearing to black first means the colour read back must come from the texture.
    SDL_RenderClear(Renderer);
    RenderTex(t.texture, nullptr, nullptr);  // fills the canvas
    EXPECT_EQ(HarnessCanvasPixel(0, 0), 0xFF123456u);
    // Unstretched, the picture would end at pixel (6, 2), so this distant pixel shows the scaling.
    EXPECT_EQ(HarnessCanvasPixel(319, 239), 0xFF123456u);
    SDL_DestroyTexture(t.texture);
    remove(path.c_str());
    // rmdir removes only an empty directory, so the file has to go first.
    rmdir(dir.c_str());
}

TEST_F(DrawTest, MissingImagePrintsOneLineAndGivesANullTex)
{
    ::testing::internal::CaptureStdout();
    Tex t = LoadTex("no/such/picture.png");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.texture, nullptr);
    EXPECT_EQ(t.w, 0);
    EXPECT_EQ(t.h, 0);
    EXPECT_EQ(Lines(out), 1);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(out.rfind("Failed to IMG_Load: ", 0), 0u) << out;
    EXPECT_GT(out.size(), std::string("Failed to IMG_Load: \n").size()) << "the library's reason is filled in";
    EXPECT_STREQ(SDL_GetError(), "") << "the error text is cleared";
}

TEST_F(DrawTest, TextTextureHasTheMeasuredSize)
{
    TTF_Font* f = TTF_OpenFont((std::string(HarnessBuildDir()) + "/data/LondrinaSolid-Regular.otf").c_str(), 20);
    ASSERT_NE(f, nullptr);
    int w = 0, h = 0;
    // The expected size is measured with the same font instead of being written down, so it holds
    // for whatever size the font gives this text.
    TTF_SizeText(f, "Wins with score 12!", &w, &h);
    Tex t = LoadText("Wins with score 12!", f, SDL_Color{255, 255, 0, 255});
    ASSERT_NE(t.texture, nullptr);
    EXPECT_EQ(t.w, w);
    EXPECT_EQ(t.h, h);
    SDL_DestroyTexture(t.texture);
    TTF_CloseFont(f);
}

TEST_F(DrawTest, FailedCopyIsPrintedAndDrawingGoesOn)
{
    ::testing::internal::CaptureStdout();
    // SDL refuses to copy a null texture, which provokes the failure. Reaching the checks below
    // shows that RenderTex returns afterwards.
    RenderTex(nullptr, nullptr, nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Lines(out), 1);
    EXPECT_EQ(out.rfind("Failed to render texture: ", 0), 0u) << out;
    // Left in place, the old text could be mistaken for the reason of a later failure.
    EXPECT_STREQ(SDL_GetError(), "");
}
