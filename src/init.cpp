// init -- start-up and shutdown, each in one fixed order of its own.
#include "init.h"

#include "animation.h"
#include "bg.h"
#include "box.h"
#include "data_file.h"
#include "draw.h"
#include "game.h"
#include "general.h"
#include "high_score.h"
#include "hs_display.h"
#include "input.h"
#include "particle.h"
#include "pickup.h"
#include "player.h"
#include "random.h"
#include "replay.h"
#include "signs.h"
#include "sound.h"
#include "space.h"
#include "text.h"
#include "title.h"

#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <cstdio>

// The window opens at twice the size of the logical canvas it shows.
constexpr int WindowWidth = 2 * CanvasWidthPx;
constexpr int WindowHeight = 2 * CanvasHeightPx;
// Never larger on either side: the largest texture that GL drivers commonly
// serve, twice an 8K screen's width. Far larger windows crash the software GL
// driver inside the renderer.
constexpr int WindowMaxSide = 16384;
// The mixer: 44100 Hz, signed 16-bit little-endian, stereo, 1024-sample chunks.
constexpr int AudioFrequency = 44100;
constexpr int AudioChannels = 2;
constexpr int AudioChunkSize = 1024;
// Point sizes of the game's face, of the high-score table's and of the large signs'.
constexpr int FontSize = 20;
constexpr int HighScoreFontSize = 16;
constexpr int SignFontSize = 40;

// The streams' seeds at every start: the world's is the one a stream has
// when never seeded.
constexpr uint32_t WorldSeed = 1;
constexpr uint32_t DecorSeed = 2;

constexpr const char* FontPath = "data/LondrinaSolid-Regular.otf";
constexpr const char* IconPath = "data/graphics/icon.png";
constexpr const char* MusicPath = "data/sounds/music.ogg";

SDL_Surface* icon = nullptr;

// The effects' sprite sheets: square frames of this many pixels, played at
// this many frames per second.
struct EffectSheet {
    Animation* anim;
    const char* path;
    int frameSize;
    int fps;
};
static const EffectSheet EffectSheets[] = {
    {&Spark, "data/graphics/sparks.png", 4, 20},
    {&SparkRed, "data/graphics/sparks_red.png", 4, 20},
    {&Tail, "data/graphics/tail.png", 21, 15},
};

static const char* const PenguinSheetPaths[MaxPlayers] = {
    "data/graphics/penguin_ball.png",
    "data/graphics/penguin_black.png",
    "data/graphics/penguin_blue.png",
    "data/graphics/penguin_red.png",
};

// Without a window manager nothing holds the window to its maximum size: a
// larger one is made smaller again as soon as SDL sees it, before it is drawn.
static int InitializeLimitWindow(void*, SDL_Event* e)
{
    if (e->type != SDL_WINDOWEVENT || e->window.event != SDL_WINDOWEVENT_SIZE_CHANGED || !Window ||
        e->window.windowID != SDL_GetWindowID(Window))
        return 0;
    int w = e->window.data1, h = e->window.data2;
    if (w > WindowMaxSide || h > WindowMaxSide)
        SDL_SetWindowSize(Window, w > WindowMaxSide ? WindowMaxSide : w, h > WindowMaxSide ? WindowMaxSide : h);
    return 0;
}

// Stops start-up: what printed the reason (what failed, or nothing when the
// loader has printed it already), and the error text is cleared either way.
static void InitializeFail(bool* running, uint8_t* exitCode, const char* what)
{
    *running = false;
    *exitCode = 1;
    if (what)
        printf("%s failed: %s\n", what, SDL_GetError());
    SDL_ClearError();
}

// The same for a step that read a data file: the line names the file.
static void InitializeFailOn(bool* running, uint8_t* exitCode, const char* what, const char* path)
{
    DataFileNameInError(path);
    InitializeFail(running, exitCode, what);
}

void Initialize(bool* running, uint8_t* exitCode)
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK) < 0)
        return InitializeFail(running, exitCode, "SDL initialisation");
    printf("SDL initialisation succeeded\n");

    Window = SDL_CreateWindow("Norvane", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, WindowWidth, WindowHeight,
                              SDL_WINDOW_RESIZABLE);
    if (!Window)
        return InitializeFail(running, exitCode, "SDL_CreateWindow");
    printf("SDL_CreateWindow succeeded\n");

    Renderer = SDL_CreateRenderer(Window, -1, 0);
    if (!Renderer)
        return InitializeFail(running, exitCode, "SDL_CreateRenderer");
    printf("SDL_CreateRenderer succeeded\n");
    // Never smaller than one screen pixel per canvas pixel. Set after the
    // renderer, which may make the window anew (for GL) and so lose it.
    SDL_SetWindowMinimumSize(Window, CanvasWidthPx, CanvasHeightPx);
    SDL_SetWindowMaximumSize(Window, WindowMaxSide, WindowMaxSide);
    SDL_AddEventWatch(InitializeLimitWindow, nullptr);

    // Read when a texture is made, so it must come before the first load.
    SDL_SetHint("SDL_RENDER_SCALE_QUALITY", "linear");
    SDL_RenderSetLogicalSize(Renderer, CanvasWidthPx, CanvasHeightPx);

    if (Mix_OpenAudio(AudioFrequency, AUDIO_S16LSB, AudioChannels, AudioChunkSize) == -1)
        return InitializeFail(running, exitCode, "Mix_OpenAudio");
    printf("Mix_OpenAudio succeeded\n");
    // The mixer's default channels are too few for four players' loops and effects.
    Mix_AllocateChannels(SoundMixerChannels);

    // Joysticks need SDL up; neither of these can stop start-up.
    InputInit();
    HighScoresInit();

    if (TTF_Init() == -1)
        return InitializeFail(running, exitCode, "TTF_Init");
    printf("TTF_Init succeeded\n");

    icon = DataFileCheck(IconPath) ? IMG_Load(IconPath) : nullptr;
    if (!icon)
        return InitializeFailOn(running, exitCode, "IMG_Load", IconPath);
    SDL_SetWindowIcon(Window, icon);

    // The texture loaders print their own reasons.
    for (int slot = 0; slot < MaxPlayers; slot++) {
        PlayerSpritesheets[slot] = LoadTex(PenguinSheetPaths[slot]);
        if (!PlayerSpritesheets[slot].texture)
            return InitializeFail(running, exitCode, nullptr);
    }
    PickupTex = LoadTex("data/graphics/eggplant.png");
    if (!PickupTex.texture)
        return InitializeFail(running, exitCode, nullptr);

    for (const EffectSheet& sheet : EffectSheets)
        if (!AnimationLoad(sheet.anim, sheet.path, sheet.frameSize, sheet.frameSize, sheet.fps))
            return InitializeFail(running, exitCode, nullptr);

    if (!BoxTexesLoad() || !TitleImagesLoad() || !SignsLoad() || !BackgroundsLoad(&BG))
        return InitializeFail(running, exitCode, nullptr);

    // The effects and the loops; it prints its own reason.
    if (!SoundLoad())
        return InitializeFail(running, exitCode, nullptr);

    music = DataFileCheck(MusicPath) ? Mix_LoadMUS(MusicPath) : nullptr;
    if (!music)
        return InitializeFailOn(running, exitCode, "Mix_LoadMUS", MusicPath);

    font = DataFileCheck(FontPath) ? TTF_OpenFont(FontPath, FontSize) : nullptr;
    if (!font)
        return InitializeFailOn(running, exitCode, "TTF_OpenFont", FontPath);
    hsFont = DataFileCheck(FontPath) ? TTF_OpenFont(FontPath, HighScoreFontSize) : nullptr;
    if (!hsFont)
        return InitializeFailOn(running, exitCode, "TTF_OpenFont", FontPath);
    signFont = DataFileCheck(FontPath) ? TTF_OpenFont(FontPath, SignFontSize) : nullptr;
    if (!signFont)
        return InitializeFailOn(running, exitCode, "TTF_OpenFont", FontPath);

    ParticlesInit();
    PickupsInit();
    // A round of its own, unseen and unheard, before the world is made.
    ReplayInit();
    InitializeWorld();

    SDL_ShowCursor(SDL_DISABLE);
    // The clock starts only now, so the time spent loading is no frame step.
    InitializePlatform();
    MusicSetLoud(false);
    Mix_PlayMusic(music, -1);
    ToTitleScreen(true);
}

void InitializeWorld(void)
{
    // Every run builds the same levels; the sky has a stream of its own, so
    // that drawing never moves the world's.
    RandomSeed(&WorldRandom, WorldSeed);
    RandomSeed(&DecorRandom, DecorSeed);
    SpaceInit(&space);
}

void Finalize(void)
{
    // Not start-up's reverse, but an order of its own by kind: the world and
    // its stores, then the pictures (textures, the icon surface, the
    // sheets), then the sounds and the music, the fonts, the high scores and
    // the controllers, and the renderer, the window and SDL last. What the
    // order must keep is that everything the renderer made goes before the
    // renderer, and every handle of a subsystem before SDL_Quit; within a
    // kind nothing depends on its place. Every release accepts what was never
    // made, and the handles are cleared as they go, so the state is as before
    // start-up.
    PickupsFree();
    ParticlesFree();
    SpaceFree(&space);

    for (Tex& sheet : PlayerSpritesheets)
        FreeTex(&sheet);
    FreeTex(&PickupTex);

    SDL_FreeSurface(icon);
    icon = nullptr;

    for (const EffectSheet& sheet : EffectSheets)
        AnimationFree(sheet.anim);

    BoxTexesFree();
    TitleImagesFree();
    SignsFree();
    BackgroundsFree(&BG);

    Mix_FreeMusic(music);
    music = nullptr;
    SoundFree();

    TTF_Font** faces[] = {&font, &hsFont, &signFont};
    for (TTF_Font** face : faces) {
        TTF_CloseFont(*face);
        *face = nullptr;
    }

    // A save still waiting for the lock gets its last wait with the window
    // already gone: the player has asked to leave.
    if (Window)
        SDL_HideWindow(Window);
    HighScoresSaveAtExit();
    HighScoresFree();
    InputFree();

    // The mixer and the font library keep their own counts and outlive
    // SDL_Quit unless closed: a second start-up in the same process (the
    // tests make many) would find them open still. Each close is fine when
    // its open failed or never came.
    Mix_CloseAudio();
    TTF_Quit();
    if (Renderer)
        SDL_DestroyRenderer(Renderer);
    Renderer = nullptr;
    SDL_DelEventWatch(InitializeLimitWindow, nullptr);
    if (Window)
        SDL_DestroyWindow(Window);
    Window = nullptr;
    SDL_Quit();
}
