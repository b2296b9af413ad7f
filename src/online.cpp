// online -- the game's side of online play: hosting and joining, the online game's slots, each frame's record from
// every machine.
#include "online.h"

#include "draw.h"
#include "game.h"
#include "general.h"
#include "hs_display.h"
#include "net.h"
#include "player.h"
#include "random.h"
#include "scene.h"
#include "text.h"
#include "title.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(NetMaxSlots == MaxPlayers, "every slot of the game is a slot of the online game");

// What the handshake compares: machines of another version or build may not
// agree bit for bit, and are refused.
static const char* const Version = NORVANE_VERSION;
static const char* const Build = NORVANE_BUILD_ID;

// A new online game is not begun while the countdown is this close to its
// end (ms): every machine switches some frames after the host decides.
constexpr int32_t ReseatMarginMs = (2 * NetDelayMax + 4) * static_cast<int32_t>(FrameStepMs);
constexpr int FieldMax = 63;
static const SDL_Color StatusColor = {177, 177, 177, 255};
static const SDL_Color NoticeColor = {255, 255, 255, 255};
constexpr int StatusTop = 2;
// Where this machine's slots show their control pictures (the round wins go under the blocks).
constexpr int MarkTop = 82;
constexpr int NoticeTop = 100;

static NetMachine* machine;
static bool gone[MaxPlayers];
static char line[256];
static bool fieldOpen;
static char field[FieldMax + 1];
// The J that opened the field also arrives as typed text: that one is not part of the address.
static bool fieldJustOpened;
static char status[256];
static uint32_t framesThisGame;

bool OnlineParseArguments(int argc, char** argv, OnlineOptions* out)
{
    *out = OnlineOptions{};
    if (argc <= 1)
        return true;
    const char* option = argv[1];
    if (strcmp(option, "--host") == 0 && argc <= 3) {
        out->host = true;
        if (argc == 3) {
            const char* digits = argv[2];
            size_t n = strlen(digits);
            long port = n >= 1 && n <= 5 && strspn(digits, "0123456789") == n ? strtol(digits, nullptr, 10) : 0;
            if (port < 1 || port > 65535) {
                fprintf(stderr, "norvane: not a port number: '%s'\n", digits);
                return false;
            }
            out->port = static_cast<uint16_t>(port);
        }
        return true;
    }
    if (strcmp(option, "--join") == 0 && argc == 3) {
        char host[NetTextMax + 1];
        uint16_t port;
        if (!NetParseAddress(argv[2], host, sizeof host, &port) || strlen(argv[2]) >= sizeof out->address) {
            fprintf(stderr, "norvane: not an address: '%s'\n", argv[2]);
            return false;
        }
        out->join = true;
        snprintf(out->address, sizeof out->address, "%s", argv[2]);
        return true;
    }
    if (strcmp(option, "--join") == 0 && argc == 2)
        fprintf(stderr, "norvane: --join needs an address (try 'norvane --help')\n");
    else if (strcmp(option, "--host") == 0 || strcmp(option, "--join") == 0)
        fprintf(stderr, "norvane: too many arguments (try 'norvane --help')\n");
    else
        fprintf(stderr, "norvane: unknown option '%s' (try 'norvane --help')\n", option);
    return false;
}

// The players this machine brings: today's local slots.
static int LocalSlots(void)
{
    return std::min(NumJoysticks + KeyboardSlots, MaxPlayers);
}

static bool Started(NetMachine* m, const char* error)
{
    if (!m) {
        snprintf(line, sizeof line, "%s", error);
        printf("%s\n", line);
        return false;
    }
    machine = m;
    line[0] = '\0';
    memset(gone, 0, sizeof gone);
    InputHandOn = OnlineHandOn;
    return true;
}

bool OnlineHost(uint16_t port)
{
    if (machine)
        return false;
    char error[256];
    NetMachine* m = NetMachineHost(port ? port : NetDefaultPort, LocalSlots(), Version, Build, error, sizeof error);
    if (m)
        printf("Hosting on port %u\n", NetMachinePort(m));
    return Started(m, error);
}

bool OnlineJoin(const char* address)
{
    if (machine)
        return false;
    char error[256];
    NetMachine* m = NetMachineJoin(address, LocalSlots(), Version, Build, error, sizeof error);
    if (m)
        printf("Joining %s\n", address);
    return Started(m, error);
}

bool OnlineStart(const OnlineOptions* o)
{
    if (o->host)
        return OnlineHost(o->port);
    if (o->join)
        return OnlineJoin(o->address);
    return true;
}

void OnlineStop(void)
{
    NetMachineFree(machine);
    machine = nullptr;
    InputHandOn = nullptr;
    memset(gone, 0, sizeof gone);
}

bool OnlineActive(void)
{
    return machine != nullptr;
}

int OnlineSlotCount(void)
{
    return machine ? NetMachineSlotCount(machine) : 0;
}

int OnlineLocalDevice(int slot)
{
    if (!machine || NetMachineOwner(machine, slot) != NetMachineMe(machine))
        return -1;
    int device = 0;
    for (int s = 0; s < slot; s++)
        if (NetMachineOwner(machine, s) == NetMachineMe(machine))
            device++;
    return device;
}

const char* OnlineSlotMark(int slot)
{
    static char mark[8];
    if (!machine || NetMachineSlotCount(machine) == 0)
        return "";
    uint8_t owner = NetMachineOwner(machine, slot);
    if (owner == NetNobody)
        return "";
    if (owner == NetMachineMe(machine))
        return "you";
    if (owner == 0)
        return "host";
    snprintf(mark, sizeof mark, "%d", owner + 1);
    return mark;
}

bool OnlineSlotGone(int slot)
{
    return machine && slot >= 0 && slot < MaxPlayers && gone[slot];
}

// ---------------------------------------------------------------- each frame

static bool OnTitleScreen(void)
{
    return GatherInput == TitleScreenGatherInput;
}

static bool CanReseat(void)
{
    return OnTitleScreen() && (TitleCountdown() < 0 || TitleCountdown() > ReseatMarginMs);
}

// Back to this machine's own game, with the line on the title screen. A
// round in progress is judged as it stands, so nobody's score is lost.
static void BackToLocal(void)
{
    snprintf(line, sizeof line, "%s", NetMachineEndLine(machine));
    OnlineStop();
    if (OnTitleScreen())
        TitleScreenEnterAfresh();
    else
        ToTitleScreen(false);
}

bool OnlineHandOn(FrameInput* in)
{
    if (!machine)
        return true;
    NetLocalInput local = {};
    // The scene gathered this machine's devices in their own order.
    for (int k = 0; k < MaxPlayers; k++)
        local.local[k] = NetSlotInput{in->slots[k].steering, in->slots[k].calling, false};
    local.pause = in->pause;
    local.canReseat = CanReseat();
    local.stateHash = GameStateHash;
    local.waitMs = FrameStepMs * 3 / 4;
    NetFrame frame;
    switch (NetMachineStep(machine, &local, &frame)) {
    case NetStepLocal:
        return true;
    case NetStepRun:
        for (int s = 0; s < MaxPlayers; s++)
            in->slots[s] = SlotInput{frame.slots[s].steering, frame.slots[s].calling};
        in->pause = frame.pause;
        framesThisGame = frame.frame + 1;
        for (int s = 0; s < MaxPlayers; s++)
            if (frame.leaving & (1u << s))
                gone[s] = true;
        // A machine that left takes its players out of the round, on every
        // machine at the same frame.
        if (!OnTitleScreen())
            for (int s = 0; s < NumPlayers; s++)
                if (gone[s] && players[s].alive)
                    PlayerKill(&players[s]);
        return true;
    case NetStepStall:
        FrameClockDropBacklog();
        return false;
    case NetStepNewGame:
        memset(gone, 0, sizeof gone);
        framesThisGame = 0;
        RandomSeed(&WorldRandom, NetMachineSeed(machine));
        TitleScreenEnterAfresh();
        return false;
    case NetStepEnded:
        BackToLocal();
        return false;
    }
    return false;
}

// ---------------------------------------------------------------- the title screen's keys

static void FieldClose(void)
{
    fieldOpen = false;
    SDL_StopTextInput();
    ResetMovement();
}

bool OnlineTitleEvent(const SDL_Event* e)
{
    if (fieldOpen) {
        // SDL sends the text of a key between its key-down and its key-up.
        bool justOpened = fieldJustOpened;
        if (e->type != SDL_KEYUP)
            fieldJustOpened = false;
        if (e->type == SDL_TEXTINPUT) {
            if (justOpened && (strcmp(e->text.text, "j") == 0 || strcmp(e->text.text, "J") == 0))
                return true;
            size_t n = strlen(field);
            for (const char* c = e->text.text; *c && n < static_cast<size_t>(FieldMax); c++)
                if (*c > ' ' && *c <= '~')
                    field[n++] = *c;
            field[n] = '\0';
            return true;
        }
        if (e->type == SDL_KEYUP)
            return true;
        if (e->type != SDL_KEYDOWN)
            return false;
        switch (e->key.keysym.sym) {
        case SDLK_ESCAPE:
            FieldClose();
            break;
        case SDLK_BACKSPACE:
            if (field[0])
                field[strlen(field) - 1] = '\0';
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (OnlineJoin(field))
                FieldClose();
            break;
        default:
            break;
        }
        return true;
    }
    if (machine || e->type != SDL_KEYDOWN || e->key.repeat != 0)
        return false;
    if (e->key.keysym.sym == SDLK_h) {
        OnlineHost(0);
        return true;
    }
    if (e->key.keysym.sym == SDLK_j) {
        fieldOpen = true;
        fieldJustOpened = true;
        field[0] = '\0';
        line[0] = '\0';
        SDL_StartTextInput();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- drawing

static void DrawAt(const char* text, int centreX, int top, SDL_Color color)
{
    Tex t = LoadText(text, hsFont, color);
    if (!t.texture)
        return;
    SDL_Rect dst = {centreX - t.w / 2, top, t.w, t.h};
    RenderTex(t.texture, nullptr, &dst);
    FreeTex(&t);
}

const char* OnlineStatus(void)
{
    status[0] = '\0';
    if (machine)
        NetMachineStatus(machine, status, sizeof status);
    return status;
}

void OnlineDrawTitle(void)
{
    char text[512];
    text[0] = '\0';
    if (fieldOpen) {
        snprintf(text, sizeof text, "Join: %s_\nEnter to connect, %s to cancel%s%s", field, GetExitGamePrompt(),
                 line[0] ? "\n" : "", line);
    } else if (machine) {
        snprintf(text, sizeof text, "%s", OnlineStatus());
    } else if (line[0]) {
        snprintf(text, sizeof text, "%s", line);
    }
    if (text[0])
        TextRenderCentered(hsFont, text, StatusTop, StatusColor);
    for (int s = 0; machine && s < NumPlayers; s++) {
        // This machine's own slots show their devices' pictures there instead.
        if (OnlineLocalDevice(s) >= 0)
            continue;
        const char* mark = OnlineSlotMark(s);
        int x = static_cast<int>(lroundf(static_cast<float>((s + 1) * CanvasWidthPx) / (NumPlayers + 1)));
        if (mark[0])
            DrawAt(mark, x, MarkTop, StatusColor);
    }
    OnlineDrawRound();
}

void OnlineDrawRound(void)
{
    const char* who = machine ? NetMachineWaitingFor(machine) : nullptr;
    if (!who)
        return;
    char text[96];
    snprintf(text, sizeof text, "waiting for %s", who);
    TextRenderCentered(font, text, NoticeTop, NoticeColor);
}

const char* OnlineLine(void)
{
    return line;
}

int OnlineMachines(void)
{
    return machine ? NetMachineMachines(machine) : 0;
}

uint32_t OnlineFrames(void)
{
    return machine ? framesThisGame : 0;
}

uint32_t OnlineStalls(void)
{
    return machine ? NetMachineStalledPasses(machine) : 0;
}

int OnlineDelay(void)
{
    return machine ? NetMachineDelay(machine) : 0;
}

double OnlineRoundTrip(void)
{
    if (!machine)
        return -1.0;
    double worst = -1.0;
    for (int k = 0; k < NetMaxMachines; k++)
        if (k != NetMachineMe(machine))
            worst = std::max(worst, NetMachineRoundTrip(machine, k));
    return worst;
}

void OnlineSetDelay(int frames)
{
    if (machine)
        NetMachineSetDelay(machine, frames);
}

uint64_t OnlineHashState(void)
{
    return GameStateHash();
}

const char* OnlineFieldText(void)
{
    return fieldOpen ? field : nullptr;
}
