// background.cpp -- the three parallax sheets behind the play field:
// distant icebergs, soft glows and stars. All are kept faint and cool so
// they sit back in the night sky and never compete with floors or penguins.
#include "art.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int BergW = 58, BergH = 77, BergFrames = 6;
constexpr int FlareW = 12, FlareFrames = 4;
constexpr int StarW = 4, StarFrames = 4;

const Rgb BergLit = Hex(0xB4C6EA);
const Rgb BergShade = Hex(0x6E7FB4);

struct Point {
    double x, y;
};

// The outline of one berg above the waterline, left base to right base.
struct BergShape {
    double waterline;
    std::vector<Point> top;
};

// Each kind is a skyline of (x, height above the waterline) pairs, to be
// roughened by the seed: a tall spire, a flat-topped table berg, twin peaks,
// a low floe with a knob, a leaning shard, a broad dome with a broken shoulder.
const std::vector<Point> BergProfiles[BergFrames] = {
    {{8, 0}, {14, 12}, {20, 20}, {25, 38}, {29, 46}, {33, 34}, {38, 24}, {44, 14}, {50, 0}},
    {{3, 0}, {6, 18}, {10, 22}, {24, 23}, {36, 22}, {48, 21}, {52, 16}, {55, 0}},
    {{4, 0}, {10, 16}, {17, 33}, {22, 24}, {28, 20}, {35, 30}, {40, 40}, {46, 22}, {54, 0}},
    {{6, 0}, {10, 8}, {17, 13}, {25, 15}, {31, 22}, {36, 16}, {44, 11}, {52, 0}},
    {{10, 0}, {15, 10}, {21, 24}, {30, 40}, {42, 48}, {40, 36}, {46, 18}, {50, 0}},
    {{2, 0}, {7, 14}, {15, 24}, {26, 30}, {34, 28}, {38, 22}, {45, 20}, {51, 12}, {56, 0}},
};

BergShape MakeBerg(int kind, Rng* rng)
{
    BergShape b;
    b.waterline = RngRange(rng, 52, 58);
    const double w = b.waterline;
    const std::vector<Point>& profile = BergProfiles[kind % BergFrames];
    for (size_t i = 0; i < profile.size(); ++i) {
        const bool base = i == 0 || i + 1 == profile.size();
        const double jx = base ? 0 : RngRange(rng, -1.2, 1.2), jy = base ? 0 : RngRange(rng, -2, 2);
        b.top.push_back({profile[i].x + jx, w - std::max(0.0, profile[i].y + jy)});
    }
    return b;
}

void DrawBerg(cairo_t* cr, const BergShape& b)
{
    const double w = b.waterline;
    const double x0 = b.top.front().x, x1 = b.top.back().x;

    // The bulk under water: wider, deeper, barely there.
    cairo_move_to(cr, x0 - 2, w);
    cairo_curve_to(cr, x0 - 6, w + 10, x0 + 4, BergH - 2, (x0 + x1) / 2, BergH - 1.5);
    cairo_curve_to(cr, x1 - 4, BergH - 2, x1 + 6, w + 10, x1 + 2, w);
    cairo_close_path(cr);
    cairo_pattern_t* deep = cairo_pattern_create_linear(0, w, 0, BergH);
    AddStop(deep, 0, BergShade, 0.16);
    AddStop(deep, 1, BergShade, 0.0);
    cairo_set_source(cr, deep);
    cairo_fill(cr);
    cairo_pattern_destroy(deep);

    // Facets: each stretch of the skyline shaded by whether it faces the
    // light at the upper left.
    for (size_t i = 0; i + 1 < b.top.size(); ++i) {
        const Point a = b.top[i], c = b.top[i + 1];
        const double rise = (a.y - c.y) / std::max(0.5, std::fabs(c.x - a.x));  // > 0: climbing to the right
        const double lit = std::clamp(0.5 + 0.5 * std::tanh(rise * 1.5), 0.0, 1.0);
        cairo_move_to(cr, a.x, a.y);
        cairo_line_to(cr, c.x, c.y);
        cairo_line_to(cr, c.x, w);
        cairo_line_to(cr, a.x, w);
        cairo_close_path(cr);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, std::min(a.y, c.y), 0, w);
        AddStop(g, 0, Mix(BergShade, BergLit, lit), 0.28);
        AddStop(g, 1, Mix(BergShade, BergLit, lit * 0.6), 0.18);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
    // Crevices where facets meet, and the lit skyline.
    cairo_set_line_width(cr, 0.7);
    for (size_t i = 1; i + 1 < b.top.size(); ++i) {
        cairo_move_to(cr, b.top[i].x, b.top[i].y + 1);
        cairo_line_to(cr, b.top[i].x + 0.5, w - 2);
        SetColour(cr, Hex(0x3E4A82), 0.22);
        cairo_stroke(cr);
    }
    cairo_move_to(cr, b.top[0].x, b.top[0].y);
    for (const Point& p : b.top)
        cairo_line_to(cr, p.x, p.y);
    cairo_set_line_width(cr, 0.9);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetColour(cr, Hex(0xDCE8FF), 0.26);
    cairo_stroke(cr);

    // The waterline: a glint of sea lapping at the ice.
    cairo_move_to(cr, x0 - 4, w + 0.5);
    cairo_line_to(cr, x1 + 4, w + 0.5);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Hex(0xC8D8F4), 0.26);
    cairo_stroke(cr);
    cairo_move_to(cr, x0 + 2, w + 2.5);
    cairo_line_to(cr, x1 - 6, w + 2.5);
    SetColour(cr, Hex(0xC8D8F4), 0.12);
    cairo_stroke(cr);
}

Surface DrawIcebergs()
{
    Surface s = NewSurface(BergW * BergFrames, BergH);
    Context c = NewContext(s);
    Rng rng = RngMake(0xBE86);
    for (int f = 0; f < BergFrames; ++f) {
        cairo_save(c.get());
        cairo_rectangle(c.get(), f * BergW, 0, BergW, BergH);
        cairo_clip(c.get());
        cairo_translate(c.get(), f * BergW, 0);
        DrawBerg(c.get(), MakeBerg(f, &rng));
        cairo_restore(c.get());
    }
    return s;
}

// Soft glows: a faint halo round a small bright core, in the cool tints of
// an aurora night.
Surface DrawFlares()
{
    Surface s = NewSurface(FlareW * FlareFrames, FlareW);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    const Rgb tints[FlareFrames] = {Hex(0x9FE8FF), Hex(0xC4A8FF), Hex(0x9CFFD0), Hex(0xFFB8E0)};
    for (int f = 0; f < FlareFrames; ++f) {
        const double cx = f * FlareW + 6, cy = 6;
        cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 0, cx, cy, 6);
        AddStop(g, 0, Mix(tints[f], Hex(0xFFFFFF), 0.6), 0.6);
        AddStop(g, 0.18, tints[f], 0.35);
        AddStop(g, 0.5, tints[f], 0.1);
        AddStop(g, 1, tints[f], 0);
        cairo_set_source(cr, g);
        cairo_rectangle(cr, f * FlareW, 0, FlareW, FlareW);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
        if (f % 2 == 0) {
            // Faint rays on every other glow, like light caught in a lens.
            cairo_set_line_width(cr, 0.8);
            cairo_move_to(cr, cx - 5.5, cy);
            cairo_line_to(cr, cx + 5.5, cy);
            cairo_move_to(cr, cx, cy - 5.5);
            cairo_line_to(cr, cx, cy + 5.5);
            cairo_pattern_t* r = cairo_pattern_create_radial(cx, cy, 0, cx, cy, 5.5);
            AddStop(r, 0, Hex(0xFFFFFF), 0.35);
            AddStop(r, 1, tints[f], 0);
            cairo_set_source(cr, r);
            cairo_stroke(cr);
            cairo_pattern_destroy(r);
        }
    }
    return s;
}

// Stars: a bright one with a tiny cross, a plain white point, a cool blue
// one and a warm dim one.
Surface DrawStars()
{
    Surface s = NewSurface(StarW * StarFrames, StarW);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    auto px = [cr](double x, double y, Rgb col, double a) {
        SetColour(cr, col, a);
        cairo_rectangle(cr, x, y, 1, 1);
        cairo_fill(cr);
    };
    const Rgb white = Hex(0xFFFFFF), blue = Hex(0xBFD8FF), warm = Hex(0xFFE9B8);
    // 0: bright, with a cross
    px(1, 1, white, 0.95);
    px(2, 1, white, 0.55);
    px(1, 2, white, 0.55);
    px(2, 2, white, 0.4);
    px(0, 1, blue, 0.25);
    px(3, 2, blue, 0.2);
    px(1, 0, blue, 0.25);
    px(2, 3, blue, 0.2);
    // 1: a plain point
    px(4 + 2, 1, white, 0.85);
    px(4 + 1, 1, white, 0.18);
    px(4 + 2, 2, white, 0.18);
    // 2: a soft blue one
    px(8 + 1, 2, blue, 0.7);
    px(8 + 2, 2, blue, 0.45);
    px(8 + 1, 1, blue, 0.3);
    px(8 + 2, 1, blue, 0.2);
    // 3: a faint warm one
    px(12 + 2, 2, warm, 0.6);
    px(12 + 1, 2, warm, 0.15);
    return s;
}

}  // namespace

void DrawBackgroundSprites(std::vector<Picture>& out)
{
    out.push_back({"icebergs.png", DrawIcebergs(), BergW, BergH});
    out.push_back({"flare.png", DrawFlares(), FlareW, FlareW});
    out.push_back({"stars.png", DrawStars(), StarW, StarW});
}
