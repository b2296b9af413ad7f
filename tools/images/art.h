// art.h -- the drawing kit shared by every picture of the image generator:
// colours, owned Cairo surfaces, a seeded noise source and the lettering font.
#pragma once

#include <cairo.h>  // every picture is drawn with Cairo's anti-aliased paths

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player.h"  // MaxPlayers, the game's slot count
#include "rng.h"     // the seeded noise source and pi, shared with the sound generator

// The canvas is cleared to this before anything is drawn; every sprite is
// judged against it.
constexpr double SkyR = 8 / 255.0, SkyG = 3 / 255.0, SkyB = 32 / 255.0;

struct Rgb {
    double r, g, b;
};

constexpr Rgb Hex(std::uint32_t rgb)
{
    return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0};
}
Rgb Mix(Rgb a, Rgb b, double t);  // t = 0 gives a, t = 1 gives b
Rgb Scale(Rgb c, double f);       // darker below 1, lighter above (clamped)
void SetColour(cairo_t* cr, Rgb c, double alpha = 1.0);
void AddStop(cairo_pattern_t* p, double offset, Rgb c, double alpha = 1.0);

// Owned Cairo handles: each destroys its surface or context when it goes.
using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;
using Context = std::unique_ptr<cairo_t, void (*)(cairo_t*)>;

// A cleared (fully transparent) ARGB surface of the given size.
Surface NewSurface(int w, int h);
Context NewContext(const Surface& s);

// One finished picture of data/graphics, with the frame size the game cuts
// it by (the whole image when it is not a sheet).
struct Picture {
    std::string name;
    Surface surface;
    int frameW, frameH;
};

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry);

// The lettering font, opened once from the file named on the command line.
// Returns false (after printing why) when it cannot be read.
bool FontLoad(const char* path);
void FontFree();
cairo_font_face_t* Font();

// The pictures, in the order they are written and shown on the contact sheet.
void DrawPenguinPictures(std::vector<Picture>& out);
void DrawPickupAndEffects(std::vector<Picture>& out);
void DrawFloors(std::vector<Picture>& out);
void DrawTitlePictures(std::vector<Picture>& out);
void DrawBackgroundSprites(std::vector<Picture>& out);
void DrawSignPictures(std::vector<Picture>& out);

// The colours of one penguin.
struct PenguinLook {
    Rgb back;       // the feathers of back and head
    Rgb backLight;  // where the key light hits them
    Rgb belly;
    Rgb beak;  // beak and feet
    Rgb outline;
    Rgb cheek;
    // A sheen all round the edge, over the shading: the black penguin's back is
    // nearly the night sky's colour, and without it only its belly would show.
    Rgb sheen;
    double sheenAlpha;
};
// Each slot's look, by slot (the sheets and the desktop's icons), and the
// ink of every penguin's eyes.
extern const PenguinLook PenguinLooks[MaxPlayers];
// Each slot's sheet, by slot, as the game loads it from data/graphics.
extern const char* const PenguinSheetNames[MaxPlayers];
extern const Rgb PenguinEyeInk;

// Draws one penguin ball for slot `slot` (0..3) into the current user space,
// centred on the origin with a body radius of 1, turned `turns` sixteenths of
// a full turn clockwise; `alternate` is the eyes-shut, beak-open look.
void DrawPenguinBall(cairo_t* cr, int slot, int turns, bool alternate);

// Writes the desktop's icons into dir as NxN.png, one per size; false (after
// printing which) when one could not be written.
bool WriteIcons(const char* dir);
