// touch -- a touch screen as player slots: fingers, zones, the call, the pause button and their marks.
#include "touch.h"

#include "draw.h"

#include <algorithm>

// Fingers followed at once; more are ignored until one lifts.
constexpr int MaxFingers = 10;
// A penguin's spot while it has none: far off the canvas, out of any finger's reach.
constexpr int NoSpot = -10000;
// The marks: faint enough to leave the title screen as it is, clear enough
// for a thumb to find its halves (alpha of 255).
constexpr Uint8 SplitAlpha = 48;
constexpr Uint8 ArrowAlpha = 150;  // in the zone's colour, which the dark sky dims less than white
constexpr Uint8 ZoneDotAlpha = 110;
constexpr Uint8 ButtonAlpha = 110;
constexpr int ArrowRow = 230;  // canvas row of the arrows' tips: below the results' lines
constexpr int ArrowSize = 7;

// What a finger does, decided when it comes down.
enum FingerRole { FingerSteers, FingerCalls, FingerPauses };

struct Finger {
    SDL_FingerID id;
    bool lifted;  // let go since the last gather
    FingerRole role;
    int zone;
    float x;         // canvas pixels, now
    unsigned order;  // when it came down: the first finger of a zone steers
};

static bool seen;
static int zones = 1;
static Finger fingers[MaxFingers];
static int fingerCount;
static unsigned nextOrder;
static SDL_Point penguins[MaxTouchZones] = {{NoSpot, NoSpot}, {NoSpot, NoSpot}};
static bool pauseShown;
static int pausePresses;

bool TouchSeen(void)
{
    return seen;
}

void TouchStart(bool startedByTouch)
{
    seen = startedByTouch;
    TouchReset();
}

int TouchZonesFor(int screenWidth, int screenHeight)
{
    return screenWidth > screenHeight && screenHeight >= TouchTabletShortSide ? MaxTouchZones : 1;
}

// The zone under canvas column x: the canvas's width shared out, the bars
// beside it belonging to the outer zones.
static int ZoneAt(float x)
{
    int z = static_cast<int>(x * static_cast<float>(zones) / CanvasWidthPx);
    return std::max(0, std::min(z, zones - 1));
}

void TouchSetZones(int n)
{
    int was = zones;
    zones = std::max(1, std::min(n, MaxTouchZones));
    // The screen shared out anew (the first touch made the slots, or the
    // tablet was turned): fingers held steer the zone they are in now.
    if (zones != was)
        for (int i = 0; i < fingerCount; i++)
            if (fingers[i].role == FingerSteers)
                fingers[i].zone = ZoneAt(fingers[i].x);
}

int TouchZones(void)
{
    return zones;
}

void TouchClearPenguinSpots(void)
{
    for (SDL_Point& spot : penguins)
        spot = SDL_Point{NoSpot, NoSpot};
}

void TouchSetPenguinSpot(int zone, SDL_Point canvasAt)
{
    if (zone >= 0 && zone < MaxTouchZones)
        penguins[zone] = canvasAt;
}

void TouchSetPauseButton(bool shown)
{
    pauseShown = shown;
}

SDL_FPoint TouchToCanvas(float x, float y)
{
    // SDL's renderer has already mapped the finger from the window into the
    // canvas (its logical size, with the bars beside it taken off): beyond
    // 0..1 lies off the canvas.
    return SDL_FPoint{x * CanvasWidthPx, y * CanvasHeightPx};
}

// The pause button's hit square, at the canvas's top left corner (the top
// right one shows the mute sign), a little past its edges; the bars beyond
// still steer.
static bool OnPauseButton(SDL_FPoint p)
{
    const float slack = 8;
    return pauseShown && p.x >= -slack && p.x < TouchPauseHitSize && p.y >= -slack && p.y < TouchPauseHitSize;
}

static void FingerDown(SDL_FingerID id, SDL_FPoint p)
{
    if (fingerCount == MaxFingers)
        return;
    Finger f = {id, false, FingerSteers, ZoneAt(p.x), p.x, nextOrder++};
    if (OnPauseButton(p)) {
        f.role = FingerPauses;
        pausePresses++;
    } else {
        for (int z = 0; z < MaxTouchZones; z++) {
            float dx = p.x - static_cast<float>(penguins[z].x), dy = p.y - static_cast<float>(penguins[z].y);
            if (dx * dx + dy * dy <= static_cast<float>(TouchPenguinReach * TouchPenguinReach)) {
                f.role = FingerCalls;
                f.zone = z;
                break;
            }
        }
    }
    fingers[fingerCount++] = f;
}

static Finger* FingerFind(SDL_FingerID id)
{
    for (int i = 0; i < fingerCount; i++)
        if (fingers[i].id == id && !fingers[i].lifted)
            return &fingers[i];
    return nullptr;
}

void TouchOnEvent(const SDL_Event* event)
{
    if (event->type != SDL_FINGERDOWN && event->type != SDL_FINGERMOTION && event->type != SDL_FINGERUP)
        return;
    const SDL_TouchFingerEvent& e = event->tfinger;
    // A touchpad moves the pointer; only a screen's touches are the game's.
    SDL_TouchDeviceType device = SDL_GetTouchDeviceType(e.touchId);
    if (device == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE || device == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE)
        return;
    seen = true;
    SDL_FPoint p = TouchToCanvas(e.x, e.y);
    Finger* f = FingerFind(e.fingerId);
    if (event->type == SDL_FINGERDOWN) {
        // A down for a finger still held means its lift was lost: it starts again.
        if (f)
            f->lifted = true;
        FingerDown(e.fingerId, p);
        return;
    }
    // A finger held from before the last reset is not followed.
    if (!f)
        return;
    f->x = p.x;
    if (event->type == SDL_FINGERUP)
        f->lifted = true;
}

TouchControls TouchRead(int zone)
{
    TouchControls in = {0, false};
    const Finger* first = nullptr;
    int steering = 0;
    for (int i = 0; i < fingerCount; i++) {
        const Finger& f = fingers[i];
        if (f.zone != zone)
            continue;
        if (f.role == FingerCalls)
            in.calling = true;
        if (f.role != FingerSteers)
            continue;
        steering++;
        if (!first || f.order < first->order)
            first = &f;
    }
    if (steering > 1)
        in.calling = true;
    if (first) {
        float middle = (static_cast<float>(zone) + 0.5f) * CanvasWidthPx / static_cast<float>(zones);
        in.steering = first->x < middle ? INT16_MIN : INT16_MAX;
    }
    return in;
}

bool TouchTakePause(void)
{
    bool odd = pausePresses % 2 == 1;
    pausePresses = 0;
    return odd;
}

void TouchGathered(void)
{
    int kept = 0;
    for (int i = 0; i < fingerCount; i++)
        if (!fingers[i].lifted)
            fingers[kept++] = fingers[i];
    fingerCount = kept;
}

void TouchReset(void)
{
    fingerCount = 0;
    pausePresses = 0;
}

static void SetInk(Uint8 alpha, SDL_Color ink = SDL_Color{255, 255, 255, 255})
{
    SDL_SetRenderDrawBlendMode(Renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(Renderer, ink.r, ink.g, ink.b, alpha);
}

// The renderer's draw colour and blend mode, put back after the marks.
struct InkState {
    Uint8 r, g, b, a;
    SDL_BlendMode mode;
};
static InkState InkSave(void)
{
    InkState s;
    SDL_GetRenderDrawColor(Renderer, &s.r, &s.g, &s.b, &s.a);
    SDL_GetRenderDrawBlendMode(Renderer, &s.mode);
    return s;
}
static void InkRestore(const InkState& s)
{
    SDL_SetRenderDrawColor(Renderer, s.r, s.g, s.b, s.a);
    SDL_SetRenderDrawBlendMode(Renderer, s.mode);
}

// A small solid arrowhead pointing left (direction -1) or right (1), its tip at (x, y).
static void DrawArrow(int x, int y, int direction)
{
    for (int d = 0; d < ArrowSize; d++)
        SDL_RenderDrawLine(Renderer, x - direction * d, y - d, x - direction * d, y + d);
}

void TouchDrawZones(const SDL_Color inks[MaxTouchZones])
{
    if (!seen)
        return;
    InkState before = InkSave();
    for (int z = 0; z < zones; z++) {
        int left = z * CanvasWidthPx / zones, right = (z + 1) * CanvasWidthPx / zones;
        int middle = (left + right) / 2;
        // Between two zones a solid line; between a zone's halves a dotted
        // one, and an arrow on each side, in the zone's own colour.
        SetInk(SplitAlpha);
        if (z > 0)
            SDL_RenderDrawLine(Renderer, left, 0, left, CanvasHeightPx - 1);
        SetInk(ZoneDotAlpha, inks[z]);
        for (int y = 0; y < CanvasHeightPx; y += 4)
            SDL_RenderDrawPoint(Renderer, middle, y);
        int quarter = (right - left) / 4;
        SetInk(ArrowAlpha, inks[z]);
        DrawArrow(left + quarter - ArrowSize, ArrowRow, -1);
        DrawArrow(right - quarter + ArrowSize, ArrowRow, 1);
    }
    InkRestore(before);
}

void TouchDrawPauseButton(void)
{
    if (!seen)
        return;
    InkState before = InkSave();
    const int gap = 3;
    SDL_Rect box = {gap, gap, TouchPauseButtonSize, TouchPauseButtonSize};
    SDL_SetRenderDrawBlendMode(Renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(Renderer, 8, 16, 40, ButtonAlpha);
    SDL_RenderFillRect(Renderer, &box);
    SetInk(200);
    SDL_RenderDrawRect(Renderer, &box);
    // Two upright bars, the sign of a pause.
    const int barW = 4, barH = TouchPauseButtonSize - 8;
    SDL_Rect bars[2] = {{box.x + 4, box.y + 4, barW, barH}, {box.x + box.w - 4 - barW, box.y + 4, barW, barH}};
    SDL_RenderFillRects(Renderer, bars, 2);
    InkRestore(before);
}
