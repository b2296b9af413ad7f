// signs.cpp -- the pictures the game lays over a scene to tell the players
// what is going on: the speaker-off sign, the arrow for a penguin below the
// view, the pause card, the score bar's backdrop and the greyed icons of
// knocked-out penguins.
#include "art.h"

#include <cmath>

#include "draw.h"    // the game's canvas
#include "player.h"  // the game's sprite cell
#include "signs.h"   // the sizes the game places the signs by

namespace {

const Rgb Ink = Hex(0x0A0820);
const Rgb Paper = Hex(0xECEFFA);
const Rgb Warning = Hex(0xFF3A48);

// A small loudspeaker crossed out, light on a dark rim so that it reads on
// the sky, a floor or a penguin alike.
Surface DrawMuteSign()
{
    Surface s = NewSurface(MuteSignW, MuteSignH);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    const double h = MuteSignH;
    cairo_move_to(cr, 1.5, h * 0.34);
    cairo_line_to(cr, 5.0, h * 0.34);
    cairo_line_to(cr, 10.0, 1.5);
    cairo_line_to(cr, 10.0, h - 1.5);
    cairo_line_to(cr, 5.0, h * 0.66);
    cairo_line_to(cr, 1.5, h * 0.66);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 2.0);
    SetColour(cr, Ink);
    cairo_stroke_preserve(cr);
    SetColour(cr, Paper);
    cairo_fill(cr);
    // The cross where the sound waves would be.
    const double x0 = 12.0, x1 = MuteSignW - 1.5, y0 = h * 0.28, y1 = h * 0.72;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int pass = 0; pass < 2; ++pass) {
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_move_to(cr, x1, y0);
        cairo_line_to(cr, x0, y1);
        cairo_set_line_width(cr, pass == 0 ? 3.4 : 1.6);
        SetColour(cr, pass == 0 ? Ink : Warning);
        cairo_stroke(cr);
    }
    return s;
}

// A plump arrow pointing down, white inside a dark rim: the game tints it
// with the penguin's colour, which leaves the rim dark.
Surface DrawArrow()
{
    Surface s = NewSurface(ArrowW, ArrowH);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    const double w = ArrowW, h = ArrowH, stem = w * 0.22;
    cairo_move_to(cr, w / 2 - stem, 1.0);
    cairo_line_to(cr, w / 2 + stem, 1.0);
    cairo_line_to(cr, w / 2 + stem, h * 0.42);
    cairo_line_to(cr, w - 1.0, h * 0.42);
    cairo_line_to(cr, w / 2, h - 1.0);
    cairo_line_to(cr, 1.0, h * 0.42);
    cairo_line_to(cr, w / 2 - stem, h * 0.42);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 1.8);
    SetColour(cr, Ink);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    return s;
}

// The pause card: a dark, nearly opaque panel with a thin icy rim.
Surface DrawCard()
{
    Surface s = NewSurface(PauseCardW, PauseCardH);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    RoundedRect(cr, 1, 1, PauseCardW - 2, PauseCardH - 2, 9);
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, PauseCardH);
    AddStop(fill, 0, Hex(0x1C1850), 0.94);
    AddStop(fill, 1, Hex(0x0C0A2A), 0.94);
    cairo_set_source(cr, fill);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    cairo_set_line_width(cr, 1.5);
    SetColour(cr, Hex(0xA6DCFF), 0.85);
    cairo_stroke(cr);
    return s;
}

// The band behind the score bar: the night's colour, darker and half
// see-through over the icons' height, fading out softly below them.
Surface DrawBarBackdrop()
{
    Surface s = NewSurface(CanvasWidthPx, BarBackdropH);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    cairo_rectangle(cr, 0, 0, CanvasWidthPx, BarBackdropH);
    cairo_pattern_t* band = cairo_pattern_create_linear(0, 0, 0, BarBackdropH);
    const Rgb night = Scale(Rgb{SkyR, SkyG, SkyB}, 0.6);
    AddStop(band, 0, night, 0.62);
    AddStop(band, static_cast<double>(PlayerCellSize - 6) / BarBackdropH, night, 0.55);
    AddStop(band, 1, night, 0);
    cairo_set_source(cr, band);
    cairo_fill(cr);
    return s;
}

// Each slot's score-bar icon as a knocked-out penguin: eyes shut, greyed
// and dimmed, but with a tint of its own colour left (greyed alone, the
// yellow and the red one look alike), one cell per slot in slot order.
Surface DrawOutIcons()
{
    // The share of each pixel's own colour kept beside its grey.
    constexpr double OutTint = 0.45;
    Surface s = NewSurface(PlayerCellSize * MaxPlayers, PlayerCellSize);
    {
        Context c = NewContext(s);
        for (int slot = 0; slot < MaxPlayers; ++slot) {
            cairo_save(c.get());
            // Placed as the sheet's cells are (penguin.cpp).
            const double mid = PlayerCellSize / 2 + 0.5;
            cairo_translate(c.get(), slot * PlayerCellSize + mid, mid);
            cairo_scale(c.get(), 0.185 * 60.04, 0.185 * 60.04);
            DrawPenguinBall(c.get(), slot, 0, true);
            cairo_restore(c.get());
        }
    }
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < PlayerCellSize; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < PlayerCellSize * MaxPlayers; ++x) {
            const std::uint32_t p = row[x];
            const double r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // Premultiplied: a mix of the grey of the same lightness and the
            // colour itself stays within the alpha.
            const double grey = 0.3 * r + 0.59 * g + 0.11 * b;
            auto mix = [grey](double c) {
                return static_cast<std::uint32_t>(std::lround((grey + OutTint * (c - grey)) * 0.7));
            };
            row[x] = (p & 0xff000000u) | (mix(r) << 16) | (mix(g) << 8) | mix(b);
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

}  // namespace

void DrawSignPictures(std::vector<Picture>& out)
{
    out.push_back({"mute.png", DrawMuteSign(), MuteSignW, MuteSignH});
    out.push_back({"arrow.png", DrawArrow(), ArrowW, ArrowH});
    out.push_back({"card.png", DrawCard(), PauseCardW, PauseCardH});
    out.push_back({"backdrop.png", DrawBarBackdrop(), CanvasWidthPx, BarBackdropH});
    out.push_back({"icons_out.png", DrawOutIcons(), PlayerCellSize, PlayerCellSize});
}
