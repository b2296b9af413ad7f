// animation -- a sprite sheet of equal frames played at a fixed frame rate.
#pragma once
#include "draw.h"
#include <cstdint>

// Frames are counted in reading order: left to right, then top to bottom.
struct Animation {
    Tex tex;
    int32_t frameW;
    int32_t frameH;
    int32_t frame;
    int32_t fps;        // one frame lasts 1000 / fps ms (integer division)
    int32_t elapsedMs;  // time counted toward the next frame
};

// Loads the sheet and starts at frame 0; false (with a printed line) when the
// image did not load or is smaller than one frame.
bool AnimationLoad(Animation* a, const char* path, int frameW, int frameH, int fps);
// Destroys the sheet's texture and clears the record; fine on one never loaded.
void AnimationFree(Animation* a);
// Advances the clock by ms, at most one frame per call; true exactly when the
// animation has just wrapped round to frame 0.
bool AnimationUpdate(Animation* a, int ms);
// Draws the current frame at its own size centred on canvas point (x, y).
void AnimationDraw(Animation* a, int x, int y);
// Centred on (160, 60): the middle of the canvas, 60 pixels from its top.
void AnimationDrawUpperCenter(Animation* a);
