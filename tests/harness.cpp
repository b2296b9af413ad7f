// harness -- headless bring-up, canvas read-back and injected input for tests.
#include "harness.h"

#include "draw.h"
#include "general.h"
#include "init.h"
#include "main.h"
#include "replay.h"
#include "scene.h"
#include "space.h"

#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Brings up SDL alone or the whole game, redirects drawing into an off-screen texture that can be
// read back, and injects input through SDL's event queue and virtual joysticks. HarnessHeadless or
// HarnessWindowed has to run first, because SDL picks its drivers from the environment at
// start-up. HarnessMediaOpen pairs with HarnessMediaClose, and HarnessGameStart with
// HarnessGameStop. The canvas belongs to the current Renderer, so both closing paths release it
// before that renderer goes.
static SDL_Texture* canvas;
// Indexed by SDL device index; an entry is null where a device was not attached through the
// harness.
static std::vector<SDL_Joystick*> joysticks;
static std::string savedCwd;

void HarnessHeadless(void)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
}

void HarnessWindowed(void)
{
    // The final 0 keeps a driver already named in the environment, while a 1 replaces it.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Naming the render driver turns SDL's batching off, which the game never does.
    unsetenv("SDL_RENDER_DRIVER");
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
}

const char* HarnessBuildDir(void)
{
    return NORVANE_BUILD_DIR;
}
const char* HarnessBinaryPath(void)
{
    return NORVANE_BINARY;
}

std::string HarnessOutputPath(const std::string& name)
{
    std::string dir = std::string(NORVANE_BUILD_DIR) + "/test-output";
    // Once the folder exists this call fails harmlessly, so the result is not looked at.
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

// The folders HarnessTempDir made, and the process that made them: a child
// made by fork that exits must not take its parent's folders with it.
static std::vector<std::string> tempDirs;
// Zero until a folder has been made. No process sees 0 as its own id, so zero also tells that the
// exit handler is not registered yet.
static pid_t tempDirsOwner;

static void TempDirsRemoveAtExit(void)
{
    HarnessTempDirsRemove();
}

std::string HarnessTempDir(void)
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/norvane-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer with its
    // own terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        perror("mkdtemp");
        abort();
    }
    // A forked child inherits the list, the owner and the exit handler. On its first own folder it
    // forgets the inherited names and takes ownership, without registering the handler twice. If
    // process 100 made folder a and its child 101 makes b, the child's list holds only b and the
    // parent's still holds a.
    if (tempDirsOwner != getpid()) {
        if (tempDirsOwner == 0)
            atexit(TempDirsRemoveAtExit);
        tempDirs.clear();
        tempDirsOwner = getpid();
    }
    tempDirs.push_back(name.data());
    return name.data();
}

void HarnessTempDirsRemove(void)
{
    if (tempDirsOwner != getpid())
        return;
    for (const std::string& dir : tempDirs) {
        // The overload taking an error code reports failure through it instead of throwing, so one
        // stubborn folder does not keep the rest from being tried.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    tempDirs.clear();
}

std::string HarnessReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // Copies the bytes unformatted. A file that did not open inserts nothing, which leaves the
    // text empty.
    s << in.rdbuf();
    return s.str();
}

void HarnessWriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> HarnessLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    // A final line break adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three.
    while (std::getline(s, line))
        lines.push_back(line);
    return lines;
}

int HarnessShapeCount(cpBody* body)
{
    int n = 0;
    // Chipmunk takes a plain function pointer, so the lambda captures nothing and reaches the
    // counter through the data pointer.
    cpBodyEachShape(
        body, [](cpBody*, cpShape*, void* count) { ++*static_cast<int*>(count); }, &n);
    return n;
}

int HarnessWorldShapeCount(void)
{
    int n = 0;
    cpSpaceEachShape(
        space.world, [](cpShape*, void* count) { ++*static_cast<int*>(count); }, &n);
    return n;
}

// The texture is made on the first call for a renderer; later calls only select it again.
void HarnessCanvasBind(void)
{
    if (!canvas) {
        canvas = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, CanvasWidthPx,
                                   CanvasHeightPx);
        if (!canvas) {
            fprintf(stderr, "harness: canvas: %s\n", SDL_GetError());
            abort();
        }
    }
    SDL_SetRenderTarget(Renderer, canvas);
}

void HarnessWindowBind(void)
{
    SDL_SetRenderTarget(Renderer, nullptr);
}

// Needs the Renderer still alive. Clearing the pointer makes the next HarnessCanvasBind create a
// texture for the renderer of that time.
static void CanvasRelease(void)
{
    if (canvas) {
        SDL_SetRenderTarget(Renderer, nullptr);
        SDL_DestroyTexture(canvas);
        canvas = nullptr;
    }
}

void HarnessMediaOpen(void)
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK) < 0) {
        fprintf(stderr, "harness: SDL_Init: %s\n", SDL_GetError());
        abort();
    }
    Window =
        SDL_CreateWindow("Norvane", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480, SDL_WINDOW_RESIZABLE);
    Renderer = Window ? SDL_CreateRenderer(Window, -1, 0) : nullptr;
    if (!Renderer) {
        fprintf(stderr, "harness: renderer: %s\n", SDL_GetError());
        abort();
    }
    // SDL reads this hint when a texture is created, so it has to be set before the canvas is made
    // below.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_RenderSetLogicalSize(Renderer, CanvasWidthPx, CanvasHeightPx);
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 1024) == -1 || TTF_Init() == -1) {
        fprintf(stderr, "harness: audio or fonts: %s\n", SDL_GetError());
        abort();
    }
    HarnessCanvasBind();
}

Mix_Chunk* HarnessSilentChunk(int seconds)
{
    // One second is 44100 * 2 * 2 = 176400 bytes. Zero bytes are silence in signed samples, which
    // is why cleared memory is enough.
    constexpr Uint32 BytesPerSecond = 44100 * 2 * sizeof(int16_t);
    Uint32 bytes = BytesPerSecond * static_cast<Uint32>(seconds);
    Uint8* samples = static_cast<Uint8*>(SDL_calloc(bytes, 1));
    // The mixer uses this buffer in place without copying it, so it may be freed here only when no
    // chunk was made.
    Mix_Chunk* chunk = samples ? Mix_QuickLoad_RAW(samples, bytes) : nullptr;
    if (!chunk) {
        SDL_free(samples);
        return nullptr;
    }
    // A chunk marked as allocated has its samples freed with it.
    chunk->allocated = 1;
    return chunk;
}

SDL_Texture* HarnessSolidTexture(int w, int h, uint32_t argb)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s)
        return nullptr;
    SDL_FillRect(s, nullptr, argb);
    SDL_Texture* texture = SDL_CreateTextureFromSurface(Renderer, s);
    SDL_FreeSurface(s);
    return texture;
}

void HarnessMediaClose(void)
{
    // Order matters: the canvas goes before its renderer, the renderer before the window, and SDL
    // itself last.
    CanvasRelease();
    joysticks.clear();
    Mix_CloseAudio();
    TTF_Quit();
    SDL_DestroyRenderer(Renderer);
    SDL_DestroyWindow(Window);
    Renderer = nullptr;
    Window = nullptr;
    SDL_Quit();
}

bool HarnessGameStart(int joystickCount, const char* home)
{
    char cwd[4096];
    // If the folder cannot be read, "." makes the later change back a move to nowhere.
    savedCwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
    if (chdir(NORVANE_BUILD_DIR) != 0) {
        perror("harness: chdir to the build folder");
        abort();
    }
    setenv("HOME", home ? home : HarnessTempDir().c_str(), 1);
    if (joystickCount > 0) {
        // Virtual devices can be attached only while the joystick subsystem is up, so it is
        // started here ahead of the game's own start-up.
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        for (int i = 0; i < joystickCount; i++)
            HarnessJoystickAttach();
    }
    // Set before start-up, which reports failure by clearing it.
    running = true;
    exitCode = 0;
    Initialize(&running, &exitCode);
    if (joystickCount > 0)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);  // start-up holds its own reference now
    if (!running)
        return false;
    HarnessCanvasBind();
    return true;
}

void HarnessGameStop(void)
{
    // Has to come before Finalize, while the renderer that owns the canvas still exists.
    CanvasRelease();
    joysticks.clear();
    Finalize();
    GatherInput = nullptr;
    DoLogic = nullptr;
    OutputFrame = nullptr;
    Window = nullptr;
    Renderer = nullptr;
    if (!savedCwd.empty() && chdir(savedCwd.c_str()) != 0)
        perror("harness: chdir back");
}

// Reads whichever render target is bound, so after HarnessWindowBind these are the window's
// pixels.
std::vector<uint32_t> HarnessCanvasRead(void)
{
    std::vector<uint32_t> pixels(CanvasWidthPx * CanvasHeightPx);
    if (SDL_RenderReadPixels(Renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), CanvasWidthPx * 4) != 0)
        fprintf(stderr, "harness: read pixels: %s\n", SDL_GetError());
    return pixels;
}

uint32_t HarnessCanvasPixel(int x, int y)
{
    uint32_t pixel = 0;
    SDL_Rect r = {x, y, 1, 1};
    SDL_RenderReadPixels(Renderer, &r, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    return pixel;
}

void HarnessCanvasSave(const std::string& name)
{
    std::vector<uint32_t> pixels = HarnessCanvasRead();
    // The surface borrows the vector's memory, so the pixels must outlive it.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), CanvasWidthPx, CanvasHeightPx, 32,
                                                        CanvasWidthPx * 4, SDL_PIXELFORMAT_ARGB8888);
    if (s) {
        IMG_SavePNG(s, HarnessOutputPath(name).c_str());
        SDL_FreeSurface(s);
    }
}

double HarnessCanvasShows(const std::string& png, int x, int y)
{
    SDL_Surface* loaded = IMG_Load(png.c_str());
    SDL_Surface* picture = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    SDL_FreeSurface(loaded);
    if (!picture)
        return -1;
    std::vector<uint32_t> canvasPixels = HarnessCanvasRead();
    // Moves from the centre to the top left corner: a picture 33 wide centred on x = 100 starts at
    // 100 - 16 = 84.
    x -= picture->w / 2;
    y -= picture->h / 2;
    int covered = 0, shown = 0;
    for (int row = 0; row < picture->h; row++) {
        // A row may be padded beyond its pixels, so its start is found in bytes through the pitch.
        const uint32_t* line = (const uint32_t*)((const uint8_t*)picture->pixels + row * picture->pitch);
        for (int col = 0; col < picture->w; col++) {
            int cx = x + col, cy = y + row;
            int alpha = (int)(line[col] >> 24);
            // Faint pixels let any background through and tell nothing.
            if (alpha < 128 || cx < 0 || cx >= CanvasWidthPx || cy < 0 || cy >= CanvasHeightPx)
                continue;
            covered++;
            // Blended over some background, each channel lies between the
            // picture's share of it and that share plus the background's.
            uint32_t on = canvasPixels[cy * CanvasWidthPx + cx];
            bool fits = true;
            // Shifts 0, 8 and 16 are blue, green and red; the alpha byte on top is left out.
            for (int shift = 0; shift < 24; shift += 8) {
                int src = (int)((line[col] >> shift) & 0xFF);
                int got = (int)((on >> shift) & 0xFF);
                // With src 200 and alpha 128, low is 100 and high is 100 + 127 + 1 = 228, so 99 to
                // 228 fits. With alpha 255 only 199 to 201 does. The slack of one allows for
                // rounding in the blend.
                int low = src * alpha / 255;
                int high = low + (255 - alpha) + 1;
                fits = fits && got >= low - 1 && got <= high;
            }
            shown += fits;
        }
    }
    SDL_FreeSurface(picture);
    // A picture with no pixel that counts, such as one wholly off the canvas, gives 0 rather than
    // a division by zero.
    return covered ? (double)shown / covered : 0.0;
}

void HarnessKey(SDL_Scancode sc, bool down, bool repeat, Uint16 mod)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.windowID = Window ? SDL_GetWindowID(Window) : 0;
    e.key.keysym.scancode = sc;
    // The key code follows from the scancode under the current keyboard layout.
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

void HarnessQuit(void)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

int HarnessJoystickAttach(SDL_JoystickType type, int axes, int buttons, int hats)
{
    int device = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
    if (device < 0) {
        fprintf(stderr, "harness: attach: %s\n", SDL_GetError());
        abort();
    }
    // The harness keeps its own reference to set values; opening an already
    // open device hands back the same joystick.
    SDL_Joystick* j = SDL_JoystickOpen(device);
    if ((int)joysticks.size() <= device)
        joysticks.resize(device + 1, nullptr);
    joysticks[device] = j;
    return device;
}

void HarnessJoystickAxis(int device, int axis, int16_t value)
{
    SDL_JoystickSetVirtualAxis(joysticks.at(device), axis, value);
    // A virtual value only takes effect at an update, which also queues the matching event.
    SDL_JoystickUpdate();
}

void HarnessJoystickButton(int device, int button, bool down)
{
    SDL_JoystickSetVirtualButton(joysticks.at(device), button, down ? SDL_PRESSED : SDL_RELEASED);
    SDL_JoystickUpdate();
}

void HarnessJoystickDetach(int device)
{
    if (device < (int)joysticks.size()) {
        if (joysticks[device])
            SDL_JoystickClose(joysticks[device]);
        // SDL renumbers the later devices after a detach, and erasing keeps the list in step: with
        // 0, 1 and 2 attached, pulling 1 turns 2 into 1.
        joysticks.erase(joysticks.begin() + device);
    }
    if (SDL_JoystickDetachVirtual(device) != 0) {
        fprintf(stderr, "harness: detach: %s\n", SDL_GetError());
        abort();
    }
}

void HarnessJoystickHat(int device, int hat, Uint8 value)
{
    SDL_JoystickSetVirtualHat(joysticks.at(device), hat, value);
    SDL_JoystickUpdate();
}

bool HarnessJoystickAddMapping(int device, const char* bindings)
{
    // SDL matches mappings on the GUID without its checksum bytes.
    SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(device);
    guid.data[2] = guid.data[3] = 0;
    char text[40];
    SDL_JoystickGetGUIDString(guid, text, sizeof text);
    // A mapping line is the GUID, a name and the bindings, separated by commas.
    std::string mapping = std::string(text) + ",Test Pad," + bindings;
    return SDL_GameControllerAddMapping(mapping.c_str()) == 1;
}

void HarnessJoystickDetachAll(void)
{
    for (SDL_Joystick* j : joysticks)
        if (j)
            SDL_JoystickClose(j);
    joysticks.clear();
    // Each removal moves the next device down to index 0.
    while (SDL_NumJoysticks() > 0)
        SDL_JoystickDetachVirtual(0);
}

bool HarnessRunFrames(int n)
{
    for (int i = 0; i < n; i++)
        if (!MainStep(FrameStepMs))
            return false;
    return true;
}

// The script of the passes HarnessRunScripted is running, and its pass count.
static const HarnessScript* script;
// Runs on across calls: two calls of 10 passes give the script frames 0 to 9 and then 10 to 19,
// unless HarnessScriptRestart comes between.
static int scriptFrame;

static bool ScriptHandOn(const LocalInput* local, FrameInput* step)
{
    // The local input is handed on first, so the script changes a filled record and whatever it
    // leaves alone stays as the devices gave it.
    SceneHandOnLocal(local, step);
    (*script)(scriptFrame, step);
    return true;
}

bool HarnessRunScripted(int n, const HarnessScript& play, int drawEvery)
{
    // Only borrowed, so it is valid just for the length of this call.
    script = &play;
    InputHandOn = ScriptHandOn;
    bool on = true;
    for (int i = 0; i < n && on; i++, scriptFrame++) {
        // Goes by the running count, not by i, so the drawing rhythm carries over between calls.
        // With drawEvery 4, frames 0, 4 and 8 draw. It must not be 0.
        if (scriptFrame % drawEvery == 0) {
            on = MainStep(FrameStepMs);
            continue;
        }
        // The main loop's pass without its drawing stage.
        LocalInput local;
        FrameInput in;
        // The world stays locked while input is gathered and handed on, and is released before the
        // logic runs.
        SceneLockWorld(true);
        GatherInput(&running, &local);
        on = running && InputHandOn(&local, &in);
        SceneLockWorld(false);
        // Recorded after the script has had its say and before the logic sees it, so the replay
        // holds the input the step is given.
        if (on)
            ReplayRecordStep(&in);
        if (on) {
            DoLogic(&in, &running, &exitCode, FrameStepMs);
            MainAfterStep();
        }
        on = on && running;
    }
    // The hook is put back before the pointer is cleared, since ScriptHandOn calls through it.
    InputHandOn = SceneHandOnLocal;
    script = nullptr;
    return on;
}

void HarnessScriptRestart(void)
{
    scriptFrame = 0;
}
