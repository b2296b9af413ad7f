// animation -- a sprite sheet of equal frames played at a fixed frame rate.
#include "animation.h"

#include <cstdio>

// Where AnimationDrawUpperCenter puts a frame's centre: the middle of the
// canvas across, 60 pixels from its top (canvas pixels).
constexpr int UpperCenterX = 160;
constexpr int UpperCenterY = 60;

bool AnimationLoad(Animation* a, const char* path, int frameW, int frameH, int fps)
{
    // A failed load takes only the texture: the timing fields stay as they were.
    a->tex = LoadTex(path);
    if (!a->tex.texture)
        return false;
    // A sheet narrower or lower than one frame has no whole frame to show
    // (and no column to count frames by).
    if (a->tex.w < frameW || a->tex.h < frameH) {
        printf("Failed to cut %s into frames: the sheet is %dx%d, one frame is %dx%d\n", path, a->tex.w, a->tex.h,
               frameW, frameH);
        FreeTex(&a->tex);
        return false;
    }
    a->frameW = frameW;
    a->frameH = frameH;
    a->frame = 0;
    a->elapsedMs = 0;
    a->fps = fps;
    return true;
}

void AnimationFree(Animation* a)
{
    FreeTex(&a->tex);
    *a = Animation{};
}

bool AnimationUpdate(Animation* a, int ms)
{
    a->elapsedMs += ms;
    int period = 1000 / a->fps;
    // At most one frame per call: a backlog is worked off by later calls.
    if (a->elapsedMs > period) {
        a->elapsedMs -= period;
        a->frame++;
        int frameCount = (a->tex.w / a->frameW) * (a->tex.h / a->frameH);
        if (a->frame == frameCount) {
            a->frame = 0;
            return true;
        }
    }
    return false;
}

void AnimationDraw(Animation* a, int x, int y)
{
    int columns = a->tex.w / a->frameW;
    SDL_Rect src = {(a->frame % columns) * a->frameW, (a->frame / columns) * a->frameH, a->frameW, a->frameH};
    SDL_Rect dst = {x - a->frameW / 2, y - a->frameH / 2, a->frameW, a->frameH};
    RenderTex(a->tex.texture, &src, &dst);
}

void AnimationDrawUpperCenter(Animation* a)
{
    AnimationDraw(a, UpperCenterX, UpperCenterY);
}
