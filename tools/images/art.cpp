// art.cpp -- colours, surfaces, noise and the font shared by all pictures.
#include "art.h"

#include <cairo-ft.h>  // the lettering font is read from its file through FreeType
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

Rgb Mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scale(Rgb c, double f)
{
    auto ch = [f](double v) { return std::clamp(v * f, 0.0, 1.0); };
    return {ch(c.r), ch(c.g), ch(c.b)};
}

void SetColour(cairo_t* cr, Rgb c, double alpha)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void AddStop(cairo_pattern_t* p, double offset, Rgb c, double alpha)
{
    cairo_pattern_add_color_stop_rgba(p, offset, c.r, c.g, c.b, alpha);
}

Surface NewSurface(int w, int h)
{
    // A fresh image surface is already zeroed, that is fully transparent.
    return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
}

Context NewContext(const Surface& s)
{
    return Context(cairo_create(s.get()), cairo_destroy);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    r = std::min(r, std::min(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -Pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, Pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, Pi / 2, Pi);
    cairo_arc(cr, x + r, y + r, r, Pi, 3 * Pi / 2);
    cairo_close_path(cr);
}

void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry)
{
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * Pi);
    cairo_restore(cr);
}

namespace {
FT_Library ftLibrary = nullptr;
FT_Face ftFace = nullptr;
cairo_font_face_t* fontFace = nullptr;

void DoneFace(void* face)
{
    FT_Done_Face(static_cast<FT_Face>(face));
}
}  // namespace

bool FontLoad(const char* path)
{
    if (FT_Init_FreeType(&ftLibrary) != 0) {
        std::printf("FreeType could not be started\n");
        return false;
    }
    if (FT_New_Face(ftLibrary, path, 0, &ftFace) != 0) {
        std::printf("Failed to open the font %s\n", path);
        return false;
    }
    fontFace = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    // Cairo may keep the face in its caches after we let go of it, so the
    // FreeType face is closed by Cairo itself when the last reference goes.
    static cairo_user_data_key_t faceKey;
    cairo_font_face_set_user_data(fontFace, &faceKey, ftFace, DoneFace);
    return cairo_font_face_status(fontFace) == CAIRO_STATUS_SUCCESS;
}

void FontFree()
{
    // The FreeType library itself stays open until the process ends: a face
    // that Cairo still caches needs it.
    if (fontFace)
        cairo_font_face_destroy(fontFace);
    fontFace = nullptr;
}

cairo_font_face_t* Font()
{
    return fontFace;
}
