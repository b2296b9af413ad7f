// title.cpp -- the title screen's pictures: the "Norvane" logo animation,
// the "Game Over" animation and the three control pictures drawn behind the
// waiting penguins.
#include "art.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int TitleW = 169, TitleH = 40, TitleFrames = 24, TitleColumns = 4;  // 12 fps: a 2 s loop
constexpr int OverW = 131, OverH = 40, OverFrames = 4;                        // 3 fps: a 1.3 s pulse
constexpr int ControlW = 60, ControlH = 50;                                   // four slots stand 64 px apart

const Rgb Ink = Hex(0x0D0A36);

// A line of lettering laid out in the game's font, fitted into a box and
// centred on it.
struct Lettering {
    std::vector<cairo_glyph_t> glyphs;
    double size = 0;
};

Lettering LayOut(cairo_t* cr, const char* text, double boxW, double boxH, double originX, double originY)
{
    Lettering l;
    cairo_set_font_face(cr, Font());
    cairo_set_font_size(cr, 10);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    l.size = 10 * std::min(boxW / e.width, boxH / e.height);
    cairo_set_font_size(cr, l.size);
    cairo_text_extents(cr, text, &e);
    const double x = originX + (boxW - e.width) / 2 - e.x_bearing;
    const double y = originY + (boxH - e.height) / 2 - e.y_bearing;
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), x, y, text, -1, &glyphs, &count, nullptr, nullptr,
                                     nullptr);
    l.glyphs.assign(glyphs, glyphs + count);
    cairo_glyph_free(glyphs);
    return l;
}

struct Box {
    double x0, y0, x1, y1;
};

// Where the ink of a lettering lies, in user space.
Box InkBox(cairo_t* cr, const Lettering& l)
{
    Box b;
    cairo_new_path(cr);
    cairo_glyph_path(cr, l.glyphs.data(), static_cast<int>(l.glyphs.size()));
    cairo_path_extents(cr, &b.x0, &b.y0, &b.x1, &b.y1);
    cairo_new_path(cr);
    return b;
}

// The path of all glyphs, each lifted by its own offset.
void GlyphPath(cairo_t* cr, const Lettering& l, const std::vector<double>& lift, double dx, double dy)
{
    for (size_t i = 0; i < l.glyphs.size(); ++i) {
        cairo_glyph_t g = l.glyphs[i];
        g.x += dx;
        g.y += dy - (i < lift.size() ? lift[i] : 0);
        cairo_glyph_path(cr, &g, 1);
    }
}

struct LetterStyle {
    Rgb top, middle, bottom;  // the fill, top to bottom of the letters
    Rgb rim;                  // the thin light line between fill and ink
    Rgb glow;
};

// Ink outline with a drop shadow, a light rim, a gradient fill and a gloss
// on the upper half: chunky arcade lettering that reads on the dark sky.
void DrawLettering(cairo_t* cr, const Lettering& l, const std::vector<double>& lift, const LetterStyle& st, double top,
                   double bottom, double glow, double snow)
{
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (glow > 0) {
        for (int i = 3; i >= 1; --i) {
            GlyphPath(cr, l, lift, 0, 0);
            cairo_set_line_width(cr, 4.0 + 2.6 * i);
            SetColour(cr, st.glow, 0.16 * glow);
            cairo_stroke(cr);
        }
    }
    GlyphPath(cr, l, lift, 1.2, 2.2);
    cairo_set_line_width(cr, 3.2);
    cairo_set_source_rgba(cr, 0.01, 0.0, 0.08, 0.75);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);

    GlyphPath(cr, l, lift, 0, 0);
    cairo_set_line_width(cr, 3.2);
    SetColour(cr, Ink);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, 1.2);
    SetColour(cr, st.rim);
    cairo_stroke_preserve(cr);
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, top, 0, bottom);
    AddStop(fill, 0, st.top);
    AddStop(fill, 0.5, st.middle);
    AddStop(fill, 1, st.bottom);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    cairo_pattern_destroy(fill);

    if (snow > 0) {
        // Snow lying on every upward-facing edge: the letters minus themselves
        // shifted down leaves a band along their tops.
        cairo_push_group(cr);
        GlyphPath(cr, l, lift, 0, 0);
        cairo_pattern_t* flake = cairo_pattern_create_linear(0, top, 0, bottom);
        cairo_pattern_add_color_stop_rgb(flake, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(flake, 1, 0.8, 0.88, 1);
        cairo_set_source(cr, flake);
        cairo_fill(cr);
        cairo_pattern_destroy(flake);
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
        GlyphPath(cr, l, lift, 0, snow);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    }

    cairo_save(cr);
    GlyphPath(cr, l, lift, 0, 0);
    cairo_clip(cr);
    cairo_pattern_t* gloss = cairo_pattern_create_linear(0, top, 0, (top + bottom) / 2);
    cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(gloss, 0.9, 1, 1, 1, 0.08);
    cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0);
    cairo_set_source(cr, gloss);
    cairo_rectangle(cr, -1000, top - 10, 3000, (bottom - top) / 2 + 10);
    cairo_fill(cr);
    cairo_pattern_destroy(gloss);
    cairo_restore(cr);
}

void Twinkle(cairo_t* cr, double x, double y, double size, double alpha)
{
    if (alpha <= 0)
        return;
    cairo_pattern_t* g = cairo_pattern_create_radial(x, y, 0, x, y, size);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, alpha);
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
    cairo_set_source(cr, g);
    cairo_move_to(cr, x - size, y);
    cairo_line_to(cr, x - size * 0.15, y - size * 0.15);
    cairo_line_to(cr, x, y - size);
    cairo_line_to(cr, x + size * 0.15, y - size * 0.15);
    cairo_line_to(cr, x + size, y);
    cairo_line_to(cr, x + size * 0.15, y + size * 0.15);
    cairo_line_to(cr, x, y + size);
    cairo_line_to(cr, x - size * 0.15, y + size * 0.15);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

// "Norvane" in icy lettering. The letters ride a gentle travelling wave and
// a shimmer sweeps across them once per loop, ending in a twinkle.
Surface DrawTitle()
{
    const int rows = TitleFrames / TitleColumns;
    Surface s = NewSurface(TitleW * TitleColumns, TitleH * rows);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    const LetterStyle ice{Hex(0xB4E8FF), Hex(0x62B4F6), Hex(0x2A62D0), Hex(0x8ACCFF), Hex(0x6FB8FF)};
    const Lettering base = LayOut(cr, "Norvane", TitleW - 14, TitleH - 13, 0, 0);
    const Box e = InkBox(cr, base);
    const double left = e.x0, right = e.x1;

    for (int f = 0; f < TitleFrames; ++f) {
        const double ox = (f % TitleColumns) * TitleW + 7, oy = (f / TitleColumns) * TitleH + 7.5;
        cairo_save(cr);
        cairo_rectangle(cr, ox - 7, oy - 7.5, TitleW, TitleH);
        cairo_clip(cr);
        cairo_translate(cr, ox, oy);
        const double phase = 2 * Pi * f / TitleFrames;
        std::vector<double> lift;
        for (size_t i = 0; i < base.glyphs.size(); ++i)
            lift.push_back(1.6 * std::sin(phase - 0.85 * i));
        const double top = e.y0 - 1, bottom = e.y1 + 1;
        DrawLettering(cr, base, lift, ice, top, bottom, 0, 3.0);

        // The shimmer crosses in the first two thirds of the loop, then rests.
        const double sweep = f / (TitleFrames * 0.66);
        if (sweep <= 1) {
            const double sx = left - 24 + (right - left + 48) * sweep;
            cairo_save(cr);
            GlyphPath(cr, base, lift, 0, 0);
            cairo_clip(cr);
            cairo_pattern_t* band = cairo_pattern_create_linear(sx - 9, 0, sx + 9, -8);
            cairo_pattern_add_color_stop_rgba(band, 0, 1, 1, 1, 0);
            cairo_pattern_add_color_stop_rgba(band, 0.5, 1, 1, 1, 0.85);
            cairo_pattern_add_color_stop_rgba(band, 1, 1, 1, 1, 0);
            cairo_set_source(cr, band);
            cairo_paint(cr);
            cairo_pattern_destroy(band);
            cairo_restore(cr);
        }
        // The twinkle lights on the top of the last letter as the shimmer leaves.
        const int since = f - static_cast<int>(TitleFrames * 0.66);
        if (since >= 0 && since < 5) {
            const double a = since < 2 ? 0.5 + 0.5 * since : 1.0 - (since - 1) * 0.25;
            Twinkle(cr, right - 5, e.y0 + 3 - lift.back(), 4.5 + since, a);
        }
        cairo_restore(cr);
    }
    return s;
}

// "Game Over" in warm sunset lettering that pulses with a soft glow.
Surface DrawGameOver()
{
    Surface s = NewSurface(OverW * OverFrames, OverH);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    const Lettering base = LayOut(cr, "Game Over", OverW - 14, OverH - 15, 0, 0);
    const Box e = InkBox(cr, base);
    const double glow[OverFrames] = {0.25, 0.7, 1.0, 0.55};
    const double warmth[OverFrames] = {0.85, 0.95, 1.05, 0.92};
    for (int f = 0; f < OverFrames; ++f) {
        cairo_save(cr);
        cairo_rectangle(cr, f * OverW, 0, OverW, OverH);
        cairo_clip(cr);
        cairo_translate(cr, f * OverW + 7, 8);
        const LetterStyle sunset{Scale(Hex(0xFFF2C4), warmth[f]), Scale(Hex(0xFFB04A), warmth[f]),
                                 Scale(Hex(0xF2463A), warmth[f]), Hex(0xFF8E7A), Hex(0xFF5A4A)};
        std::vector<double> still(base.glyphs.size(), 0.0);
        DrawLettering(cr, base, still, sunset, e.y0 - 1, e.y1 + 1, glow[f], 0);
        cairo_restore(cr);
    }
    return s;
}

// ---- Control pictures ----

// One key cap, its top face lit and its front edge in shadow.
void KeyCap(cairo_t* cr, double x, double y, double w, double h)
{
    RoundedRect(cr, x, y, w, h, 2.6);
    SetColour(cr, Hex(0x4D5A94));
    cairo_fill(cr);
    RoundedRect(cr, x + 0.6, y + 0.5, w - 1.2, h - 2.8, 2.2);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h - 2.5);
    AddStop(g, 0, Hex(0xF6F8FF));
    AddStop(g, 1, Hex(0xBCC7EE));
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 2.4);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Ink, 0.85);
    cairo_stroke(cr);
}

// An arrow on a key, pointing `dir` radians (0 = right, clockwise on screen).
void ArrowKey(cairo_t* cr, double x, double y, double size, double dir)
{
    KeyCap(cr, x, y, size, size);
    cairo_save(cr);
    cairo_translate(cr, x + size / 2, y + (size - 2.3) / 2);
    cairo_rotate(cr, dir);
    const double a = size * 0.27;
    cairo_move_to(cr, a, 0);
    cairo_line_to(cr, -0.1 * a, -0.85 * a);
    cairo_line_to(cr, -0.1 * a, -0.32 * a);
    cairo_line_to(cr, -a, -0.32 * a);
    cairo_line_to(cr, -a, 0.32 * a);
    cairo_line_to(cr, -0.1 * a, 0.32 * a);
    cairo_line_to(cr, -0.1 * a, 0.85 * a);
    cairo_close_path(cr);
    SetColour(cr, Hex(0x232A66));
    cairo_fill(cr);
    cairo_restore(cr);
}

// The key letters are drawn as strokes: at seven pixels a heavy font's
// letters close up into blobs, thin strokes stay legible.
void LetterStrokes(cairo_t* cr, char letter)
{
    switch (letter) {
    case 'A':
        cairo_move_to(cr, 0, 1);
        cairo_line_to(cr, 0.5, 0);
        cairo_line_to(cr, 1, 1);
        cairo_move_to(cr, 0.22, 0.62);
        cairo_line_to(cr, 0.78, 0.62);
        break;
    case 'Z':
        cairo_move_to(cr, 0.05, 0);
        cairo_line_to(cr, 0.95, 0);
        cairo_line_to(cr, 0.05, 1);
        cairo_line_to(cr, 0.95, 1);
        break;
    case 'D':
        cairo_move_to(cr, 0.08, 0);
        cairo_line_to(cr, 0.45, 0);
        cairo_curve_to(cr, 1.05, 0, 1.05, 1, 0.45, 1);
        cairo_line_to(cr, 0.08, 1);
        cairo_close_path(cr);
        break;
    case 'X':
        cairo_move_to(cr, 0.05, 0);
        cairo_line_to(cr, 0.95, 1);
        cairo_move_to(cr, 0.95, 0);
        cairo_line_to(cr, 0.05, 1);
        break;
    case 'W':
        cairo_move_to(cr, -0.05, 0);
        cairo_line_to(cr, 0.22, 1);
        cairo_line_to(cr, 0.5, 0.4);
        cairo_line_to(cr, 0.78, 1);
        cairo_line_to(cr, 1.05, 0);
        break;
    default:  // 'S'
        cairo_move_to(cr, 0.92, 0.14);
        cairo_curve_to(cr, 0.75, -0.06, 0.08, -0.06, 0.08, 0.27);
        cairo_curve_to(cr, 0.08, 0.55, 0.92, 0.45, 0.92, 0.73);
        cairo_curve_to(cr, 0.92, 1.06, 0.22, 1.06, 0.06, 0.84);
        break;
    }
}

void LetterKey(cairo_t* cr, double x, double y, double size, char letter)
{
    KeyCap(cr, x, y, size, size);
    const double gw = 5.6, gh = 6.4;
    cairo_save(cr);
    cairo_translate(cr, x + (size - gw) / 2, y + (size - 2.3 - gh) / 2);
    cairo_scale(cr, gw, gh);
    LetterStrokes(cr, letter);
    cairo_restore(cr);
    cairo_set_line_width(cr, 1.35);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetColour(cr, Hex(0x232A66));
    cairo_stroke(cr);
}

// Drawn into a group and laid down at partial opacity, so the penguin in
// front stays the brightest thing in its slot.
constexpr double ControlAlpha = 0.7;
constexpr double KeyPx = 13;

// One control picture: a fresh canvas, the drawing, laid down translucent.
Surface ControlPicture(void (*draw)(cairo_t* cr))
{
    Surface s = NewSurface(ControlW, ControlH);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    cairo_push_group(cr);
    draw(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, ControlAlpha);
    return s;
}

void DrawArrowKeys(cairo_t* cr)
{
    // Steering either side of the penguin; both call keys above its head,
    // where its block does not hide them.
    ArrowKey(cr, 1, 19, KeyPx, Pi);
    ArrowKey(cr, ControlW - 1 - KeyPx, 19, KeyPx, 0);
    ArrowKey(cr, 30 - KeyPx - 1, 0.5, KeyPx, -Pi / 2);
    ArrowKey(cr, 31, 0.5, KeyPx, Pi / 2);
}

void DrawLetterKeys(cairo_t* cr)
{
    LetterKey(cr, 1, 12, KeyPx, 'A');
    LetterKey(cr, 1, 12 + KeyPx + 1.5, KeyPx, 'Z');
    LetterKey(cr, ControlW - 1 - KeyPx, 12, KeyPx, 'D');
    LetterKey(cr, ControlW - 1 - KeyPx, 12 + KeyPx + 1.5, KeyPx, 'X');
    LetterKey(cr, 30 - KeyPx - 1, 0.5, KeyPx, 'W');
    LetterKey(cr, 31, 0.5, KeyPx, 'S');
}

// A game pad seen from above: its stick on the left steers, its bottom face
// button (button 0, lit green) calls.
void DrawController(cairo_t* cr)
{
    cairo_move_to(cr, 15, 11);
    cairo_curve_to(cr, 23, 8.5, 37, 8.5, 45, 11);
    cairo_curve_to(cr, 54, 12, 58, 19, 59, 29);
    cairo_curve_to(cr, 59.8, 39, 58, 46, 52.5, 46);
    cairo_curve_to(cr, 48.5, 46, 46, 41.5, 43, 37.5);
    cairo_curve_to(cr, 38, 35, 22, 35, 17, 37.5);
    cairo_curve_to(cr, 14, 41.5, 11.5, 46, 7.5, 46);
    cairo_curve_to(cr, 2, 46, 0.2, 39, 1, 29);
    cairo_curve_to(cr, 2, 19, 6, 12, 15, 11);
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 9, 0, 46);
    AddStop(g, 0, Hex(0xAEB9E4));
    AddStop(g, 0.5, Hex(0x7380BC));
    AddStop(g, 1, Hex(0x454F8C));
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, 1.2);
    SetColour(cr, Ink, 0.9);
    cairo_stroke(cr);

    // The stick: a dark well with a lit, dished cap.
    cairo_arc(cr, 12, 23, 6, 0, 2 * Pi);
    SetColour(cr, Hex(0x2A3060));
    cairo_fill(cr);
    cairo_arc(cr, 12, 22.5, 4.2, 0, 2 * Pi);
    cairo_pattern_t* cap = cairo_pattern_create_radial(11, 21, 0.5, 12, 22.5, 4.2);
    AddStop(cap, 0, Hex(0x9AA6D6));
    AddStop(cap, 1, Hex(0x4A548E));
    cairo_set_source(cr, cap);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(cap);
    cairo_set_line_width(cr, 0.8);
    SetColour(cr, Ink, 0.9);
    cairo_stroke(cr);
    // Little marks left and right of the stick: it steers sideways.
    for (int sgn = -1; sgn <= 1; sgn += 2) {
        const double tip = 12 + sgn * 9.6, base = 12 + sgn * 7.6;
        cairo_move_to(cr, tip, 23);
        cairo_line_to(cr, base, 21.2);
        cairo_line_to(cr, base, 24.8);
        cairo_close_path(cr);
        SetColour(cr, Hex(0xF4F6FF), 0.9);
        cairo_fill(cr);
    }

    struct Button {
        double x, y, r;
        Rgb c;
    };
    const Button buttons[4] = {{48, 28.5, 3.3, Hex(0x3CE060)},  // button 0, the call
                               {53.5, 23, 2.5, Hex(0xE84A4A)},
                               {42.5, 23, 2.5, Hex(0x3E7CF0)},
                               {48, 17.5, 2.5, Hex(0xF0C83C)}};
    for (int i = 3; i >= 0; --i) {
        const Button& b = buttons[i];
        if (i == 0) {
            cairo_arc(cr, b.x, b.y, b.r + 2.2, 0, 2 * Pi);
            cairo_pattern_t* halo = cairo_pattern_create_radial(b.x, b.y, b.r, b.x, b.y, b.r + 2.2);
            AddStop(halo, 0, b.c, 0.8);
            AddStop(halo, 1, b.c, 0);
            cairo_set_source(cr, halo);
            cairo_fill(cr);
            cairo_pattern_destroy(halo);
        }
        cairo_arc(cr, b.x, b.y, b.r, 0, 2 * Pi);
        cairo_pattern_t* bg = cairo_pattern_create_radial(b.x - b.r * 0.35, b.y - b.r * 0.4, 0, b.x, b.y, b.r);
        AddStop(bg, 0, Mix(b.c, Hex(0xFFFFFF), 0.55));
        AddStop(bg, 1, i == 0 ? b.c : Scale(b.c, 0.6));
        cairo_set_source(cr, bg);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(bg);
        cairo_set_line_width(cr, 0.8);
        SetColour(cr, Ink, 0.9);
        cairo_stroke(cr);
    }
}

// A phone held sideways: a finger on either half of its screen steers that
// way (an arrow on each half), and the screen's halves are split down the middle.
void DrawTouchScreen(cairo_t* cr)
{
    RoundedRect(cr, 1, 9, ControlW - 2, 32, 5);
    SetColour(cr, Hex(0x39407A));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.2);
    SetColour(cr, Ink, 0.9);
    cairo_stroke(cr);
    RoundedRect(cr, 6, 12, ControlW - 12, 26, 2);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 12, 0, 38);
    AddStop(g, 0, Hex(0xB8D4F4));
    AddStop(g, 1, Hex(0x6F92C8));
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // The split between the halves, dashed.
    const double dash[] = {2.0, 2.0};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, ControlW / 2.0, 13);
    cairo_line_to(cr, ControlW / 2.0, 37);
    SetColour(cr, Hex(0xF4F6FF), 0.9);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    for (int sgn = -1; sgn <= 1; sgn += 2) {
        const double cx = ControlW / 2.0 + sgn * 13, tip = cx + sgn * 5, base = cx - sgn * 3;
        cairo_move_to(cr, tip, 25);
        cairo_line_to(cr, base, 20.5);
        cairo_line_to(cr, base, 29.5);
        cairo_close_path(cr);
        SetColour(cr, Hex(0x232A66), 0.9);
        cairo_fill(cr);
    }
}

}  // namespace

void DrawTitlePictures(std::vector<Picture>& out)
{
    out.push_back({"anim.png", DrawTitle(), TitleW, TitleH});
    out.push_back({"gameover.png", DrawGameOver(), OverW, OverH});
    out.push_back({"360.png", ControlPicture(DrawController), ControlW, ControlH});
    out.push_back({"keyboard0.png", ControlPicture(DrawArrowKeys), ControlW, ControlH});
    out.push_back({"keyboard1.png", ControlPicture(DrawLetterKeys), ControlW, ControlH});
    out.push_back({"touch.png", ControlPicture(DrawTouchScreen), ControlW, ControlH});
}
