// scene -- the current scene's three stages, the local hand-on and the world's lock.
#include "scene.h"

#include <cassert>
#include <cstdio>

GatherInputFn GatherInput = nullptr;
DoLogicFn DoLogic = nullptr;
OutputFrameFn OutputFrame = nullptr;
InputHandOnFn InputHandOn = SceneHandOnLocal;

static bool worldLocked;
static uint32_t breaches;

bool SceneHandOnLocal(const LocalInput* local, FrameInput* step)
{
    *step = FrameInput{};
    for (int k = 0; k < local->deviceCount && k < MaxPlayers; k++)
        step->slots[k] = local->devices[k];
    step->pause = local->pause;
    if (local->seatsChanged) {
        // The devices are counted here, on the input's side: the logic only
        // ever sees the seating that came of it.
        InputRefreshJoysticks();
        InputCountSlots();
        step->reseat = true;
        InputLocalSeating(&step->seating);
    }
    return true;
}

void SceneLockWorld(bool locked)
{
    worldLocked = locked;
}

bool SceneWorldLocked(void)
{
    return worldLocked;
}

void SceneCheckWorldOpen(const char* what)
{
    if (!worldLocked)
        return;
    breaches++;
    fprintf(stderr, "norvane: the world was changed outside the logic step: %s\n", what);
    assert(!"the world changes only inside the logic step");
}

uint32_t SceneWorldBreaches(void)
{
    return breaches;
}
