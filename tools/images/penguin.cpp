// penguin.cpp -- the four penguin ball sheets and the window icon.
//
// A penguin is drawn curled into a ball, face to the viewer: a dark back all
// round, a heart-shaped white face and belly, flippers hugging its sides and
// feet tucked under. Everything that belongs to the penguin turns with the
// ball; the light (a soft top-left key, a cool moonlit rim at the lower
// right) stays put, so the ball reads as a sphere rolling under a fixed sky.
#include "art.h"

#include <cmath>

#include "player.h"  // the game's sprite cell and sheet layout

// Slot order of the sheets: ball (golden), black, blue, red. Each is told
// apart by the hue of its back, which covers most of the ball.
const PenguinLook PenguinLooks[MaxPlayers] = {
    {Hex(0xFFC000), Hex(0xFFF07A), Hex(0xFFFBEA), Hex(0xF0541C), Hex(0x4A2800), Hex(0xFF7A5E), Hex(0), 0},
    {Hex(0x1E1E24), Hex(0x404250), Hex(0xF7F9FF), Hex(0xFF9A1A), Hex(0x36322E), Hex(0xFF8AA6), Hex(0xD8CCBE), 0.9},
    {Hex(0x1F6FE0), Hex(0x6CC0FF), Hex(0xF3FAFF), Hex(0xFFB51F), Hex(0x061648), Hex(0xFF8AB4), Hex(0), 0},
    {Hex(0xD0142C), Hex(0xFF5A64), Hex(0xFFF6F2), Hex(0xFFB62A), Hex(0x3A0410), Hex(0xFFA0A0), Hex(0), 0},
};
const Rgb PenguinEyeInk = Hex(0x120E1C);
const char* const PenguinSheetNames[MaxPlayers] = {"penguin_ball.png", "penguin_black.png", "penguin_blue.png",
                                                   "penguin_red.png"};

namespace {

// Ball radius in pixels: the physics radius 0.185 units at 60.04 pixels per
// unit. Written out rather than taken from BallRadius and the canvas scale
// (60.0375): the sheets were drawn at this rounded scale, and the exact one
// would move the balls' edge pixels.
constexpr double BallRadiusPx = 0.185 * 60.04;
constexpr int CellPx = PlayerCellSize;
constexpr int CellsPerRow = PlayerSheetColumns;
constexpr int RotationSteps = PlayerRollingFrames;
constexpr int SheetRows = 2 * RotationSteps / CellsPerRow;  // the turn, then the alternate look

const Rgb MouthInk = Hex(0x6E0E1E);
const Rgb Tongue = Hex(0xFF7C93);
const Rgb RimLight = Hex(0xA6DCFF);

// The length of one device pixel in the current user space.
double PixelInUser(cairo_t* cr)
{
    double dx = 1, dy = 0;
    cairo_device_to_user_distance(cr, &dx, &dy);
    return std::hypot(dx, dy);
}

void FaceShape(cairo_t* cr)
{
    // Belly plus two eye lobes: the lobes meet high in the middle and leave the
    // dark cap's peak between the eyes.
    Ellipse(cr, 0, 0.24, 0.60, 0.66);
    cairo_new_sub_path(cr);
    cairo_arc(cr, -0.27, -0.28, 0.29, 0, 2 * Pi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.27, -0.28, 0.29, 0, 2 * Pi);
}

void DrawOpenEyes(cairo_t* cr, double turn, double px)
{
    for (int s = -1; s <= 1; s += 2) {
        const double ex = s * 0.26, ey = -0.28;
        Ellipse(cr, ex, ey, 0.125, 0.165);
        SetColour(cr, PenguinEyeInk);
        cairo_fill(cr);
        // The glint faces the light, so it is placed in screen directions.
        const double gx = -0.045, gy = -0.06;
        const double c = std::cos(-turn), sn = std::sin(-turn);
        cairo_arc(cr, ex + gx * c - gy * sn, ey + gx * sn + gy * c, std::max(0.055, 0.6 * px), 0, 2 * Pi);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
        cairo_fill(cr);
    }
}

void DrawShutEyes(cairo_t* cr, double px)
{
    // Squeezed shut: two little upward arcs.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, std::max(0.10, 1.15 * px));
    SetColour(cr, PenguinEyeInk);
    for (int s = -1; s <= 1; s += 2) {
        const double ex = s * 0.26, ey = -0.25;
        cairo_new_sub_path(cr);
        cairo_arc(cr, ex, ey + 0.07, 0.15, Pi + 0.55, 2 * Pi - 0.55);
        cairo_stroke(cr);
    }
}

void DrawClosedBeak(cairo_t* cr, const PenguinLook& L, double px)
{
    cairo_move_to(cr, -0.21, -0.11);
    cairo_curve_to(cr, -0.10, -0.22, 0.10, -0.22, 0.21, -0.11);
    cairo_curve_to(cr, 0.12, 0.0, 0.05, 0.10, 0.0, 0.16);
    cairo_curve_to(cr, -0.05, 0.10, -0.12, 0.0, -0.21, -0.11);
    cairo_close_path(cr);
    SetColour(cr, L.beak);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.8 * px);
    SetColour(cr, Scale(L.beak, 0.55), 0.9);
    cairo_stroke(cr);
}

void DrawOpenBeak(cairo_t* cr, const PenguinLook& L, double px)
{
    // The mouth behind, then the two halves of the beak pulled apart.
    Ellipse(cr, 0, 0.02, 0.20, 0.19);
    SetColour(cr, MouthInk);
    cairo_fill(cr);
    Ellipse(cr, 0, 0.11, 0.10, 0.06);
    SetColour(cr, Tongue);
    cairo_fill(cr);

    cairo_set_line_width(cr, 0.8 * px);
    cairo_move_to(cr, -0.23, -0.15);
    cairo_curve_to(cr, -0.10, -0.27, 0.10, -0.27, 0.23, -0.15);
    cairo_curve_to(cr, 0.12, -0.10, 0.05, -0.06, 0.0, -0.03);
    cairo_curve_to(cr, -0.05, -0.06, -0.12, -0.10, -0.23, -0.15);
    cairo_close_path(cr);
    SetColour(cr, L.beak);
    cairo_fill_preserve(cr);
    SetColour(cr, Scale(L.beak, 0.55), 0.9);
    cairo_stroke(cr);

    cairo_move_to(cr, -0.16, 0.15);
    cairo_curve_to(cr, -0.06, 0.19, 0.06, 0.19, 0.16, 0.15);
    cairo_line_to(cr, 0.0, 0.30);
    cairo_close_path(cr);
    SetColour(cr, Scale(L.beak, 0.9));
    cairo_fill_preserve(cr);
    SetColour(cr, Scale(L.beak, 0.55), 0.9);
    cairo_stroke(cr);
}

void DrawFlippersAndFeet(cairo_t* cr, const PenguinLook& L, double px)
{
    cairo_set_line_width(cr, 0.9 * px);
    for (int s = -1; s <= 1; s += 2) {
        // Flippers hug the belly, tips pointing down and in.
        cairo_save(cr);
        cairo_translate(cr, s * 0.80, 0.20);
        cairo_rotate(cr, s * 0.38);
        Ellipse(cr, 0, 0, 0.18, 0.44);
        cairo_restore(cr);
        SetColour(cr, Scale(L.back, 0.88));
        cairo_fill_preserve(cr);
        SetColour(cr, L.outline, 0.9);
        cairo_stroke(cr);
    }
    for (int s = -1; s <= 1; s += 2) {
        cairo_save(cr);
        cairo_translate(cr, s * 0.27, 0.90);
        cairo_rotate(cr, -s * 0.25);
        Ellipse(cr, 0, 0, 0.21, 0.13);
        cairo_restore(cr);
        SetColour(cr, L.beak);
        cairo_fill_preserve(cr);
        SetColour(cr, Scale(L.beak, 0.5), 0.9);
        cairo_stroke(cr);
    }
}

}  // namespace

void DrawPenguinBall(cairo_t* cr, int slot, int turns, bool alternate)
{
    const PenguinLook& L = PenguinLooks[slot];
    const double px = PixelInUser(cr);
    const double turn = turns * 2 * Pi / RotationSteps;  // positive: clockwise on screen

    cairo_save(cr);

    // Back feathers: the whole disc, lit from the upper left.
    cairo_arc(cr, 0, 0, 1, 0, 2 * Pi);
    cairo_pattern_t* body = cairo_pattern_create_radial(-0.35, -0.45, 0.05, -0.1, -0.1, 1.15);
    AddStop(body, 0, L.backLight);
    AddStop(body, 0.55, L.back);
    AddStop(body, 1, Scale(L.back, 0.72));
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);

    // The face and everything on it turn with the ball.
    cairo_save(cr);
    cairo_rotate(cr, turn);
    FaceShape(cr);
    SetColour(cr, L.belly);
    cairo_fill(cr);
    for (int s = -1; s <= 1; s += 2) {
        Ellipse(cr, s * 0.45, 0.0, 0.11, 0.075);
        SetColour(cr, L.cheek, 0.55);
        cairo_fill(cr);
    }
    if (alternate) {
        DrawShutEyes(cr, px);
        DrawOpenBeak(cr, L, px);
    } else {
        DrawOpenEyes(cr, turn, px);
        DrawClosedBeak(cr, L, px);
    }
    cairo_restore(cr);

    // Outline and moonlit rim of the body, before the flippers lie over them.
    cairo_arc(cr, 0, 0, 1 - 0.5 * px, 0, 2 * Pi);
    cairo_set_line_width(cr, px);
    SetColour(cr, L.outline, 0.85);
    cairo_stroke(cr);
    cairo_arc(cr, 0, 0, 1 - 1.3 * px, 0.0 * Pi, 0.55 * Pi);
    cairo_set_line_width(cr, 0.9 * px);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    SetColour(cr, RimLight, 0.55);
    cairo_stroke(cr);

    cairo_save(cr);
    cairo_rotate(cr, turn);
    DrawFlippersAndFeet(cr, L, px);
    cairo_restore(cr);

    // Shading over body and face alike: light upper left, shadow lower right.
    cairo_save(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * Pi);
    cairo_clip(cr);
    cairo_pattern_t* shade = cairo_pattern_create_radial(-0.32, -0.38, 0, -0.32, -0.38, 1.5);
    cairo_pattern_add_color_stop_rgba(shade, 0, 1, 1, 1, 0.16);
    cairo_pattern_add_color_stop_rgba(shade, 0.42, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(shade, 0.75, 0.05, 0.02, 0.2, 0.12);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0.05, 0.02, 0.2, 0.38);
    cairo_set_source(cr, shade);
    cairo_paint(cr);
    cairo_pattern_destroy(shade);
    cairo_restore(cr);

    // A small specular highlight sells the gloss.
    cairo_save(cr);
    cairo_translate(cr, -0.45, -0.55);
    cairo_rotate(cr, -0.7);
    cairo_scale(cr, 0.24, 0.13);
    cairo_arc(cr, 0, 0, 1, 0, 2 * Pi);
    cairo_restore(cr);
    cairo_pattern_t* gloss = cairo_pattern_create_radial(-0.45, -0.55, 0, -0.45, -0.55, 0.24);
    cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, 0.85);
    cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0);
    cairo_set_source(cr, gloss);
    cairo_fill(cr);
    cairo_pattern_destroy(gloss);

    if (L.sheenAlpha > 0) {
        // All the way round, and brighter where the moonlit rim (lower right)
        // and the key light (upper left) fall.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_width(cr, 1.1 * px);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1 - 0.6 * px, 0, 2 * Pi);
        SetColour(cr, L.sheen, L.sheenAlpha * 0.75);
        cairo_stroke(cr);
        for (double from : {0.05 * Pi, 1.05 * Pi}) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, 0, 0, 1 - 0.6 * px, from, from + 0.45 * Pi);
            SetColour(cr, L.sheen, L.sheenAlpha * 0.5);
            cairo_stroke(cr);
        }
    }

    cairo_restore(cr);
}

void DrawPenguinPictures(std::vector<Picture>& out)
{
    {
        // The window icon: the classic black penguin's face, large.
        Surface s = NewSurface(64, 64);
        Context c = NewContext(s);
        cairo_translate(c.get(), 32, 32.5);
        cairo_scale(c.get(), 27.5, 27.5);
        DrawPenguinBall(c.get(), 1, 0, false);
        out.push_back({"icon.png", std::move(s), 64, 64});
    }
    for (int slot = 0; slot < MaxPlayers; ++slot) {
        Surface s = NewSurface(CellPx * CellsPerRow, CellPx * SheetRows);
        Context c = NewContext(s);
        for (int cell = 0; cell < 2 * RotationSteps; ++cell) {
            cairo_save(c.get());
            // Centred on the middle of the cell's middle pixel, where the game puts the ball's centre.
            const double mid = CellPx / 2 + 0.5;
            cairo_translate(c.get(), (cell % CellsPerRow) * CellPx + mid, (cell / CellsPerRow) * CellPx + mid);
            cairo_scale(c.get(), BallRadiusPx, BallRadiusPx);
            DrawPenguinBall(c.get(), slot, cell % RotationSteps, cell >= RotationSteps);
            cairo_restore(c.get());
        }
        out.push_back({PenguinSheetNames[slot], std::move(s), CellPx, CellPx});
    }
}
