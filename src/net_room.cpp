// net_room -- a machine's place in a room, whatever carries it to the relay.
#include "net_room.h"

#include "net_packet.h"

#include <cstdio>
#include <cstring>

// Turns the relay's frames and the caller's calls into a peer table and a ring of events.
// NetRoomStart comes first; then the state goes from Calling to Asking in NetRoomReached and to
// InRoom on a Room or Joined frame, and a failure or a member's leaving ends it in Over. Connects
// and Disconnects wait in the ring for NetRoomTake, while a datagram is handed out directly
// through kept. A transport calls NetRoomTakeDue before it reads more frames, so that a stashed
// datagram leaves before another can replace it.
bool NetRoomRelayAddress(const NetRelaySite* site, char* name, size_t nameCap, uint16_t* port, char* error, size_t cap)
{
    if (!site || !NetParseAddress(site->relay, name, nameCap, port)) {
        snprintf(error, cap, "Not a relay address: %s", site ? site->relay : "");
        return false;
    }
    return true;
}

// Zeroes the whole room, so old peers, events and any stash vanish without a Disconnect. The site
// is kept by pointer and written to later; its httpPort and https stay as they were until a Site
// frame comes.
void NetRoomStart(NetRoom* r, NetRelaySite* site, uint16_t relayPort, NetRoomLink link)
{
    *r = NetRoom{};
    r->site = site;
    r->link = link;
    r->relayPort = relayPort;
    r->state = NetRoomCalling;
    site->code[0] = '\0';
    site->me = -1;
    site->failed = false;
    site->reached = false;
    site->end = NetRelayEndNone;
    site->reason = 0;
}

// A peer past its timeout does not count here, since that takes the time: only NetRoomTakeDue
// finds it.
bool NetRoomPending(const NetRoom* r)
{
    return r->queueCount > 0 || r->stashed;
}

void NetRoomSendFrame(NetRoom* r, const RelayFrame* f, bool reliable)
{
    uint8_t bytes[RelayFrameMax];
    size_t n = RelayFrameWrite(f, bytes, sizeof bytes);
    if (n > 0)
        r->link.write(r->link.context, f, bytes, n, reliable);
}

void NetRoomQueue(NetRoom* r, NetEventKind kind, int peer)
{
    if (r->queueCount == NetRoomQueueMax)
        return;
    // The free slot follows the last one used, wrapping round: with queueHead 14 and queueCount 3
    // the event goes to slot 17 % 16 = 1.
    NetEvent& q = r->queue[(r->queueHead + r->queueCount++) % NetRoomQueueMax];
    q = NetEvent{kind, peer, false, nullptr, 0};
}

bool NetRoomTake(NetRoom* r, NetEvent* out)
{
    if (r->queueCount == 0)
        return false;
    *out = r->queue[r->queueHead];
    r->queueHead = (r->queueHead + 1) % NetRoomQueueMax;
    r->queueCount--;
    return true;
}

bool NetRoomTakeDue(NetRoom* r, uint32_t now, NetEvent* out)
{
    // The queue goes first, so the Connect of a stashed datagram's sender reaches the caller
    // before the datagram does.
    if (NetRoomTake(r, out))
        return true;
    if (r->stashed) {
        r->stashed = false;
        // Moved to kept because the event's bytes must last until the next poll, while the stash
        // may be filled again before then.
        memcpy(r->kept, r->stash, r->stashSize);
        *out = NetEvent{NetEventReceive, r->stashPeer, r->stashReliable, r->kept, r->stashSize};
        return true;
    }
    // A room's machine silent past its time is given up, as a direct link's would be.
    for (int p = 0; p < RelayRoomMax; p++) {
        NetRoomPeer& peer = r->peers[p];
        // The unsigned difference holds when the clock wraps: lastHeard 4294967290 and now 10 make
        // 16 ms. A timeout of 0 never gives a peer up.
        if (peer.open && peer.timeoutMs > 0 && now - peer.lastHeard > peer.timeoutMs) {
            peer = NetRoomPeer{};
            *out = NetEvent{NetEventDisconnect, p, false, nullptr, 0};
            return true;
        }
    }
    return false;
}

// Sent from whichever comes second, the relay's answer (NetRoomReached) or the caller's code
// (NetRoomConnect).
static void AskJoin(NetRoom* r)
{
    RelayFrame f = {};
    f.kind = RelayKindJoin;
    f.protocol = RelayProtocol;
    memcpy(f.code, r->joinCode, sizeof f.code);
    NetRoomSendFrame(r, &f, true);
}

void NetRoomReached(NetRoom* r)
{
    // A transport may report the answer more than once; only the first one asks for anything.
    if (r->state != NetRoomCalling)
        return;
    r->state = NetRoomAsking;
    r->site->reached = true;
    if (r->site->host) {
        RelayFrame f = {};
        f.kind = RelayKindHost;
        f.protocol = RelayProtocol;
        NetRoomSendFrame(r, &f, true);
    } else if (r->joinAsked) {
        AskJoin(r);
    }
}

void NetRoomFail(NetRoom* r, NetRelayEnd why, uint8_t reason)
{
    // Keeps the first reason in the site, and keeps the link from being told twice.
    if (r->state == NetRoomOver)
        return;
    r->state = NetRoomOver;
    r->site->failed = true;
    r->site->end = why;
    r->site->reason = reason;
    for (int p = 0; p < RelayRoomMax; p++) {
        NetRoomPeer& peer = r->peers[p];
        // The flags are read before the entry is cleared. Peers still calling or closing get a
        // Disconnect too, as the caller is waiting for an outcome.
        if (peer.open || peer.calling || peer.closing)
            NetRoomQueue(r, NetEventDisconnect, p);
        peer = NetRoomPeer{};
    }
    // Left in place, the datagram would come out after its sender's Disconnect.
    r->stashed = false;
    r->link.over(r->link.context);
}

void NetRoomLost(NetRoom* r, NetRelayEnd why)
{
    if (r->state != NetRoomOver) {
        NetRoomFail(r, why, 0);
        return;
    }
    // Only a member's graceful leave, in NetRoomDisconnect, leaves closing peers behind; after
    // NetRoomFail there are none, and this does nothing.
    for (int p = 0; p < RelayRoomMax; p++)
        if (r->peers[p].closing) {
            r->peers[p] = NetRoomPeer{};
            NetRoomQueue(r, NetEventDisconnect, p);
        }
}

static bool OnDeliver(NetRoom* r, const RelayFrame& f, uint32_t now, NetEvent* out)
{
    if (r->state != NetRoomInRoom || f.peer >= RelayRoomMax || f.peer == r->site->me)
        return false;
    // Whether a datagram came reliably is the sender's word, which the relay
    // hands on (the connection may say otherwise of the frame).
    bool reliable = (f.flags & RelayFlagReliable) != 0;
    NetRoomPeer& peer = r->peers[f.peer];
    if (!peer.open) {
        // Only another member calls a member; the host's arrivals come from the relay.
        if (r->site->host || f.peer == RelayHostPeer || peer.closing)
            return false;
        // Members get no Arrived frame for one another, so the first datagram serves as the call.
        // It is stashed and false returned, to let the Connect out first.
        peer = NetRoomPeer{true, false, false, now, 0};
        NetRoomQueue(r, NetEventConnect, f.peer);
        memcpy(r->stash, f.payload, f.payloadSize);
        r->stashed = true;
        r->stashPeer = f.peer;
        r->stashReliable = reliable;
        r->stashSize = f.payloadSize;
        return false;
    }
    peer.lastHeard = now;
    // Copied so that the event does not depend on the transport's buffer after this call.
    memcpy(r->kept, f.payload, f.payloadSize);
    *out = NetEvent{NetEventReceive, f.peer, reliable, r->kept, f.payloadSize};
    return true;
}

// True only for a datagram. After false the caller still has to try NetRoomTake, since the frame
// may have queued an event. Frames that do not fit the role or state are ignored.
bool NetRoomOnFrame(NetRoom* r, const RelayFrame& f, uint32_t now, NetEvent* out)
{
    NetRelaySite* site = r->site;
    switch (f.kind) {
    case RelayKindRoom:
        if (!site->host || r->state != NetRoomAsking)
            break;
        r->state = NetRoomInRoom;
        snprintf(site->code, sizeof site->code, "%s", f.code);
        site->me = RelayHostPeer;
        break;
    case RelayKindJoined:
        if (site->host || r->state != NetRoomAsking || f.peer >= RelayRoomMax)
            break;
        r->state = NetRoomInRoom;
        snprintf(site->code, sizeof site->code, "%s", f.code);
        site->me = f.peer;
        // Keeps a timeout that was set while the host was still being called.
        r->peers[RelayHostPeer] = NetRoomPeer{true, false, false, now, r->peers[RelayHostPeer].timeoutMs};
        NetRoomQueue(r, NetEventConnect, RelayHostPeer);
        break;
    case RelayKindRefused:
    case RelayKindEnded:
        NetRoomFail(r, NetRelayEndRefused, f.reason);
        break;
    case RelayKindSite:
        // The room's link names the page where the relay really serves it.
        site->httpPort = (f.site & RelaySiteServed) ? f.port : 0;
        site->https = (f.site & RelaySiteTls) != 0;
        break;
    case RelayKindArrived:
        if (site->host && r->state == NetRoomInRoom && f.peer < RelayRoomMax && f.peer != RelayHostPeer) {
            r->peers[f.peer] = NetRoomPeer{true, false, false, now, 0};
            NetRoomQueue(r, NetEventConnect, f.peer);
        }
        break;
    case RelayKindLink:
        if (f.peer < RelayRoomMax)
            r->via[f.peer] = f.via;
        break;
    case RelayKindLeft:
        if (f.peer < RelayRoomMax)
            r->via[f.peer] = 0;
        // A peer already ended on this side gets no second Disconnect.
        if (f.peer < RelayRoomMax && r->peers[f.peer].open) {
            r->peers[f.peer] = NetRoomPeer{};
            NetRoomQueue(r, NetEventDisconnect, f.peer);
        }
        break;
    case RelayKindDeliver:
        return OnDeliver(r, f, now, out);
    default:
        break;
    }
    return false;
}

// "CODE/N": the room's machine N, as RelayPeerAddress writes it.
static int PeerOf(const NetRoom* r, const char* name)
{
    const char* code = r->site->code;
    size_t n = strlen(code);
    // Exactly one digit may follow the slash: "CODE/2" gives 2, "CODE/12" gives -1. The tests run
    // left to right, so none reads past the end of a short name. Before the room has a code,
    // nothing matches.
    if (n == 0 || strncmp(name, code, n) != 0 || name[n] != '/' || name[n + 1] < '0' ||
        name[n + 1] >= '0' + RelayRoomMax || name[n + 2] != '\0')
        return -1;
    return name[n + 1] - '0';
}

int NetRoomConnect(NetRoom* r, const char* name, uint32_t now, char* error, size_t cap)
{
    if (r->state == NetRoomInRoom) {
        // Another machine of the room: the relay carries to it already.
        int p = PeerOf(r, name);
        if (p < 0 || p == r->site->me || r->peers[p].open) {
            snprintf(error, cap, "Not a machine of this room: %s", name);
            return -1;
        }
        // Nothing is sent to the other machine: it learns of the call from the first datagram, in
        // OnDeliver.
        r->peers[p] = NetRoomPeer{true, false, false, now, 0};
        NetRoomQueue(r, NetEventConnect, p);
        return p;
    }
    if (r->site->host || r->joinAsked || r->state == NetRoomOver) {
        snprintf(error, cap, "Cannot join a room from here");
        return -1;
    }
    if (!RelayCodeParse(name, r->joinCode)) {
        snprintf(error, cap, "Not a room code: %s", name);
        return -1;
    }
    // Set only after the code has parsed, so a mistyped code can be tried again. From here on, one
    // join is all this room makes.
    r->joinAsked = true;
    // The caller gets its peer number at once; the Connect follows with the Joined frame, or a
    // Disconnect if the room fails.
    r->peers[RelayHostPeer] = NetRoomPeer{false, true, false, now, 0};
    if (r->state == NetRoomAsking)
        AskJoin(r);
    return RelayHostPeer;
}

void NetRoomSend(NetRoom* r, int peer, const uint8_t* data, size_t size, bool reliable)
{
    if (r->state != NetRoomInRoom || peer < 0 || peer >= RelayRoomMax || !r->peers[peer].open || size == 0 ||
        size > RelayPayloadMax)
        return;
    RelayFrame f = {};
    f.kind = RelayKindSend;
    // The destination is a bit mask of places: peer 2 gives 4.
    f.to = static_cast<uint8_t>(1u << peer);
    f.flags = reliable ? RelayFlagReliable : 0;
    f.payload = data;
    f.payloadSize = size;
    NetRoomSendFrame(r, &f, reliable);
}

bool NetRoomDisconnect(NetRoom* r, int peer, bool gracefully, bool connected)
{
    if (peer < 0 || peer >= RelayRoomMax)
        return false;
    NetRoomPeer& p = r->peers[peer];
    if (!p.open && !p.calling)
        return false;
    // Once the relay is out of reach there is no goodbye to wait for, so the host is then dropped
    // like any other peer.
    if (!r->site->host && peer == RelayHostPeer && connected) {
        // A member leaving its host leaves the room: the relay tells the host.
        for (NetRoomPeer& other : r->peers)
            if (other.open || other.calling)
                other = NetRoomPeer{false, false, gracefully, 0, 0};
        // Set directly rather than through NetRoomFail: leaving is no failure, so the site stays
        // unfailed, and the true result has the transport close. Closing peers get their
        // Disconnect from NetRoomLost; without gracefully there is none.
        r->state = NetRoomOver;
        return true;
    }
    // No frame tells the other side. In a member, a later datagram from another member opens the
    // entry again with a new Connect.
    p = NetRoomPeer{};
    // The relay keeps the room's other links: this one is over here at once.
    if (gracefully)
        NetRoomQueue(r, NetEventDisconnect, peer);
    return false;
}

// Opening an entry resets its timeout to 0, except the host's on Joined, so set it after the
// Connect. Timeouts of 0, 5000 and 3000 return 5000.
uint32_t NetRoomSetTimeout(NetRoom* r, int peer, uint32_t ms)
{
    if (peer >= 0 && peer < RelayRoomMax)
        r->peers[peer].timeoutMs = ms;
    uint32_t longest = 0;
    for (const NetRoomPeer& p : r->peers)
        if (p.timeoutMs > longest)
            longest = p.timeoutMs;
    return longest;
}

void NetRoomPeerHost(const NetRoom* r, int peer, char* out, size_t cap)
{
    snprintf(out, cap, "%s/%d", r->site->code, peer);
}

void NetRoomPeerAddress(const NetRoom* r, int peer, char* out, size_t cap)
{
    // The port is the relay's, since the peer is reached through it.
    snprintf(out, cap, "%s/%d:%u", r->site->code, peer, r->relayPort);
}

void NetRoomLocalAddresses(const NetRoom* r, char* out, size_t cap)
{
    snprintf(out, cap, "%s", r ? r->site->code : "");
}

NetVia NetRoomVia(const NetRoom* r, int peer)
{
    // Peer -1, the end itself, is unknown here; the transport has to answer that from its own
    // connection.
    return peer >= 0 && peer < RelayRoomMax ? NetRelayViaOf(r->via[peer]) : NetViaUnknown;
}
