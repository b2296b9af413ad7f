// net_relay -- the transport of play in a room: one connection to a relay
// over a base transport.
#include "net_relay.h"

#include "net_enet.h"
#include "net_packet.h"
#include "net_room.h"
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

struct NetEnd {
    // The base's end and its peer that is the relay (-1 once gone); the
    // base's NetEnd is its own, only handed back to it.
    const NetTransport* base;
    NetEnd* link;
    int relay;
    bool relayUp;  // the base said Connect, and no Disconnect since
    bool goodbye;  // the relay has been told this machine goes
    NetRoom room;
};

static uint32_t Now(const NetEnd* e)
{
    return e->base->clock(e->link);
}

static void WriteFrame(void* context, const RelayFrame*, const uint8_t* bytes, size_t size, bool reliable)
{
    NetEnd* e = static_cast<NetEnd*>(context);
    if (e->relay >= 0)
        e->base->send(e->link, e->relay, bytes, size, reliable);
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

static void RoomOver(void* context)
{
    SayGoodbye(static_cast<NetEnd*>(context));
}

static NetEnd* RelayListen(void* context, uint16_t, int, char* error, size_t cap)
{
    NetRelaySite* site = static_cast<NetRelaySite*>(context);
    char name[NetTextMax + 1];
    uint16_t port;
    if (!NetRoomRelayAddress(site, name, sizeof name, &port, error, cap))
        return nullptr;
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
    NetRoomStart(&e->room, site, port, NetRoomLink{WriteFrame, RoomOver, e});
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
    return e->room.relayPort;
}

static int RelayConnect(NetEnd* e, const char* name, uint16_t, char* error, size_t cap)
{
    return NetRoomConnect(&e->room, name, Now(e), error, cap);
}

static void RelaySend(NetEnd* e, int peer, const uint8_t* data, size_t size, bool reliable)
{
    NetRoomSend(&e->room, peer, data, size, reliable);
}

static bool RelayPoll(NetEnd* e, NetEvent* out)
{
    if (NetRoomTakeDue(&e->room, Now(e), out))
        return true;
    NetEvent ev;
    while (e->relay >= 0 && e->base->poll(e->link, &ev)) {
        if (ev.peer != e->relay)
            continue;
        switch (ev.kind) {
        case NetEventConnect:
            e->relayUp = true;
            NetRoomReached(&e->room);
            break;
        case NetEventDisconnect: {
            NetRelayEnd why = e->room.state == NetRoomCalling ? NetRelayEndUnanswered : NetRelayEndLost;
            e->relay = -1;
            e->relayUp = false;
            NetRoomLost(&e->room, why);
            break;
        }
        case NetEventReceive: {
            RelayFrame f;
            if (RelayFrameRead(ev.data, ev.size, &f) && NetRoomOnFrame(&e->room, f, Now(e), out))
                return true;
            break;
        }
        }
        if (NetRoomTake(&e->room, out))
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
    if (NetRoomPending(&e->room))
        return true;
    return e->base->wait(e->link, ms);
}

static void RelayDisconnect(NetEnd* e, int peer, bool gracefully)
{
    // Either way the relay hears the goodbye at once and tells the host.
    if (NetRoomDisconnect(&e->room, peer, gracefully, e->relay >= 0))
        SayGoodbye(e);
}

static void RelaySetTimeout(NetEnd* e, int peer, uint32_t ms)
{
    if (peer < 0 || peer >= RelayRoomMax)
        return;
    uint32_t longest = NetRoomSetTimeout(&e->room, peer, ms);
    // The relay itself is given up no sooner than any machine behind it.
    if (longest < ReachMs)
        longest = ReachMs;
    if (e->relay >= 0)
        e->base->setTimeout(e->link, e->relay, longest);
}

static void RelayPeerHost(const NetEnd* e, int peer, char* out, size_t cap)
{
    NetRoomPeerHost(&e->room, peer, out, cap);
}

static void RelayPeerAddress(const NetEnd* e, int peer, char* out, size_t cap)
{
    NetRoomPeerAddress(&e->room, peer, out, cap);
}

static uint32_t RelayClock(const NetEnd* e)
{
    return e->base->clock(e->link);
}

static void RelayLocalAddresses(const NetEnd* e, char* out, size_t cap)
{
    NetRoomLocalAddresses(e ? &e->room : nullptr, out, cap);
}

static NetVia RelayVia(const NetEnd* e, int peer)
{
    // This machine speaks ENet to the relay, whatever the relay says.
    if (peer < 0)
        return NetViaUdp;
    return NetRoomVia(&e->room, peer);
}

const NetTransport NetRelayTransport = {
    "relay",       RelayListen, RelayClose,          RelayPort,       RelayConnect,    RelaySend,
    RelayPoll,     RelayFlush,  RelayWait,           RelayDisconnect, RelaySetTimeout, RelayPeerAddress,
    RelayPeerHost, RelayClock,  RelayLocalAddresses, RelayVia,
};
