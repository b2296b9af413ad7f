// floor.cpp -- the six floor slabs. A block shows the left part of its
// texture, exactly as wide as itself, so every pattern here is made of small
// features spread evenly along the whole width: cut anywhere, a slab still
// looks whole. The top rows are always the brightest, so a player sees at a
// glance where the floor begins. Below them each slab lies in the night's
// shadow: the rows scroll up under the score bar's white numbers, so no
// large part of a slab's body may come near white (see MoonlitBody).
#include "art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "draw.h"  // the game's canvas

namespace {

constexpr int FloorW = CanvasWidthPx;  // the field's width: no block is wider (the widest is 275 px)
constexpr int FloorH = 15;             // a block is 0.25 units high

// A wandering edge: the sum of a few sines with seeded phases.
struct Wave {
    double freq[3], phase[3], amp[3];
};

// A wave of about `a` pixels' swing.
Wave WaveMake(Rng* rng, double a)
{
    Wave w;
    for (int i = 0; i < 3; ++i) {
        w.freq[i] = RngRange(rng, 0.05, 0.4) * (i + 1);
        w.phase[i] = RngRange(rng, 0, 2 * Pi);
        w.amp[i] = a / (i + 1.5);
    }
    return w;
}

double WaveAt(const Wave& w, double x)
{
    double v = 0;
    for (int i = 0; i < 3; ++i)
        v += w.amp[i] * std::sin(w.freq[i] * x + w.phase[i]);
    return v;
}

void VerticalFill(cairo_t* cr, double y0, double y1, std::initializer_list<std::pair<double, Rgb>> stops)
{
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
    for (const auto& s : stops)
        AddStop(g, s.first, s.second);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

// A snow cap from the top edge down to a lumpy lower edge around `depth`,
// with the odd drip hanging lower. Leaves a soft shadow on what is below.
void SnowCap(cairo_t* cr, Rng* rng, double depth, double lumpiness, Rgb shadow)
{
    const Wave wave = WaveMake(rng, lumpiness);
    std::vector<double> edge(FloorW + 1);
    for (int x = 0; x <= FloorW; ++x)
        edge[x] = depth + WaveAt(wave, x);
    // Drips: short rounded tongues of snow.
    for (double x = RngRange(rng, 4, 20); x < FloorW; x += RngRange(rng, 14, 40)) {
        const double w = RngRange(rng, 2.5, 5), d = RngRange(rng, 1.2, 2.6);
        for (int i = std::max(0, static_cast<int>(x - w)); i <= std::min(FloorW, static_cast<int>(x + w)); ++i) {
            const double u = (i - x) / w;
            edge[i] = std::max(edge[i], depth + d * std::sqrt(std::max(0.0, 1 - u * u)));
        }
    }
    auto path = [&](double dy) {
        cairo_move_to(cr, 0, 0);
        cairo_line_to(cr, FloorW, 0);
        for (int x = FloorW; x >= 0; --x)
            cairo_line_to(cr, x, edge[x] + dy);
        cairo_close_path(cr);
    };
    path(1.2);
    SetColour(cr, shadow, 0.75);
    cairo_fill(cr);
    path(0);
    VerticalFill(cr, 0, depth + 2, {{0, Hex(0xFFFFFF)}, {0.7, Hex(0xF4F8FF)}, {1, Hex(0xDCE6FF)}});
}

// A hairline along the very top: the surface catching the light.
void TopGlint(cairo_t* cr, Rgb c, double alpha)
{
    cairo_rectangle(cr, 0, 0, FloorW, 1);
    SetColour(cr, c, alpha);
    cairo_fill(cr);
}

void BottomEdge(cairo_t* cr, double y, Rgb c)
{
    cairo_rectangle(cr, 0, y - 1, FloorW, 1);
    SetColour(cr, c, 0.9);
    cairo_fill(cr);
}

void Sparkles(cairo_t* cr, Rng* rng, double y0, double y1, double spacing, double alpha)
{
    for (double x = RngRange(rng, 2, spacing); x < FloorW - 1; x += RngRange(rng, spacing * 0.5, spacing * 1.5)) {
        const double y = RngRange(rng, y0, y1);
        cairo_set_source_rgba(cr, 1, 1, 1, alpha);
        cairo_rectangle(cr, std::floor(x), std::floor(y), 1, 1);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, alpha * 0.35);
        cairo_rectangle(cr, std::floor(x) - 1, std::floor(y), 3, 1);
        cairo_rectangle(cr, std::floor(x), std::floor(y) - 1, 1, 3);
        cairo_fill(cr);
    }
}

// A jagged crack running down through the ice, with a lit lower lip.
void Crack(cairo_t* cr, Rng* rng, double x, double y0, double y1, Rgb dark, bool branch)
{
    std::vector<std::pair<double, double>> pts;
    double cx = x;
    for (double y = y0; y <= y1; y += RngRange(rng, 1.5, 3.0)) {
        pts.push_back({cx, y});
        cx += RngRange(rng, -2.2, 2.2);
    }
    if (pts.size() < 2)
        return;
    for (int pass = 0; pass < 2; ++pass) {
        cairo_move_to(cr, pts[0].first + pass * 0.7, pts[0].second + pass * 0.5);
        for (size_t i = 1; i < pts.size(); ++i)
            cairo_line_to(cr, pts[i].first + pass * 0.7, pts[i].second + pass * 0.5);
        cairo_set_line_width(cr, pass == 0 ? 0.9 : 0.6);
        if (pass == 0)
            SetColour(cr, dark, 0.8);
        else
            cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
        cairo_stroke(cr);
    }
    if (branch && pts.size() > 2) {
        const auto& p = pts[pts.size() / 2];
        cairo_move_to(cr, p.first, p.second);
        const double dir = RngUnit(rng) < 0.5 ? -1 : 1;
        cairo_line_to(cr, p.first + dir * RngRange(rng, 3, 6), p.second + RngRange(rng, 1, 3));
        cairo_line_to(cr, p.first + dir * RngRange(rng, 6, 10), p.second + RngRange(rng, 2, 5));
        cairo_set_line_width(cr, 0.7);
        SetColour(cr, dark, 0.6);
        cairo_stroke(cr);
    }
}

// 0: blue ice under a thick snow cap with drips.
void SnowyIce(cairo_t* cr, Rng* rng)
{
    cairo_rectangle(cr, 0, 0, FloorW, FloorH);
    VerticalFill(cr, 2, FloorH, {{0, Hex(0x4E9AD8)}, {0.55, Hex(0x2F72BC)}, {1, Hex(0x1D4690)}});
    for (double x = RngRange(rng, 0, 10); x < FloorW; x += RngRange(rng, 6, 16)) {
        cairo_move_to(cr, x, 5);
        cairo_line_to(cr, x + 3, FloorH);
        cairo_set_line_width(cr, RngRange(rng, 0.6, 1.6));
        cairo_set_source_rgba(cr, 1, 1, 1, RngRange(rng, 0.06, 0.16));
        cairo_stroke(cr);
    }
    for (double x = RngRange(rng, 10, 40); x < FloorW; x += RngRange(rng, 40, 80))
        Crack(cr, rng, x, 5, FloorH - 1, Hex(0x1A4A88), RngUnit(rng) < 0.5);
    SnowCap(cr, rng, 4.4, 0.7, Hex(0x2A5CA6));
    Sparkles(cr, rng, 1, 3, 24, 0.9);
    BottomEdge(cr, FloorH, Hex(0x17336E));
}

// 1: deep glassy glacier ice under a thin rime, with sheen bands and bubbles.
void GlacierGlass(cairo_t* cr, Rng* rng)
{
    cairo_rectangle(cr, 0, 0, FloorW, FloorH);
    VerticalFill(cr, 0, FloorH, {{0, Hex(0x72C8F2)}, {0.45, Hex(0x2F78C4)}, {1, Hex(0x173C86)}});
    for (double x = RngRange(rng, -6, 20); x < FloorW; x += RngRange(rng, 26, 52)) {
        const double w = RngRange(rng, 2.5, 6);
        cairo_move_to(cr, x, 2);
        cairo_line_to(cr, x + w, 2);
        cairo_line_to(cr, x + w + 7, FloorH - 1);
        cairo_line_to(cr, x + 7, FloorH - 1);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 0.85, 0.97, 1, RngRange(rng, 0.14, 0.26));
        cairo_fill(cr);
        cairo_move_to(cr, x + w + 2.5, 2);
        cairo_line_to(cr, x + w + 9.5, FloorH - 1);
        cairo_set_line_width(cr, 0.7);
        cairo_set_source_rgba(cr, 0.85, 0.97, 1, 0.14);
        cairo_stroke(cr);
    }
    for (double x = RngRange(rng, 2, 10); x < FloorW; x += RngRange(rng, 7, 19)) {
        const double y = RngRange(rng, 5, FloorH - 3), r = RngRange(rng, 0.5, 1.2);
        cairo_arc(cr, x, y, r, 0, 2 * Pi);
        cairo_set_source_rgba(cr, 0.8, 0.95, 1, 0.35);
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
    }
    cairo_rectangle(cr, 0, 0, FloorW, 2);
    VerticalFill(cr, 0, 2, {{0, Hex(0xFFFFFF)}, {1, Hex(0xBDEBFF)}});
    const Wave frost = WaveMake(rng, 0.5);
    for (int x = 0; x < FloorW; ++x) {
        const double d = 2 + std::max(0.0, WaveAt(frost, x));
        cairo_rectangle(cr, x, 2, 1, d - 2);
    }
    cairo_set_source_rgba(cr, 0.9, 0.98, 1, 0.6);
    cairo_fill(cr);
    Sparkles(cr, rng, 0.5, 1.5, 30, 0.8);
    BottomEdge(cr, FloorH, Hex(0x0E2660));
}

// 2: packed snow cut into bricks.
void SnowBricks(cairo_t* cr, Rng* rng)
{
    cairo_rectangle(cr, 0, 0, FloorW, FloorH);
    SetColour(cr, Hex(0x4A5494));
    cairo_fill(cr);
    const double rows[2][2] = {{0, 7.5}, {7.5, 15}};
    for (int r = 0; r < 2; ++r) {
        // Both courses start left of the edge: a block shows its texture from
        // x = 0, and a brick's rounded corner there would notch its top.
        double x = r == 0 ? -RngRange(rng, 3, 9) : -RngRange(rng, 8, 14);
        while (x < FloorW) {
            const double w = RngRange(rng, 17, 29);
            const double y0 = rows[r][0], h = rows[r][1] - rows[r][0];
            RoundedRect(cr, x + 0.5, y0 + 0.5, w - 1, h - 1, 1.8);
            cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y0 + h);
            const double tint = RngRange(rng, -0.04, 0.03);
            AddStop(g, 0, Scale(Hex(r == 0 ? 0xFFFFFF : 0xF0F4FF), 1 + tint));
            AddStop(g, 0.65, Scale(Hex(r == 0 ? 0xE8EEFF : 0xD6DFF8), 1 + tint));
            AddStop(g, 1, Scale(Hex(0xA9B6E6), 1 + tint));
            cairo_set_source(cr, g);
            cairo_fill(cr);
            cairo_pattern_destroy(g);
            // A chipped corner or two keeps the wall from looking printed.
            if (RngUnit(rng) < 0.35) {
                cairo_arc(cr, x + RngRange(rng, 4, w - 4), y0 + h - 1.2, RngRange(rng, 0.6, 1.1), 0, 2 * Pi);
                SetColour(cr, Hex(0x9AA6DA), 0.8);
                cairo_fill(cr);
            }
            x += w;
        }
    }
    // Packed snow along the top closes the joints there: the surface reads as
    // one lit line, however dark the mortar in the shade below.
    cairo_rectangle(cr, 0, 1, FloorW, 1);
    SetColour(cr, Hex(0xDCE4FF), 0.9);
    cairo_fill(cr);
    TopGlint(cr, Hex(0xFFFFFF), 1);
    Sparkles(cr, rng, 1, 5, 22, 0.9);
    BottomEdge(cr, FloorH, Hex(0x3C3F86));
}

// 3: an ice ledge with icicles hanging from its underside.
void IcicleLedge(cairo_t* cr, Rng* rng)
{
    const double slab = 9.5;
    for (double x = RngRange(rng, 1, 5); x < FloorW; x += RngRange(rng, 4, 11)) {
        const double w = RngRange(rng, 1.6, 3.6), len = RngRange(rng, 2.5, FloorH - slab - 0.2);
        cairo_move_to(cr, x - w, slab - 1);
        cairo_line_to(cr, x + w, slab - 1);
        cairo_curve_to(cr, x + w * 0.5, slab + len * 0.4, x + 0.3, slab + len * 0.8, x, slab + len);
        cairo_curve_to(cr, x - 0.3, slab + len * 0.8, x - w * 0.5, slab + len * 0.4, x - w, slab - 1);
        cairo_close_path(cr);
        cairo_pattern_t* g = cairo_pattern_create_linear(x - w, 0, x + w, 0);
        AddStop(g, 0, Hex(0xE9FDFF));
        AddStop(g, 0.5, Hex(0x9FE2F2));
        AddStop(g, 1, Hex(0x4FA9CF));
        cairo_set_source(cr, g);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(g);
        cairo_set_line_width(cr, 0.6);
        SetColour(cr, Hex(0x2A6F9E), 0.7);
        cairo_stroke(cr);
    }
    cairo_rectangle(cr, 0, 0, FloorW, slab);
    VerticalFill(cr, 0, slab, {{0, Hex(0x5CB4D0)}, {0.5, Hex(0x3A92BA)}, {1, Hex(0x1E6494)}});
    for (double x = RngRange(rng, 0, 12); x < FloorW; x += RngRange(rng, 10, 22)) {
        cairo_move_to(cr, x, 3);
        cairo_line_to(cr, x + RngRange(rng, 4, 9), 3);
        cairo_set_line_width(cr, 0.8);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
        cairo_stroke(cr);
    }
    SnowCap(cr, rng, 3.0, 0.5, Hex(0x2A7AAA));
    cairo_rectangle(cr, 0, slab - 1, FloorW, 1);
    SetColour(cr, Hex(0x1E5C8C), 0.85);
    cairo_fill(cr);
    Sparkles(cr, rng, 0.5, 2, 28, 0.9);
}

// 4: pale mint ice shattered by a web of cracks.
void CrackedMint(cairo_t* cr, Rng* rng)
{
    cairo_rectangle(cr, 0, 0, FloorW, FloorH);
    VerticalFill(cr, 0, FloorH, {{0, Hex(0x7AD8C8)}, {0.5, Hex(0x3AA898)}, {1, Hex(0x1A6E72)}});
    for (double x = RngRange(rng, 0, 15); x < FloorW; x += RngRange(rng, 14, 30))
        Crack(cr, rng, x, RngRange(rng, 1.5, 4), FloorH - 1, Hex(0x125A5C), true);
    // Long horizontal fractures join the cracks into a web.
    for (double x = RngRange(rng, 0, 30); x < FloorW; x += RngRange(rng, 30, 60)) {
        const double y = RngRange(rng, 6, 11), len = RngRange(rng, 10, 24);
        cairo_move_to(cr, x, y);
        cairo_curve_to(cr, x + len * 0.3, y + RngRange(rng, -2, 2), x + len * 0.7, y + RngRange(rng, -2, 2), x + len,
                       y + RngRange(rng, -1.5, 1.5));
        cairo_set_line_width(cr, 0.7);
        SetColour(cr, Hex(0x125A5C), 0.55);
        cairo_stroke(cr);
    }
    cairo_rectangle(cr, 0, 0, FloorW, 1.6);
    SetColour(cr, Hex(0xF2FFFC));
    cairo_fill(cr);
    TopGlint(cr, Hex(0xFFFFFF), 1);
    Sparkles(cr, rng, 2, 8, 26, 0.7);
    BottomEdge(cr, FloorH, Hex(0x0F4D56));
}

// 5: twilight ice, lavender and layered, dusted with snow and sparkle.
void TwilightIce(cairo_t* cr, Rng* rng)
{
    cairo_rectangle(cr, 0, 0, FloorW, FloorH);
    VerticalFill(cr, 0, FloorH, {{0, Hex(0x9A86E0)}, {0.5, Hex(0x7058C4)}, {1, Hex(0x3E2C8C)}});
    for (int layer = 0; layer < 2; ++layer) {
        const Wave w = WaveMake(rng, 0.9);
        const double y0 = layer == 0 ? 6.5 : 10.5;
        cairo_move_to(cr, 0, y0 + WaveAt(w, 0));
        for (int x = 1; x <= FloorW; ++x)
            cairo_line_to(cr, x, y0 + WaveAt(w, x));
        cairo_set_line_width(cr, 1.0);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
        cairo_stroke_preserve(cr);
        cairo_set_line_width(cr, 0.6);
        SetColour(cr, Hex(0x3C2A8A), 0.35);
        cairo_save(cr);
        cairo_translate(cr, 0, 1);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    SnowCap(cr, rng, 2.4, 0.6, Hex(0x4E3CA6));
    // Tiny four-point glints frozen in the ice.
    for (double x = RngRange(rng, 5, 20); x < FloorW - 2; x += RngRange(rng, 12, 30)) {
        const double y = RngRange(rng, 4.5, 12.5);
        const double s = RngRange(rng, 1.4, 2.4);
        cairo_move_to(cr, x - s, y);
        cairo_line_to(cr, x + s, y);
        cairo_move_to(cr, x, y - s);
        cairo_line_to(cr, x, y + s);
        cairo_set_line_width(cr, 0.6);
        cairo_set_source_rgba(cr, 1, 0.97, 1, 0.75);
        cairo_stroke(cr);
    }
    BottomEdge(cr, FloorH, Hex(0x2C1C6E));
}

}  // namespace

// The brightest a slab's body may get, in linear luminance: white text over
// it keeps a contrast of at least (1 + 0.05) / (0.24 + 0.05), about 3.6:1.
constexpr double BodyLuminanceMax = 0.24;
constexpr int SurfaceRows = 2;  // the lit top surface, left as drawn

double Linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Encoded(double c)
{
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// Grades the body below the surface rows as if lit only by the moon: each
// pixel's luminance L goes to m (1 - e^(-L / m)), with m the body's maximum.
// Dark ice stays as it was drawn, pale snow and ice come down towards m, and
// every hue and every light-dark order within the pattern is kept, so the
// slab still reads as the same ice, only in shadow.
void MoonlitBody(cairo_surface_t* s)
{
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const double m = BodyLuminanceMax;
    for (int y = SurfaceRows; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = row[x];
            const double a = (px >> 24) / 255.0;
            if (a <= 0)
                continue;
            // Cairo keeps colour premultiplied by alpha.
            double c[3] = {((px >> 16) & 0xff) / 255.0 / a, ((px >> 8) & 0xff) / 255.0 / a, (px & 0xff) / 255.0 / a};
            for (double& v : c)
                v = Linear(std::min(v, 1.0));
            const double lum = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
            if (lum <= 0)
                continue;
            const double target = m * (1 - std::exp(-lum / m));
            // What the moon takes out of a pale colour it gives back as blue, so
            // shaded snow turns periwinkle rather than grey.
            const double shade = 1 - target / lum;
            const double tint[3] = {1 - 0.45 * shade, 1 - 0.12 * shade, 1 + 1.1 * shade};
            double t[3], tlum = 0;
            for (int k = 0; k < 3; ++k)
                t[k] = c[k] * tint[k];
            tlum = 0.2126 * t[0] + 0.7152 * t[1] + 0.0722 * t[2];
            const double f = tlum > 0 ? target / tlum : 0;
            std::uint32_t out = px & 0xff000000u;
            for (int k = 0; k < 3; ++k) {
                const double v = Encoded(std::min(1.0, t[k] * f)) * a;
                out |= static_cast<std::uint32_t>(std::lround(v * 255)) << (16 - 8 * k);
            }
            row[x] = out;
        }
    }
    cairo_surface_mark_dirty(s);
}

void DrawFloors(std::vector<Picture>& out)
{
    void (*const kinds[6])(cairo_t*, Rng*) = {SnowyIce,    GlacierGlass, SnowBricks,
                                              IcicleLedge, CrackedMint,  TwilightIce};
    for (int i = 0; i < 6; ++i) {
        Surface s = NewSurface(FloorW, FloorH);
        Context c = NewContext(s);
        Rng rng = RngMake(0xF1002u + 7919u * i);
        kinds[i](c.get(), &rng);
        MoonlitBody(s.get());
        // A few frost glints catch the moon even in the shade: single pixels,
        // too small to stand behind a digit.
        Sparkles(c.get(), &rng, SurfaceRows + 1, FloorH - 3, 36, 0.75);
        char name[32];
        std::snprintf(name, sizeof name, "floor%d.png", i);
        out.push_back({name, std::move(s), FloorW, FloorH});
    }
}
