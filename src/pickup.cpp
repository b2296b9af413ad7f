// pickup -- the eggplants lying on blocks; touching one scores a point.
#include "pickup.h"

// A pickup rests on its block: its centre one radius above the block's top.
constexpr float PickupLift = PickupRadius;  // world units
// Pickups this far above a queried ball can no longer be reached by anyone
// the view still follows (world units, two views).
constexpr float PickupKeepAbove = 2 * ViewHeight;

CArray Pickups;
Tex PickupTex;

void PickupsInit(void)
{
    CArrayInit(&Pickups, sizeof(Pickup));
}

void PickupsFree(void)
{
    CArrayTerminate(&Pickups);
}

void PickupsReset(void)
{
    CArrayClear(&Pickups);
}

void PickupsAdd(float x, float y)
{
    Pickup p = {x, y + PickupLift};
    CArrayPushBack(&Pickups, &p);
}

bool PickupsCollide(float px, float py, float r)
{
    float reach = r + PickupRadius;
    int i = 0;
    while (i < static_cast<int>(Pickups.size)) {
        Pickup* p = static_cast<Pickup*>(CArrayGet(&Pickups, i));
        if (p->y > py + PickupKeepAbove) {
            // The next pickup has moved into slot i.
            CArrayDelete(&Pickups, i);
            continue;
        }
        float dx = p->x - px;
        float dy = p->y - py;
        if (dx * dx + dy * dy <= reach * reach) {
            CArrayDelete(&Pickups, i);
            return true;
        }
        i++;
    }
    return false;
}

void PickupsDraw(float viewOffset)
{
    int w = PickupTex.w;
    int h = PickupTex.h;
    for (int i = 0; i < static_cast<int>(Pickups.size); i++) {
        const Pickup* p = static_cast<const Pickup*>(CArrayGet(&Pickups, i));
        int x = WorldToCanvasX(p->x) - w / 2;
        int y = WorldToViewY(p->y, viewOffset, h / 2);
        SDL_Rect dst = {x, y, w, h};
        RenderTex(PickupTex.texture, nullptr, &dst);
    }
}
