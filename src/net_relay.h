// net_relay -- the transport of play in a room: the end is one connection
// to a room relay (relay_wire) over a base transport (ENet in real play, the
// loopback in the tests), and the end's peers are the room's machines by
// their places in it (the host is always 0). A host's end
// asks the relay for a room as soon as the relay answers; a member's end
// joins the room whose code it connects to. Arrivals, leaves and the room's
// end are the table's Connect and Disconnect events, so the machine (net)
// plays in a room as it plays over direct UDP. Where ENet is (as net_enet);
// a page's end (net_web) takes the same site and plays the same room.
#pragma once
#include "net_transport.h"

#include <cstddef>
#include <cstdint>

// The relay's UDP port when HOST alone is given (norvane-relay's default).
constexpr uint16_t NetRelayDefaultPort = 27316;
// Its HTTP port, where it serves the page (norvane-relay's default), until
// the relay tells its own.
constexpr uint16_t NetRelayDefaultHttpPort = 8080;

// Why the room is over for this machine (online puts it in words).
enum NetRelayEnd {
    NetRelayEndNone,
    NetRelayEndUnanswered,  // the relay never answered (or its name was not found)
    NetRelayEndLost,        // the relay went silent or let this machine go
    NetRelayEndRefused,     // the relay refused this machine or ended the room: reason says why
};

// The context of a relay end (NetTransport.listen's): which relay, over
// which transport, whether this machine hosts a room (else it joins one when
// it connects to its code), and what the end tells of the room as it goes.
// It must outlive the end.
struct NetRelaySite {
    char relay[64];  // "HOST[:PORT]"
    bool host;
    // The connection to the relay goes over base (null: UDP through ENet),
    // whose listen takes baseContext.
    const NetTransport* base;
    void* baseContext;
    // Written by the end:
    char code[8];     // the room's code once the relay has made it or let us in, else ""
    int me;           // this machine's place in the room once in, else -1
    bool reached;     // the relay has answered
    bool failed;      // the relay is unreachable, refused us or ended the room
    NetRelayEnd end;  // then: why
    uint8_t reason;   // and for NetRelayEndRefused, the relay's RelayReason
    // Where the relay serves the page, for the link a friend opens to join:
    // its HTTP port (0: it serves none) and whether over TLS. The relay's
    // defaults until it says otherwise.
    uint16_t httpPort;
    bool https;
};

// A site for relay ("HOST[:PORT]"), hosting or joining; false when relay
// cannot be an address.
bool NetRelaySiteMake(const char* relay, bool host, NetRelaySite* out);

// The way a Link frame names (RelayVia), as the transport table says it.
NetVia NetRelayViaOf(uint8_t via);

extern const NetTransport NetRelayTransport;
