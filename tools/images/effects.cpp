// effects.cpp -- the eggplant pickup, the score sparks and the snow puffs
// a rolling penguin leaves behind.
#include "art.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int SparkFrames = 8;  // at 20 fps: a spark lives 0.4 s
constexpr int SparkPx = 4;
constexpr int TailFrames = 5;  // at 15 fps: a puff lives a third of a second
constexpr int TailPx = 21;

void EggplantBody(cairo_t* cr)
{
    // A narrow neck under the cap swelling to a fat, round bottom, leaning a
    // little to the left as eggplants do.
    cairo_move_to(cr, 7.4, 3.6);
    cairo_curve_to(cr, 9.4, 3.6, 10.2, 5.6, 10.8, 7.8);
    cairo_curve_to(cr, 11.6, 10.2, 13.4, 11.6, 13.4, 14.0);
    cairo_curve_to(cr, 13.4, 16.6, 11.2, 17.7, 8.6, 17.7);
    cairo_curve_to(cr, 4.6, 17.7, 1.6, 16.4, 1.6, 13.6);
    cairo_curve_to(cr, 1.6, 11.4, 3.6, 10.0, 4.4, 7.8);
    cairo_curve_to(cr, 5.0, 5.6, 5.6, 3.6, 7.4, 3.6);
    cairo_close_path(cr);
}

Surface DrawEggplant()
{
    Surface s = NewSurface(14, 18);
    Context c = NewContext(s);
    cairo_t* cr = c.get();

    EggplantBody(cr);
    cairo_pattern_t* skin = cairo_pattern_create_radial(5.0, 11.0, 0.5, 7.5, 12.5, 8.5);
    AddStop(skin, 0, Hex(0xC27BFF));
    AddStop(skin, 0.35, Hex(0x8530D8));
    AddStop(skin, 0.8, Hex(0x4E1391));
    AddStop(skin, 1, Hex(0x2E0858));
    cairo_set_source(cr, skin);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(skin);
    cairo_set_line_width(cr, 1.0);
    SetColour(cr, Hex(0x1C0634), 0.95);
    cairo_stroke(cr);

    // A cool rim of moonlight on the shadow side keeps it off the dark sky.
    cairo_save(cr);
    EggplantBody(cr);
    cairo_clip(cr);
    cairo_arc(cr, 8.2, 13.4, 4.0, -0.3, 1.7);
    cairo_set_line_width(cr, 1.0);
    SetColour(cr, Hex(0xD9B0FF), 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);

    // The gloss: a long streak down the lit side and a bright dot.
    cairo_move_to(cr, 3.3, 13.0);
    cairo_curve_to(cr, 3.3, 14.6, 4.4, 15.8, 6.4, 16.2);
    cairo_set_line_width(cr, 1.3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgba(cr, 1, 0.9, 1, 0.55);
    cairo_stroke(cr);
    cairo_arc(cr, 5.2, 10.4, 0.85, 0, 2 * Pi);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_fill(cr);

    // The green cap: a collar with pointed sepals drooping over the neck.
    cairo_move_to(cr, 3.6, 8.6);
    cairo_curve_to(cr, 3.8, 6.0, 5.4, 3.8, 7.6, 3.6);
    cairo_curve_to(cr, 9.8, 3.8, 11.2, 6.0, 11.4, 8.6);
    cairo_curve_to(cr, 10.6, 7.4, 10.0, 6.8, 9.4, 6.8);
    cairo_line_to(cr, 8.6, 9.4);
    cairo_curve_to(cr, 8.2, 7.8, 7.8, 7.0, 7.4, 6.8);
    cairo_curve_to(cr, 6.8, 7.0, 6.4, 7.8, 6.2, 9.2);
    cairo_line_to(cr, 5.4, 6.8);
    cairo_curve_to(cr, 4.8, 6.9, 4.2, 7.4, 3.6, 8.6);
    cairo_close_path(cr);
    cairo_pattern_t* leaf = cairo_pattern_create_linear(0, 3.5, 0, 9.4);
    AddStop(leaf, 0, Hex(0x9BEA5A));
    AddStop(leaf, 1, Hex(0x2F8A24));
    cairo_set_source(cr, leaf);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(leaf);
    cairo_set_line_width(cr, 0.8);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetColour(cr, Hex(0x123D10), 0.95);
    cairo_stroke(cr);

    cairo_move_to(cr, 7.5, 4.4);
    cairo_curve_to(cr, 7.4, 2.8, 8.0, 1.4, 9.6, 0.9);
    cairo_set_line_width(cr, 1.6);
    SetColour(cr, Hex(0x123D10));
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, 0.8);
    SetColour(cr, Hex(0x7BC94A));
    cairo_stroke(cr);
    return s;
}

// One spark burst particle: a hot core that flashes, throws a tiny cross,
// then cools through the palette and fades.
Surface DrawSparks(Rgb hot, Rgb warm, Rgb cool)
{
    Surface s = NewSurface(SparkPx * SparkFrames, SparkPx);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    for (int f = 0; f < SparkFrames; ++f) {
        const double t = f / static_cast<double>(SparkFrames - 1);
        const double cx = f * SparkPx + 2.0, cy = 2.0;
        const Rgb col = t < 0.4 ? Mix(hot, warm, t / 0.4) : Mix(warm, cool, (t - 0.4) / 0.6);
        const double alpha = 0.22 + 0.78 * std::pow(1.0 - t, 0.9);  // the last frame is a dim ember
        const double radius = 2.1 - 1.0 * t;

        cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
        AddStop(glow, 0, Mix(col, Hex(0xFFFFFF), 0.6 * (1 - t)), alpha);
        AddStop(glow, 0.5, col, alpha * 0.8);
        AddStop(glow, 1, col, 0);
        cairo_set_source(cr, glow);
        cairo_rectangle(cr, f * SparkPx, 0, SparkPx, SparkPx);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);

        if (f < 3) {
            // The flash: a cross the full width of the frame.
            const double a = 0.85 - 0.25 * f;
            SetColour(cr, Mix(hot, Hex(0xFFFFFF), 0.5), a);
            cairo_rectangle(cr, cx - 2, cy - 0.5, 4, 1);
            cairo_rectangle(cr, cx - 0.5, cy - 2, 1, 4);
            cairo_fill(cr);
        }
    }
    return s;
}

// A snow puff: a few soft lumps that swell from a tight knot and thin out.
Surface DrawTail()
{
    Surface s = NewSurface(TailPx * TailFrames, TailPx);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    struct Lump {
        double dx, dy, r;
    };
    const Lump lumps[] = {{0, 0, 1.0}, {-0.55, 0.25, 0.7}, {0.55, 0.3, 0.72}, {-0.2, -0.5, 0.62}, {0.35, -0.4, 0.55}};
    for (int f = 0; f < TailFrames; ++f) {
        const double t = (f + 0.5) / TailFrames;
        const double cx = f * TailPx + 10.5, cy = 10.5;
        const double size = 3.2 + 5.2 * std::sqrt(t);  // radius of the central lump, pixels
        const double alpha = 0.78 * std::pow(1 - t, 1.1) + 0.06;
        const double spread = 0.6 + 0.5 * t;
        cairo_push_group(cr);
        for (const Lump& l : lumps) {
            const double x = cx + l.dx * size * spread, y = cy + l.dy * size * spread, r = l.r * size * 0.75;
            cairo_pattern_t* g = cairo_pattern_create_radial(x - r * 0.3, y - r * 0.35, 0, x, y, r);
            cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 1);
            cairo_pattern_add_color_stop_rgba(g, 0.55, 0.86, 0.93, 1, 0.9);
            cairo_pattern_add_color_stop_rgba(g, 1, 0.62, 0.74, 0.95, 0);
            cairo_set_source(cr, g);
            cairo_arc(cr, x, y, r, 0, 2 * Pi);
            cairo_fill(cr);
            cairo_pattern_destroy(g);
        }
        cairo_pop_group_to_source(cr);
        cairo_rectangle(cr, f * TailPx, 0, TailPx, TailPx);
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, alpha);
        cairo_reset_clip(cr);
    }
    return s;
}

}  // namespace

void DrawPickupAndEffects(std::vector<Picture>& out)
{
    out.push_back({"eggplant.png", DrawEggplant(), 14, 18});
    out.push_back({"sparks.png", DrawSparks(Hex(0xFFFFFF), Hex(0xFFD84A), Hex(0xFF9A1E)), SparkPx, SparkPx});
    out.push_back({"sparks_red.png", DrawSparks(Hex(0xFFE0E0), Hex(0xFF3A3A), Hex(0xA0101E)), SparkPx, SparkPx});
    out.push_back({"tail.png", DrawTail(), TailPx, TailPx});
}
