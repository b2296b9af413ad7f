// net -- online play: two to four machines share one game in delay-based lockstep over ENet.
#include "net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <random>

// Inputs are kept for this many frames per slot: more than any machine can be
// ahead of another (twice the largest delay) plus what is not acknowledged yet.
constexpr uint32_t InputRing = 256;
constexpr uint32_t PingEveryMs = 100;
constexpr int RttSamples = 16;
// A machine is admitted once this many round trips to it were measured.
constexpr int AdmitAfterSamples = 5;
constexpr int HashRing = 8;
constexpr int TheirHashes = HashRing * (NetMaxMachines - 1);
// Inputs and pings go unsequenced on one channel; everything said once
// (handshake, new games, leaves, hashes, the end) reliably on the other.
constexpr uint8_t ChannelInputs = 0;
constexpr uint8_t ChannelControl = 1;
constexpr int Channels = 2;
constexpr uint32_t NoFrame = UINT32_MAX;
constexpr uint32_t ConnectTimeoutMs = 5000;

// Another machine as this one sees it: the host has one per member, a member
// one for the host.
struct Link {
    ENetPeer* peer;   // null: the link is free
    int machine;      // its number in the current game, -1 while not in it
    int nextMachine;  // its number in the game that is about to begin
    bool hello;       // its handshake was accepted (host side)
    bool gone;        // disconnected or silent
    bool dropped;     // its slots have left the current game
    bool caughtUp;    // its inputs of the current game have come: it has begun it
    uint8_t wants;
    char name[NetTextMax + 1];
    uint32_t lastHeard;
    uint32_t lastPing;
    double rtt[RttSamples];
    int rttCount;
    int rttNext;
    uint32_t ack[NetMaxSlots];  // frames of each slot the other machine holds
};

// A received hash waiting for this machine's own of the same frame.
struct HashEntry {
    bool used;
    uint32_t frame;
    uint64_t hash;
};

struct Game {
    bool on;
    uint8_t epoch;
    uint32_t seed;
    int delay;
    int me;
    int machines;
    uint8_t owner[NetMaxSlots];
    char names[NetMaxMachines][NetTextMax + 1];
    uint32_t frame;                // the next frame to run
    uint32_t known[NetMaxSlots];   // frames of each slot held from 0 on
    uint32_t leftAt[NetMaxSlots];  // the frame from which the slot is gone, or NoFrame
    uint32_t stopAt;               // own inputs are made only for frames below it
    NetSlotInput ring[NetMaxSlots][InputRing];
    HashEntry mine[HashRing];
    HashEntry theirs[TheirHashes];
};

struct NetMachine {
    ENetHost* host;
    NetRole role;
    bool hosting;
    uint16_t port;
    char version[NetTextMax + 1];
    char build[NetTextMax + 1];
    char address[NetTextMax + 1];  // a member's way to the host, as typed
    int wants;
    uint32_t silentMs;
    int fixedDelay;  // 0: from the round trips
    uint32_t startedAt;
    // One more than the members, so that one machine too many still hears why it is refused.
    Link links[NetMaxMachines];
    Game game;
    // A game that is about to begin: at once, or after a frame of the current one.
    bool pending;
    NetPacket pendingStart;
    uint32_t pendingLeftAt[NetMaxSlots];
    bool pendingPause;
    bool ended;
    bool endReported;
    char endLine[256];
    uint32_t stallSince;
    uint32_t bad;
    uint32_t stalled;
    uint32_t framesRun;
    std::mt19937* seeds;
};

static int enetUsers;

static void CopyText(char* out, const char* in)
{
    snprintf(out, NetTextMax + 1, "%s", in);
}

static bool EnetUp(char* error, size_t cap)
{
    if (enetUsers == 0 && enet_initialize() != 0) {
        snprintf(error, cap, "enet_initialize failed");
        return false;
    }
    enetUsers++;
    return true;
}

static void EnetDown(void)
{
    if (--enetUsers == 0)
        enet_deinitialize();
}

static NetMachine* MachineNew(int wants, const char* version, const char* build)
{
    NetMachine* m = static_cast<NetMachine*>(calloc(1, sizeof(NetMachine)));
    if (!m)
        abort();
    m->wants = std::min(std::max(wants, 1), NetMaxSlots);
    CopyText(m->version, version);
    CopyText(m->build, build);
    m->silentMs = NetSilentMs;
    m->startedAt = enet_time_get();
    m->seeds = new std::mt19937(std::random_device{}());
    return m;
}

// ---------------------------------------------------------------- sending

static void Send(ENetPeer* peer, const NetPacket* p, uint8_t channel)
{
    uint8_t bytes[NetPacketMax];
    size_t n = NetPacketWrite(p, bytes, sizeof bytes);
    if (n == 0 || !peer)
        return;
    uint32_t flags = channel == ChannelInputs ? ENET_PACKET_FLAG_UNSEQUENCED : ENET_PACKET_FLAG_RELIABLE;
    ENetPacket* packet = enet_packet_create(bytes, n, flags);
    if (packet && enet_peer_send(peer, channel, packet) != 0)
        enet_packet_destroy(packet);
}

static void SendEnd(NetMachine* m, uint8_t reason, uint32_t frame, const Link* except)
{
    NetPacket p = {};
    p.kind = NetKindEnd;
    p.reason = reason;
    p.frame = frame;
    for (Link& l : m->links)
        if (l.peer && &l != except)
            Send(l.peer, &p, ChannelControl);
    enet_host_flush(m->host);
}

static void End(NetMachine* m, const char* line)
{
    if (m->ended)
        return;
    m->ended = true;
    snprintf(m->endLine, sizeof m->endLine, "%s", line);
    printf("%s\n", line);
}

// ---------------------------------------------------------------- links

static Link* LinkOf(NetMachine* m, ENetPeer* peer)
{
    for (Link& l : m->links)
        if (l.peer == peer)
            return &l;
    return nullptr;
}

static void LinkReset(Link* l)
{
    memset(l, 0, sizeof *l);
    l->machine = -1;
    l->nextMachine = -1;
}

static double LinkRtt(const Link* l, double* jitter)
{
    if (l->rttCount == 0) {
        if (jitter)
            *jitter = 0.0;
        return -1.0;
    }
    double sorted[RttSamples];
    double sum = 0.0;
    for (int i = 0; i < l->rttCount; i++) {
        sorted[i] = l->rtt[i];
        sum += l->rtt[i];
    }
    std::sort(sorted, sorted + l->rttCount);
    double mean = sum / l->rttCount;
    // The 95th percentile's distance above the mean: how late a packet may come.
    double p95 = sorted[std::min(l->rttCount - 1, static_cast<int>(std::ceil(0.95 * l->rttCount)) - 1)];
    if (jitter)
        *jitter = std::max(0.0, p95 - mean);
    return mean;
}

// ---------------------------------------------------------------- the game's slots

// Whether this machine sends slot s's inputs to the machine at link l: a
// member sends its own slots, the host every slot of the others.
static bool SendsSlot(const NetMachine* m, const Link* l, int s)
{
    const Game& g = m->game;
    if (g.owner[s] == NetNobody)
        return false;
    if (m->hosting)
        return g.owner[s] != l->machine;
    return g.owner[s] == g.me;
}

// Whether a machine at link l may send this one slot s's inputs.
static bool TakesSlot(const NetMachine* m, const Link* l, int s)
{
    const Game& g = m->game;
    if (g.owner[s] == NetNobody)
        return false;
    if (m->hosting)
        return g.owner[s] == l->machine;
    return g.owner[s] != g.me;
}

// The oldest frame anyone still needs from this machine's store.
static uint32_t OldestNeeded(const NetMachine* m)
{
    const Game& g = m->game;
    uint32_t base = g.frame;
    for (const Link& l : m->links) {
        // A machine that is gone acknowledges nothing more: it holds nothing back.
        if (!l.peer || l.gone || l.machine < 0)
            continue;
        for (int s = 0; s < NetMaxSlots; s++)
            if (SendsSlot(m, &l, s) && l.ack[s] < g.known[s])
                base = std::min(base, l.ack[s]);
    }
    return base;
}

static void Store(Game* g, int s, uint32_t frame, const NetSlotInput& in)
{
    g->ring[s][frame % InputRing] = in;
    g->known[s] = frame + 1;
}

static NetSlotInput Input(const Game& g, int s, uint32_t frame)
{
    if (g.owner[s] == NetNobody || frame >= g.leftAt[s])
        return NetSlotInput{0, false, false};
    return g.ring[s][frame % InputRing];
}

// The machine's slots leave: from frame on they are empty.
static void LeaveSlots(Game* g, int machine, uint32_t frame)
{
    for (int s = 0; s < NetMaxSlots; s++)
        if (g->owner[s] == machine && g->leftAt[s] == NoFrame)
            g->leftAt[s] = std::max(frame, g->frame);
}

static void ApplyStart(NetMachine* m)
{
    const NetPacket& p = m->pendingStart;
    Game& g = m->game;
    g.on = true;
    g.epoch = p.epoch;
    g.seed = p.seed;
    g.delay = p.delay;
    g.me = p.you;
    g.machines = p.machines;
    memcpy(g.owner, p.owner, sizeof g.owner);
    memcpy(g.names, p.names, sizeof g.names);
    g.frame = 0;
    g.stopAt = NoFrame;
    memset(g.ring, 0, sizeof g.ring);
    memset(g.mine, 0, sizeof g.mine);
    memset(g.theirs, 0, sizeof g.theirs);
    for (int s = 0; s < NetMaxSlots; s++) {
        // Nobody can send the first frames in time: they are empty everywhere.
        g.known[s] = g.owner[s] == NetNobody ? 0 : static_cast<uint32_t>(g.delay);
        g.leftAt[s] = m->pendingLeftAt[s];
        m->pendingLeftAt[s] = NoFrame;
    }
    for (Link& l : m->links) {
        if (!l.peer)
            continue;
        if (m->hosting) {
            l.machine = l.nextMachine;
            l.nextMachine = -1;
            l.dropped = false;
            l.caughtUp = false;
        } else {
            l.machine = 0;
        }
        for (int s = 0; s < NetMaxSlots; s++)
            l.ack[s] = g.known[s];
    }
    m->pending = false;
    m->pendingPause = false;
    m->role = m->hosting ? NetRoleHost : NetRoleMember;
    m->stallSince = 0;
}

// ---------------------------------------------------------------- the host's decisions

// The host's new game: the machines still there in their order, then the
// ones admitted now; the slots shared out, the delay from the round trips.
static void HostPlanGame(NetMachine* m, bool haveGame)
{
    Game& g = m->game;
    Link* order[NetMaxMachines] = {};
    uint8_t wants[NetMaxMachines] = {static_cast<uint8_t>(m->wants)};
    int machines = 1;
    for (int k = 1; k < NetMaxMachines; k++)
        for (Link& l : m->links)
            if (l.peer && !l.gone && l.machine == k)
                order[machines++] = &l;
    for (Link& l : m->links)
        if (l.peer && !l.gone && l.hello && l.machine < 0 && l.rttCount >= AdmitAfterSamples &&
            machines < NetMaxMachines)
            order[machines++] = &l;
    for (int k = 1; k < machines; k++)
        wants[k] = order[k]->wants;

    NetPacket p = {};
    p.kind = NetKindStart;
    p.epoch = static_cast<uint8_t>(haveGame ? g.epoch + 1 : 0);
    p.seed = (*m->seeds)();
    p.machines = static_cast<uint8_t>(machines);
    NetSlotsShare(wants, machines, p.owner);
    // A member's inputs reach another member through the host: two links' time.
    double rtts[NetMaxMachines], jitters[NetMaxMachines];
    int measured = 0;
    for (int k = 1; k < machines; k++, measured++)
        rtts[measured] = std::max(0.0, LinkRtt(order[k], &jitters[measured]));
    double rtt = 0.0, jitter = 0.0;
    if (measured > 0) {
        int worst = static_cast<int>(std::max_element(rtts, rtts + measured) - rtts);
        rtt = rtts[worst];
        jitter = jitters[worst];
        if (measured > 1) {
            double second = -1.0, secondJitter = 0.0;
            for (int k = 0; k < measured; k++)
                if (k != worst && rtts[k] > second)
                    second = rtts[k], secondJitter = jitters[k];
            rtt += second;
            jitter += secondJitter;
        }
    }
    p.delay = static_cast<uint8_t>(m->fixedDelay ? m->fixedDelay : NetDelayFor(rtt, jitter));
    for (int k = 1; k < machines; k++)
        CopyText(p.names[k], order[k]->name);

    // The current game runs on to the last frame this host has made inputs
    // for: no machine can pass it, so every machine switches after the same frame.
    uint32_t switchAfter = NetAtOnce;
    if (haveGame) {
        uint32_t own = NoFrame;
        for (int s = 0; s < NetMaxSlots; s++)
            if (g.owner[s] == g.me)
                own = std::min(own, g.known[s]);
        switchAfter = own - 1;
        g.stopAt = own;
    }
    for (int k = 1; k < machines; k++) {
        Link* l = order[k];
        NetPacket q = p;
        q.you = static_cast<uint8_t>(k);
        q.switchAfter = l->machine >= 0 ? switchAfter : NetAtOnce;
        l->nextMachine = k;
        Send(l->peer, &q, ChannelControl);
    }
    // The ones that left are let go now.
    for (Link& l : m->links) {
        if (l.peer && l.gone && l.machine >= 0) {
            enet_peer_reset(l.peer);
            LinkReset(&l);
        }
    }
    enet_host_flush(m->host);
    m->pendingStart = p;
    m->pendingStart.you = 0;
    m->pendingStart.switchAfter = switchAfter;
    for (int s = 0; s < NetMaxSlots; s++)
        m->pendingLeftAt[s] = NoFrame;
    m->pending = true;
}

// A member that went silent or away: its slots leave at the first frame the
// host has no input of, on every machine alike.
static void HostDropGone(NetMachine* m)
{
    Game& g = m->game;
    if (!g.on)
        return;
    for (Link& l : m->links) {
        if (!l.peer || !l.gone || l.dropped || l.machine < 0)
            continue;
        uint32_t frame = NoFrame;
        for (int s = 0; s < NetMaxSlots; s++)
            if (g.owner[s] == l.machine)
                frame = std::min(frame, g.known[s]);
        LeaveSlots(&g, l.machine, frame);
        l.dropped = true;
        NetPacket p = {};
        p.kind = NetKindDrop;
        p.epoch = g.epoch;
        p.machine = static_cast<uint8_t>(l.machine);
        p.frame = frame;
        for (Link& other : m->links)
            if (other.peer && !other.gone && other.machine >= 0)
                Send(other.peer, &p, ChannelControl);
        printf("Online: %s left the game\n", l.name);
    }
}

static bool HostWantsNewGame(const NetMachine* m)
{
    // Not before every machine has begun the current game: a second new game
    // would reach one that still waits to switch to the first.
    for (const Link& l : m->links)
        if (l.peer && !l.gone && l.machine >= 0 && !l.caughtUp)
            return false;
    for (const Link& l : m->links) {
        if (!l.peer)
            continue;
        if (l.gone && l.machine >= 0)
            return true;
        if (!l.gone && l.hello && l.machine < 0 && l.rttCount >= AdmitAfterSamples)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- receiving

static void Bad(NetMachine* m)
{
    m->bad++;
}

static void TakeHash(NetMachine* m, uint32_t frame, uint64_t hash, bool own);
static void Desync(NetMachine* m, uint32_t frame);

static void OnInput(NetMachine* m, Link* l, const NetPacket& p)
{
    Game& g = m->game;
    if (!g.on || l->machine < 0 || p.epoch != g.epoch)
        return;  // from a game that has ended or not begun here: not wrong, only late
    // Everything is checked before anything is taken.
    for (int s = 0; s < NetMaxSlots; s++)
        if (SendsSlot(m, l, s) && p.ack[s] > g.known[s])
            return Bad(m);
    for (int k = 0; k < p.runCount; k++) {
        const NetRun& run = p.runs[k];
        if (!TakesSlot(m, l, run.slot) || run.first > g.known[run.slot] ||
            static_cast<uint64_t>(run.first) + run.count > static_cast<uint64_t>(g.frame) + InputRing)
            return Bad(m);
    }
    l->caughtUp = true;
    for (int s = 0; s < NetMaxSlots; s++)
        if (SendsSlot(m, l, s))
            l->ack[s] = std::max(l->ack[s], p.ack[s]);
    uint32_t base = OldestNeeded(m);
    for (int k = 0; k < p.runCount; k++) {
        const NetRun& run = p.runs[k];
        for (uint32_t f = g.known[run.slot]; f < run.first + run.count; f++) {
            if (f >= g.leftAt[run.slot] || f >= base + InputRing)
                break;
            Store(&g, run.slot, f, run.inputs[f - run.first]);
        }
    }
}

static void OnStart(NetMachine* m, const NetPacket& p)
{
    // A member's own number must own a slot, or it would only watch.
    bool seated = false;
    for (int s = 0; s < NetMaxSlots; s++)
        seated = seated || p.owner[s] == p.you;
    if (!seated || p.you == 0)
        return Bad(m);
    if (p.switchAfter != NetAtOnce && !m->game.on)
        return Bad(m);
    m->pendingStart = p;
    for (int s = 0; s < NetMaxSlots; s++)
        m->pendingLeftAt[s] = NoFrame;
    m->pending = true;
}

static void OnDrop(NetMachine* m, const NetPacket& p)
{
    Game& g = m->game;
    if (g.on && p.epoch == g.epoch) {
        if (p.machine == g.me || p.machine == 0 || p.machine >= g.machines || p.frame < g.frame)
            return Bad(m);
        LeaveSlots(&g, p.machine, p.frame);
    } else if (m->pending && p.epoch == m->pendingStart.epoch) {
        for (int s = 0; s < NetMaxSlots; s++)
            if (m->pendingStart.owner[s] == p.machine)
                m->pendingLeftAt[s] = p.frame;
    }
}

static void OnHello(NetMachine* m, Link* l, const NetPacket& p)
{
    if (l->hello)
        return Bad(m);
    NetPacket r = {};
    r.kind = NetKindRefuse;
    CopyText(r.version, m->version);
    CopyText(r.build, m->build);
    if (p.protocol != NetProtocol || strcmp(p.version, m->version) != 0 || strcmp(p.build, m->build) != 0) {
        char theirs[2 * NetTextMax + 16];
        NetDescribeBuild(p.version, p.build, theirs, sizeof theirs);
        printf("Refused %s: it runs %s, this machine %s %s\n", l->name, theirs, m->version, m->build);
        r.reason = NetRefuseVersion;
    } else {
        int taken = 1;
        for (const Link& other : m->links)
            if (other.peer && other.hello && !other.gone)
                taken++;
        if (taken >= NetMaxMachines)
            r.reason = NetRefuseFull;
    }
    if (r.reason != 0) {
        Send(l->peer, &r, ChannelControl);
        enet_peer_disconnect_later(l->peer, 0);
        l->gone = true;
        return;
    }
    l->hello = true;
    l->wants = p.wants;
    printf("Online: %s joined\n", l->name);
}

static void OnRefuse(NetMachine* m, const NetPacket& p)
{
    char line[sizeof m->endLine];
    if (p.reason == NetRefuseFull) {
        snprintf(line, sizeof line, "The game at %s is full", m->address);
    } else if (strcmp(p.version, m->version) != 0) {
        snprintf(line, sizeof line, "The other machine runs Norvane %s; both need the same version", p.version);
    } else {
        char theirs[2 * NetTextMax + 16];
        NetDescribeBuild(p.version, p.build, theirs, sizeof theirs);
        snprintf(line, sizeof line, "The other machine runs %s; both need the same version", theirs);
    }
    End(m, line);
}

static void OnEnd(NetMachine* m, Link* l, const NetPacket& p)
{
    char line[sizeof m->endLine];
    if (p.reason == NetEndDesync)
        snprintf(line, sizeof line, "The machines went out of step at frame %u; the online game ended", p.frame);
    else if (m->hosting)
        return Bad(m);
    else
        snprintf(line, sizeof line, "The host ended the online game");
    if (m->hosting)
        SendEnd(m, p.reason, p.frame, l);
    End(m, line);
}

// Which kinds each side may send: anything else is dropped as wrong.
static bool KindAllowed(const NetMachine* m, const Link* l, const NetPacket& p, uint8_t channel)
{
    bool inputs = p.kind == NetKindInput || p.kind == NetKindPing || p.kind == NetKindPong;
    if (inputs != (channel == ChannelInputs))
        return false;
    if (m->hosting) {
        if (!l->hello)
            return p.kind == NetKindHello || p.kind == NetKindPing || p.kind == NetKindPong;
        return p.kind == NetKindInput || p.kind == NetKindPing || p.kind == NetKindPong || p.kind == NetKindHash ||
            p.kind == NetKindEnd;
    }
    return p.kind != NetKindHello;
}

static void OnPacket(NetMachine* m, Link* l, const ENetEvent& e)
{
    NetPacket p;
    if (e.packet->dataLength > NetPacketMax || !NetPacketRead(e.packet->data, e.packet->dataLength, &p) ||
        !KindAllowed(m, l, p, e.channelID))
        return Bad(m);
    l->lastHeard = enet_time_get();
    switch (p.kind) {
    case NetKindHello:
        OnHello(m, l, p);
        break;
    case NetKindRefuse:
        OnRefuse(m, p);
        break;
    case NetKindStart:
        OnStart(m, p);
        break;
    case NetKindInput:
        OnInput(m, l, p);
        break;
    case NetKindPing: {
        NetPacket q = p;
        q.kind = NetKindPong;
        Send(l->peer, &q, ChannelInputs);
        break;
    }
    case NetKindPong: {
        uint32_t rtt = enet_time_get() - p.stamp;
        if (rtt > 60000)
            return Bad(m);
        l->rtt[l->rttNext] = rtt;
        l->rttNext = (l->rttNext + 1) % RttSamples;
        l->rttCount = std::min(l->rttCount + 1, RttSamples);
        break;
    }
    case NetKindHash:
        if (m->game.on && p.epoch == m->game.epoch && l->machine >= 0)
            TakeHash(m, p.frame, p.hash, false);
        break;
    case NetKindDrop:
        OnDrop(m, p);
        break;
    case NetKindEnd:
        OnEnd(m, l, p);
        break;
    }
}

static void OnConnect(NetMachine* m, ENetPeer* peer)
{
    Link* l = LinkOf(m, nullptr);
    if (!m->hosting) {
        // The host answered: say who this machine is.
        l = &m->links[0];
        l->lastHeard = enet_time_get();
        m->role = NetRoleWaiting;
        NetPacket p = {};
        p.kind = NetKindHello;
        p.protocol = NetProtocol;
        CopyText(p.version, m->version);
        CopyText(p.build, m->build);
        p.wants = static_cast<uint8_t>(m->wants);
        Send(peer, &p, ChannelControl);
        return;
    }
    if (!l) {
        enet_peer_reset(peer);
        return;
    }
    LinkReset(l);
    l->peer = peer;
    l->lastHeard = enet_time_get();
    enet_address_get_host_ip(&peer->address, l->name, sizeof l->name);
    enet_peer_timeout(peer, 0, m->silentMs, m->silentMs);
}

static void OnDisconnect(NetMachine* m, ENetPeer* peer)
{
    Link* l = LinkOf(m, peer);
    if (!l)
        return;
    if (!m->hosting) {
        char line[sizeof m->endLine];
        if (m->role == NetRoleConnecting)
            snprintf(line, sizeof line, "Could not reach %s", m->address);
        else
            snprintf(line, sizeof line, "Lost the host %s; the online game ended", m->address);
        l->peer = nullptr;
        End(m, line);
        return;
    }
    if (l->machine < 0 && l->nextMachine < 0) {
        LinkReset(l);
        return;
    }
    l->gone = true;
}

static void Receive(NetMachine* m)
{
    ENetEvent e;
    while (!m->ended && enet_host_service(m->host, &e, 0) > 0) {
        switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT:
            OnConnect(m, e.peer);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            OnDisconnect(m, e.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE: {
            Link* l = LinkOf(m, e.peer);
            if (l)
                OnPacket(m, l, e);
            else
                Bad(m);
            enet_packet_destroy(e.packet);
            break;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
}

static void CheckSilence(NetMachine* m)
{
    uint32_t now = enet_time_get();
    if (!m->hosting) {
        Link& h = m->links[0];
        if (m->role == NetRoleConnecting) {
            if (now - m->startedAt > ConnectTimeoutMs + m->silentMs) {
                char line[sizeof m->endLine];
                snprintf(line, sizeof line, "Could not reach %s", m->address);
                End(m, line);
            }
        } else if (h.peer && now - h.lastHeard > m->silentMs) {
            char line[sizeof m->endLine];
            snprintf(line, sizeof line, "Lost the host %s; the online game ended", m->address);
            End(m, line);
        }
        return;
    }
    for (Link& l : m->links) {
        if (!l.peer || l.gone || now - l.lastHeard <= m->silentMs)
            continue;
        printf("Online: %s was silent for %.1f s\n", l.name, m->silentMs / 1000.0);
        if (l.machine < 0 && l.nextMachine < 0) {
            enet_peer_reset(l.peer);
            LinkReset(&l);
        } else {
            l.gone = true;
        }
    }
}

static void SendPings(NetMachine* m)
{
    uint32_t now = enet_time_get();
    for (Link& l : m->links) {
        if (!l.peer || l.gone || (m->role == NetRoleConnecting) || now - l.lastPing < PingEveryMs)
            continue;
        l.lastPing = now;
        NetPacket p = {};
        p.kind = NetKindPing;
        p.stamp = now;
        Send(l.peer, &p, ChannelInputs);
    }
}

// ---------------------------------------------------------------- the lockstep

// This machine's own inputs for the frame D ahead: the ones sampled now.
static void MakeOwnInputs(NetMachine* m, const NetLocalInput* in)
{
    Game& g = m->game;
    uint32_t base = OldestNeeded(m);
    int k = 0;
    bool first = true;
    for (int s = 0; s < NetMaxSlots; s++) {
        if (g.owner[s] != g.me)
            continue;
        uint32_t f = g.known[s];
        if (f <= g.frame + static_cast<uint32_t>(g.delay) && f < g.stopAt && f < base + InputRing && f < g.leftAt[s]) {
            NetSlotInput v = in->local[k];
            v.pause = first && m->pendingPause;
            if (first)
                m->pendingPause = false;
            Store(&g, s, f, v);
        }
        first = false;
        k++;
    }
}

static void SendInputs(NetMachine* m)
{
    Game& g = m->game;
    for (Link& l : m->links) {
        if (!l.peer || l.gone || l.machine < 0)
            continue;
        NetPacket p = {};
        p.kind = NetKindInput;
        p.epoch = g.epoch;
        for (int s = 0; s < NetMaxSlots; s++) {
            p.ack[s] = g.known[s];
            if (!SendsSlot(m, &l, s))
                continue;
            uint32_t end = std::min(g.known[s], g.leftAt[s]);
            if (l.ack[s] >= end)
                continue;
            NetRun& run = p.runs[p.runCount++];
            run.slot = static_cast<uint8_t>(s);
            run.first = l.ack[s];
            run.count = static_cast<uint8_t>(std::min<uint32_t>(end - l.ack[s], NetRunMax));
            for (int i = 0; i < run.count; i++)
                run.inputs[i] = g.ring[s][(run.first + i) % InputRing];
        }
        Send(l.peer, &p, ChannelInputs);
    }
}

static bool FrameReady(const Game& g)
{
    for (int s = 0; s < NetMaxSlots; s++)
        if (g.owner[s] != NetNobody && g.leftAt[s] > g.frame && g.known[s] <= g.frame)
            return false;
    return true;
}

static void Desync(NetMachine* m, uint32_t frame)
{
    char line[sizeof m->endLine];
    snprintf(line, sizeof line, "The machines went out of step at frame %u; the online game ended", frame);
    SendEnd(m, NetEndDesync, frame, nullptr);
    End(m, line);
}

// Compares a hash of a frame with the other side's of the same frame, and
// keeps it until that comes. The host keeps its own for every member's.
static void TakeHash(NetMachine* m, uint32_t frame, uint64_t hash, bool own)
{
    Game& g = m->game;
    HashEntry* other = own ? g.theirs : g.mine;
    int otherCount = own ? TheirHashes : HashRing;
    bool met = false;
    for (int i = 0; i < otherCount; i++) {
        if (!other[i].used || other[i].frame != frame)
            continue;
        met = true;
        if (other[i].hash != hash)
            return Desync(m, frame);
        if (own)
            other[i].used = false;
    }
    if (own) {
        g.mine[(frame / NetHashEvery) % HashRing] = HashEntry{true, frame, hash};
        return;
    }
    if (met)
        return;
    HashEntry* keep = &g.theirs[0];
    for (HashEntry& e : g.theirs) {
        if (!e.used) {
            keep = &e;
            break;
        }
        if (e.frame < keep->frame)
            keep = &e;
    }
    *keep = HashEntry{true, frame, hash};
}

static void HashBeforeFrame(NetMachine* m, const NetLocalInput* in)
{
    Game& g = m->game;
    if (g.frame == 0 || g.frame % NetHashEvery != 0 || !in->stateHash)
        return;
    uint64_t h = in->stateHash();
    NetPacket p = {};
    p.kind = NetKindHash;
    p.epoch = g.epoch;
    p.frame = g.frame;
    p.hash = h;
    // A member tells the host, the host every member: the host compares every
    // member's hash with its own, a member the host's with its own.
    for (Link& l : m->links)
        if (l.peer && !l.gone && l.machine >= 0)
            Send(l.peer, &p, ChannelControl);
    TakeHash(m, g.frame, h, true);
}

NetStep NetMachineStep(NetMachine* m, const NetLocalInput* in, NetFrame* out)
{
    if (m->ended) {
        m->endReported = true;
        return NetStepEnded;
    }
    m->pendingPause = m->pendingPause || in->pause;
    Receive(m);
    if (!m->ended)
        CheckSilence(m);
    if (m->ended)
        return NetStepEnded;
    SendPings(m);
    Game& g = m->game;
    if (m->hosting) {
        HostDropGone(m);
        if (!m->pending && in->canReseat && HostWantsNewGame(m))
            HostPlanGame(m, g.on);
    }
    if (m->pending && (m->pendingStart.switchAfter == NetAtOnce || !g.on || g.frame > m->pendingStart.switchAfter)) {
        ApplyStart(m);
        enet_host_flush(m->host);
        return NetStepNewGame;
    }
    if (!g.on) {
        enet_host_flush(m->host);
        return NetStepLocal;
    }
    MakeOwnInputs(m, in);
    SendInputs(m);
    enet_host_flush(m->host);
    // The pending game begins after its switch frame: none past it is run here.
    bool beyond = m->pending && g.frame > m->pendingStart.switchAfter;
    if (beyond || !FrameReady(g)) {
        m->stalled++;
        if (m->stallSince == 0)
            m->stallSince = enet_time_get() | 1;
        return NetStepStall;
    }
    HashBeforeFrame(m, in);
    if (m->ended)
        return NetStepEnded;
    out->frame = g.frame;
    out->pause = false;
    out->leaving = 0;
    for (int s = 0; s < NetMaxSlots; s++) {
        out->slots[s] = Input(g, s, g.frame);
        out->pause = out->pause || out->slots[s].pause;
        out->slots[s].pause = false;
        if (g.leftAt[s] == g.frame)
            out->leaving |= static_cast<uint8_t>(1u << s);
    }
    g.frame++;
    m->framesRun++;
    m->stallSince = 0;
    return NetStepRun;
}

// ---------------------------------------------------------------- making and ending machines

NetMachine* NetMachineHost(uint16_t port, int wants, const char* version, const char* build, char* error, size_t cap)
{
    if (!EnetUp(error, cap))
        return nullptr;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    ENetHost* host = enet_host_create(&address, NetMaxMachines, Channels, 0, 0);
    if (!host) {
        snprintf(error, cap, "Cannot host on port %u: it is in use or not allowed", port);
        EnetDown();
        return nullptr;
    }
    NetMachine* m = MachineNew(wants, version, build);
    m->host = host;
    m->hosting = true;
    m->role = NetRoleHost;
    m->port = host->address.port;
    for (Link& l : m->links)
        LinkReset(&l);
    for (int s = 0; s < NetMaxSlots; s++)
        m->pendingLeftAt[s] = NoFrame;
    // The host plays alone until somebody joins.
    HostPlanGame(m, false);
    return m;
}

NetMachine* NetMachineJoin(const char* text, int wants, const char* version, const char* build, char* error, size_t cap)
{
    char name[NetTextMax + 1];
    uint16_t port;
    if (!NetParseAddress(text, name, sizeof name, &port)) {
        snprintf(error, cap, "Not an address: %s", text);
        return nullptr;
    }
    if (!EnetUp(error, cap))
        return nullptr;
    ENetAddress address;
    if (enet_address_set_host(&address, name) != 0) {
        snprintf(error, cap, "Unknown host: %s", name);
        EnetDown();
        return nullptr;
    }
    address.port = port;
    ENetHost* host = enet_host_create(nullptr, 1, Channels, 0, 0);
    if (!host) {
        snprintf(error, cap, "enet_host_create failed");
        EnetDown();
        return nullptr;
    }
    ENetPeer* peer = enet_host_connect(host, &address, Channels, 0);
    if (!peer) {
        snprintf(error, cap, "Cannot connect to %s", text);
        enet_host_destroy(host);
        EnetDown();
        return nullptr;
    }
    enet_peer_timeout(peer, 0, NetSilentMs, NetSilentMs);
    NetMachine* m = MachineNew(wants, version, build);
    m->host = host;
    m->role = NetRoleConnecting;
    CopyText(m->address, text);
    for (Link& l : m->links)
        LinkReset(&l);
    m->links[0].peer = peer;
    m->links[0].machine = 0;
    m->links[0].hello = true;
    m->links[0].lastHeard = enet_time_get();
    CopyText(m->links[0].name, text);
    for (int s = 0; s < NetMaxSlots; s++)
        m->pendingLeftAt[s] = NoFrame;
    return m;
}

// How long a machine that leaves waits for the others to hear it (ms).
constexpr uint32_t GoodbyeMs = 300;

bool NetAvailable(void)
{
    return true;
}

void NetMachineFree(NetMachine* m)
{
    if (!m)
        return;
    if (m->hosting && !m->ended)
        SendEnd(m, NetEndHostQuit, 0, nullptr);
    // After what is queued: a disconnect at once would overtake the last word.
    int open = 0;
    for (Link& l : m->links) {
        if (l.peer) {
            enet_peer_disconnect_later(l.peer, 0);
            open++;
        }
    }
    uint32_t until = enet_time_get() + GoodbyeMs;
    ENetEvent e;
    while (open > 0 && static_cast<int32_t>(until - enet_time_get()) > 0) {
        int got = enet_host_service(m->host, &e, 10);
        if (got < 0)
            break;
        if (got > 0 && e.type == ENET_EVENT_TYPE_DISCONNECT)
            open--;
        if (got > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
    }
    enet_host_destroy(m->host);
    delete m->seeds;
    free(m);
    EnetDown();
}

// ---------------------------------------------------------------- what the game shows

NetRole NetMachineRole(const NetMachine* m)
{
    return m->ended ? NetRoleOff : m->role;
}

uint16_t NetMachinePort(const NetMachine* m)
{
    return m->port;
}

int NetMachineSlotCount(const NetMachine* m)
{
    int n = 0;
    for (int s = 0; s < NetMaxSlots; s++)
        if (m->game.owner[s] != NetNobody)
            n++;
    return m->game.on ? n : 0;
}

uint8_t NetMachineOwner(const NetMachine* m, int slot)
{
    return m->game.on && slot >= 0 && slot < NetMaxSlots ? m->game.owner[slot] : NetNobody;
}

int NetMachineMe(const NetMachine* m)
{
    return m->game.me;
}

int NetMachineMachines(const NetMachine* m)
{
    return m->game.on ? m->game.machines : 0;
}

uint32_t NetMachineSeed(const NetMachine* m)
{
    return m->game.seed;
}

int NetMachineDelay(const NetMachine* m)
{
    return m->game.delay;
}

const char* NetMachineName(const NetMachine* m, int machine)
{
    if (machine == m->game.me || machine < 0 || machine >= NetMaxMachines)
        return "";
    if (!m->hosting && machine == 0)
        return m->address;
    if (m->hosting) {
        for (const Link& l : m->links)
            if (l.peer && l.machine == machine)
                return l.name;
    }
    return m->game.names[machine];
}

const char* NetMachineGameName(const NetMachine* m, int machine)
{
    return machine >= 0 && machine < NetMaxMachines ? m->game.names[machine] : "";
}

double NetMachineRoundTrip(const NetMachine* m, int machine)
{
    if (!m->hosting)
        return LinkRtt(&m->links[0], nullptr);
    for (const Link& l : m->links)
        if (l.peer && l.machine == machine)
            return LinkRtt(&l, nullptr);
    return -1.0;
}

const char* NetMachineWaitingFor(const NetMachine* m)
{
    const Game& g = m->game;
    if (!g.on || m->stallSince == 0 || enet_time_get() - m->stallSince < NetNoticeAfterMs)
        return nullptr;
    for (int s = 0; s < NetMaxSlots; s++)
        if (g.owner[s] != NetNobody && g.leftAt[s] > g.frame && g.known[s] <= g.frame)
            return NetMachineName(m, g.owner[s]);
    return nullptr;
}

void NetMachineStatus(const NetMachine* m, char* out, size_t cap)
{
    size_t n = 0;
    auto add = [&](const char* format, auto... args) {
        if (n < cap)
            n += static_cast<size_t>(snprintf(out + n, cap - n, format, args...));
    };
    out[0] = '\0';
    if (m->ended) {
        add("%s", m->endLine);
        return;
    }
    // Two short lines: the canvas is narrow. The machines go by their
    // numbers, as the title screen marks their slots.
    const Game& g = m->game;
    switch (m->role) {
    case NetRoleConnecting:
        add("Connecting to %s...", m->address);
        return;
    case NetRoleWaiting:
        add("Joined %s:\nwaiting for the host's next game", m->address);
        return;
    case NetRoleHost: {
        // This machine's first address: what a friend types to join.
        char addresses[128];
        NetLocalAddresses(addresses, sizeof addresses);
        addresses[strcspn(addresses, ",")] = '\0';
        if (addresses[0])
            add("Hosting on %s, port %u, delay %d", addresses, m->port, g.delay);
        else
            add("Hosting on port %u, delay %d", m->port, g.delay);
        const char* sep = "\n";
        int joining = 0;
        for (const Link& l : m->links) {
            if (!l.peer || l.gone || !l.hello)
                continue;
            if (l.machine < 0) {
                joining++;
                continue;
            }
            add("%s%d: %.0f ms", sep, l.machine + 1, std::max(0.0, LinkRtt(&l, nullptr)));
            sep = ", ";
        }
        if (joining > 0)
            add("%s%d joining", sep, joining);
        else if (g.machines == 1)
            add("%snobody has joined yet", sep);
        return;
    }
    case NetRoleMember:
        add("Joined %s, delay %d\nhost %.0f ms, %d machines", m->address, g.delay,
            std::max(0.0, LinkRtt(&m->links[0], nullptr)), g.machines);
        return;
    case NetRoleOff:
        return;
    }
}

const char* NetMachineEndLine(const NetMachine* m)
{
    return m->endLine;
}

uint32_t NetMachineBadPackets(const NetMachine* m)
{
    return m->bad;
}

uint32_t NetMachineStalledPasses(const NetMachine* m)
{
    return m->stalled;
}

uint32_t NetMachineFramesRun(const NetMachine* m)
{
    return m->framesRun;
}

void NetMachineSetDelay(NetMachine* m, int frames)
{
    m->fixedDelay = frames == 0 ? 0 : std::min(std::max(frames, NetDelayMin), NetDelayMax);
}

void NetMachineSetSilentMs(NetMachine* m, uint32_t ms)
{
    m->silentMs = ms;
    for (Link& l : m->links)
        if (l.peer)
            enet_peer_timeout(l.peer, 0, ms, ms);
}

void NetLocalAddresses(char* out, size_t cap)
{
    size_t n = 0;
    out[0] = '\0';
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN];
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            continue;
        int wrote = snprintf(out + n, cap - n, "%s%s", n > 0 ? ", " : "", text);
        if (wrote < 0 || static_cast<size_t>(wrote) >= cap - n)
            break;
        n += static_cast<size_t>(wrote);
    }
    freeifaddrs(list);
}
