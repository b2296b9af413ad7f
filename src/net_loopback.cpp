// net_loopback -- a network inside one process.
#include "net_loopback.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <random>
#include <set>
#include <utility>
#include <vector>

// A connection that is never answered is given up after this long (ms), as
// UDP's connections are.
constexpr uint32_t ConnectGiveUpMs = 5000;
constexpr uint16_t FirstPort = 40000;

// MessageGiveUp does not travel: it is a timer that an end posts to itself when it starts to
// connect.
enum MessageKind { MessageData, MessageRequest, MessageAccept, MessageClose, MessageGiveUp };

// at is when it is due, and order settles which of two due at the same time goes first. The port
// and peer number of both ends let the receiver match it to one connection.
struct Message {
    uint32_t at;
    uint64_t order;
    MessageKind kind;
    uint16_t to;
    int toPeer;
    uint16_t from;
    int fromPeer;
    bool reliable;
    std::vector<uint8_t> bytes;
};

struct Peer {
    bool used;
    bool connected;
    uint16_t port;  // the other end's
    int remote;     // its peer number there, -1 until it answered
    // When the last reliable message sent is due; later reliable ones and the close are not due
    // before it.
    uint32_t reliableAt;
    uint32_t heardAt;
    // 0 means that silence does not end the connection.
    uint32_t timeoutMs;
};

struct Pending {
    NetEventKind kind;
    int peer;
    bool reliable;
    std::vector<uint8_t> bytes;
};

struct NetEnd {
    NetLoopback* net;
    uint16_t port;
    int number;
    std::vector<Peer> peers;
    std::deque<Pending> events;
    // The bytes of the event polled last, kept here so that the pointer handed out stays valid
    // until the next event is polled.
    std::vector<uint8_t> kept;
};

struct NetLoopback {
    uint32_t now;
    uint64_t order;
    uint32_t lost;
    uint32_t addressReads;
    std::mt19937 random;
    NetLoopbackLink link;
    std::vector<std::pair<uint16_t, NetLoopbackLink>> links;
    // Each pair has its smaller port first, so a cut holds both ways and is found from either end.
    std::set<std::pair<uint16_t, uint16_t>> cuts;
    std::vector<NetEnd*> ends;
    std::vector<Message> flight;
    uint16_t nextPort;
    int ends_made;
};

static NetEnd* EndAt(NetLoopback* net, uint16_t port)
{
    for (NetEnd* e : net->ends)
        if (e->port == port)
            return e;
    return nullptr;
}

static NetLoopbackLink LinkOf(const NetLoopback* net, uint16_t port)
{
    for (const auto& l : net->links)
        if (l.first == port)
            return l.second;
    return net->link;
}

static bool Cut(const NetLoopback* net, uint16_t a, uint16_t b)
{
    return net->cuts.count({std::min(a, b), std::max(a, b)}) > 0;
}

// A number from 0 to below - 1. A bound of 0 answers 0 without drawing, which also avoids a
// division by zero.
static uint32_t Roll(NetLoopback* net, uint32_t below)
{
    return below == 0 ? 0 : static_cast<uint32_t>(net->random() % below);
}

// One way's time between two ends, with its jitter.
static uint32_t Travel(NetLoopback* net, uint16_t a, uint16_t b)
{
    int64_t ms = 0;
    // Both ends' links add up: delays of 20 and 30 make 50 ms. A jitter of 5 rolls 0 to 10 and
    // takes 5 off, so -5 to 5; the signed sum may fall below zero and is raised to 0 at the end.
    for (uint16_t port : {a, b}) {
        NetLoopbackLink l = LinkOf(net, port);
        ms += l.delayMs;
        if (l.jitterMs > 0)
            ms += static_cast<int64_t>(Roll(net, 2 * l.jitterMs + 1)) - l.jitterMs;
    }
    return static_cast<uint32_t>(std::max<int64_t>(ms, 0));
}

static bool Lost(NetLoopback* net, uint16_t a, uint16_t b)
{
    bool lost = false;
    // The roll stands before the or, so both ends draw even when the first has lost it, and the
    // count of random numbers used does not hang on the outcome. Two links losing 50 percent each
    // lose 75 together.
    for (uint16_t port : {a, b})
        lost = Roll(net, 100) < LinkOf(net, port).lossPercent || lost;
    return lost;
}

static void Post(NetLoopback* net, Message m)
{
    m.order = net->order++;
    net->flight.push_back(std::move(m));
}

static void Arrive(NetLoopback* net, Message& m)
{
    // Handled before the cut is looked at, since a timer crosses no link. It does nothing once the
    // connection was answered.
    if (m.kind == MessageGiveUp) {
        NetEnd* e = EndAt(net, m.to);
        if (e && m.toPeer < static_cast<int>(e->peers.size()) && e->peers[m.toPeer].used &&
            !e->peers[m.toPeer].connected) {
            e->peers[m.toPeer] = Peer{};
            e->events.push_back(Pending{NetEventDisconnect, m.toPeer, false, {}});
        }
        return;
    }
    NetEnd* e = EndAt(net, m.to);
    // A cut acts on arrival, not on sending: what is under way when the cut is made is dropped,
    // reliable or not, and what was sent during it arrives if the cut is lifted in time.
    if (!e || Cut(net, m.from, m.to))
        return;
    if (m.kind == MessageRequest) {
        int j = -1;
        for (size_t i = 0; i < e->peers.size() && j < 0; i++)
            if (!e->peers[i].used)
                j = static_cast<int>(i);
        // A full end does not answer, so the caller learns of it from its own give-up timer.
        if (j < 0)
            return;
        // The answering side is connected at once, as the request names the caller's peer number.
        // The caller follows when the accept arrives, one more way's time later.
        e->peers[j] = Peer{true, true, m.from, m.fromPeer, 0, net->now, 0};
        e->events.push_back(Pending{NetEventConnect, j, false, {}});
        Message a = {};
        a.kind = MessageAccept;
        a.at = net->now + Travel(net, m.to, m.from);
        a.to = m.from;
        a.toPeer = m.fromPeer;
        a.from = m.to;
        a.fromPeer = j;
        Post(net, std::move(a));
        return;
    }
    if (m.toPeer < 0 || m.toPeer >= static_cast<int>(e->peers.size()))
        return;
    Peer& p = e->peers[m.toPeer];
    if (m.kind == MessageAccept) {
        // An accept that comes after the attempt was given up finds the entry unused and is
        // ignored.
        if (!p.used || p.connected || p.port != m.from)
            return;
        p.connected = true;
        p.remote = m.fromPeer;
        p.heardAt = net->now;
        e->events.push_back(Pending{NetEventConnect, m.toPeer, false, {}});
        return;
    }
    // Data and a close only on the connection they were sent on.
    if (!p.used || !p.connected || p.port != m.from || p.remote != m.fromPeer)
        return;
    p.heardAt = net->now;
    if (m.kind == MessageClose) {
        p = Peer{};
        e->events.push_back(Pending{NetEventDisconnect, m.toPeer, false, {}});
        return;
    }
    e->events.push_back(Pending{NetEventReceive, m.toPeer, m.reliable, std::move(m.bytes)});
}

// Everything due by now, in the order it is due.
static void Deliver(NetLoopback* net)
{
    // The search starts afresh each round because Arrive may post an accept, which with no delay
    // is due right away and must take its place in the order.
    for (;;) {
        auto next = net->flight.end();
        for (auto it = net->flight.begin(); it != net->flight.end(); ++it)
            if (it->at <= net->now &&
                (next == net->flight.end() || it->at < next->at || (it->at == next->at && it->order < next->order)))
                next = it;
        if (next == net->flight.end())
            return;
        // Taken out before Arrive runs, since a message posted there can move the vector's storage
        // and leave a reference into it dangling.
        Message m = std::move(*next);
        net->flight.erase(next);
        Arrive(net, m);
    }
}

// The seed fixes the random draws, so the same calls in the same order give the same delays,
// losses and duplicates.
NetLoopback* NetLoopbackNew(uint32_t seed, NetLoopbackLink link)
{
    NetLoopback* net = new NetLoopback{};
    net->now = 1;
    net->random.seed(seed);
    net->link = link;
    net->nextPort = FirstPort;
    return net;
}

// The ends are not freed with it. Close them first, as LoopClose reaches the network through the
// end.
void NetLoopbackFree(NetLoopback* net)
{
    delete net;
}

void NetLoopbackSetLink(NetLoopback* net, uint16_t port, NetLoopbackLink link)
{
    for (auto& l : net->links)
        if (l.first == port) {
            l.second = link;
            return;
        }
    net->links.push_back({port, link});
}

void NetLoopbackCut(NetLoopback* net, uint16_t a, uint16_t b, bool cut)
{
    std::pair<uint16_t, uint16_t> key = {std::min(a, b), std::max(a, b)};
    if (cut)
        net->cuts.insert(key);
    else
        net->cuts.erase(key);
}

// The clock jumps first and everything due is handled at the new time. A request due at 30 but
// handled in a step to 100 is answered from 100 on, so coarse steps lengthen round trips.
void NetLoopbackAdvance(NetLoopback* net, uint32_t ms)
{
    net->now += ms;
    Deliver(net);
}

uint32_t NetLoopbackNow(const NetLoopback* net)
{
    return net->now;
}

uint32_t NetLoopbackLost(const NetLoopback* net)
{
    return net->lost;
}

uint32_t NetLoopbackAddressReads(const NetLoopback* net)
{
    return net->addressReads;
}

// ---------------------------------------------------------------- the table

static NetEnd* LoopListen(void* context, uint16_t port, int peers, char* error, size_t cap)
{
    NetLoopback* net = static_cast<NetLoopback*>(context);
    // Port 0 asks for any free port: the search goes up from nextPort past those taken by explicit
    // requests.
    if (port == 0) {
        while (EndAt(net, net->nextPort))
            net->nextPort++;
        port = net->nextPort++;
    } else if (EndAt(net, port)) {
        snprintf(error, cap, "Cannot host on port %u: it is in use or not allowed", port);
        return nullptr;
    }
    NetEnd* e = new NetEnd{};
    e->net = net;
    e->port = port;
    // Numbers start at 1 and are not given again after a close, so a new end gets an address of
    // its own.
    e->number = ++net->ends_made;
    e->peers.resize(static_cast<size_t>(std::max(peers, 1)));
    net->ends.push_back(e);
    return e;
}

// Nobody is told: the other ends notice through their timeouts, if set. Messages still under way
// to the port are dropped when no end is found there.
static void LoopClose(NetEnd* e)
{
    auto& ends = e->net->ends;
    ends.erase(std::find(ends.begin(), ends.end(), e));
    delete e;
}

static uint16_t LoopPort(const NetEnd* e)
{
    return e->port;
}

// The port alone picks the other end; the host name is ignored. The index comes back at once, but
// the connection is usable only after its connect event, and a failed attempt ends in a disconnect
// event.
static int LoopConnect(NetEnd* e, const char*, uint16_t port, char* error, size_t cap)
{
    int i = -1;
    for (size_t k = 0; k < e->peers.size() && i < 0; k++)
        if (!e->peers[k].used)
            i = static_cast<int>(k);
    if (i < 0) {
        snprintf(error, cap, "No room for another connection");
        return -1;
    }
    NetLoopback* net = e->net;
    e->peers[i] = Peer{true, false, port, -1, 0, net->now, 0};
    Message m = {};
    m.kind = MessageRequest;
    // Requests, accepts and closes are delayed and can be cut, but they are not put through the
    // loss roll.
    m.at = net->now + Travel(net, e->port, port);
    m.to = port;
    m.from = e->port;
    m.fromPeer = i;
    Post(net, std::move(m));
    Message g = {};
    g.kind = MessageGiveUp;
    g.at = net->now + ConnectGiveUpMs;
    g.to = e->port;
    g.toPeer = i;
    g.from = e->port;
    Post(net, std::move(g));
    return i;
}

static Peer* Connected(NetEnd* e, int peer)
{
    if (peer < 0 || peer >= static_cast<int>(e->peers.size()) || !e->peers[peer].used || !e->peers[peer].connected)
        return nullptr;
    return &e->peers[peer];
}

static void LoopSend(NetEnd* e, int peer, const uint8_t* data, size_t size, bool reliable)
{
    Peer* p = Connected(e, peer);
    if (!p)
        return;
    NetLoopback* net = e->net;
    Message m = {};
    m.kind = MessageData;
    m.to = p->port;
    m.toPeer = p->remote;
    m.from = e->port;
    m.fromPeer = peer;
    m.reliable = reliable;
    m.bytes.assign(data, data + size);
    m.at = net->now + Travel(net, e->port, p->port);
    bool lost = Lost(net, e->port, p->port);
    if (lost)
        net->lost++;
    // Loss delays a reliable message instead of dropping it. Sent at 100 over a steady 30 ms and
    // lost, it is due at 130 + 60 + 20 = 210.
    if (reliable) {
        // Resent after a round trip, and never before an earlier one.
        if (lost)
            m.at += 2 * Travel(net, e->port, p->port) + 20;
        // One sent at 101 would be due at 131 and is held until 210 too; its higher order then
        // keeps it behind the first.
        m.at = std::max(m.at, p->reliableAt);
        p->reliableAt = m.at;
        Post(net, std::move(m));
        return;
    }
    if (lost)
        return;
    // Both ends' shares add up, 10 and 15 to 25 percent. The twin rolls its own travel time, so
    // with jitter either copy may come first.
    uint32_t dup = LinkOf(net, e->port).duplicatePercent + LinkOf(net, p->port).duplicatePercent;
    if (Roll(net, 100) < dup) {
        Message twin = m;
        twin.at = net->now + Travel(net, e->port, p->port);
        Post(net, std::move(twin));
    }
    Post(net, std::move(m));
}

static bool LoopPoll(NetEnd* e, NetEvent* out)
{
    // Delivering first lets messages already due renew heardAt before the silence is measured.
    Deliver(e->net);
    // A peer silent past its timeout is given up, as the real transport does.
    for (size_t i = 0; i < e->peers.size(); i++) {
        Peer& p = e->peers[i];
        // Silence exactly as long as the timeout still passes. Nothing here sends pings by itself,
        // so an idle connection with a timeout ends unless its user keeps sending.
        if (p.used && p.connected && p.timeoutMs > 0 && e->net->now - p.heardAt > p.timeoutMs) {
            p = Peer{};
            e->events.push_back(Pending{NetEventDisconnect, static_cast<int>(i), false, {}});
        }
    }
    if (e->events.empty())
        return false;
    Pending& next = e->events.front();
    // The bytes must move out before pop_front destroys the event they belong to.
    e->kept = std::move(next.bytes);
    out->kind = next.kind;
    out->peer = next.peer;
    out->reliable = next.reliable;
    out->data = e->kept.data();
    out->size = e->kept.size();
    e->events.pop_front();
    return true;
}

static void LoopFlush(NetEnd*) { }

// Timeouts are not looked at here, so a silent peer's disconnect shows up through LoopPoll.
static bool LoopWait(NetEnd* e, uint32_t)
{
    // The network's time moves only when the test moves it: nothing to wait for.
    Deliver(e->net);
    return !e->events.empty();
}

static void LoopDisconnect(NetEnd* e, int peer, bool gracefully)
{
    if (peer < 0 || peer >= static_cast<int>(e->peers.size()) || !e->peers[peer].used)
        return;
    Peer& p = e->peers[peer];
    if (gracefully && p.connected) {
        NetLoopback* net = e->net;
        Message m = {};
        m.kind = MessageClose;
        m.to = p.port;
        m.toPeer = p.remote;
        m.from = e->port;
        m.fromPeer = peer;
        // The close waits for the last reliable message, so the other end still gets everything
        // sent reliably before it.
        m.at = std::max(net->now + Travel(net, e->port, p.port), p.reliableAt);
        Post(net, std::move(m));
    }
    // This side gets no disconnect event for a connection it ends itself. The timeout is cleared
    // with the entry and must be set again for the next connection there.
    p = Peer{};
}

static void LoopSetTimeout(NetEnd* e, int peer, uint32_t ms)
{
    if (peer >= 0 && peer < static_cast<int>(e->peers.size()))
        e->peers[peer].timeoutMs = ms;
}

static void LoopPeerHost(const NetEnd* e, int peer, char* out, size_t cap)
{
    // A bad index gives port 0. Where no end is found at the port, as after it closed, the address
    // ends in 0, a number no end has.
    uint16_t port = peer >= 0 && peer < static_cast<int>(e->peers.size()) ? e->peers[peer].port : 0;
    const NetEnd* other = EndAt(e->net, port);
    snprintf(out, cap, "10.77.0.%d", other ? other->number : 0);
}

static void LoopPeerAddress(const NetEnd* e, int peer, char* out, size_t cap)
{
    char host[32];
    LoopPeerHost(e, peer, host, sizeof host);
    uint16_t port = peer >= 0 && peer < static_cast<int>(e->peers.size()) ? e->peers[peer].port : 0;
    snprintf(out, cap, "%s:%u", host, port);
}

static uint32_t LoopClock(const NetEnd* e)
{
    return e->net->now;
}

static void LoopLocalAddresses(const NetEnd* e, char* out, size_t cap)
{
    // The end is const but the network it points to is not, so the reading can still be counted
    // for NetLoopbackAddressReads.
    e->net->addressReads++;
    snprintf(out, cap, "10.77.0.%d", e->number);
}

// The tests' network stands for direct UDP play.
static NetVia LoopVia(const NetEnd*, int)
{
    return NetViaUdp;
}

// The entries are matched by position, so they must follow the order of NetTransport's fields.
// LoopPeerAddress and LoopPeerHost have the same signature, and the compiler would not notice them
// swapped.
const NetTransport NetLoopbackTransport = {
    "loopback", LoopListen,     LoopClose,      LoopPort,        LoopConnect,  LoopSend,  LoopPoll,           LoopFlush,
    LoopWait,   LoopDisconnect, LoopSetTimeout, LoopPeerAddress, LoopPeerHost, LoopClock, LoopLocalAddresses, LoopVia,
};
