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
#include "qr_code.h"
#include "random.h"
#include "relay_wire.h"
#include "replay.h"
#include "scene.h"
#include "signs.h"
#include "text.h"
#include "title.h"
#include "touch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps at most one NetMachine and turns what its steps report into changes to the game. Hosting
// or joining creates it and installs OnlineHandOn as InputHandOn; that hook passes this machine's
// input to NetMachineStep and then runs the frame with every slot's input, holds the logic back,
// reseats the title screen or returns to local play. OnlineStop undoes the installation. The title
// keys, the drawing and the getters read the same static state, and with no machine the getters
// for counts, delay and round trip give 0 or -1.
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
// The room's QR code goes in the top right corner beside the code, in the
// largest of these squares (canvas pixels) that leaves the text beside it
// clear of the marks: 80 is the room above them.
constexpr int QrBoxes[] = {80, 72, 64, 56, 48};
// The title screen's touch buttons: one row between the blocks and the
// prompt (canvas pixels), each a label with room around it.
constexpr int ButtonTop = 158;
constexpr int ButtonHeight = 19;
constexpr int ButtonPad = 6;
constexpr int ButtonGap = 8;
static const SDL_Color ButtonInk = {232, 240, 255, 255};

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
// The machines whose pages are hidden at the last frame run (bit k: machine k).
static uint8_t hiddenBy;
// What the page said last of itself: hidden or shown.
static bool pageHidden;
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
// The code of the last room this machine set out to join, read as a code.
static char roomAsked[RelayCodeLength + 1];
// The room's link as a QR code, made when the code comes.
static QrCode roomQr;
// The touch button a finger came down on, until it lifts (then it is pressed
// if the finger is still on it).
static OnlineButton buttonHeld;
static SDL_FingerID buttonFinger;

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
            char why[96];
            if (!RelayCodeParse(value, out->code, why, sizeof why)) {
                fprintf(stderr, "norvane: not a room's code: '%s' (%s)\n", value, why);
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
    hiddenBy = 0;
    refusalsSaid = 0;
    InputHandOn = OnlineHandOn;
    return true;
}

// The HOST[:PORT] of an address such as "https://HOST:PORT/path": false when
// it has none, or one too long for out.
static bool PageHost(const char* page, char* out, size_t cap)
{
    const char* start = strstr(page, "://");
    if (!start)
        return false;
    start += 3;
    size_t n = strcspn(start, "/?#");
    // Whoever signs in is not part of the host.
    const char* at = static_cast<const char*>(memchr(start, '@', n));
    if (at) {
        n -= static_cast<size_t>(at + 1 - start);
        start = at + 1;
    }
    if (n == 0 || n >= cap)
        return false;
    snprintf(out, cap, "%.*s", static_cast<int>(n), start);
    return true;
}

const char* OnlineRelay(void)
{
    if (!relay[0]) {
        // The one the player names (a page names its ?relay= or its own host
        // here), else a page's is the host that served it, as the relay
        // serves the site.
        char page[512];
        const char* from = getenv("NORVANE_RELAY");
        if (from && from[0])
            snprintf(relay, sizeof relay, "%s", from);
        else if (!PlatformPageAddress(page, sizeof page) || !PageHost(page, relay, sizeof relay))
            snprintf(relay, sizeof relay, "127.0.0.1");
    }
    return relay;
}

bool OnlineRelayLink(const char* relayAddress, uint16_t httpPort, bool https, const char* code, char* out, size_t cap)
{
    char host[NetTextMax + 1];
    uint16_t port;
    out[0] = '\0';
    if (httpPort == 0 || !RelayCodeValid(code) || !NetParseAddress(relayAddress, host, sizeof host, &port))
        return false;
    // The scheme's own port goes unsaid.
    char portText[8] = "";
    if (httpPort != (https ? 443 : 80))
        snprintf(portText, sizeof portText, ":%u", httpPort);
    int n = snprintf(out, cap, "%s://%s%s/#join=%s", https ? "https" : "http", host, portText, code);
    return n > 0 && static_cast<size_t>(n) < cap;
}

bool OnlineRoomLink(char* out, size_t cap)
{
    out[0] = '\0';
    const char* code = OnlineRoomCode();
    if (!code[0])
        return false;
    // A page's friends open the same page.
    char page[512];
    if (PlatformPageAddress(page, sizeof page)) {
        int n = snprintf(out, cap, "%s#join=%s", page, code);
        return n > 0 && static_cast<size_t>(n) < cap;
    }
    return OnlineRelayLink(site.relay, site.httpPort, site.https, code, out, cap);
}

const char* OnlineRoomAsked(void)
{
    return roomAsked;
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
    if (!RelayCodeParse(typed, code, error, sizeof error))
        return StartedInRoom(nullptr, error);
    snprintf(roomAsked, sizeof roomAsked, "%s", code);
    NetMachine* m = nullptr;
    if (!NetRoomsAvailable())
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
    QrCodeFree(&roomQr);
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
    // Counts this machine's earlier slots, which matches the device order OnlineHandOn sends. With
    // owners 0, 1, 1, 2 on machine 1, slot 1 gives device 0 and slot 2 gives device 1.
    int device = 0;
    for (int s = 0; s < slot; s++)
        if (NetMachineOwner(machine, s) == NetMachineMe(machine))
            device++;
    return device;
}

const char* OnlineSlotMark(int slot)
{
    // Static so the returned pointer stays valid; the next numbered mark overwrites it.
    static char mark[8];
    if (!machine || NetMachineSlotCount(machine) == 0)
        return "";
    uint8_t owner = NetMachineOwner(machine, slot);
    if (owner == NetNobody)
        return "";
    if (owner == NetMachineMe(machine))
        return "you";
    // Tested after "you", so the host sees "you" on its own slots. Machines count from 0, so
    // machine 1 is shown below as "2".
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
        in.local[k] = NetSlotInput{local->devices[k].steering, local->devices[k].calling, false, false};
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
        if (unanswered) {
            site.failed = true;
            site.end = NetRelayEndUnanswered;
        }
        if (unanswered ||
            (site.failed && (now != NetStepEnded || why == NetOverUnreachable || why == NetOverHostLost))) {
            OnlineRelayLine(&site, line, sizeof line);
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
        step->hold = frame.hidden != 0;
        hiddenBy = frame.hidden;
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
        hiddenBy = 0;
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
    // Pairs with the SDL_StartTextInput that opened the field.
    SDL_StopTextInput();
    ResetMovement();
}

// J, or its button: the page's own field where there is one (it opens the
// phone's keyboard), else the drawn one; a build that cannot join says so.
static void FieldOpen(bool byKey)
{
    line[0] = '\0';
    if (PlatformCodeFieldOpen())
        return;
    // A build that cannot join says so rather than asking for an address.
    if (!NetAvailable() && !NetRoomsAvailable()) {
        OnlineJoin("");
        return;
    }
    fieldOpen = true;
    fieldJustOpened = byKey;
    snprintf(field, sizeof field, "%s", lastAddress);
    SDL_StartTextInput();
}

bool OnlineLeaveEvent(const SDL_Event* e)
{
    if (!machine || e->type != SDL_KEYDOWN || e->key.repeat != 0 || e->key.keysym.sym != SDLK_ESCAPE)
        return false;
    leaveAsked = true;
    return true;
}

int OnlineTouchButtons(OnlineTouchButton* out, int most)
{
    // Only where there is a touch screen, and never over the last round's
    // results, which stand alone.
    if (!TouchSeen() || !OnTitleScreen() || TitleResultsShown() || choiceOpen)
        return 0;
    OnlineTouchButton shown[2];
    int n = 0;
    if (fieldOpen) {
        shown[n++] = OnlineTouchButton{OnlineButtonJoin, "Join", {}};
        shown[n++] = OnlineTouchButton{OnlineButtonCancel, "Cancel", {}};
    } else if (machine) {
        bool joining = NetMachineRole(machine) == NetRoleConnecting || NetMachineRole(machine) == NetRoleWaiting;
        shown[n++] = OnlineTouchButton{OnlineButtonLeave, joining ? "Stop joining" : "Leave online play", {}};
    } else {
        shown[n++] = OnlineTouchButton{OnlineButtonHostRoom, "Host a room", {}};
        shown[n++] = OnlineTouchButton{OnlineButtonJoinRoom, "Join a room", {}};
    }
    // One row, centred.
    int width = -ButtonGap;
    for (int k = 0; k < n; k++) {
        shown[k].at = SDL_Rect{0, ButtonTop, TextWidth(hsFont, shown[k].label) + 2 * ButtonPad, ButtonHeight};
        width += shown[k].at.w + ButtonGap;
    }
    int x = (CanvasWidthPx - width) / 2;
    int count = 0;
    for (int k = 0; k < n; k++) {
        shown[k].at.x = x;
        x += shown[k].at.w + ButtonGap;
        if (count < most)
            out[count++] = shown[k];
    }
    return count;
}

OnlineButton OnlineTouchButtonAt(SDL_FPoint canvasAt)
{
    OnlineTouchButton shown[2];
    int n = OnlineTouchButtons(shown, 2);
    for (int k = 0; k < n; k++) {
        const SDL_Rect& r = shown[k].at;
        if (canvasAt.x >= static_cast<float>(r.x) && canvasAt.x < static_cast<float>(r.x + r.w) &&
            canvasAt.y >= static_cast<float>(r.y) && canvasAt.y < static_cast<float>(r.y + r.h))
            return shown[k].button;
    }
    return OnlineButtonNone;
}

// A button pressed: as its keys do.
static void ButtonPress(OnlineButton b)
{
    switch (b) {
    case OnlineButtonHostRoom:
        OnlineHostRoom();
        break;
    case OnlineButtonJoinRoom:
        FieldOpen(false);
        break;
    case OnlineButtonJoin:
        if (OnlineJoin(field))
            FieldClose();
        break;
    case OnlineButtonCancel:
        FieldClose();
        break;
    case OnlineButtonLeave:
        leaveAsked = machine != nullptr;
        break;
    case OnlineButtonNone:
        break;
    }
}

// A touch screen's finger on a button: it comes down there (and steers
// nobody), and presses the button when it lifts still on it.
static bool ButtonEvent(const SDL_Event* e)
{
    if (e->type != SDL_FINGERDOWN && e->type != SDL_FINGERMOTION && e->type != SDL_FINGERUP)
        return false;
    SDL_TouchDeviceType device = SDL_GetTouchDeviceType(e->tfinger.touchId);
    if (device == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE || device == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE)
        return false;
    SDL_FPoint at = TouchToCanvas(e->tfinger.x, e->tfinger.y);
    if (e->type == SDL_FINGERDOWN) {
        OnlineButton b = OnlineTouchButtonAt(at);
        if (b == OnlineButtonNone)
            return false;
        buttonHeld = b;
        buttonFinger = e->tfinger.fingerId;
        return true;
    }
    if (buttonHeld == OnlineButtonNone || e->tfinger.fingerId != buttonFinger)
        return false;
    if (e->type == SDL_FINGERUP) {
        OnlineButton b = buttonHeld;
        buttonHeld = OnlineButtonNone;
        if (OnlineTouchButtonAt(at) == b)
            ButtonPress(b);
    }
    return true;
}

bool OnlineTitleEvent(const SDL_Event* e)
{
    if (ButtonEvent(e))
        return true;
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
        FieldOpen(true);
        return true;
    }
    return false;
}

bool OnlineCodeFieldSubmit(const char* typed, char* why, size_t cap)
{
    char code[RelayCodeLength + 1];
    if (!RelayCodeParse(typed, code, why, cap))
        return false;
    // Past the code, whatever comes of the join is the title screen's to say.
    why[0] = '\0';
    OnlineJoinRoom(code);
    return true;
}

bool OnlineJoinLink(const char* code)
{
    if (machine)
        return false;
    fieldOpen = false;
    char read[RelayCodeLength + 1], why[96];
    if (!RelayCodeParse(code, read, why, sizeof why)) {
        snprintf(line, sizeof line, "The link names no room: %s", why);
        return false;
    }
    return OnlineJoinRoom(code);
}

// ---------------------------------------------------------------- drawing

static void DrawAt(const char* text, int centreX, int top, SDL_Color color)
{
    Tex t = LoadText(text, hsFont, color);
    if (!t.texture)
        return;
    // A text 41 wide centred on 100 starts at 80.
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
    case NetOverHidden:
        snprintf(out, cap, "This page was hidden for %u s, longer than the others wait (%u s): it left the online game",
                 (f->hiddenMs + 500) / 1000, f->silentMs / 1000);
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

void OnlineRelayLine(const NetRelaySite* s, char* out, size_t cap)
{
    const char* words = "";
    switch (s->end) {
    case NetRelayEndNone:
        break;
    case NetRelayEndUnanswered:
        snprintf(out, cap, "The relay %s did not answer: is it running?", s->relay);
        return;
    case NetRelayEndLost:
        snprintf(out, cap, "Lost the relay %s", s->relay);
        return;
    case NetRelayEndRefused:
        switch (s->reason) {
        case RelayRefuseVersion:
            words = "The relay runs another version";
            break;
        case RelayRefuseUnknown:
            words = "No room has that code";
            break;
        case RelayRefuseFull:
            words = "That room is full";
            break;
        case RelayRefuseTooMany:
            words = "Too many tries: wait a minute";
            break;
        case RelayRefuseBusy:
            words = "The relay is full: try later";
            break;
        case RelayRefuseInRoom:
            words = "This machine is in a room already";
            break;
        case RelayEndHostLeft:
            words = "The host left the room";
            break;
        case RelayEndIdle:
            words = "The room was closed: nothing happened for too long";
            break;
        case RelayEndRelayClosed:
            words = "The relay shut down";
            break;
        default:
            words = "The relay refused";
            break;
        }
        break;
    }
    snprintf(out, cap, "%s", words);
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
// A room's host sees its code (in code, drawn large after the first line) and
// the QR code of its link beside it (qr).
static void OnlineTitleText(char* text, size_t cap, const char** code, bool* qr)
{
    text[0] = '\0';
    *code = nullptr;
    *qr = false;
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
            // The host's first line, its address and port, is the code's now;
            // beside the QR code it names the relay alone. A full room needs
            // no code to join by.
            char link[QrCodeTextMax + 1];
            *qr = NetMachineMachines(machine) < RelayRoomMax && OnlineRoomLink(link, sizeof link) &&
                QrCodeMake(&roomQr, link);
            snprintf(text, cap, "%s %s\ndelay %d, %s%s%s", *qr ? "Room on" : "Room on the relay", site.relay,
                     NetMachineDelay(machine), rest ? rest + 1 : "", ways[0] ? "\n" : "", ways);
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

// The online text wrapped to a width. The title screen asks for the same
// text several times a frame (its line count, its layout, its drawing), and
// wrapping measures every head of every line: the last few wraps are kept.
struct WrapKept {
    std::string text;
    int width;
    std::string wrapped;
    int lines;
};
static int OnlineWrap(const char* text, int width, std::string* wrapped)
{
    static WrapKept kept[8];
    static int next;
    for (const WrapKept& k : kept)
        if (k.lines > 0 && k.width == width && k.text == text) {
            *wrapped = k.wrapped;
            return k.lines;
        }
    char out[1024];
    WrapKept& k = kept[next];
    next = (next + 1) % 8;
    k.text = text;
    k.width = width;
    k.lines = TextWrap(hsFont, text, width, out, sizeof out);
    k.wrapped = out;
    *wrapped = k.wrapped;
    return k.lines;
}

// The text's lines in a column (left, width of the canvas), centred in it.
static int LayoutColumn(const char* text, const char* code, int left, int width, SDL_Rect* lines, int most)
{
    std::string wrapped;
    int count = OnlineWrap(text, width, &wrapped);
    int h = TTF_FontHeight(hsFont);
    int k = 0;
    int top = StatusTop;
    const char* start = wrapped.c_str();
    // The room's code, large enough to read across a room, goes under the
    // first line (the one that names its relay), however it wrapped.
    int codeAfter = -1;
    if (code) {
        std::string first(text, strcspn(text, "\n")), firstWrapped;
        codeAfter = OnlineWrap(first.c_str(), width, &firstWrapped) - 1;
    }
    for (int i = 0; i < count && k < most; i++) {
        const char* lineBreak = strchr(start, '\n');
        std::string one(start, lineBreak ? static_cast<size_t>(lineBreak - start) : strlen(start));
        int w = TextWidth(hsFont, one.c_str());
        if (w > 0)
            lines[k++] = SDL_Rect{left + (width - w) / 2, top, w, h};
        top += h;
        if (i == codeAfter && k < most) {
            int cw = TextWidth(signFont, code);
            int ch = TTF_FontHeight(signFont) - CodeTrim;
            lines[k++] = SDL_Rect{left + (width - cw) / 2, top, cw, ch};
            top += ch;
        }
        if (!lineBreak)
            break;
        start = lineBreak + 1;
    }
    return k;
}

int OnlineLayoutText(const char* text, const char* code, bool qr, SDL_Rect* lines, int most, SDL_Rect* qrBox)
{
    if (qrBox)
        *qrBox = SDL_Rect{0, 0, 0, 0};
    // The code's text once a box is known to fit: one box a text, whatever
    // its round trips do from frame to frame, is tried for only once.
    static std::string triedText;
    static int triedBox;
    if (qr && (triedText != text || triedBox < 0)) {
        triedText = text;
        triedBox = 0;
        for (int box : QrBoxes) {
            SDL_Rect tried[16];
            int n = LayoutColumn(text, code, TextMargin, CanvasWidthPx - 3 * TextMargin - box, tried, 16);
            bool clear = n > 0;
            for (int i = 0; i < n; i++)
                clear = clear && tried[i].y + tried[i].h <= MarkTop && tried[i].x >= TextMargin;
            if (clear) {
                triedBox = box;
                break;
            }
        }
    }
    int box = qr ? triedBox : 0;
    if (box > 0) {
        if (qrBox)
            *qrBox = SDL_Rect{CanvasWidthPx - TextMargin - box, StatusTop, box, box};
        return LayoutColumn(text, code, TextMargin, CanvasWidthPx - 3 * TextMargin - box, lines, most);
    }
    return LayoutColumn(text, code, TextMargin, CanvasWidthPx - 2 * TextMargin, lines, most);
}

int OnlineTitleLines(void)
{
    char text[768];
    const char* code;
    bool qr;
    OnlineTitleText(text, sizeof text, &code, &qr);
    if (!text[0])
        return 0;
    SDL_Rect lines[16];
    // The code takes the place of this many lines.
    return OnlineLayoutText(text, code, qr, lines, 16, nullptr) + (code ? 1 : 0);
}

SDL_Rect OnlineQrRect(void)
{
    char text[768];
    const char* code;
    bool qr;
    OnlineTitleText(text, sizeof text, &code, &qr);
    SDL_Rect lines[16], box;
    OnlineLayoutText(text, code, qr, lines, 16, &box);
    if (!qr || box.w == 0)
        return SDL_Rect{0, 0, 0, 0};
    return QrCodeRect(&roomQr, box.x + box.w - QrCodeRect(&roomQr, 0, 0, box.w).w, box.y, box.w);
}

// The buttons: a dark plate, a light edge, the label.
static void DrawButtons(void)
{
    OnlineTouchButton shown[2];
    int n = OnlineTouchButtons(shown, 2);
    SDL_SetRenderDrawBlendMode(Renderer, SDL_BLENDMODE_BLEND);
    for (int k = 0; k < n; k++) {
        const SDL_Rect& r = shown[k].at;
        SDL_SetRenderDrawColor(Renderer, 8, 16, 40, 190);
        SDL_RenderFillRect(Renderer, &r);
        SDL_SetRenderDrawColor(Renderer, ButtonInk.r, ButtonInk.g, ButtonInk.b, 200);
        SDL_RenderDrawRect(Renderer, &r);
        Tex t = LoadText(shown[k].label, hsFont, ButtonInk);
        if (!t.texture)
            continue;
        SDL_Rect dst = {r.x + (r.w - t.w) / 2, r.y + (r.h - t.h) / 2, t.w, t.h};
        RenderTex(t.texture, nullptr, &dst);
        FreeTex(&t);
    }
    SDL_SetRenderDrawBlendMode(Renderer, SDL_BLENDMODE_NONE);
}

void OnlineDrawTitle(void)
{
    char text[768];
    const char* code;
    bool qr;
    OnlineTitleText(text, sizeof text, &code, &qr);
    if (text[0]) {
        SDL_Rect lines[16], box;
        int n = OnlineLayoutText(text, code, qr, lines, 16, &box);
        std::string wrapped;
        // The same lines, each drawn where the layout puts it: a column's
        // width is the canvas's less the QR code's.
        int width = box.w > 0 ? CanvasWidthPx - 3 * TextMargin - box.w : CanvasWidthPx - 2 * TextMargin;
        OnlineWrap(text, width, &wrapped);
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
            DrawAt(one.c_str(), lines[k].x + lines[k].w / 2, lines[k].y, StatusColor);
        }
        // Flush with the box's right edge, however many whole pixels its
        // modules took.
        if (box.w > 0) {
            SDL_Rect at = OnlineQrRect();
            QrCodeDraw(&roomQr, at.x, at.y, box.w);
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
    DrawButtons();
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

void OnlineHiddenLine(const NetMachine* m, uint8_t hidden, char* out, size_t cap)
{
    out[0] = '\0';
    size_t n = 0;
    int names = 0;
    for (int k = 0; k < NetMaxMachines; k++) {
        if (!(hidden & (1u << k)) || n >= cap)
            continue;
        const char* sep = names == 0 ? "" : " and ";
        if (k == NetMachineMe(m))
            n += static_cast<size_t>(snprintf(out + n, cap - n, "%sthis page", sep));
        else if (k == 0)
            n += static_cast<size_t>(snprintf(out + n, cap - n, "%sthe host's page", sep));
        else
            n += static_cast<size_t>(snprintf(out + n, cap - n, "%smachine %d's page", sep, k + 1));
        names++;
    }
    if (names > 0 && n < cap)
        snprintf(out + n, cap - n, names > 1 ? " are hidden" : " is hidden");
}

void OnlineDrawPaused(void)
{
    if (!machine)
        return;
    SDL_Rect card = SignsPauseCardRect();
    int top = card.y + card.h + 2;
    char text[160];
    // The hold first: the round goes on when the page is back, not at a key.
    if (GameIsHeld() && OnlineHoldShown()) {
        // Three hidden pages make a line wider than the picture.
        OnlineHiddenLine(machine, hiddenBy, text, sizeof text);
        std::string wrapped;
        int lines = OnlineWrap(text, CanvasWidthPx - 2 * TextMargin, &wrapped);
        TextRenderCentered(hsFont, wrapped.c_str(), top, NoticeColor);
        top += lines * TTF_FontHeight(hsFont);
    }
    if (!GameIsPaused() || pausedBy < 0)
        return;
    if (pausedBy == NetMachineMe(machine))
        snprintf(text, sizeof text, "paused on this machine");
    else if (pausedBy == 0)
        snprintf(text, sizeof text, "paused by the host");
    else
        snprintf(text, sizeof text, "paused by machine %d", pausedBy + 1);
    TextRenderCentered(hsFont, text, top, NoticeColor);
}

bool OnlineHoldShown(void)
{
    return machine && (hiddenBy & ~(1u << NetMachineMe(machine))) != 0;
}

void OnlineSetHidden(bool hidden)
{
    pageHidden = hidden;
    if (machine)
        NetMachineSetHidden(machine, hidden);
}

bool OnlinePageHidden(void)
{
    return pageHidden;
}

void OnlineAskLeave(void)
{
    if (machine)
        leaveAsked = true;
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
    // Stays -1 unless another machine reports a higher value.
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
    // An open but empty field gives "", which differs from the null of a closed one.
    return fieldOpen ? field : nullptr;
}
