// main.cpp -- the image generator: draws every picture of data/graphics and
// a contact sheet that shows them all enlarged on the sky colour, with two
// mock-up screens that put them together as the game does.
//
// Usage: norvane_images GRAPHICS_DIR CONTACT_SHEET.png FONT_FILE ICON_DIR
#include "art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "draw.h"    // the game's canvas
#include "player.h"  // the game's sprite cell

namespace {

constexpr int SheetZoom = 4;
constexpr int PreviewZoom = 3;
constexpr int SheetWidth = 2800;
constexpr int Margin = 24;
constexpr int LabelH = 26;
constexpr int CanvasW = CanvasWidthPx, CanvasH = CanvasHeightPx;
// Integer half on purpose: the sheets centre the ball at PlayerCellSize / 2 + 0.5, the middle of
// pixel CellHalf, so subtracting this puts that pixel on the wanted point.
constexpr int CellHalf = PlayerCellSize / 2;  // a ball's sprite is placed by its centre

// Exact match by file name. The pointer goes into pics itself, so it lasts only while the vector
// is unchanged. The previews dereference it at once, so the names they ask for must already have
// been added.
const Picture* Find(const std::vector<Picture>& pics, const char* name)
{
    for (const Picture& p : pics)
        if (p.name == name)
            return &p;
    return nullptr;
}

// Copies frame `frame` (reading order) of a picture with its top left at (x, y).
void Blit(cairo_t* cr, const Picture& p, int frame, double x, double y, double w = -1)
{
    // The column count comes from the sheet's width: with four columns, frame 5 is column 1 of row
    // 1.
    const int cols = cairo_image_surface_get_width(p.surface.get()) / p.frameW;
    const double sx = (frame % cols) * p.frameW, sy = (frame / cols) * p.frameH;
    cairo_save(cr);
    // The clip hides the neighbouring frames. A negative w means the whole frame; a smaller one
    // crops the right side, which is how one floor picture serves blocks of many widths.
    cairo_rectangle(cr, x, y, w < 0 ? p.frameW : w, p.frameH);
    cairo_clip(cr);
    // The whole sheet is shifted so that the frame's corner, not the sheet's, lands on (x, y).
    cairo_set_source_surface(cr, p.surface.get(), x - sx, y - sy);
    cairo_paint(cr);
    cairo_restore(cr);
}

void ClearToSky(cairo_t* cr)
{
    cairo_set_source_rgb(cr, SkyR, SkyG, SkyB);
    cairo_paint(cr);
}

void Backdrop(cairo_t* cr, const std::vector<Picture>& pics, std::uint64_t seed)
{
    ClearToSky(cr);
    Rng rng = RngMake(seed);
    const Picture* layers[3] = {Find(pics, "icebergs.png"), Find(pics, "flare.png"), Find(pics, "stars.png")};
    const int counts[3] = {4, 10, 50};
    // Layers go from back to front: stars are painted over flares, and flares over icebergs.
    for (int l = 0; l < 3; ++l) {
        const Picture& p = *layers[l];
        const int frames = cairo_image_surface_get_width(p.surface.get()) / p.frameW;
        // Positions may start left of or above the canvas, so sprites can be cut off by its edges.
        for (int i = 0; i < counts[l]; ++i)
            Blit(cr, p, RngInt(&rng, 0, frames - 1), RngInt(&rng, -p.frameW, CanvasW - 1),
                 RngInt(&rng, -p.frameH / 2, CanvasH - 1));
    }
}

// A round in play: rows of blocks with holes, four penguins, a pickup,
// sparks and snow puffs.
Surface PreviewGame(const std::vector<Picture>& pics)
{
    Surface s = NewSurface(CanvasW, CanvasH);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    Backdrop(cr, pics, 11);
    char name[32];
    struct Row {
        int y;
        std::vector<std::pair<int, int>> blocks;  // left, width
    };
    // Each gap is 45 pixels wide: in the first row the blocks cover 0 to 70, 115 to 235 and 280 to
    // 320.
    const Row rows[] = {{40, {{0, 70}, {115, 120}, {280, 40}}},
                        {100, {{0, 150}, {195, 125}}},
                        {160, {{0, 30}, {75, 95}, {215, 105}}},
                        {220, {{0, 230}, {275, 45}}}};
    // Counts blocks across all rows, so the ten blocks use floor0 to floor5 and then floor0 to
    // floor3.
    int k = 0;
    for (const Row& r : rows)
        for (const auto& b : r.blocks) {
            std::snprintf(name, sizeof name, "floor%d.png", k++ % 6);
            Blit(cr, *Find(pics, name), 0, b.first, r.y, b.second);
        }
    Blit(cr, *Find(pics, "eggplant.png"), 0, 130 - 7, 100 - 18);
    const Picture& tail = *Find(pics, "tail.png");
    // The tail climbs to the right towards the first penguin, from frame 4 at (30, 19) to frame 0
    // at (58, 11); frame 0 is painted last, on top.
    for (int i = 0; i < 5; ++i)
        Blit(cr, tail, 4 - i, 40 + i * 7 - 10, 29 - i * 2 - 10);
    // Ball centres. Each py is 11 above a row's top (29 for the row at 40), about one ball radius,
    // so the balls touch the floor line. Cells from PlayerRollingFrames on show the shut-eyed
    // look.
    const int px[MaxPlayers] = {80, 170, 250, 120}, py[MaxPlayers] = {29, 89, 149, 209},
              cell[MaxPlayers] = {3, 16, 9, 6};
    for (int i = 0; i < MaxPlayers; ++i)
        Blit(cr, *Find(pics, PenguinSheetNames[i]), cell[i], px[i] - CellHalf, py[i] - CellHalf);
    const Picture& sparks = *Find(pics, "sparks.png");
    const Picture& red = *Find(pics, "sparks_red.png");
    Rng rng = RngMake(5);
    // Sparks scatter in a ring about (205, 70), its radius starting at 6 so that the middle stays
    // open; even ones are red.
    for (int i = 0; i < 40; ++i) {
        const double a = RngRange(&rng, 0, 2 * Pi), d = RngRange(&rng, 6, 26);
        Blit(cr, i % 2 ? sparks : red, RngInt(&rng, 0, 7), 205 + d * std::cos(a) - 2, 70 + d * std::sin(a) - 2);
    }
    // The score bar icons along the top, as a round shows them.
    for (int i = 0; i < MaxPlayers; ++i)
        Blit(cr, *Find(pics, PenguinSheetNames[i]), 0, 4 + i * 80, 0);
    return s;
}

// The title screen with one controller and both keyboard slots.
Surface PreviewTitle(const std::vector<Picture>& pics)
{
    Surface s = NewSurface(CanvasW, CanvasH);
    Context c = NewContext(s);
    cairo_t* cr = c.get();
    Backdrop(cr, pics, 23);
    const int n = 3;
    const char* controls[3] = {"360.png", "keyboard0.png", "keyboard1.png"};
    for (int i = 0; i < n; ++i) {
        // n slots split the width into n + 1 equal parts: a canvas 320 wide would give centres at
        // 80, 160 and 240.
        const int cx = static_cast<int>(std::lround((i + 1) * static_cast<double>(CanvasW) / (n + 1)));
        const Picture& t = *Find(pics, controls[i]);
        Blit(cr, t, 0, cx - t.frameW / 2, (CanvasH - t.frameH) / 2 - 11);
        // The centre at 109 is again 11 above the floor drawn at 120.
        Blit(cr, *Find(pics, PenguinSheetNames[i]), i == 1 ? 20 : 0, cx - CellHalf, 109 - CellHalf);
        const int w = static_cast<int>(std::lround(0.25 * CanvasW / n));
        Blit(cr, *Find(pics, "floor2.png"), 0, cx - w / 2, 120, w);
    }
    const Picture& anim = *Find(pics, "anim.png");
    Blit(cr, anim, 0, CanvasW / 2 - anim.frameW / 2, 60 - anim.frameH / 2);
    const Picture& over = *Find(pics, "gameover.png");
    Blit(cr, over, 2, CanvasW / 2 - over.frameW / 2, 185 - over.frameH / 2);
    return s;
}

// One item of the contact sheet. The surface is borrowed, so its owner must outlive the list.
// Frame sizes are in unzoomed pixels, while x and y are sheet pixels, zero until the layout sets
// them.
struct Placed {
    std::string label;  // the file name and its sizes
    cairo_surface_t* surface;
    int zoom;
    int frameW, frameH;
    int x, y;
};

// Works in two passes, since the sheet's height is known only once every item has its place: first
// measure and lay out, then create the surface and draw.
bool WriteContactSheet(const std::vector<Picture>& pics, const char* path)
{
    Surface game = PreviewGame(pics);
    Surface title = PreviewTitle(pics);
    std::vector<Placed> items;
    for (const Picture& p : pics) {
        char label[128];
        std::snprintf(label, sizeof label, "%s  %dx%d, frames %dx%d", p.name.c_str(),
                      cairo_image_surface_get_width(p.surface.get()), cairo_image_surface_get_height(p.surface.get()),
                      p.frameW, p.frameH);
        items.push_back({label, p.surface.get(), SheetZoom, p.frameW, p.frameH, 0, 0});
    }
    // A preview's frame is the whole canvas, so it gets a border but no inner frame lines.
    items.push_back({"preview: a round, at 3x", game.get(), PreviewZoom, CanvasW, CanvasH, 0, 0});
    items.push_back({"preview: the title screen with a controller and both keyboard slots, at 3x", title.get(),
                     PreviewZoom, CanvasW, CanvasH, 0, 0});

    // Labels are measured first so that a small picture still leaves room
    // for its name. They use the game's font too: the system's font lookup
    // would make the sheet depend on the machine's fonts.
    Surface scratch = NewSurface(1, 1);
    // Text can only be measured through a context, and the sheet does not exist yet, so a
    // one-pixel surface stands in. Both contexts must get the same labelFont, or the measured
    // widths would not fit the drawn labels.
    Context measure = NewContext(scratch);
    auto labelFont = [](cairo_t* cr) {
        cairo_set_font_face(cr, Font());
        cairo_set_font_size(cr, 17);
    };
    labelFont(measure.get());

    // Lay the items out in rows, left to right.
    int x = Margin, y = Margin, rowH = 0;
    for (Placed& it : items) {
        cairo_text_extents_t te;
        cairo_text_extents(measure.get(), it.label.c_str(), &te);
        const int w = std::max(cairo_image_surface_get_width(it.surface) * it.zoom, static_cast<int>(te.x_advance) + 8);
        const int h = cairo_image_surface_get_height(it.surface) * it.zoom + LabelH;
        // The first item of a row never wraps, so one wider than the sheet cannot leave an empty
        // row before it. With items 1000 wide, x goes 24, 1048, 2072; the third would end at 3072,
        // past 2776, and starts a new row.
        if (x > Margin && x + w > SheetWidth - Margin) {
            x = Margin;
            y += rowH + Margin;
            rowH = 0;
        }
        it.x = x;
        it.y = y;
        x += w + Margin;
        rowH = std::max(rowH, h);
    }
    // The loop adds a row's height only when it wraps, so the last row is added here.
    const int height = y + rowH + Margin;

    Surface sheet(cairo_image_surface_create(CAIRO_FORMAT_RGB24, SheetWidth, height), cairo_surface_destroy);
    Context c = NewContext(sheet);
    cairo_t* cr = c.get();
    ClearToSky(cr);
    labelFont(cr);
    for (const Placed& it : items) {
        const int w = cairo_image_surface_get_width(it.surface), h = cairo_image_surface_get_height(it.surface);
        cairo_set_source_rgb(cr, 0.75, 0.78, 0.9);
        cairo_move_to(cr, it.x, it.y + 18);
        cairo_show_text(cr, it.label.c_str());

        cairo_save(cr);
        cairo_translate(cr, it.x, it.y + LabelH);
        cairo_scale(cr, it.zoom, it.zoom);
        cairo_set_source_surface(cr, it.surface, 0, 0);
        // The filter belongs to the current source pattern, so it must be set after the source.
        // Nearest keeps each enlarged pixel a sharp square.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        cairo_restore(cr);

        // Faint frame boundaries, just outside the pixels they separate.
        cairo_set_line_width(cr, 1);
        cairo_set_source_rgba(cr, 0.6, 0.6, 0.8, 0.35);
        // The half-pixel offsets let a line of width 1 fill one row or column of pixels instead of
        // half-tinting two.
        cairo_rectangle(cr, it.x - 0.5, it.y + LabelH - 0.5, w * it.zoom + 1, h * it.zoom + 1);
        for (int fx = it.frameW; fx < w; fx += it.frameW) {
            cairo_move_to(cr, it.x + fx * it.zoom - 0.5, it.y + LabelH);
            cairo_line_to(cr, it.x + fx * it.zoom - 0.5, it.y + LabelH + h * it.zoom);
        }
        for (int fy = it.frameH; fy < h; fy += it.frameH) {
            cairo_move_to(cr, it.x, it.y + LabelH + fy * it.zoom - 0.5);
            cairo_line_to(cr, it.x + w * it.zoom, it.y + LabelH + fy * it.zoom - 0.5);
        }
        // All the lines form one path and are stroked once, so the translucent colour does not
        // build up where they cross.
        cairo_stroke(cr);
    }
    return cairo_surface_write_to_png(sheet.get(), path) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 if the font does not load or any output fails, and 0
// otherwise.
int main(int argc, char** argv)
{
    if (argc != 5) {
        std::printf("usage: %s GRAPHICS_DIR CONTACT_SHEET.png FONT_FILE ICON_DIR\n", argv[0]);
        return 2;
    }
    if (!FontLoad(argv[3]))
        return 1;

    std::vector<Picture> pics;
    // The previews look pictures up by name, so all the sets are drawn before the contact sheet.
    // The order here is also the order on the sheet.
    DrawPenguinPictures(pics);
    DrawPickupAndEffects(pics);
    DrawFloors(pics);
    DrawTitlePictures(pics);
    DrawBackgroundSprites(pics);
    DrawSignPictures(pics);

    // A failed write is counted and the run goes on, so one bad file does not hold back the rest.
    int failures = 0;
    for (const Picture& p : pics) {
        const std::string path = std::string(argv[1]) + "/" + p.name;
        cairo_surface_flush(p.surface.get());
        if (cairo_surface_status(p.surface.get()) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_write_to_png(p.surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::printf("Failed to write %s\n", path.c_str());
            ++failures;
        }
    }
    if (!WriteContactSheet(pics, argv[2])) {
        std::printf("Failed to write %s\n", argv[2]);
        ++failures;
    }
    // WriteIcons names each file it could not write but returns a single result, so several bad
    // icons add only one.
    if (!WriteIcons(argv[4]))
        ++failures;
    pics.clear();
    FontFree();
    return failures == 0 ? 0 : 1;
}
