// net_relay -- the transport of play in a room: one ENet connection to a relay.
#include "net_relay.h"

#include "net_packet.h"
#include "relay_wire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>

// The relay's channels: its own frames and reliable ones on 0, unsequenced ones on 1.
constexpr uint8_t ChannelReliable = 0;
constexpr uint8_t ChannelUnsequenced = 1;
constexpr int Channels = 2;
// How long a relay that never answers is tried (ms), before the line says so
// (ENet gives up some while after this: 3 s made 4.5 s on loopback).
constexpr uint32_t ReachMs = 3000;
// How long closing waits for the relay to hear the goodbye (ms).
constexpr uint32_t GoodbyeMs = 200;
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
    ENetHost* host;
    ENetPeer* relay;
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

static int users;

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
    if (n == 0 || !e->relay)
        return;
    ENetPacket* p = enet_packet_create(bytes, n, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (p && enet_peer_send(e->relay, reliable ? ChannelReliable : ChannelUnsequenced, p) != 0)
        enet_packet_destroy(p);
}

static void AskJoin(NetEnd* e)
{
    RelayFrame f = {};
    f.kind = RelayKindJoin;
    f.protocol = RelayProtocol;
    memcpy(f.code, e->joinCode, sizeof f.code);
    SendFrame(e, &f, true);
}

// The room is over for this machine: every peer goes, and the site says why.
static void Fail(NetEnd* e, const char* why)
{
    if (e->state == StateOver)
        return;
    e->state = StateOver;
    e->site->failed = true;
    snprintf(e->site->line, sizeof e->site->line, "%s", why);
    for (int p = 0; p < RelayRoomMax; p++) {
        RoomPeer& r = e->peers[p];
        if (r.open || r.calling || r.closing)
            Queue(e, NetEventDisconnect, p);
        r = RoomPeer{};
    }
    e->stashed = false;
    if (e->relay)
        enet_peer_disconnect_later(e->relay, 0);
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
    if (users == 0 && enet_initialize() != 0) {
        snprintf(error, cap, "enet_initialize failed");
        return nullptr;
    }
    users++;
    ENetAddress address;
    ENetHost* host = nullptr;
    if (enet_address_set_host(&address, name) != 0) {
        snprintf(error, cap, "Unknown relay host: %s", name);
    } else {
        address.port = port;
        host = enet_host_create(nullptr, 1, Channels, 0, 0);
        if (!host)
            snprintf(error, cap, "Cannot open a port to call the relay");
    }
    ENetPeer* relay = host ? enet_host_connect(host, &address, Channels, 0) : nullptr;
    if (host && !relay) {
        snprintf(error, cap, "Cannot call the relay %s", site->relay);
        enet_host_destroy(host);
        host = nullptr;
    }
    if (!host) {
        if (--users == 0)
            enet_deinitialize();
        return nullptr;
    }
    enet_peer_timeout(relay, 0, ReachMs, ReachMs);
    NetEnd* e = static_cast<NetEnd*>(calloc(1, sizeof(NetEnd)));
    if (!e)
        abort();
    e->host = host;
    e->relay = relay;
    e->site = site;
    e->relayPort = port;
    e->state = StateCalling;
    site->code[0] = '\0';
    site->me = -1;
    site->failed = false;
    site->reached = false;
    site->line[0] = '\0';
    return e;
}

static void RelayClose(NetEnd* e)
{
    if (e->relay && e->relay->state == ENET_PEER_STATE_CONNECTED) {
        // The last words queued (a host's end of the game) go before the goodbye.
        enet_peer_disconnect_later(e->relay, 0);
        uint32_t start = enet_time_get();
        ENetEvent ev;
        while (enet_time_get() - start < GoodbyeMs && enet_host_service(e->host, &ev, 10) >= 0) {
            if (ev.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(ev.packet);
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT)
                break;
        }
    }
    enet_host_destroy(e->host);
    free(e);
    if (--users == 0)
        enet_deinitialize();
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
        e->peers[p] = RoomPeer{true, false, false, enet_time_get(), 0};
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
    e->peers[RelayHostPeer] = RoomPeer{false, true, false, enet_time_get(), 0};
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
    uint32_t now = enet_time_get();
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
        Fail(e, RelayReasonText(f.reason));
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
    uint32_t now = enet_time_get();
    for (int p = 0; p < RelayRoomMax; p++) {
        RoomPeer& r = e->peers[p];
        if (r.open && r.timeoutMs > 0 && now - r.lastHeard > r.timeoutMs) {
            r = RoomPeer{};
            *out = NetEvent{NetEventDisconnect, p, false, nullptr, 0};
            return true;
        }
    }
    ENetEvent ev;
    while (enet_host_service(e->host, &ev, 0) > 0) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
            // A carrier of a lockstep's inputs must not throttle: the game
            // judges its own link, and ENet's throttle drops unsequenced
            // datagrams whenever round trips vary.
            enet_peer_throttle_configure(e->relay, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE,
                                         0);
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
        case ENET_EVENT_TYPE_DISCONNECT: {
            char why[128];
            if (e->state == StateCalling)
                snprintf(why, sizeof why, "The relay %s did not answer: is it running?", e->site->relay);
            else
                snprintf(why, sizeof why, "Lost the relay %s", e->site->relay);
            bool over = e->state == StateOver;
            e->relay = nullptr;
            if (!over) {
                Fail(e, why);
            } else {
                for (int p = 0; p < RelayRoomMax; p++)
                    if (e->peers[p].closing) {
                        e->peers[p] = RoomPeer{};
                        Queue(e, NetEventDisconnect, p);
                    }
            }
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            RelayFrame f;
            bool reliable = ev.channelID == ChannelReliable;
            bool got = RelayFrameRead(ev.packet->data, ev.packet->dataLength, &f) && OnFrame(e, f, reliable, out);
            enet_packet_destroy(ev.packet);
            if (got)
                return true;
            break;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
        }
        if (TakeQueued(e, out))
            return true;
    }
    return false;
}

static void RelayFlush(NetEnd* e)
{
    enet_host_flush(e->host);
}

static bool RelayWait(NetEnd* e, uint32_t ms)
{
    if (e->queueCount > 0 || e->stashed)
        return true;
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    return enet_socket_wait(e->host->socket, &condition, ms) == 0 && (condition & ENET_SOCKET_WAIT_RECEIVE);
}

static void RelayDisconnect(NetEnd* e, int peer, bool gracefully)
{
    if (peer < 0 || peer >= RelayRoomMax)
        return;
    RoomPeer& r = e->peers[peer];
    if (!r.open && !r.calling)
        return;
    if (!e->site->host && peer == RelayHostPeer && e->relay) {
        // A member leaving its host leaves the room: the relay tells the host.
        for (RoomPeer& other : e->peers)
            if (other.open || other.calling)
                other = RoomPeer{false, false, gracefully, 0, 0};
        e->state = StateOver;
        if (gracefully)
            enet_peer_disconnect_later(e->relay, 0);
        else
            enet_peer_disconnect_now(e->relay, 0);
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
    if (e->relay)
        enet_peer_timeout(e->relay, 0, longest, longest);
}

static void RelayPeerHost(const NetEnd* e, int peer, char* out, size_t cap)
{
    snprintf(out, cap, "%s/%d", e->site->code, peer);
}

static void RelayPeerAddress(const NetEnd* e, int peer, char* out, size_t cap)
{
    snprintf(out, cap, "%s/%d:%u", e->site->code, peer, e->relayPort);
}

static uint32_t RelayClock(const NetEnd*)
{
    return enet_time_get();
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
