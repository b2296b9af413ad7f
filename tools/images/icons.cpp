// icons.cpp -- the desktop's icons of the game: the black penguin ball face
// on, at every size the menus ask for.
//
// From 32 pixels up the icon is the game's own ball drawing, scaled. Below
// that its eyes, glints and beak would melt into a few grey pixels, so the
// small sizes keep the ball's smooth outline but set the face's details on
// whole pixels, symmetric about the middle.
#include "art.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The black penguin, the game's own: its face, beak and cheeks as its sheet
// has them.
const PenguinLook& Black = PenguinLooks[1];
const Rgb Belly = Black.belly;
const Rgb Beak = Black.beak;
const Rgb Cheek = Black.cheek;
const Rgb EyeInk = PenguinEyeInk;
// The small icons keep the back and outline of an earlier sheet: lighter
// and bluer than the sheet's back is now.
const Rgb Back = Hex(0x25273A);
const Rgb BackLight = Hex(0x5A6088);
const Rgb Outline = Hex(0x05040E);

// One filled pixel-aligned rectangle, and its mirror image about the middle.
void PixelPair(cairo_t* cr, int size, int x, int y, int w, int h, Rgb c)
{
    cairo_rectangle(cr, x, y, w, h);
    if (size - x - w != x)
        cairo_rectangle(cr, size - x - w, y, w, h);
    SetColour(cr, c);
    cairo_fill(cr);
}

Surface DrawSmallIcon(int size)
{
    Surface s = NewSurface(size, size);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    const double mid = size / 2.0, r = size / 2.0 - 0.5;

    // The ball and its face keep their smooth round edges.
    cairo_arc(cr, mid, mid, r, 0, 2 * Pi);
    cairo_pattern_t* body = cairo_pattern_create_radial(mid - 0.35 * r, mid - 0.45 * r, 0, mid, mid, 1.1 * r);
    AddStop(body, 0, BackLight);
    AddStop(body, 0.6, Back);
    AddStop(body, 1, Scale(Back, 0.8));
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Outline);
    cairo_stroke(cr);

    cairo_save(cr);
    cairo_translate(cr, mid, mid);
    cairo_scale(cr, r, r);
    Ellipse(cr, 0, 0.26, 0.60, 0.60);
    cairo_new_sub_path(cr);
    cairo_arc(cr, -0.28, -0.26, 0.30, 0, 2 * Pi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.28, -0.26, 0.30, 0, 2 * Pi);
    cairo_restore(cr);
    SetColour(cr, Belly);
    cairo_fill(cr);

    // The details on whole pixels, with no anti-aliasing to blur them.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (size >= 24) {
        PixelPair(cr, size, 6, 12, 2, 1, Cheek);
        PixelPair(cr, size, 8, 6, 3, 4, EyeInk);
        PixelPair(cr, size, 8, 6, 1, 1, Belly);  // the glints
        PixelPair(cr, size, 9, 11, 3, 1, Beak);
        PixelPair(cr, size, 10, 12, 2, 1, Beak);
        PixelPair(cr, size, 11, 13, 1, 1, Scale(Beak, 0.8));
        PixelPair(cr, size, 6, 22, 4, 1, Beak);
    } else {
        PixelPair(cr, size, 5, 4, 2, 3, EyeInk);
        PixelPair(cr, size, 5, 4, 1, 1, Belly);
        PixelPair(cr, size, 6, 8, 2, 1, Beak);
        PixelPair(cr, size, 7, 9, 1, 1, Scale(Beak, 0.8));
        PixelPair(cr, size, 4, 14, 3, 1, Beak);
    }
    return s;
}

Surface DrawLargeIcon(int size)
{
    Surface s = NewSurface(size, size);
    Context c = NewContext(s);
    // The window icon's framing: the ball with its feet just inside the square.
    const double unit = size / 64.0;
    cairo_translate(c.get(), size / 2.0, size / 2.0 + 0.5 * unit);
    cairo_scale(c.get(), 27.5 * unit, 27.5 * unit);
    DrawPenguinBall(c.get(), 1, 0, false);
    return s;
}

}  // namespace

bool WriteIcons(const char* dir)
{
    bool ok = true;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        Surface s = size < 32 ? DrawSmallIcon(size) : DrawLargeIcon(size);
        cairo_surface_flush(s.get());
        const std::string path = std::string(dir) + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
        if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_write_to_png(s.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::printf("Failed to write %s\n", path.c_str());
            ok = false;
        }
    }
    return ok;
}
