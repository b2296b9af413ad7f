// main.cpp -- the screenshot of the software catalogue's entry: the real game
// started headless on the generated data, two players joined from the
// keyboard, and a frame of their round saved as the window shows it.
//
// Usage: norvane_screenshot GAME_FOLDER OUT.png
// GAME_FOLDER holds data/. The logic runs step by step without the clock and
// rand() is never seeded, so every build saves the same picture.
#include "main.h"
#include "draw.h"
#include "game.h"
#include "general.h"
#include "init.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

void Key(SDL_Scancode sc, bool down)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.windowID = SDL_GetWindowID(Window);
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
}

bool Step(int frames)
{
    for (int i = 0; i < frames; i++)
        if (!MainStep(FrameStepMs))
            return false;
    return true;
}

// The last presented frame at the window's size: the software renderer
// keeps it in the window's surface.
bool SaveWindow(const char* path)
{
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(Renderer, &w, &h);
    std::vector<Uint32> pixels(size_t(w) * h);
    if (SDL_RenderReadPixels(Renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) != 0)
        return false;
    // Opaque: the catalogue shows it as a photo of the window.
    for (Uint32& p : pixels)
        p |= 0xFF000000u;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    bool saved = s && IMG_SavePNG(s, path) == 0;
    SDL_FreeSurface(s);
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::printf("usage: %s GAME_FOLDER OUT.png\n", argv[0]);
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    const std::filesystem::path out = std::filesystem::absolute(argv[2]);
    if (chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    // Start-up reads the best scores from HOME: the builder's own must
    // neither show in the picture nor be touched.
    char home[] = "/tmp/norvane-screenshot-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("HOME", home, 1);

    Initialize(&running, &exitCode);
    bool ok = running;
    if (ok) {
        // Both keyboard slots steer off their blocks to join; the round
        // starts when the countdown has run out.
        Key(SDL_SCANCODE_RIGHT, true);
        Key(SDL_SCANCODE_A, true);
        ok = Step(40);
        Key(SDL_SCANCODE_RIGHT, false);
        Key(SDL_SCANCODE_A, false);
        ok = ok && Step(300);
        // A second into the round each steers its own way, so that the
        // picture has both penguins in motion with their tails behind them.
        Key(SDL_SCANCODE_LEFT, true);
        ok = ok && Step(60);
        Key(SDL_SCANCODE_LEFT, false);
        Key(SDL_SCANCODE_D, true);
        ok = ok && Step(10);
        if (!ok) {
            std::printf("Failed to take the screenshot: the game stopped\n");
        } else if (DoLogic != GameDoLogic) {
            std::printf("Failed to take the screenshot: the round did not start\n");
            ok = false;
        } else if (!SaveWindow(out.c_str())) {
            std::printf("Failed to take the screenshot: %s\n", SDL_GetError());
            ok = false;
        }
    }
    Finalize();
    std::filesystem::remove_all(home);
    return ok ? 0 : 1;
}
