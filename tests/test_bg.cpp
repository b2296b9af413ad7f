// test_bg -- the night sky: clearing, parallax scroll, dropping and refilling sprites.
#include "bg.h"
#include "harness.h"
#include "main.h"
#include "random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Compared for exact equality with pixels read back from the canvas, so any blending or rounding
// of the clear colour would fail the test.
constexpr uint32_t Night = 0xFF080320;

// Ties a layer of the global BG to the values a test expects of it. The tests reach the layer
// through the pointer, so even a const LayerSpec lets them rewrite its sprites.
struct LayerSpec {
    BackgroundLayer* layer;
    BackgroundLayerSettings settings;  // the sprite's size, the gaps between sprites, the frames
    uint32_t colour;
    int x;  // where the test puts the layer's one visible sprite
};

// The layers belong to the global BG, so sprites outlive a test; each test fills the slots it
// relies on before it draws.
class BackgroundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HarnessMediaOpen();
        // The order matters: the scroll columns in the first test are indexed the same way. The x
        // values keep the sprites apart (icebergs cover columns 10 to 67, flare 120 to 131, stars
        // 200 to 203), so none hides another's pixels from CountColour.
        specs = {
            {&BG.icebergs, {58, 77, 60, 120, 6}, 0xFFC0C0FF, 10},
            {&BG.flare, {12, 12, 20, 40, 4}, 0xFFFF8000, 120},
            {&BG.stars, {4, 4, 0, 8, 4}, 0xFFFFFF00, 200},
        };
        // Plain single-colour sheets stand in for the generated pictures.
        for (LayerSpec& s : specs)
            s.layer->tex = {HarnessSolidTexture(s.settings.w * s.settings.frames, s.settings.h, s.colour),
                            s.settings.w * s.settings.frames, s.settings.h};
    }
    void TearDown() override
    {
        // The textures go back while the harness's media is still open.
        BackgroundsFree(&BG);
        HarnessMediaClose();
    }
    // One sprite at top y in each layer; the rest far below every view used here.
    void PlaceOneSpriteEach(int y)
    {
        for (LayerSpec& s : specs) {
            s.layer->items[0] = {s.x, y, 0};
            // Rising y keeps the slots sorted, and a frame other than -1 marks them as filled, so
            // a draw has nothing to refill.
            for (int i = 1; i < BackgroundItemCount; i++)
                s.layer->items[i] = {0, 100000 + i, 0};
        }
    }
    static int CountColour(const std::vector<uint32_t>& px, uint32_t colour)
    {
        int n = 0;
        for (uint32_t p : px)
            n += p == colour;
        return n;
    }
    // The canvas row of the top of the sprite in column x, or -1.
    static int TopRow(const std::vector<uint32_t>& px, int x, uint32_t colour)
    {
        // The pixels are stored row by row, 320 to a row: column 11 of row 90 is element 90 * 320
        // + 11 = 28811.
        for (int y = 0; y < 240; y++)
            if (px[static_cast<size_t>(y * 320 + x)] == colour)
                return y;
        return -1;
    }
    std::vector<LayerSpec> specs;
};

TEST_F(BackgroundTest, ClearsToTheNightColourAndScrollsEachLayer)
{
    struct Case {
        float viewOffset;
        int scroll[3];
    };
    // The layers move at 10, 20 and 30 percent of the view offset. For -169 that is -16.9, -33.8
    // and -50.7; rounding down instead would give -17, -34 and -51.
    const Case cases[] = {
        {0.0f, {0, 0, 0}}, {100.0f, {10, 20, 30}}, {-169.0f, {-16, -33, -50}},  // truncated toward zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewOffset);
        PlaceOneSpriteEach(100);
        // White is neither the night colour nor a sprite's, so the corner checks pass only if
        // DrawBackground clears the canvas itself.
        SDL_SetRenderDrawColor(Renderer, 255, 255, 255, 255);
        SDL_RenderClear(Renderer);
        DrawBackground(&BG, c.viewOffset);
        std::vector<uint32_t> px = HarnessCanvasRead();
        EXPECT_EQ(px[0], Night);
        EXPECT_EQ(px[239 * 320 + 319], Night);
        for (int k = 0; k < 3; k++) {
            const LayerSpec& s = specs[static_cast<size_t>(k)];
            EXPECT_EQ(TopRow(px, s.x + 1, s.colour), 100 - c.scroll[k]) << "layer " << k;
            // A full count means the sprite is drawn once and uncut: 58 * 77 = 4466 pixels for the
            // iceberg.
            EXPECT_EQ(CountColour(px, s.colour), s.settings.w * s.settings.h) << "layer " << k;
        }
    }
}

TEST_F(BackgroundTest, SpriteIsDroppedOnlyWhenWhollyAboveTheView)
{
    const LayerSpec& s = specs[0];
    const int scroll = 500;
    struct Case {
        int y;
        bool kept;
        bool drawn;
    };
    // With a height of 77 and a scroll of 500, y = 423 ends at 500 and stays, while y = 422 ends
    // at 499 and goes. At y = 739 one row still shows, on canvas row 239.
    const Case cases[] = {
        {scroll - s.settings.h, true, false},  // bottom row level with the top edge
        {scroll - s.settings.h - 1, false, false},
        {scroll + 239, true, true},
        {scroll + 240, true, false},  // top on the bottom edge: not drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        // The other sprites differ from the tested one in x and frame, so a wrongly shifted slot
        // shows up in the checks.
        for (int i = 0; i < BackgroundItemCount; i++)
            s.layer->items[i] = {20, 100000 + i, 1};
        s.layer->items[0] = {7, c.y, 2};
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
        SDL_RenderClear(Renderer);
        BackgroundLayerDraw(s.layer, scroll, &s.settings);
        if (c.kept) {
            EXPECT_EQ(s.layer->items[0].y, c.y);
            EXPECT_EQ(s.layer->items[0].x, 7);
            EXPECT_EQ(s.layer->items[0].frame, 2);
        } else {
            // Old slot 1 is now slot 0 and old slot 63 is slot 62; the new last sprite may not lie
            // above its predecessor.
            EXPECT_EQ(s.layer->items[0].y, 100001) << "the next sprite moved up";
            EXPECT_EQ(s.layer->items[62].y, 100063);
            EXPECT_NE(s.layer->items[63].frame, -1) << "the freed last slot is filled in the same call";
            EXPECT_GE(s.layer->items[63].y, 100063);
        }
        EXPECT_EQ(CountColour(HarnessCanvasRead(), s.colour) > 0, c.drawn);
    }
}

TEST_F(BackgroundTest, RefilledSpritesStartBelowTheViewAndAreNotDrawn)
{
    for (const LayerSpec& s : specs) {
        // One sprite on screen, every later slot waiting to be filled.
        s.layer->items[0] = {s.x, 50, 0};
        // Frame -1 marks an empty slot; its y of 0 is stale and must be replaced, or the sprite
        // would land on screen.
        for (int i = 1; i < BackgroundItemCount; i++)
            s.layer->items[i] = {0, 0, -1};
    }
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    DrawBackground(&BG, 0.0f);
    std::vector<uint32_t> px = HarnessCanvasRead();
    for (const LayerSpec& s : specs) {
        EXPECT_EQ(CountColour(px, s.colour), s.settings.w * s.settings.h) << "only the old sprite is drawn";
        for (int i = 1; i < BackgroundItemCount; i++) {
            const BackgroundItem& it = s.layer->items[i];
            ASSERT_NE(it.frame, -1);
            ASSERT_GE(it.y, 240);
            // Equal heights are allowed because the stars' smallest gap is 0.
            ASSERT_GE(it.y, s.layer->items[i - 1].y);
            ASSERT_GE(it.x, -s.settings.w);
            // x may start a full sprite width left of the canvas, so sprites can be cut by either
            // side edge.
            ASSERT_LT(it.x, 320);
            ASSERT_LT(it.frame, s.settings.frames);
        }
    }
}

// A jump far down drops every sprite in turn and refills all 64 slots in the
// same call, stacked from the bottom edge of the canvas downward.
TEST_F(BackgroundTest, LargeJumpRefillsTheWholeLayerInOneCall)
{
    BackgroundsInit(&BG);
    for (const LayerSpec& s : specs) {
        const int scroll = 1000000;
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
        SDL_RenderClear(Renderer);
        BackgroundLayerDraw(s.layer, scroll, &s.settings);
        EXPECT_EQ(CountColour(HarnessCanvasRead(), s.colour), 0);
        // The first refilled sprite sits exactly on the bottom edge, with no gap added; for
        // icebergs the next one then falls between 1000300 and 1000359.
        EXPECT_EQ(s.layer->items[0].y, scroll + 240);
        for (int i = 0; i < BackgroundItemCount; i++) {
            const BackgroundItem& it = s.layer->items[i];
            ASSERT_NE(it.frame, -1) << i;
            ASSERT_GE(it.y, scroll + 240) << i;
            if (i > 0) {
                int gap = it.y - s.layer->items[i - 1].y;
                ASSERT_GE(gap, s.settings.minGap) << i;
                ASSERT_LT(gap, s.settings.maxGap) << i;
            }
        }
    }
}

TEST_F(BackgroundTest, InitScattersSortedSpritesWithinTheirGaps)
{
    // Seeded before BackgroundsInit, so the scattered layout is the same on every run.
    RandomSeed(&DecorRandom, 7);
    BackgroundsInit(&BG);
    for (const LayerSpec& s : specs) {
        int prev = s.layer->items[0].y;
        // The first sprite has no predecessor to measure a gap from, so it has its own lower
        // bound: 120 for icebergs, 40 for the flare, 0 for stars.
        EXPECT_GE(prev, 2 * s.settings.minGap);
        for (int i = 0; i < BackgroundItemCount; i++) {
            const BackgroundItem& it = s.layer->items[i];
            ASSERT_GE(it.x, -s.settings.w);
            ASSERT_LT(it.x, 320);
            ASSERT_GE(it.frame, 0);
            ASSERT_LT(it.frame, s.settings.frames);
            if (i > 0) {
                ASSERT_GE(it.y - prev, s.settings.minGap);
                ASSERT_LT(it.y - prev, s.settings.maxGap);
            }
            prev = it.y;
        }
    }
}

}  // namespace
