// bg -- the night sky: three parallax layers of icebergs, flares and stars.
#pragma once
#include "draw.h"
#include <cstdint>

// Each layer is an endless vertical strip of this many sprites, top to bottom.
constexpr int BackgroundItemCount = 64;

struct BackgroundItem {
    int32_t x;      // canvas x of the left edge
    int32_t y;      // top, in layer pixels (the layer's scroll is subtracted to draw)
    int32_t frame;  // -1: the slot waits to be filled with a new sprite
};

// How one layer's sprites look and spread: the frame size in pixels, the
// vertical gap between neighbours (minGap to maxGap - 1 pixels) and the
// frame count of its sheet.
struct BackgroundLayerSettings {
    int32_t w;
    int32_t h;
    int32_t minGap;
    int32_t maxGap;
    int32_t frames;
};

struct BackgroundLayer {
    Tex tex;  // one row of equal frames; owned
    BackgroundItem items[BackgroundItemCount];
};

struct Backgrounds {
    BackgroundLayer icebergs;
    BackgroundLayer flare;
    BackgroundLayer stars;
};

extern Backgrounds BG;

// Loads the three sheets; false at the first that fails.
bool BackgroundsLoad(Backgrounds* bg);
void BackgroundsFree(Backgrounds* bg);
// Scatters every layer anew; at every entry to the title screen.
void BackgroundsInit(Backgrounds* bg);
// Clears the canvas to the night colour and draws the layers at 0.1, 0.2 and
// 0.3 of viewOffset. The first drawing step of every frame.
void DrawBackground(Backgrounds* bg, float viewOffset);

// For tests and benchmarks: the game calls these only from inside this module.
// One layer at a time: a fresh strip, and the drop/refill/draw pass over its items.
void BackgroundLayerInit(BackgroundLayer* layer, const BackgroundLayerSettings* settings);
void BackgroundLayerDraw(BackgroundLayer* layer, int scroll, const BackgroundLayerSettings* settings);
