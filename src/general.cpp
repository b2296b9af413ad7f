// general -- the frame clock, the platform's exit and pause keys, and the window and sound toggles.
#include "general.h"

#include "draw.h"
#include "platform.h"
#include "sound.h"

#include <cstdio>
#include <cstring>

// The pacing wait is made of sleeps this short (ms), so a frame starts within
// about one of them of being due.
constexpr uint32_t PacingSleepMs = 1;

// The clock's own state; both zero at program start.
static uint32_t lastTicks;
static uint32_t accumulatedMs;
// The window's size before it went fullscreen, given back when it leaves.
static int windowedWidth;
static int windowedHeight;

void InitializePlatform(void)
{
    lastTicks = SDL_GetTicks();
}

uint32_t ToNextFrame(void)
{
    // A fresh sample after every short sleep; what was overslept is carried
    // into the next frame instead of drifting. The carry has no cap: after a stall the
    // following calls return at once until the backlog is worked off.
    for (;;) {
        uint32_t now = SDL_GetTicks();
        accumulatedMs += now - lastTicks;  // unsigned: right across a tick wrap
        lastTicks = now;
        // A browser page that was hidden stood still: that time is not caught up.
        if (PlatformTimeDropped())
            accumulatedMs = 0;
        if (accumulatedMs > FrameStepMs)
            break;
        SDL_Delay(PacingSleepMs);
    }
    accumulatedMs -= FrameStepMs;
    return FrameStepMs;
}

uint32_t FrameStepsDue(void)
{
    uint32_t now = SDL_GetTicks();
    accumulatedMs += now - lastTicks;
    lastTicks = now;
    if (PlatformTimeDropped())
        accumulatedMs = 0;
    uint32_t due = 0;
    while (accumulatedMs > FrameStepMs) {
        accumulatedMs -= FrameStepMs;
        due++;
    }
    return due;
}

void FrameClockDropBacklog(void)
{
    accumulatedMs = 0;
}

uint32_t GeneralPendingMs(void)
{
    return accumulatedMs;
}

bool IsExitGameEvent(const SDL_Event* e)
{
    return e->type == SDL_QUIT || (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_ESCAPE);
}

// Held keys repeat: a toggle that answered them would flicker.
static bool IsFirstKeyDown(const SDL_Event* e)
{
    return e->type == SDL_KEYDOWN && e->key.repeat == 0;
}

bool IsPauseEvent(const SDL_Event* e)
{
    return IsFirstKeyDown(e) && e->key.keysym.sym == SDLK_p;
}

const char* GetExitGamePrompt(void)
{
    return "Esc";
}

const char* GetPausePrompt(void)
{
    return "P";
}

bool IsControllerPauseEvent(const SDL_Event* e)
{
    return e->type == SDL_CONTROLLERBUTTONDOWN && e->cbutton.button == SDL_CONTROLLER_BUTTON_START;
}

bool IsFullscreenToggleEvent(const SDL_Event* e)
{
    if (!IsFirstKeyDown(e))
        return false;
    SDL_Keycode sym = e->key.keysym.sym;
    bool enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
    return sym == SDLK_F11 || (enter && (e->key.keysym.mod & KMOD_ALT) != 0);
}

bool IsMuteToggleEvent(const SDL_Event* e)
{
    return IsFirstKeyDown(e) && e->key.keysym.sym == SDLK_m;
}

void GeneralToggleFullscreen(void)
{
    if (!Window)
        return;
    if (SDL_GetWindowFlags(Window) & SDL_WINDOW_FULLSCREEN) {
        if (SDL_SetWindowFullscreen(Window, 0) != 0) {
            printf("SDL_SetWindowFullscreen failed: %s\n", SDL_GetError());
            SDL_ClearError();
            return;
        }
        // Not every video driver puts the window back by itself.
        int w, h;
        SDL_GetWindowSize(Window, &w, &h);
        if (windowedWidth > 0 && (w != windowedWidth || h != windowedHeight))
            SDL_SetWindowSize(Window, windowedWidth, windowedHeight);
        return;
    }
    SDL_GetWindowSize(Window, &windowedWidth, &windowedHeight);
    // The desktop's own mode: no mode switch, and the logical canvas keeps
    // its aspect with bars, as in a resized window.
    if (SDL_SetWindowFullscreen(Window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        printf("SDL_SetWindowFullscreen failed: %s\n", SDL_GetError());
        SDL_ClearError();
    }
}

void GeneralOnEvent(const SDL_Event* e)
{
    if (IsFullscreenToggleEvent(e))
        GeneralToggleFullscreen();
    else if (IsMuteToggleEvent(e))
        SoundSetMuted(!SoundIsMuted());
}

bool GeneralAnswerOption(int argc, char** argv, FILE* out)
{
    if (argc != 2)
        return false;
    if (strcmp(argv[1], "--version") == 0) {
        fprintf(out, "norvane %s\n", NORVANE_VERSION);
        return true;
    }
    if (strcmp(argv[1], "--help") != 0)
        return false;
    // The same lines as the launcher's (dist/norvane.in).
    fputs("Usage: norvane [--help | --version | --host [PORT] | --join ADDRESS[:PORT] | --replay FILE]\n"
          "       norvane [--relay HOST[:PORT]] --host-room | --join-room CODE\n"
          "Rolling penguins for one to four players on one screen, or on two to four machines.\n"
          "Controls: controllers first (stick or D-pad, button 1 to call),\n"
          "then the arrow keys (Left/Right steer, Up/Down call),\n"
          "then A/D (or Z/X) to steer and W/S to call.\n"
          "Steer off your block on the title screen to join.\n"
          "P (or Start) pauses, M mutes, F11 (or Alt+Enter) toggles fullscreen, Escape quits.\n"
          "Online: H on the title screen (or --host) hosts on UDP port 27315; J (or --join) joins.\n"
          "Rooms: H then C (or --host-room) gets a code from the relay ($NORVANE_RELAY or here); J takes it.\n"
          "R on the title screen watches the last round again, B the best (or --replay FILE).\n"
          "The best scores are kept in $HOME/norvane_high_scores.conf, the rounds beside them.\n",
          out);
    return true;
}
