// net_room -- a machine's place in a room, whatever carries it to the relay:
// the room's peer table, the Connect and Disconnect events it makes, and what
// the relay's frames (relay_wire) mean for it. A room's transport (net_relay
// over ENet, net_web over a page's WebSocket and channels) keeps only its own
// connection: it hands the relay's frames in, says when the relay answered
// or went, and writes the frames the room gives it. Builds everywhere; it
// opens nothing and keeps no clock (the transport tells the time).
#pragma once
#include "net_relay.h"
#include "net_transport.h"
#include "relay_wire.h"

#include <cstddef>
#include <cstdint>

// Connects and Disconnects waiting before what arrives after them: a room's
// four places, each coming and going, fit with room to spare.
constexpr int NetRoomQueueMax = 16;

enum NetRoomState {
    NetRoomCalling,  // the relay has not answered yet
    NetRoomAsking,   // it has: this machine asked to host or join
    NetRoomInRoom,
    NetRoomOver,
};

struct NetRoomPeer {
    bool open;
    // A member's call to the host, answered when the relay lets it in.
    bool calling;
    // Disconnected gracefully: its Disconnect comes when the relay lets this machine go.
    bool closing;
    uint32_t lastHeard;
    uint32_t timeoutMs;
};

// What the room asks of its transport's connection, with context.
struct NetRoomLink {
    // Writes one frame to the relay (of f's kind: a page may put Sends on
    // its channels); reliable is what the frame asks for.
    void (*write)(void* context, const RelayFrame* f, const uint8_t* bytes, size_t size, bool reliable);
    // The room is over for this machine (refused, ended or lost): the
    // connection says goodbye or closes.
    void (*over)(void* context);
    void* context;
};

struct NetRoom {
    NetRelaySite* site;
    NetRoomLink link;
    uint16_t relayPort;
    NetRoomState state;
    bool joinAsked;
    char joinCode[RelayCodeLength + 1];
    NetRoomPeer peers[RelayRoomMax];
    // How each place of the room reaches the relay (RelayVia, 0: not told).
    uint8_t via[RelayRoomMax];
    NetEvent queue[NetRoomQueueMax];
    int queueHead, queueCount;
    // What the last Receive points into, until the next poll.
    uint8_t kept[RelayPayloadMax];
    // A member's first datagram from another member, handed on after its Connect.
    bool stashed;
    int stashPeer;
    bool stashReliable;
    size_t stashSize;
    uint8_t stash[RelayPayloadMax];
};

// The relay's name and port from site (null: none), or false with error.
bool NetRoomRelayAddress(const NetRelaySite* site, char* name, size_t nameCap, uint16_t* port, char* error, size_t cap);
// A room calling the relay at relayPort for site (which it resets: no code,
// no place, nothing failed), its frames written through link.
void NetRoomStart(NetRoom* r, NetRelaySite* site, uint16_t relayPort, NetRoomLink link);

// Whether an event waits that needs nothing from the connection.
bool NetRoomPending(const NetRoom* r);

// Writes f through the link (nothing when it cannot be written).
void NetRoomSendFrame(NetRoom* r, const RelayFrame* f, bool reliable);

// An event for the caller after those queued already (dropped when the queue is full).
void NetRoomQueue(NetRoom* r, NetEventKind kind, int peer);
// The oldest queued event, if any.
bool NetRoomTake(NetRoom* r, NetEvent* out);
// What is due before the connection is read: a queued event, the stashed
// first datagram, or a machine silent past its timeout given up.
bool NetRoomTakeDue(NetRoom* r, uint32_t now, NetEvent* out);

// The relay answered: a host asks for a room, a member that has a code asks to join it.
void NetRoomReached(NetRoom* r);
// The room is over for this machine: every peer goes, the site says why
// (and for NetRelayEndRefused, the relay's reason), and the link is told.
void NetRoomFail(NetRoom* r, NetRelayEnd why, uint8_t reason);
// The connection to the relay went: the room is lost for why, or, if it was
// over already, the peers left gracefully go now.
void NetRoomLost(NetRoom* r, NetRelayEnd why);
// What one of the relay's frames means for the room: a datagram for the
// caller (true, in out), or events queued, or nothing.
bool NetRoomOnFrame(NetRoom* r, const RelayFrame& f, uint32_t now, NetEvent* out);

// NetTransport.connect's: in the room, another of its machines ("CODE/N");
// before it, a member's room code to join. The peer, or -1 with error.
int NetRoomConnect(NetRoom* r, const char* name, uint32_t now, char* error, size_t cap);
// NetTransport.send's: a datagram for an open peer of the room, through the relay.
void NetRoomSend(NetRoom* r, int peer, const uint8_t* data, size_t size, bool reliable);
// NetTransport.disconnect's; true when a member leaving its host leaves the
// room (connected: the relay is still reached), and then the transport says
// goodbye its own way.
bool NetRoomDisconnect(NetRoom* r, int peer, bool gracefully, bool connected);
// NetTransport.setTimeout's; the longest timeout of any peer now (0: none).
uint32_t NetRoomSetTimeout(NetRoom* r, int peer, uint32_t ms);

// "CODE/N" and "CODE/N:PORT", as RelayPeerAddress writes them.
void NetRoomPeerHost(const NetRoom* r, int peer, char* out, size_t cap);
void NetRoomPeerAddress(const NetRoom* r, int peer, char* out, size_t cap);
// In a room, what friends type is its code (r may be null: "").
void NetRoomLocalAddresses(const NetRoom* r, char* out, size_t cap);
// How a peer of the room reaches the relay, as the relay told it.
NetVia NetRoomVia(const NetRoom* r, int peer);
