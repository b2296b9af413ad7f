// bg -- the night sky: three parallax layers of icebergs, flares and stars.
#include "bg.h"

#include "random.h"

// Frame size, gaps (pixels) and frame count of each layer.
static const BackgroundLayerSettings IcebergLayer = {58, 77, 60, 120, 6};
static const BackgroundLayerSettings FlareLayer = {12, 12, 20, 40, 4};
static const BackgroundLayerSettings StarLayer = {4, 4, 0, 8, 4};
// The layers move at 0.1, 0.2 and 0.3 of the view.
constexpr double ParallaxStep = 0.1;

// The night sky behind every layer.
static const SDL_Color NightSky = {8, 3, 32, 255};

Backgrounds BG;

bool BackgroundsLoad(Backgrounds* bg)
{
    bg->icebergs.tex = LoadTex("data/graphics/icebergs.png");
    if (!bg->icebergs.tex.texture)
        return false;
    bg->flare.tex = LoadTex("data/graphics/flare.png");
    if (!bg->flare.tex.texture)
        return false;
    bg->stars.tex = LoadTex("data/graphics/stars.png");
    return bg->stars.tex.texture != nullptr;
}

void BackgroundsFree(Backgrounds* bg)
{
    BackgroundLayer* layers[] = {&bg->icebergs, &bg->flare, &bg->stars};
    for (BackgroundLayer* layer : layers)
        FreeTex(&layer->tex);
}

void BackgroundsInit(Backgrounds* bg)
{
    BackgroundLayerInit(&bg->icebergs, &IcebergLayer);
    BackgroundLayerInit(&bg->flare, &FlareLayer);
    BackgroundLayerInit(&bg->stars, &StarLayer);
}

void BackgroundLayerInit(BackgroundLayer* layer, const BackgroundLayerSettings* settings)
{
    const BackgroundLayerSettings& s = *settings;
    int prev = s.minGap + RandomNext(&DecorRandom) % (s.maxGap - s.minGap);
    for (BackgroundItem& item : layer->items) {
        // Three draws per item, in this order.
        item.x = RandomNext(&DecorRandom) % (s.w + CanvasWidthPx) - s.w;
        item.y = prev + s.minGap + RandomNext(&DecorRandom) % (s.maxGap - s.minGap);
        item.frame = RandomNext(&DecorRandom) % s.frames;
        prev = item.y;
    }
}

void DrawBackground(Backgrounds* bg, float viewOffset)
{
    SDL_SetRenderDrawColor(Renderer, NightSky.r, NightSky.g, NightSky.b, NightSky.a);
    SDL_RenderClear(Renderer);
    int icebergScroll = static_cast<int>(viewOffset * ParallaxStep);
    int flareScroll = static_cast<int>(viewOffset * ParallaxStep * 2);
    int starScroll = static_cast<int>(viewOffset * ParallaxStep * 3);
    BackgroundLayerDraw(&bg->icebergs, icebergScroll, &IcebergLayer);
    BackgroundLayerDraw(&bg->flare, flareScroll, &FlareLayer);
    BackgroundLayerDraw(&bg->stars, starScroll, &StarLayer);
}

void BackgroundLayerDraw(BackgroundLayer* layer, int scroll, const BackgroundLayerSettings* settings)
{
    const int w = settings->w;
    const int h = settings->h;
    int prev = -1;
    int i = 0;
    while (i < BackgroundItemCount) {
        BackgroundItem* item = &layer->items[i];
        if (item->frame == -1) {
            // A new sprite never starts inside the view.
            item->x = RandomNext(&DecorRandom) % (w + CanvasWidthPx) - w;
            item->y = prev + settings->minGap + RandomNext(&DecorRandom) % (settings->maxGap - settings->minGap);
            if (item->y < scroll + CanvasHeightPx)
                item->y = scroll + CanvasHeightPx;
            item->frame = RandomNext(&DecorRandom) % settings->frames;
        } else if (item->y < scroll - h) {
            // Entirely above the view. The items are sorted by y, so such a
            // sprite is always at slot 0 and the slots waiting to be filled
            // are always the last ones. The last slot now holds a copy of the
            // old last item (or, were the dropped one the last, itself) and
            // waits to be filled.
            for (int k = i; k < BackgroundItemCount - 1; k++)
                layer->items[k] = layer->items[k + 1];
            layer->items[BackgroundItemCount - 1].frame = -1;
            continue;
        }
        if (item->y < scroll + CanvasHeightPx) {
            SDL_Rect src = {item->frame * w, 0, w, h};
            SDL_Rect dst = {item->x, item->y - scroll, w, h};
            RenderTex(layer->tex.texture, &src, &dst);
        }
        prev = item->y;
        i++;
    }
}
