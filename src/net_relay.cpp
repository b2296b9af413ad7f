// net_relay -- the transport of play in a room: one connection to a relay
// over a base transport.
#include "net_relay.h"

#include "net_enet.h"
#include "net_packet.h"
#include "relay_wire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// How long a relay that never answers is tried (ms), before the line says so
// (ENet gives up some while after this: 3 s made 4.5 s on loopback).
constexpr uint32_t ReachMs = 3000;
// How long closing waits for the relay to hear the goodbye (ms), and in how
// many waits at most (a base whose clock the tests move never gets there).
constexpr uint32_t GoodbyeMs = 200;
constexpr int GoodbyeWaits = 20;
constexpr int QueueMax = 16;

enum EndState { StateCalling, StateAsking, StateInRoom, StateOver };

struct RoomPeer {
    bool open;
    // A member's call to the host, answered when the relay lets it in.
    bool calling;
    // Disconnected gracefully: its Disconnect comes when the relay lets this machine go.
    bool closing;
    uint32_t lastHeard;
    uint32_t timeoutMs;
};

struct NetEnd {
    // The base's end and its peer that is the relay (-1 once gone); the
    // base's NetEnd is its own, only handed back to it.
    const NetTransport* base;
    NetEnd* link;
    int relay;
    bool relayUp;  // the base said Connect, and no Disconnect since
    bool goodbye;  // the relay has been told this machine goes
    NetRelaySite* site;
    uint16_t relayPort;
    EndState state;
    bool joinAsked;
    char joinCode[RelayCodeLength + 1];
    RoomPeer peers[RelayRoomMax];
    // How each place of the room reaches the relay (RelayVia, 0: not told).
    uint8_t via[RelayRoomMax];
    // Connects and Disconnects come before what arrives after them.
    NetEvent queue[QueueMax];
    int queueHead, queueCount;
    uint8_t kept[RelayPayloadMax];
    // A member's first datagram from another member, handed on after its Connect.
    bool stashed;
    int stashPeer;
    bool stashReliable;
    size_t stashSize;
    uint8_t stash[RelayPayloadMax];
};

static void Queue(NetEnd* e, NetEventKind kind, int peer)
{
    if (e->queueCount == QueueMax)
        return;
    NetEvent& q = e->queue[(e->queueHead + e->queueCount++) % QueueMax];
    q = NetEvent{kind, peer, false, nullptr, 0};
}

static void SendFrame(NetEnd* e, const RelayFrame* f, bool reliable)
{
    uint8_t bytes[RelayFrameMax];
    size_t n = RelayFrameWrite(f, bytes, sizeof bytes);
    if (n == 0 || e->relay < 0)
        return;
    e->base->send(e->link, e->relay, bytes, n, reliable);
}

static uint32_t Now(const NetEnd* e)
{
    return e->base->clock(e->link);
}

static void AskJoin(NetEnd* e)
{
    RelayFrame f = {};
    f.kind = RelayKindJoin;
    f.protocol = RelayProtocol;
    memcpy(f.code, e->joinCode, sizeof f.code);
    SendFrame(e, &f, true);
}

// After what is queued to the relay; a base tells of the relay's Disconnect
// when it heard the goodbye (or just goes quiet).
static void SayGoodbye(NetEnd* e)
{
    if (e->relay < 0 || e->goodbye)
        return;
    e->goodbye = true;
    e->base->disconnect(e->link, e->relay, true);
}

// The room is over for this machine: every peer goes, and the site says why.
static void Fail(NetEnd* e, NetRelayEnd why, uint8_t reason)
{
    if (e->state == StateOver)
        return;
    e->state = StateOver;
    e->site->failed = true;
    e->site->end = why;
    e->site->reason = reason;
    for (int p = 0; p < RelayRoomMax; p++) {
        RoomPeer& r = e->peers[p];
        if (r.open || r.calling || r.closing)
            Queue(e, NetEventDisconnect, p);
        r = RoomPeer{};
    }
    e->stashed = false;
    SayGoodbye(e);
}

static NetEnd* RelayListen(void* context, uint16_t, int, char* error, size_t cap)
{
    NetRelaySite* site = static_cast<NetRelaySite*>(context);
    char name[NetTextMax + 1];
    uint16_t port;
    if (!site || !NetParseAddress(site->relay, name, sizeof name, &port)) {
        snprintf(error, cap, "Not a relay address: %s", site ? site->relay : "");
        return nullptr;
    }
    if (strchr(site->relay, ':') == nullptr)
        port = NetRelayDefaultPort;
    const NetTransport* base = site->base ? site->base : &NetEnetTransport;
    char why[128];
    NetEnd* link = base->listen(site->baseContext, 0, 1, why, sizeof why);
    if (!link) {
        snprintf(error, cap, "Cannot open a port to call the relay");
        return nullptr;
    }
    // A name is looked up by the base: one that is not found is a relay that never answers.
    int relay = base->connect(link, name, port, why, sizeof why);
    if (relay < 0) {
        snprintf(error, cap, "Cannot call the relay %s", site->relay);
        base->close(link);
        return nullptr;
    }
    base->setTimeout(link, relay, ReachMs);
    NetEnd* e = static_cast<NetEnd*>(calloc(1, sizeof(NetEnd)));
    if (!e)
        abort();
    e->base = base;
    e->link = link;
    e->relay = relay;
    e->site = site;
    e->relayPort = port;
    e->state = StateCalling;
    site->code[0] = '\0';
    site->me = -1;
    site->failed = false;
    site->reached = false;
    site->end = NetRelayEndNone;
    site->reason = 0;
    return e;
}

static void RelayClose(NetEnd* e)
{
    if (e->relay >= 0 && e->relayUp) {
        // The last words queued (a host's end of the game) go before the goodbye.
        SayGoodbye(e);
        e->base->flush(e->link);
        uint32_t start = Now(e);
        bool gone = false;
        for (int i = 0; i < GoodbyeWaits && !gone && Now(e) - start < GoodbyeMs; i++) {
            e->base->wait(e->link, 10);
            NetEvent ev;
            while (e->base->poll(e->link, &ev))
                gone = gone || (ev.kind == NetEventDisconnect && ev.peer == e->relay);
        }
    }
    e->base->close(e->link);
    free(e);
}

static uint16_t RelayPort(const NetEnd* e)
{
    return e->relayPort;
}

// "CODE/N": the room's machine N, as RelayPeerAddress writes it.
static int RoomPeerOf(const NetEnd* e, const char* name)
{
    size_t n = strlen(e->site->code);
    if (n == 0 || strncmp(name, e->site->code, n) != 0 || name[n] != '/' || name[n + 1] < '0' ||
        name[n + 1] >= '0' + RelayRoomMax || name[n + 2] != '\0')
        return -1;
    return name[n + 1] - '0';
}

static int RelayConnect(NetEnd* e, const char* name, uint16_t, char* error, size_t cap)
{
    if (e->state == StateInRoom) {
        // Another machine of the room: the relay carries to it already.
        int p = RoomPeerOf(e, name);
        if (p < 0 || p == e->site->me || e->peers[p].open) {
            snprintf(error, cap, "Not a machine of this room: %s", name);
            return -1;
        }
        e->peers[p] = RoomPeer{true, false, false, Now(e), 0};
        Queue(e, NetEventConnect, p);
        return p;
    }
    if (e->site->host || e->joinAsked || e->state == StateOver) {
        snprintf(error, cap, "Cannot join a room from here");
        return -1;
    }
    if (!RelayCodeParse(name, e->joinCode)) {
        snprintf(error, cap, "Not a room code: %s", name);
        return -1;
    }
    e->joinAsked = true;
    e->peers[RelayHostPeer] = RoomPeer{false, true, false, Now(e), 0};
    if (e->state == StateAsking)
        AskJoin(e);
    return RelayHostPeer;
}

static void RelaySend(NetEnd* e, int peer, const uint8_t* data, size_t size, bool reliable)
{
    if (e->state != StateInRoom || peer < 0 || peer >= RelayRoomMax || !e->peers[peer].open || size == 0 ||
        size > RelayPayloadMax)
        return;
    RelayFrame f = {};
    f.kind = RelayKindSend;
    f.to = static_cast<uint8_t>(1u << peer);
    f.flags = reliable ? RelayFlagReliable : 0;
    f.payload = data;
    f.payloadSize = size;
    SendFrame(e, &f, reliable);
}

static bool TakeQueued(NetEnd* e, NetEvent* out)
{
    if (e->queueCount == 0)
        return false;
    *out = e->queue[e->queueHead];
    e->queueHead = (e->queueHead + 1) % QueueMax;
    e->queueCount--;
    return true;
}

// What one of the relay's frames means for the room: a datagram for the
// caller (true, in out), or events queued, or nothing.
static bool OnFrame(NetEnd* e, const RelayFrame& f, bool reliable, NetEvent* out)
{
    uint32_t now = Now(e);
    switch (f.kind) {
    case RelayKindRoom:
        if (!e->site->host || e->state != StateAsking)
            break;
        e->state = StateInRoom;
        snprintf(e->site->code, sizeof e->site->code, "%s", f.code);
        e->site->me = RelayHostPeer;
        break;
    case RelayKindJoined:
        if (e->site->host || e->state != StateAsking || f.peer >= RelayRoomMax)
            break;
        e->state = StateInRoom;
        snprintf(e->site->code, sizeof e->site->code, "%s", f.code);
        e->site->me = f.peer;
        e->peers[RelayHostPeer] = RoomPeer{true, false, false, now, e->peers[RelayHostPeer].timeoutMs};
        Queue(e, NetEventConnect, RelayHostPeer);
        break;
    case RelayKindRefused:
    case RelayKindEnded:
        Fail(e, NetRelayEndRefused, f.reason);
        break;
    case RelayKindSite:
        // The room's link names the page where the relay really serves it.
        e->site->httpPort = (f.site & RelaySiteServed) ? f.port : 0;
        e->site->https = (f.site & RelaySiteTls) != 0;
        break;
    case RelayKindArrived:
        if (e->site->host && e->state == StateInRoom && f.peer < RelayRoomMax && f.peer != RelayHostPeer) {
            e->peers[f.peer] = RoomPeer{true, false, false, now, 0};
            Queue(e, NetEventConnect, f.peer);
        }
        break;
    case RelayKindLink:
        if (f.peer < RelayRoomMax)
            e->via[f.peer] = f.via;
        break;
    case RelayKindLeft:
        if (f.peer < RelayRoomMax)
            e->via[f.peer] = 0;
        if (f.peer < RelayRoomMax && e->peers[f.peer].open) {
            e->peers[f.peer] = RoomPeer{};
            Queue(e, NetEventDisconnect, f.peer);
        }
        break;
    case RelayKindDeliver: {
        if (e->state != StateInRoom || f.peer >= RelayRoomMax || f.peer == e->site->me)
            break;
        RoomPeer& r = e->peers[f.peer];
        if (!r.open) {
            // Only another member calls a member; the host's arrivals come from the relay.
            if (e->site->host || f.peer == RelayHostPeer || r.closing)
                break;
            r = RoomPeer{true, false, false, now, 0};
            Queue(e, NetEventConnect, f.peer);
            memcpy(e->stash, f.payload, f.payloadSize);
            e->stashed = true;
            e->stashPeer = f.peer;
            e->stashReliable = reliable;
            e->stashSize = f.payloadSize;
            break;
        }
        r.lastHeard = now;
        memcpy(e->kept, f.payload, f.payloadSize);
        *out = NetEvent{NetEventReceive, f.peer, reliable, e->kept, f.payloadSize};
        return true;
    }
    default:
        break;
    }
    return false;
}

static bool RelayPoll(NetEnd* e, NetEvent* out)
{
    if (TakeQueued(e, out))
        return true;
    if (e->stashed) {
        e->stashed = false;
        memcpy(e->kept, e->stash, e->stashSize);
        *out = NetEvent{NetEventReceive, e->stashPeer, e->stashReliable, e->kept, e->stashSize};
        return true;
    }
    // A room's machine silent past its time is given up, as a direct link's would be.
    uint32_t now = Now(e);
    for (int p = 0; p < RelayRoomMax; p++) {
        RoomPeer& r = e->peers[p];
        if (r.open && r.timeoutMs > 0 && now - r.lastHeard > r.timeoutMs) {
            r = RoomPeer{};
            *out = NetEvent{NetEventDisconnect, p, false, nullptr, 0};
            return true;
        }
    }
    NetEvent ev;
    while (e->relay >= 0 && e->base->poll(e->link, &ev)) {
        if (ev.peer != e->relay)
            continue;
        switch (ev.kind) {
        case NetEventConnect:
            e->relayUp = true;
            if (e->state == StateCalling) {
                e->state = StateAsking;
                e->site->reached = true;
                if (e->site->host) {
                    RelayFrame f = {};
                    f.kind = RelayKindHost;
                    f.protocol = RelayProtocol;
                    SendFrame(e, &f, true);
                } else if (e->joinAsked) {
                    AskJoin(e);
                }
            }
            break;
        case NetEventDisconnect: {
            NetRelayEnd why = e->state == StateCalling ? NetRelayEndUnanswered : NetRelayEndLost;
            bool over = e->state == StateOver;
            e->relay = -1;
            e->relayUp = false;
            if (!over) {
                Fail(e, why, 0);
            } else {
                for (int p = 0; p < RelayRoomMax; p++)
                    if (e->peers[p].closing) {
                        e->peers[p] = RoomPeer{};
                        Queue(e, NetEventDisconnect, p);
                    }
            }
            break;
        }
        case NetEventReceive: {
            // Whether a datagram came reliably is the sender's word, which
            // the relay hands on (its base may say otherwise of the frame).
            RelayFrame f;
            if (RelayFrameRead(ev.data, ev.size, &f) && OnFrame(e, f, (f.flags & RelayFlagReliable) != 0, out))
                return true;
            break;
        }
        }
        if (TakeQueued(e, out))
            return true;
    }
    return false;
}

static void RelayFlush(NetEnd* e)
{
    e->base->flush(e->link);
}

static bool RelayWait(NetEnd* e, uint32_t ms)
{
    if (e->queueCount > 0 || e->stashed)
        return true;
    return e->base->wait(e->link, ms);
}

static void RelayDisconnect(NetEnd* e, int peer, bool gracefully)
{
    if (peer < 0 || peer >= RelayRoomMax)
        return;
    RoomPeer& r = e->peers[peer];
    if (!r.open && !r.calling)
        return;
    if (!e->site->host && peer == RelayHostPeer && e->relay >= 0) {
        // A member leaving its host leaves the room: the relay tells the host.
        for (RoomPeer& other : e->peers)
            if (other.open || other.calling)
                other = RoomPeer{false, false, gracefully, 0, 0};
        e->state = StateOver;
        // Either way the relay hears the goodbye at once and tells the host.
        SayGoodbye(e);
        return;
    }
    r = RoomPeer{};
    // The relay keeps the room's other links: this one is over here at once.
    if (gracefully)
        Queue(e, NetEventDisconnect, peer);
}

static void RelaySetTimeout(NetEnd* e, int peer, uint32_t ms)
{
    if (peer < 0 || peer >= RelayRoomMax)
        return;
    e->peers[peer].timeoutMs = ms;
    // The relay itself is given up no sooner than any machine behind it.
    uint32_t longest = ReachMs;
    for (const RoomPeer& r : e->peers)
        if (r.timeoutMs > longest)
            longest = r.timeoutMs;
    if (e->relay >= 0)
        e->base->setTimeout(e->link, e->relay, longest);
}

static void RelayPeerHost(const NetEnd* e, int peer, char* out, size_t cap)
{
    snprintf(out, cap, "%s/%d", e->site->code, peer);
}

static void RelayPeerAddress(const NetEnd* e, int peer, char* out, size_t cap)
{
    snprintf(out, cap, "%s/%d:%u", e->site->code, peer, e->relayPort);
}

static uint32_t RelayClock(const NetEnd* e)
{
    return e->base->clock(e->link);
}

// In a room, what friends type is its code.
static void RelayLocalAddresses(const NetEnd* e, char* out, size_t cap)
{
    snprintf(out, cap, "%s", e ? e->site->code : "");
}

static NetVia RelayVia(const NetEnd* e, int peer)
{
    // This machine speaks ENet to the relay, whatever the relay says.
    if (peer < 0)
        return NetViaUdp;
    return peer < RelayRoomMax ? NetRelayViaOf(e->via[peer]) : NetViaUnknown;
}

const NetTransport NetRelayTransport = {
    "relay",       RelayListen, RelayClose,          RelayPort,       RelayConnect,    RelaySend,
    RelayPoll,     RelayFlush,  RelayWait,           RelayDisconnect, RelaySetTimeout, RelayPeerAddress,
    RelayPeerHost, RelayClock,  RelayLocalAddresses, RelayVia,
};
