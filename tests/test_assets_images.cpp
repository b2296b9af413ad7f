// The generated pictures of data/graphics against what start-up and drawing
// assume of them: sizes and frame layouts, and the penguin cells' rotation,
// blink look, size on screen and colouring.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A picture loaded as SDL does at start-up, turned into plain RGBA bytes.
struct Rgba {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;  // 4 bytes a pixel, rows top to bottom
    std::uint8_t At(int x, int y, int channel) const
    {
        return px[(std::size_t(y) * w + x) * 4 + channel];
    }
    std::uint8_t Alpha(int x, int y) const
    {
        return At(x, y, 3);
    }
};

Rgba Load(const std::string& name)
{
    Rgba img;
    const std::string path = "data/graphics/" + name;
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        ADD_FAILURE() << "IMG_Load(" << path << ") failed: " << SDL_GetError();
        return img;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        ADD_FAILURE() << "cannot convert " << path << ": " << SDL_GetError();
        return img;
    }
    img.w = rgba->w;
    img.h = rgba->h;
    img.px.resize(std::size_t(img.w) * img.h * 4);
    for (int y = 0; y < img.h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + std::size_t(y) * rgba->pitch;
        std::copy(row, row + img.w * 4, img.px.begin() + std::size_t(y) * img.w * 4);
    }
    SDL_FreeSurface(rgba);
    return img;
}

struct SheetCase {
    const char* name;
    int frameW, frameH;
    int minFrames, maxFrames;
    bool oneRow;   // the game reads frame f at x = f * frameW, y = 0
    int maxAlpha;  // background and control pictures must stay translucent
};

// Exact sizes where the game cuts by a frame size; ranges where the file
// itself sets a size (a whole-picture "frame" of the actual size, checked
// separately below).
const SheetCase Sheets[] = {
    {"penguin_ball.png", 35, 35, 32, 32, false, 255},
    {"penguin_black.png", 35, 35, 32, 32, false, 255},
    {"penguin_blue.png", 35, 35, 32, 32, false, 255},
    {"penguin_red.png", 35, 35, 32, 32, false, 255},
    {"sparks.png", 4, 4, 6, 10, true, 255},
    {"sparks_red.png", 4, 4, 6, 10, true, 255},
    {"tail.png", 21, 21, 4, 6, true, 255},
    {"anim.png", 169, 40, 12, 24, false, 255},
    {"gameover.png", 131, 40, 2, 6, false, 255},
    {"icebergs.png", 58, 77, 6, 6, true, 160},
    {"flare.png", 12, 12, 4, 4, true, 200},
    {"stars.png", 4, 4, 4, 4, true, 255},
    {"icons_out.png", 35, 35, 4, 4, true, 255},
};

bool FrameHasInk(const Rgba& img, int x0, int y0, int w, int h)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (img.Alpha(x, y) > 24)
                return true;
    return false;
}

TEST(AssetImages, SheetsCutIntoTheFramesTheGameExpectsAndNoFrameIsBlank)
{
    for (const SheetCase& c : Sheets) {
        SCOPED_TRACE(c.name);
        const Rgba img = Load(c.name);
        ASSERT_GT(img.w, 0);
        EXPECT_EQ(img.w % c.frameW, 0);
        EXPECT_EQ(img.h % c.frameH, 0);
        if (c.oneRow) {
            EXPECT_EQ(img.h, c.frameH);
        }
        const int cols = img.w / c.frameW, frames = cols * (img.h / c.frameH);
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
        int maxAlpha = 0;
        for (int f = 0; f < frames; ++f) {
            EXPECT_TRUE(FrameHasInk(img, (f % cols) * c.frameW, (f / cols) * c.frameH, c.frameW, c.frameH))
                << "frame " << f << " is empty";
        }
        for (std::size_t i = 3; i < img.px.size(); i += 4)
            maxAlpha = std::max<int>(maxAlpha, img.px[i]);
        EXPECT_LE(maxAlpha, c.maxAlpha);
    }
}

struct SizeCase {
    const char* name;
    int minW, maxW, minH, maxH;
    int maxAlpha;
};

const SizeCase Singles[] = {
    {"icon.png", 64, 64, 64, 64, 255},
    {"eggplant.png", 10, 18, 14, 22, 255},
    {"360.png", 40, 60, 40, 50, 200},
    {"keyboard0.png", 40, 60, 40, 50, 200},
    {"keyboard1.png", 40, 60, 40, 50, 200},
    {"touch.png", 40, 60, 40, 50, 200},
    // The signs: small enough to stay out of the way, the score bar's band see-through.
    {"mute.png", 12, 24, 10, 20, 255},
    {"arrow.png", 9, 20, 8, 16, 255},
    {"card.png", 150, 220, 70, 110, 255},
    {"backdrop.png", 320, 320, 35, 48, 170},
};

TEST(AssetImages, SinglePicturesHaveTheirSizes)
{
    for (const SizeCase& c : Singles) {
        SCOPED_TRACE(c.name);
        const Rgba img = Load(c.name);
        ASSERT_GT(img.w, 0);
        EXPECT_GE(img.w, c.minW);
        EXPECT_LE(img.w, c.maxW);
        EXPECT_GE(img.h, c.minH);
        EXPECT_LE(img.h, c.maxH);
        EXPECT_TRUE(FrameHasInk(img, 0, 0, img.w, img.h));
        int maxAlpha = 0;
        for (std::size_t i = 3; i < img.px.size(); i += 4)
            maxAlpha = std::max<int>(maxAlpha, img.px[i]);
        EXPECT_LE(maxAlpha, c.maxAlpha);
    }
}

// Blocks show the left part of a floor texture at any width up to 275 px, so
// its top must be solid and bright all along, or a cut would show a hole
// where the floor is.
TEST(AssetImages, FloorsAreWideEnoughAndSolidAlongTheirTop)
{
    for (int i = 0; i < 6; ++i) {
        const std::string name = "floor" + std::to_string(i) + ".png";
        SCOPED_TRACE(name);
        const Rgba img = Load(name);
        ASSERT_GT(img.w, 0);
        EXPECT_GE(img.w, 320);
        EXPECT_GE(img.h, 12);
        EXPECT_LE(img.h, 18);
        for (int x = 0; x < img.w; ++x) {
            for (int y = 0; y < 2; ++y) {
                ASSERT_GE(img.Alpha(x, y), 250) << "x " << x << " y " << y;
                const int light = (img.At(x, y, 0) + img.At(x, y, 1) + img.At(x, y, 2)) / 3;
                ASSERT_GE(light, 150) << "x " << x << " y " << y;
            }
        }
    }
}

// ---- Penguin cells ----

constexpr int Cell = 35;
const char* const PenguinSheets[4] = {"penguin_ball.png", "penguin_black.png", "penguin_blue.png", "penguin_red.png"};

struct CellView {
    const Rgba* img;
    int x0, y0;
    CellView(const Rgba& i, int cell) : img(&i), x0((cell % 8) * Cell), y0((cell / 8) * Cell) { }
    std::uint8_t At(int x, int y, int ch) const
    {
        return img->At(x0 + x, y0 + y, ch);
    }
    bool Solid(int x, int y) const
    {
        return At(x, y, 3) > 128;
    }
};

// Mean absolute difference over all four channels of two cells, the second
// read through a pixel mapping (for rotated comparisons).
template <typename Map> double Difference(const CellView& a, const CellView& b, Map map)
{
    double sum = 0;
    for (int y = 0; y < Cell; ++y)
        for (int x = 0; x < Cell; ++x) {
            int bx = x, by = y;
            map(bx, by);
            for (int ch = 0; ch < 4; ++ch)
                sum += std::abs(int(a.At(x, y, ch)) - int(b.At(bx, by, ch)));
        }
    return sum / (Cell * Cell * 4);
}

double Difference(const CellView& a, const CellView& b)
{
    return Difference(a, b, [](int&, int&) {});
}

// Overlap of the solid parts of two cells: intersection over union.
double SilhouetteOverlap(const CellView& a, const CellView& b)
{
    int both = 0, either = 0;
    for (int y = 0; y < Cell; ++y)
        for (int x = 0; x < Cell; ++x) {
            both += a.Solid(x, y) && b.Solid(x, y);
            either += a.Solid(x, y) || b.Solid(x, y);
        }
    return either ? double(both) / either : 0;
}

TEST(AssetImages, PenguinBallFillsThePhysicsDiscInTheMiddleOfEveryCell)
{
    for (const char* name : PenguinSheets) {
        SCOPED_TRACE(name);
        const Rgba img = Load(name);
        ASSERT_EQ(img.w, 280);
        ASSERT_EQ(img.h, 140);
        for (int cell = 0; cell < 32; ++cell) {
            const CellView v(img, cell);
            int minX = Cell, maxX = -1, minY = Cell, maxY = -1;
            for (int y = 0; y < Cell; ++y)
                for (int x = 0; x < Cell; ++x) {
                    // Nothing may bleed across the cell's edge into its neighbour.
                    if (x == 0 || y == 0 || x == Cell - 1 || y == Cell - 1) {
                        ASSERT_EQ(v.At(x, y, 3), 0) << "cell " << cell;
                    }
                    if (v.Solid(x, y)) {
                        minX = std::min(minX, x);
                        maxX = std::max(maxX, x);
                        minY = std::min(minY, y);
                        maxY = std::max(maxY, y);
                    }
                }
            // The physics disc is 22 px across; flippers and feet may poke out a little.
            EXPECT_GE(maxX - minX + 1, 18) << "cell " << cell;
            EXPECT_LE(maxX - minX + 1, 28) << "cell " << cell;
            EXPECT_GE(maxY - minY + 1, 18) << "cell " << cell;
            EXPECT_LE(maxY - minY + 1, 28) << "cell " << cell;
            // Drawing puts the ball's centre on pixel 17 of the cell.
            EXPECT_NEAR((minX + maxX) / 2.0, 17, 2.0) << "cell " << cell;
            EXPECT_NEAR((minY + maxY) / 2.0, 17, 2.0) << "cell " << cell;
            // The body disc itself is solid right out to about 10 px from the centre.
            for (int a = 0; a < 16; ++a) {
                const double t = a * 3.14159265 / 8;
                EXPECT_TRUE(v.Solid(17 + int(std::lround(9.5 * std::cos(t))), 17 + int(std::lround(9.5 * std::sin(t)))))
                    << "cell " << cell << " direction " << a;
            }
        }
    }
}

TEST(AssetImages, PenguinRollsClockwiseAndEveryStepShows)
{
    for (const char* name : PenguinSheets) {
        SCOPED_TRACE(name);
        const Rgba img = Load(name);
        ASSERT_EQ(img.w, 280);
        for (int look = 0; look < 2; ++look) {
            for (int k = 0; k < 16; ++k) {
                const CellView a(img, look * 16 + k), b(img, look * 16 + (k + 1) % 16);
                EXPECT_GT(Difference(a, b), 2.0) << "cells " << look * 16 + k << " and the next look alike";
            }
            // Cell 4 is cell 0 turned a quarter clockwise, cell 12 a quarter the
            // other way; the features decide it, whatever the fixed lighting does.
            const CellView c0(img, look * 16), c4(img, look * 16 + 4), c12(img, look * 16 + 12);
            auto clockwise = [](int& x, int& y) {  // where a clockwise quarter turn came from
                const int sx = y, sy = Cell - 1 - x;
                x = sx;
                y = sy;
            };
            auto anticlockwise = [](int& x, int& y) {
                const int sx = Cell - 1 - y, sy = x;
                x = sx;
                y = sy;
            };
            EXPECT_LT(Difference(c4, c0, clockwise), Difference(c4, c0, anticlockwise));
            EXPECT_LT(Difference(c12, c0, anticlockwise), Difference(c12, c0, clockwise));
        }
    }
}

TEST(AssetImages, PenguinAlternateLookChangesTheFaceNotTheShape)
{
    for (const char* name : PenguinSheets) {
        SCOPED_TRACE(name);
        const Rgba img = Load(name);
        ASSERT_EQ(img.w, 280);
        for (int k = 0; k < 16; ++k) {
            const CellView normal(img, k), alternate(img, 16 + k);
            EXPECT_GT(Difference(normal, alternate), 1.0) << "cell " << k;
            EXPECT_GT(SilhouetteOverlap(normal, alternate), 0.92) << "cell " << k;
            // The alternate of step k is nearer to step k than to any other step.
            for (int j = 0; j < 16; ++j) {
                if (j != k) {
                    EXPECT_LT(Difference(normal, alternate), Difference(CellView(img, j), alternate)) << k << " " << j;
                }
            }
        }
    }
}

// The score bar and the winners' row show cell 0 alone: the four slots must
// be told apart by colour at a glance.
// The weighted mean colour and saturation (the channels' spread) of one
// penguin cell, its left edge at x0.
struct CellColour {
    double mean[3];
    double spread;
};
CellColour MeanColour(const Rgba& img, int x0)
{
    CellColour c = {{0, 0, 0}, 0};
    double weight = 0;
    for (int y = 0; y < Cell; ++y)
        for (int x = x0; x < x0 + Cell; ++x) {
            const double a = img.At(x, y, 3) / 255.0;
            const double r = img.At(x, y, 0), g = img.At(x, y, 1), b = img.At(x, y, 2);
            c.mean[0] += a * r;
            c.mean[1] += a * g;
            c.mean[2] += a * b;
            c.spread += a * (std::max({r, g, b}) - std::min({r, g, b}));
            weight += a;
        }
    for (double& m : c.mean)
        m /= weight;
    c.spread /= weight;
    return c;
}

double ColourDistance(const CellColour& a, const CellColour& b)
{
    return std::sqrt(std::pow(a.mean[0] - b.mean[0], 2) + std::pow(a.mean[1] - b.mean[1], 2) +
                     std::pow(a.mean[2] - b.mean[2], 2));
}

// The penguins in play, and their greyed score-bar icons when knocked out:
// greyed, yet each still told from the others by the tint left of its colour.
TEST(AssetImages, FourPenguinsHaveClearlyDifferentColoursAlsoWhenKnockedOut)
{
    CellColour live[4], out[4];
    const Rgba outIcons = Load("icons_out.png");
    ASSERT_EQ(outIcons.w, 4 * Cell);
    for (int s = 0; s < 4; ++s) {
        const Rgba img = Load(PenguinSheets[s]);
        ASSERT_EQ(img.w, 280);
        live[s] = MeanColour(img, 0);
        out[s] = MeanColour(outIcons, s * Cell);
    }
    for (int a = 0; a < 4; ++a) {
        EXPECT_LT(out[a].spread, live[a].spread * 0.6) << PenguinSheets[a] << " is not greyed when out";
        for (int b = a + 1; b < 4; ++b) {
            EXPECT_GT(ColourDistance(live[a], live[b]), 45) << PenguinSheets[a] << " and " << PenguinSheets[b];
            EXPECT_GT(ColourDistance(out[a], out[b]), 14)
                << PenguinSheets[a] << " and " << PenguinSheets[b] << " when out";
        }
    }
    // Yellow and red, the pair that greyed alone look alike, keep their hues apart.
    EXPECT_GT(out[0].mean[1] - out[0].mean[2], 10) << "the yellow one keeps some yellow";
    EXPECT_GT(out[3].mean[0] - out[3].mean[1], 10) << "the red one keeps some red";
}

// ---- Readability against what lies behind ----

// Relative luminance of an sRGB colour, and the contrast ratio of two
// luminances, as used for text legibility (1:1 to 21:1).
double Luminance(double r, double g, double b)
{
    auto lin = [](double c) {
        c /= 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
double Contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The canvas is cleared to the night sky before anything is drawn.
constexpr double SkyR = 8, SkyG = 3, SkyB = 32;

// The luminance of a picture's pixel as the canvas shows it: over the sky
// where the picture is see-through. Picture is an Rgba or a CellView.
template <typename Picture> double LuminanceOverSky(const Picture& p, int x, int y)
{
    const double a = p.At(x, y, 3) / 255.0;
    return Luminance(a * p.At(x, y, 0) + (1 - a) * SkyR, a * p.At(x, y, 1) + (1 - a) * SkyG,
                     a * p.At(x, y, 2) + (1 - a) * SkyB);
}

// The score bar's numbers are white and the rows scroll up under them, so
// the body of every floor (all but its top surface line, which marks where
// the floor begins) must keep white text readable: its brightest large area,
// the 90th percentile of its pixels' luminance, at least 3:1 against white.
TEST(AssetImages, WhiteScoreNumbersStayReadableOverEveryFloor)
{
    const double white = Luminance(255, 255, 255);
    for (int i = 0; i < 6; ++i) {
        const std::string name = "floor" + std::to_string(i) + ".png";
        SCOPED_TRACE(name);
        const Rgba img = Load(name);
        ASSERT_GT(img.h, 4);
        std::vector<double> lum;
        for (int y = 2; y < img.h - 1; ++y)
            for (int x = 0; x < img.w; ++x)
                lum.push_back(LuminanceOverSky(img, x, y));
        std::sort(lum.begin(), lum.end());
        const double p90 = lum[lum.size() * 9 / 10];
        double mean = 0;
        for (double l : lum)
            mean += l;
        mean /= lum.size();
        std::printf("%s: white over its body %.2f:1 (brightest tenth), %.2f:1 (mean)\n", name.c_str(),
                    Contrast(white, p90), Contrast(white, mean));
        EXPECT_GE(Contrast(white, p90), 3.0);
    }
}

// The black penguin's back is nearly the sky's colour: it must have a lighter
// rim all round so its outline reads at its size on screen. Along rays from
// the ball's centre in every direction, the outermost two solid pixels (over
// the sky, as drawn) must stand out from the sky.
TEST(AssetImages, BlackPenguinOutlineReadsAgainstTheSky)
{
    const Rgba img = Load("penguin_black.png");
    ASSERT_EQ(img.w, 280);
    const double sky = Luminance(SkyR, SkyG, SkyB);
    std::vector<double> rims;
    for (int cell = 0; cell < 32; ++cell) {
        const CellView v(img, cell);
        for (int d = 0; d < 32; ++d) {
            const double t = d * 2 * 3.14159265358979 / 32;
            double best = 1.0;
            int solid = 0, lastX = -1, lastY = -1;
            for (double r = 17; r > 4 && solid < 2; r -= 0.25) {
                const int x = 17 + int(std::lround(r * std::cos(t))), y = 17 + int(std::lround(r * std::sin(t)));
                if ((x == lastX && y == lastY) || !v.Solid(x, y))
                    continue;
                lastX = x;
                lastY = y;
                ++solid;
                best = std::max(best, Contrast(sky, LuminanceOverSky(v, x, y)));
            }
            rims.push_back(best);
        }
    }
    std::sort(rims.begin(), rims.end());
    const double weakest = rims.front(), tenth = rims[rims.size() / 10], median = rims[rims.size() / 2];
    std::printf("black penguin rim against the sky: weakest %.2f:1, tenth %.2f:1, median %.2f:1\n", weakest, tenth,
                median);
    EXPECT_GE(weakest, 2.0) << "somewhere the outline is lost in the sky";
    EXPECT_GE(tenth, 3.0) << "a tenth of the outline fades into the sky";
    EXPECT_GE(median, 4.0);
}

}  // namespace
