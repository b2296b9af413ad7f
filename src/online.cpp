// online -- the game's side of online play: hosting and joining, the online game's slots, each frame's record from
// every machine.
#include "online.h"

#include "draw.h"
#include "game.h"
#include "general.h"
#include "hs_display.h"
#include "net.h"
#include "net_relay.h"
#include "platform.h"
#include "player.h"
#include "random.h"
#include "relay_wire.h"
#include "replay.h"
#include "scene.h"
#include "signs.h"
#include "text.h"
#include "title.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static_assert(NetMaxSlots == MaxPlayers, "every slot of the game is a slot of the online game");

// What the handshake compares: machines of another version, or whose builds
// simulate differently (the fingerprint), may not agree bit for bit, and are refused.
static const char* const Version = NORVANE_VERSION;

constexpr int FieldMax = 63;
static const SDL_Color StatusColor = {177, 177, 177, 255};
static const SDL_Color NoticeColor = {255, 255, 255, 255};
constexpr int StatusTop = 2;
// Online lines keep this far from the canvas's sides (pixels).
constexpr int TextMargin = 4;
// Where this machine's slots show their control pictures (the round wins go under the blocks).
constexpr int MarkTop = 82;
constexpr int NoticeTop = 100;
// The waited-for machine's penguins under the notice (pixels).
constexpr int WaitIconSize = 18;
// A room's code: in the signs' large lettering, whose line has this much
// room above and below its capitals to spare (pixels).
static const SDL_Color CodeColor = {255, 255, 255, 255};
constexpr int CodeTrim = 8;

static NetMachine* machine;
// The previous online game's slots, for the next one's seating: each one's
// machine by name, and its place among that machine's slots.
static char previousNames[MaxPlayers][NetTextMax + 1];
static int previousNth[MaxPlayers];
static int previousCount;
static char line[256];
static bool fieldOpen;
static char field[FieldMax + 1];
// The J that opened the field also arrives as typed text: that one is not part of the address.
static bool fieldJustOpened;
static char status[256];
// A word for every screen ("machine 3 left", "refused ..."), shown until noticeUntil.
constexpr uint32_t NoticeMs = 5000;
static char notice[160];
static uint32_t noticeUntil;
// The machine whose pause holds the round now (-1: none known).
static int pausedBy = -1;
// The host's refusals said so far.
static uint32_t refusalsSaid;
// Escape was pressed in an online game, or while joining: the next hand-on
// leaves it and seats this machine's own devices again.
static bool leaveAsked;
// The address of the last join, offered again when the field opens.
static char lastAddress[FieldMax + 1];
static uint32_t framesThisGame;
// H asks where to host: on this network or in a room.
static bool choiceOpen;
// The relay of rooms ("" until first asked: then NORVANE_RELAY, else this
// machine), and the site of the room the machine is in, which the relay's
// end writes as the room goes.
static char relay[64];
static bool inRoom;
static NetRelaySite site;
// The room's code went to the standard output, for a host started from a terminal.
static bool codePrinted;

static bool ParsePort(const char* digits, uint16_t* out)
{
    size_t n = strlen(digits);
    long port = n >= 1 && n <= 5 && strspn(digits, "0123456789") == n ? strtol(digits, nullptr, 10) : 0;
    if (port < 1 || port > 65535) {
        fprintf(stderr, "norvane: not a port number: '%s'\n", digits);
        return false;
    }
    *out = static_cast<uint16_t>(port);
    return true;
}

static bool ParseAddress(const char* text, char* out, size_t cap)
{
    char host[NetTextMax + 1];
    uint16_t port;
    if (!NetParseAddress(text, host, sizeof host, &port) || strlen(text) >= cap) {
        if (NetAddressIsIpv6(text))
            fprintf(stderr, "norvane: IPv6 is not supported: '%s' (use an IPv4 address or a name)\n", text);
        else
            fprintf(stderr, "norvane: not an address: '%s'\n", text);
        return false;
    }
    snprintf(out, cap, "%s", text);
    return true;
}

bool OnlineParseArguments(int argc, char** argv, OnlineOptions* out)
{
    *out = OnlineOptions{};
    int asked = 0;
    for (int i = 1; i < argc; i++) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takesValue =
            strcmp(option, "--join") == 0 || strcmp(option, "--join-room") == 0 || strcmp(option, "--relay") == 0;
        if (takesValue && !value) {
            fprintf(stderr, "norvane: %s needs %s (try 'norvane --help')\n", option,
                    strcmp(option, "--join-room") == 0 ? "a room's code" : "an address");
            return false;
        }
        if (strcmp(option, "--host") == 0) {
            out->host = true;
            asked++;
            if (value && value[0] != '-') {
                if (!ParsePort(value, &out->port))
                    return false;
                i++;
            }
        } else if (strcmp(option, "--join") == 0) {
            out->join = true;
            asked++;
            if (!ParseAddress(value, out->address, sizeof out->address))
                return false;
            i++;
        } else if (strcmp(option, "--host-room") == 0) {
            out->hostRoom = true;
            asked++;
        } else if (strcmp(option, "--join-room") == 0) {
            out->joinRoom = true;
            asked++;
            if (!RelayCodeParse(value, out->code)) {
                fprintf(stderr, "norvane: not a room's code: '%s' (five letters, without I, L or O)\n", value);
                return false;
            }
            i++;
        } else if (strcmp(option, "--relay") == 0) {
            if (out->relay[0]) {
                fprintf(stderr, "norvane: too many arguments (try 'norvane --help')\n");
                return false;
            }
            if (!ParseAddress(value, out->relay, sizeof out->relay))
                return false;
            i++;
        } else {
            fprintf(stderr, "norvane: unknown option '%s' (try 'norvane --help')\n", option);
            return false;
        }
    }
    // One way into online play at a time; a relay only for a room.
    if (asked > 1 || (out->relay[0] && (out->host || out->join))) {
        fprintf(stderr, "norvane: too many arguments (try 'norvane --help')\n");
        return false;
    }
    return true;
}

// The players this machine brings: its devices as last counted (a machine
// played by touch alone brings its zones, not the keyboard's slots).
static int LocalSlots(void)
{
    return std::max(1, InputLocalDevices());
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
    choiceOpen = false;
    previousCount = 0;
    leaveAsked = false;
    notice[0] = '\0';
    pausedBy = -1;
    refusalsSaid = 0;
    InputHandOn = OnlineHandOn;
    return true;
}

const char* OnlineRelay(void)
{
    if (!relay[0]) {
        const char* from = getenv("NORVANE_RELAY");
        snprintf(relay, sizeof relay, "%s", from && from[0] ? from : "127.0.0.1");
    }
    return relay;
}

void OnlineSetRelay(const char* address)
{
    snprintf(relay, sizeof relay, "%s", address);
}

const char* OnlineRoomCode(void)
{
    return machine && inRoom ? site.code : "";
}

bool OnlineHost(uint16_t port)
{
    if (machine)
        return false;
    inRoom = false;
    char error[256];
    NetMachine* m = NetMachineHost(port ? port : NetDefaultPort, LocalSlots(), Version, ReplayFingerprintText(), error,
                                   sizeof error);
    if (m)
        printf("Hosting on port %u\n", NetMachinePort(m));
    return Started(m, error);
}

// What a friend types in the field: a room's code (five letters, no dot, no
// port), else an address.
static bool LooksLikeCode(const char* text, char code[RelayCodeLength + 1])
{
    return !strchr(text, '.') && !strchr(text, ':') && RelayCodeParse(text, code);
}

static bool StartedInRoom(NetMachine* m, const char* error)
{
    inRoom = m != nullptr;
    codePrinted = false;
    return Started(m, error);
}

bool OnlineHostRoom(void)
{
    if (machine)
        return false;
    char error[256];
    NetMachine* m = nullptr;
    if (!NetRoomsAvailable())
        snprintf(error, sizeof error, "This build of the game has no online play");
    else if (!NetRelaySiteMake(OnlineRelay(), true, &site))
        snprintf(error, sizeof error, "Not a relay address: %s", OnlineRelay());
    else
        m = NetMachineHostOn(NetTransportRelay(), &site, 0, LocalSlots(), Version, ReplayFingerprintText(), error,
                             sizeof error);
    if (m)
        printf("Asking the relay %s for a room\n", OnlineRelay());
    return StartedInRoom(m, error);
}

bool OnlineJoinRoom(const char* typed)
{
    if (machine)
        return false;
    char error[256];
    char code[RelayCodeLength + 1];
    NetMachine* m = nullptr;
    if (!RelayCodeParse(typed, code))
        snprintf(error, sizeof error, "Not a room's code: %s", typed);
    else if (!NetRoomsAvailable())
        snprintf(error, sizeof error, "This build of the game has no online play");
    else if (!NetRelaySiteMake(OnlineRelay(), false, &site))
        snprintf(error, sizeof error, "Not a relay address: %s", OnlineRelay());
    else
        m = NetMachineJoinOn(NetTransportRelay(), &site, code, LocalSlots(), Version, ReplayFingerprintText(), error,
                             sizeof error);
    if (m) {
        printf("Joining room %s on the relay %s\n", code, OnlineRelay());
        snprintf(lastAddress, sizeof lastAddress, "%s", code);
    }
    return StartedInRoom(m, error);
}

bool OnlineJoin(const char* address)
{
    if (machine)
        return false;
    char code[RelayCodeLength + 1];
    if (LooksLikeCode(address, code))
        return OnlineJoinRoom(code);
    inRoom = false;
    char error[256];
    NetMachine* m = NetMachineJoin(address, LocalSlots(), Version, ReplayFingerprintText(), error, sizeof error);
    if (m) {
        printf("Joining %s\n", address);
        snprintf(lastAddress, sizeof lastAddress, "%s", address);
    }
    return Started(m, error);
}

bool OnlineStart(const OnlineOptions* o)
{
    if (o->host)
        return OnlineHost(o->port);
    if (o->join)
        return OnlineJoin(o->address);
    if (o->relay[0])
        OnlineSetRelay(o->relay);
    if (o->hostRoom)
        return OnlineHostRoom();
    if (o->joinRoom)
        return OnlineJoinRoom(o->code);
    return true;
}

void OnlineStop(void)
{
    // The figures of how the online game went, for whoever looks into a stall.
    if (machine) {
        NetFigures f;
        NetMachineFigures(machine, &f);
        double worst = -1.0;
        for (double rtt : f.roundTrip)
            worst = std::max(worst, rtt);
        if (f.framesRun > 0)
            printf("Online game over: delay %d frames (%d to %d), round trip %.0f ms, %u stalled frames, %u frames "
                   "run\n",
                   f.delay, f.delayLowest, f.delayHighest, std::max(0.0, worst), f.stalledFrames, f.framesRun);
    }
    NetMachineFree(machine);
    machine = nullptr;
    inRoom = false;
    InputHandOn = SceneHandOnLocal;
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

// ---------------------------------------------------------------- each frame

static bool OnTitleScreen(void)
{
    return GatherInput == TitleScreenGatherInput;
}

bool OnlineCanBeginNewGame(void)
{
    // Never while a countdown runs: a new game seats everyone afresh, and the
    // players who joined would be back on their blocks. A machine that comes
    // meanwhile is seated after the round (playing one of its own till then);
    // one that leaves takes its players out without a new game.
    return OnTitleScreen() && TitleCountdown() < 0;
}

// The online game's seating as this machine sees it: its own slots read
// its devices in their order, the others' slots are elsewhere. Which slot
// each player sat in before comes from the previous online game's table of
// owners (by the machines' names and each machine's own order), which every
// machine holds alike: a machine's first online game moves nobody.
static void OnlineSeating(Seating* out)
{
    *out = Seating{};
    out->count = NetMachineSlotCount(machine);
    char names[MaxPlayers][NetTextMax + 1] = {};
    int nth[MaxPlayers] = {};
    int seen[NetMaxMachines] = {};
    for (int s = 0; s < MaxPlayers; s++) {
        out->device[s] = static_cast<int8_t>(s < out->count ? OnlineLocalDevice(s) : -1);
        out->from[s] = SeatNew;
        uint8_t owner = NetMachineOwner(machine, s);
        if (s >= out->count || owner >= NetMaxMachines)
            continue;
        snprintf(names[s], sizeof names[s], "%s", NetMachineGameName(machine, owner));
        nth[s] = seen[owner]++;
        for (int t = 0; t < previousCount; t++)
            if (previousNth[t] == nth[s] && strcmp(previousNames[t], names[s]) == 0)
                out->from[s] = static_cast<int8_t>(t);
    }
    memcpy(previousNames, names, sizeof names);
    memcpy(previousNth, nth, sizeof nth);
    previousCount = out->count;
}

// The online game ends here: this machine's own devices are seated again
// (a round in progress is judged as it stands, so nobody's score is lost).
static void OnlineEndToLocal(FrameInput* step)
{
    OnlineStop();
    leaveAsked = false;
    InputRefreshJoysticks();
    InputCountSlots();
    step->reseat = true;
    InputLocalSeating(&step->seating);
}

// "machine 3 left": the machine whose slots leave, said on every screen for a while.
static void OnlineNoteLeaving(uint8_t leaving)
{
    for (int s = 0; s < MaxPlayers; s++) {
        if (!(leaving & (1u << s)))
            continue;
        uint8_t owner = NetMachineOwner(machine, s);
        if (owner == 0)
            snprintf(notice, sizeof notice, "the host left");
        else
            snprintf(notice, sizeof notice, "machine %d left", owner + 1);
        noticeUntil = SDL_GetTicks() + NoticeMs;
        printf("Online: %s\n", notice);
        return;
    }
}

bool OnlineHandOn(const LocalInput* local, FrameInput* step)
{
    if (!machine)
        return SceneHandOnLocal(local, step);
    NetLocalInput in = {};
    // Sent in this machine's own order: its first slot reads device 0.
    for (int k = 0; k < MaxPlayers; k++)
        in.local[k] = NetSlotInput{local->devices[k].steering, local->devices[k].calling, false};
    in.pause = local->pause;
    in.canReseat = OnlineCanBeginNewGame();
    in.stateHash = GameStateHash;
    // A frame whose inputs are late waits for them within its own time
    // (where a frame may wait at all: a page's next frame takes them in).
    in.waitMs = PlatformFrameMayWait() ? FrameStepMs * 3 / 4 : 0;
    NetFrame frame;
    *step = FrameInput{};
    if (leaveAsked) {
        bool joining = NetMachineRole(machine) == NetRoleConnecting || NetMachineRole(machine) == NetRoleWaiting;
        snprintf(line, sizeof line, joining ? "Stopped joining" : "You left the online game");
        OnlineEndToLocal(step);
        return true;
    }
    NetStep now = NetMachineStep(machine, &in, &frame);
    // The relay gone, or refusing or ending the room, ends it here with the
    // relay's own words; so does a relay that never answered, whichever of
    // the machine and the transport gives up first.
    if (inRoom && site.code[0] && !codePrinted && NetMachineRole(machine) == NetRoleHost) {
        printf("Room %s on the relay %s\n", site.code, site.relay);
        codePrinted = true;
    }
    if (inRoom) {
        NetOverFacts facts;
        NetOver why = NetMachineOver(machine, &facts);
        bool unanswered = now == NetStepEnded && why == NetOverUnreachable && !site.reached && !site.failed;
        if (unanswered)
            snprintf(site.line, sizeof site.line, "The relay %s did not answer: is it running?", site.relay);
        if (unanswered ||
            (site.failed && (now != NetStepEnded || why == NetOverUnreachable || why == NetOverHostLost))) {
            snprintf(line, sizeof line, "%s", site.line);
            OnlineEndToLocal(step);
            return true;
        }
    }
    switch (now) {
    case NetStepLocal:
        // Not in an online game yet: this machine plays on by itself.
        return SceneHandOnLocal(local, step);
    case NetStepRun:
        for (int s = 0; s < MaxPlayers; s++)
            step->slots[s] = SlotInput{frame.slots[s].steering, frame.slots[s].calling};
        step->pause = frame.pause;
        step->leaving = frame.leaving;
        framesThisGame = frame.frame + 1;
        if (frame.pause)
            pausedBy = frame.pausedBy;
        if (frame.leaving)
            OnlineNoteLeaving(frame.leaving);
        return true;
    case NetStepStall:
        FrameClockDropBacklog();
        return false;
    case NetStepNewGame:
        framesThisGame = 0;
        step->newGame = true;
        step->seed = NetMachineSeed(machine);
        step->reseat = true;
        OnlineSeating(&step->seating);
        return true;
    case NetStepEnded:
        // Back to this machine's own game, with the line on the title
        // screen; a round in progress is judged as it stands.
        OnlineEndLine(machine, line, sizeof line);
        printf("%s\n", line);
        OnlineEndToLocal(step);
        return true;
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

bool OnlineLeaveEvent(const SDL_Event* e)
{
    if (!machine || e->type != SDL_KEYDOWN || e->key.repeat != 0 || e->key.keysym.sym != SDLK_ESCAPE)
        return false;
    leaveAsked = true;
    return true;
}

bool OnlineTitleEvent(const SDL_Event* e)
{
    if (choiceOpen) {
        // The typed text of the keys below is theirs too, and steers nobody.
        if (e->type == SDL_TEXTINPUT || e->type == SDL_KEYUP)
            return true;
        if (e->type != SDL_KEYDOWN)
            return false;
        if (e->key.repeat != 0)
            return true;
        switch (e->key.keysym.sym) {
        case SDLK_n:
            choiceOpen = false;
            OnlineHost(0);
            break;
        case SDLK_c:
            choiceOpen = false;
            OnlineHostRoom();
            break;
        case SDLK_ESCAPE:
            choiceOpen = false;
            break;
        default:
            break;
        }
        return true;
    }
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
    if (OnlineLeaveEvent(e))
        return true;
    if (machine || e->type != SDL_KEYDOWN || e->key.repeat != 0)
        return false;
    if (e->key.keysym.sym == SDLK_h) {
        // A build that cannot host says so rather than asking where; a page
        // hosts in a room, the only way it has.
        if (!NetAvailable()) {
            if (NetRoomsAvailable())
                OnlineHostRoom();
            else
                OnlineHost(0);
            return true;
        }
        choiceOpen = true;
        line[0] = '\0';
        return true;
    }
    if (e->key.keysym.sym == SDLK_j) {
        // A build that cannot join says so rather than asking for an address.
        if (!NetAvailable() && !NetRoomsAvailable()) {
            OnlineJoin("");
            return true;
        }
        fieldOpen = true;
        fieldJustOpened = true;
        snprintf(field, sizeof field, "%s", lastAddress);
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

void OnlineOverLine(const NetOverFacts* f, char* out, size_t cap)
{
    switch (f->why) {
    case NetOverNone:
        snprintf(out, cap, "%s", "");
        return;
    case NetOverDesync:
        snprintf(out, cap, "The machines went out of step at frame %u; the online game ended", f->frame);
        return;
    case NetOverHostQuit:
        snprintf(out, cap, "The host ended the online game");
        return;
    case NetOverHostLost:
        snprintf(out, cap, "Lost the host %s; the online game ended", f->address);
        return;
    case NetOverUnreachable:
        snprintf(out, cap, "Could not reach %s", f->address);
        return;
    case NetOverRefusedFull:
        snprintf(out, cap, "The game at %s is full", f->address);
        return;
    case NetOverDropped:
        snprintf(out, cap, "The host did not hear this machine for %u s and dropped it", f->silentMs / 1000);
        return;
    case NetOverRefusedVersion:
        // Say what differs, and what each side runs.
        if (strcmp(f->theirVersion, f->ourVersion) != 0)
            snprintf(out, cap, "The other machine runs Norvane %s, this one %s; both need the same version",
                     f->theirVersion, f->ourVersion);
        else
            snprintf(out, cap,
                     "The other machine's build simulates differently (%s, this one %s); both need builds that "
                     "play alike",
                     f->theirBuild, f->ourBuild);
        return;
    }
}

void OnlineEndLine(const NetMachine* m, char* out, size_t cap)
{
    NetOverFacts over;
    NetMachineOver(m, &over);
    OnlineOverLine(&over, out, cap);
}

void OnlineStatusOf(const NetMachine* m, char* out, size_t cap)
{
    size_t n = 0;
    auto add = [&](const char* format, auto... args) {
        if (n < cap)
            n += static_cast<size_t>(snprintf(out + n, cap - n, format, args...));
    };
    out[0] = '\0';
    NetOverFacts over;
    if (NetMachineOver(m, &over) != NetOverNone) {
        OnlineOverLine(&over, out, cap);
        return;
    }
    // Two short lines: the canvas is narrow. The machines go by their
    // numbers, as the title screen marks their slots.
    switch (NetMachineRole(m)) {
    case NetRoleConnecting:
        add("Connecting to %s...", NetMachineAddress(m));
        return;
    case NetRoleWaiting:
        add("Joined %s:\nwaiting for the host's next game", NetMachineAddress(m));
        return;
    case NetRoleHost: {
        // This machine's first address: what a friend types to join.
        char first[128];
        snprintf(first, sizeof first, "%s", NetMachineAddresses(m));
        first[strcspn(first, ",")] = '\0';
        if (first[0])
            add("Hosting on %s, port %u, delay %d", first, NetMachinePort(m), NetMachineDelay(m));
        else
            add("Hosting on port %u, delay %d", NetMachinePort(m), NetMachineDelay(m));
        const char* sep = "\n";
        for (int k = 1; k < NetMachineMachines(m); k++) {
            add("%s%d: %.0f ms", sep, k + 1, std::max(0.0, NetMachineRoundTrip(m, k)));
            sep = ", ";
        }
        int joining = NetMachineJoining(m);
        if (joining > 0)
            add("%s%d joining", sep, joining);
        else if (NetMachineMachines(m) <= 1)
            add("%snobody has joined yet", sep);
        return;
    }
    case NetRoleMember:
        add("Joined %s, delay %d\nhost %.0f ms, %d machines", NetMachineAddress(m), NetMachineDelay(m),
            std::max(0.0, NetMachineRoundTrip(m, 0)), NetMachineMachines(m));
        return;
    case NetRoleOff:
        return;
    }
}

static const char* ViaWords(NetVia via)
{
    switch (via) {
    case NetViaUdp:
        return "UDP";
    case NetViaWebSocket:
        return "WebSocket";
    case NetViaChannel:
        return "data channel";
    case NetViaUnknown:
        break;
    }
    return nullptr;
}

void OnlineWaysLine(const NetMachine* m, char* out, size_t cap)
{
    size_t n = 0;
    out[0] = '\0';
    int me = NetMachineMe(m);
    NetRole role = NetMachineRole(m);
    int machines = role == NetRoleHost || role == NetRoleMember ? NetMachineMachines(m) : 0;
    for (int k = -1; k < machines && n < cap; k++) {
        // This machine first, then the others by number, as their slots are marked.
        int machine = k < 0 ? me : k;
        if (k == me || machine < 0)
            continue;
        const char* words = ViaWords(NetMachineVia(m, machine));
        if (!words)
            continue;
        char who[16];
        if (machine == me)
            snprintf(who, sizeof who, "you");
        else if (machine == 0)
            snprintf(who, sizeof who, "host");
        else
            snprintf(who, sizeof who, "%d", machine + 1);
        n += static_cast<size_t>(snprintf(out + n, cap - n, "%s%s: %s", n ? ", " : "", who, words));
    }
}

const char* OnlineWays(void)
{
    static char ways[128];
    ways[0] = '\0';
    if (machine && inRoom)
        OnlineWaysLine(machine, ways, sizeof ways);
    return ways;
}

const char* OnlineStatus(void)
{
    status[0] = '\0';
    if (machine)
        OnlineStatusOf(machine, status, sizeof status);
    return status;
}

// What the title screen says of online play: where to host, the address
// field, the status of the online game, or the line the last one ended with.
// A room's host sees its code (in code, drawn large after the first line).
static void OnlineTitleText(char* text, size_t cap, const char** code)
{
    text[0] = '\0';
    *code = nullptr;
    if (choiceOpen) {
        snprintf(text, cap, "Host on this network: N\nHost a room on the relay %s: C\n%s to cancel", OnlineRelay(),
                 GetExitGamePrompt());
    } else if (fieldOpen) {
        // Until something is typed, the field says what it takes.
        snprintf(text, cap, "%s%s_\nEnter to connect, %s to cancel%s%s",
                 field[0]             ? "Join: "
                     : NetAvailable() ? "Join an address or a room's code: "
                                      : "Join a room's code: ",
                 field, GetExitGamePrompt(), line[0] ? "\n" : "", line);
    } else if (machine && inRoom) {
        NetRole role = NetMachineRole(machine);
        const char* status = OnlineStatus();
        const char* rest = strchr(status, '\n');
        // How each machine reaches the relay, as far as the relay says.
        const char* ways = OnlineWays();
        if (role == NetRoleHost && site.code[0]) {
            // The host's first line, its address and port, is the code's now.
            snprintf(text, cap, "Room on the relay %s\ndelay %d, %s%s%s", site.relay, NetMachineDelay(machine),
                     rest ? rest + 1 : "", ways[0] ? "\n" : "", ways);
            *code = site.code;
        } else if (role == NetRoleHost) {
            snprintf(text, cap, "Asking the relay %s for a room...", site.relay);
        } else if (role == NetRoleConnecting) {
            snprintf(text, cap, "Joining room %s on the relay %s...", lastAddress, site.relay);
        } else {
            snprintf(text, cap, "%s%s%s", status, ways[0] ? "\n" : "", ways);
        }
    } else if (machine) {
        snprintf(text, cap, "%s", OnlineStatus());
    } else if (line[0]) {
        snprintf(text, cap, "%s", line);
    }
}

// The online text wrapped to the canvas. The title screen asks for the same
// text several times a frame (its line count, its layout, its drawing), and
// wrapping measures every head of every line: the last few wraps are kept.
struct WrapKept {
    std::string text;
    std::string wrapped;
    int lines;
};
static int OnlineWrap(const char* text, std::string* wrapped)
{
    static WrapKept kept[3];
    static int next;
    for (const WrapKept& k : kept)
        if (k.lines > 0 && k.text == text) {
            *wrapped = k.wrapped;
            return k.lines;
        }
    char out[1024];
    WrapKept& k = kept[next];
    next = (next + 1) % 3;
    k.text = text;
    k.lines = TextWrap(hsFont, text, CanvasWidthPx - 2 * TextMargin, out, sizeof out);
    k.wrapped = out;
    *wrapped = k.wrapped;
    return k.lines;
}

int OnlineLayoutText(const char* text, const char* code, SDL_Rect* lines, int most)
{
    std::string wrapped;
    int count = OnlineWrap(text, &wrapped);
    int h = TTF_FontHeight(hsFont);
    int k = 0;
    int top = StatusTop;
    const char* start = wrapped.c_str();
    // The room's code, large enough to read across a room, goes under the
    // first line (the one that names its relay), however it wrapped.
    int codeAfter = -1;
    if (code) {
        std::string first(text, strcspn(text, "\n")), firstWrapped;
        codeAfter = OnlineWrap(first.c_str(), &firstWrapped) - 1;
    }
    for (int i = 0; i < count && k < most; i++) {
        const char* lineBreak = strchr(start, '\n');
        std::string one(start, lineBreak ? static_cast<size_t>(lineBreak - start) : strlen(start));
        int w = TextWidth(hsFont, one.c_str());
        if (w > 0)
            lines[k++] = SDL_Rect{(CanvasWidthPx - w) / 2, top, w, h};
        top += h;
        if (i == codeAfter && k < most) {
            int cw = TextWidth(signFont, code);
            int ch = TTF_FontHeight(signFont) - CodeTrim;
            lines[k++] = SDL_Rect{(CanvasWidthPx - cw) / 2, top, cw, ch};
            top += ch;
        }
        if (!lineBreak)
            break;
        start = lineBreak + 1;
    }
    return k;
}

int OnlineTitleLines(void)
{
    char text[768];
    const char* code;
    OnlineTitleText(text, sizeof text, &code);
    if (!text[0])
        return 0;
    std::string wrapped;
    // The code takes the place of this many lines.
    return OnlineWrap(text, &wrapped) + (code ? 2 : 0);
}

void OnlineDrawTitle(void)
{
    char text[768];
    const char* code;
    OnlineTitleText(text, sizeof text, &code);
    if (text[0]) {
        std::string wrapped;
        OnlineWrap(text, &wrapped);
        SDL_Rect lines[16];
        int n = OnlineLayoutText(text, code, lines, 16);
        // The same lines, each drawn where the layout puts it.
        const char* start = wrapped.c_str();
        for (int k = 0; k < n; k++) {
            if (code && lines[k].h > TTF_FontHeight(hsFont)) {
                Tex t = LoadText(code, signFont, CodeColor);
                SDL_Rect dst = {lines[k].x, lines[k].y - CodeTrim / 2, t.w, t.h};
                if (t.texture)
                    RenderTex(t.texture, nullptr, &dst);
                FreeTex(&t);
                continue;
            }
            const char* lineBreak = strchr(start, '\n');
            std::string one(start, lineBreak ? static_cast<size_t>(lineBreak - start) : strlen(start));
            start = lineBreak ? lineBreak + 1 : start + strlen(start);
            if (one.empty()) {
                k--;
                continue;
            }
            TextRenderCentered(hsFont, one.c_str(), lines[k].y, StatusColor);
        }
    }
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

// The host's screen says when it refused a machine, and why.
static void OnlineNoteRefusals(void)
{
    NetOverFacts last;
    uint32_t refusals = NetMachineRefusals(machine, &last);
    if (refusals == refusalsSaid)
        return;
    refusalsSaid = refusals;
    if (last.why == NetOverRefusedFull)
        snprintf(notice, sizeof notice, "Refused %s: the game is full", last.address);
    else if (strcmp(last.theirVersion, last.ourVersion) != 0)
        snprintf(notice, sizeof notice, "Refused %s: it runs Norvane %s", last.address, last.theirVersion);
    else
        snprintf(notice, sizeof notice, "Refused %s: its build simulates differently", last.address);
    noticeUntil = SDL_GetTicks() + NoticeMs;
}

bool OnlineWaitingLine(const NetMachine* m, char* out, size_t cap)
{
    out[0] = '\0';
    int who = m ? NetMachineWaitingForMachine(m) : -1;
    if (who < 0)
        return false;
    uint32_t left = (NetMachineWaitingDropInMs(m) + 999) / 1000;
    if (who == 0 && NetMachineMe(m) != 0)
        snprintf(out, cap, "waiting for the host: leaving in %u s", left);
    else
        snprintf(out, cap, "waiting for machine %d: dropped in %u s", who + 1, left);
    return true;
}

const char* OnlineNotice(void)
{
    if (machine)
        OnlineNoteRefusals();
    return notice[0] && static_cast<int32_t>(noticeUntil - SDL_GetTicks()) > 0 ? notice : "";
}

void OnlineDrawRound(void)
{
    int top = NoticeTop;
    char text[160], wrapped[320];
    if (OnlineWaitingLine(machine, text, sizeof text)) {
        int lines = TextWrap(font, text, CanvasWidthPx - 2 * TextMargin, wrapped, sizeof wrapped);
        TextRenderCentered(font, wrapped, top, NoticeColor);
        top += lines * TTF_FontHeight(font);
        // The waited-for machine's penguins, in their colours.
        int who = NetMachineWaitingForMachine(machine);
        int count = 0;
        for (int s = 0; s < NumPlayers; s++)
            count += NetMachineOwner(machine, s) == who;
        int x = (CanvasWidthPx - count * (WaitIconSize + 2)) / 2;
        for (int s = 0; s < NumPlayers; s++) {
            if (NetMachineOwner(machine, s) != who)
                continue;
            SDL_Rect src = {0, 0, PlayerCellSize, PlayerCellSize}, dst = {x, top, WaitIconSize, WaitIconSize};
            RenderTex(PlayerSpritesheets[s].texture, &src, &dst);
            x += WaitIconSize + 2;
        }
        top += WaitIconSize + 2;
    }
    const char* said = OnlineNotice();
    if (said[0]) {
        TextWrap(hsFont, said, CanvasWidthPx - 2 * TextMargin, wrapped, sizeof wrapped);
        TextRenderCentered(hsFont, wrapped, top, NoticeColor);
    }
}

void OnlineDrawPaused(void)
{
    if (!machine || pausedBy < 0)
        return;
    char text[64];
    if (pausedBy == NetMachineMe(machine))
        snprintf(text, sizeof text, "paused on this machine");
    else if (pausedBy == 0)
        snprintf(text, sizeof text, "paused by the host");
    else
        snprintf(text, sizeof text, "paused by machine %d", pausedBy + 1);
    SDL_Rect card = SignsPauseCardRect();
    TextRenderCentered(hsFont, text, card.y + card.h + 2, NoticeColor);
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
