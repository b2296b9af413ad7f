// test_text -- multi-line text on the canvas: line tops spaced by the font's
// height, centring that truncates toward zero, and lines of any length.
#include "draw.h"
#include "harness.h"
#include "main.h"
#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const SDL_Color White = {255, 255, 255, 255};

std::string GameFontPath()
{
    return std::string(HarnessBuildDir()) + "/data/LondrinaSolid-Regular.otf";
}

// The game's face at the smallest point size whose height is `height` pixels.
TTF_Font* FontOfHeight(int height)
{
    for (int size = 4; size <= 4 * height; size++) {
        TTF_Font* f = TTF_OpenFont(GameFontPath().c_str(), size);
        if (!f)
            return nullptr;
        if (TTF_FontHeight(f) == height)
            return f;
        TTF_CloseFont(f);
    }
    return nullptr;
}

class TextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        HarnessMediaOpen();
    }
    static void TearDownTestSuite()
    {
        HarnessMediaClose();
    }
    void SetUp() override
    {
        font = FontOfHeight(24);
        ASSERT_NE(font, nullptr) << "no size of " << GameFontPath() << " is 24 pixels high";
    }
    void TearDown() override
    {
        TTF_CloseFont(font);
    }

    // The canvas after drawing text with TextRenderCentered.
    std::vector<uint32_t> Centered(const char* text, int y, TTF_Font* f = nullptr)
    {
        Clear();
        TextRenderCentered(f ? f : font, text, y, White);
        return HarnessCanvasRead();
    }
    // The canvas with each line drawn by hand, its left edge at the given x.
    struct Placed {
        std::string text;
        int x;  // INT32_MIN: centred the way the game should, (320 - w) / 2
        int y;
    };
    std::vector<uint32_t> ByHand(const std::vector<Placed>& lines, TTF_Font* f = nullptr)
    {
        Clear();
        for (const Placed& p : lines) {
            Tex t = LoadText(p.text.c_str(), f ? f : font, White);
            EXPECT_NE(t.texture, nullptr);
            SDL_Rect dst = {p.x == INT32_MIN ? (320 - t.w) / 2 : p.x, p.y, t.w, t.h};
            RenderTex(t.texture, nullptr, &dst);
            SDL_DestroyTexture(t.texture);
        }
        return HarnessCanvasRead();
    }
    static void Clear()
    {
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
        SDL_RenderClear(Renderer);
    }
    static int InkRows(const std::vector<uint32_t>& px)
    {
        int rows = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++)
                if (px[y * 320 + x] != 0xFF000000) {
                    rows++;
                    break;
                }
        return rows;
    }
    // A line of the face whose rendered width is exactly width, made of wide
    // and narrow letters.
    std::string LineOfWidth(int width)
    {
        for (int wide = 0; wide < 40; wide++) {
            for (int narrow = 0; narrow < 80; narrow++) {
                std::string s = std::string(wide, 'W') + std::string(narrow, 'i');
                int w = 0, h = 0;
                if (!s.empty() && TTF_SizeText(font, s.c_str(), &w, &h) == 0 && w == width) {
                    Tex t = LoadText(s.c_str(), font, White);
                    SDL_DestroyTexture(t.texture);
                    if (t.w == width)
                        return s;
                }
                if (w > width)
                    break;
            }
        }
        return "";
    }

    TTF_Font* font = nullptr;
};

}  // namespace

TEST_F(TextTest, LinesAreSpacedByTheFontHeightEvenWhenEmpty)
{
    ASSERT_EQ(TTF_FontHeight(font), 24);
    std::vector<uint32_t> expected = ByHand({{"A", INT32_MIN, 10}, {"B", INT32_MIN, 58}});
    EXPECT_GT(InkRows(expected), 10);
    EXPECT_EQ(Centered("A\n\nB", 10), expected);
    EXPECT_EQ(Centered("A\n\nB\n", 10), expected) << "a trailing break adds nothing";
    EXPECT_EQ(Centered("\nA\n\nB", -14), expected) << "a leading break is one empty line";
    EXPECT_NE(Centered("A\nB", 10), expected);
}

TEST_F(TextTest, CentringTruncatesTowardZero)
{
    struct Case {
        int width;
        int x;
    } cases[] = {{321, 0}, {322, -1}};
    for (const Case& c : cases) {
        std::string line = LineOfWidth(c.width);
        ASSERT_FALSE(line.empty()) << "no line of the face is " << c.width << " pixels wide";
        std::vector<uint32_t> drawn = Centered(line.c_str(), 100);
        EXPECT_EQ(drawn, ByHand({{line, c.x, 100}})) << c.width << " pixels wide";
        // One pixel off shows on the canvas, so the check above can tell.
        EXPECT_NE(drawn, ByHand({{line, c.x + (c.x == 0 ? -1 : 1), 100}})) << c.width << " pixels wide";
    }
}

TEST_F(TextTest, LinesLongerThanTheLineBufferAreDrawnWhole)
{
    TTF_Font* small = FontOfHeight(6);
    ASSERT_NE(small, nullptr);
    for (size_t length : {255u, 256u, 300u, 2000u}) {
        // Distinct letters at the end: a cut line would be narrower, centred
        // elsewhere, and miss its tail.
        std::string line = std::string(length - 5, 'i') + "WMWMW";
        std::string text = line + "\nB";
        int height = TTF_FontHeight(small);
        EXPECT_EQ(Centered(text.c_str(), 50, small),
                  ByHand({{line, INT32_MIN, 50}, {"B", INT32_MIN, 50 + height}}, small))
            << length << " characters";
    }
    TTF_CloseFont(small);
}

TEST_F(TextTest, EmptyTextDrawsNothing)
{
    EXPECT_EQ(InkRows(Centered("", 10)), 0);
    EXPECT_EQ(InkRows(Centered("\n\n", 10)), 0);
}
