// net_transport -- what online play needs of a network, as a table of
// functions: an end that listens (or only calls out), connections to other
// ends, datagrams sent reliably (in order, never lost) or unsequenced (maybe
// lost, repeated or out of order), the events that arrived, and a clock.
// The machine (net) speaks to the other machines only through this table,
// so the direct UDP play, the in-process loopback of the tests and the
// stand-in of builds without a network are one to it, and a relay or a
// browser's channel is one more table.
#pragma once
#include <cstddef>
#include <cstdint>

// One open end of a transport; what it holds is the transport's own.
struct NetEnd;

enum NetEventKind { NetEventConnect, NetEventDisconnect, NetEventReceive };

// An event of one peer of the end. A received datagram's bytes stay valid
// until the next poll of that end.
struct NetEvent {
    NetEventKind kind;
    int peer;
    bool reliable;
    const uint8_t* data;
    size_t size;
};

// How a machine's datagrams travel: over UDP (a desktop's, directly or to a
// relay), or a page's to the relay over its WebSocket (TCP: a lost packet
// holds up all that follow) or over its data channels (datagrams again).
enum NetVia { NetViaUnknown, NetViaUdp, NetViaWebSocket, NetViaChannel };

struct NetTransport {
    const char* name;
    // Opens an end on port (0: any free one) that others can connect to, with
    // room for peers connections; null with a line in error when it cannot.
    // context is the transport's own (the loopback's network), or null.
    NetEnd* (*listen)(void* context, uint16_t port, int peers, char* error, size_t cap);
    // Closes the end at once: its peers hear nothing more.
    void (*close)(NetEnd* end);
    uint16_t (*port)(const NetEnd* end);
    // A connection to HOST:port, whose Connect event comes when the other end
    // answers (or a Disconnect when it never does); the peer, or -1 with a
    // line in error.
    int (*connect)(NetEnd* end, const char* host, uint16_t port, char* error, size_t cap);
    void (*send)(NetEnd* end, int peer, const uint8_t* data, size_t size, bool reliable);
    // Takes the next event that has arrived; false when there is none.
    bool (*poll)(NetEnd* end, NetEvent* out);
    // Sends what is queued now rather than at the next poll.
    void (*flush)(NetEnd* end);
    // Waits up to ms for a datagram to arrive (without taking it); false
    // when none came. A transport that cannot block returns at once.
    bool (*wait)(NetEnd* end, uint32_t ms);
    // Ends a connection: after what is queued to it (gracefully), or at once.
    void (*disconnect)(NetEnd* end, int peer, bool gracefully);
    // After this long without an answer the transport itself gives the peer up.
    void (*setTimeout)(NetEnd* end, int peer, uint32_t ms);
    // The peer's address as another end could connect to it ("HOST:PORT"),
    // and its host part alone for people to read.
    void (*peerAddress)(const NetEnd* end, int peer, char* out, size_t cap);
    void (*peerHost)(const NetEnd* end, int peer, char* out, size_t cap);
    // Milliseconds on the transport's clock (which the loopback's tests move).
    uint32_t (*clock)(const NetEnd* end);
    // This machine's own addresses for friends to type, comma-separated.
    void (*localAddresses)(const NetEnd* end, char* out, size_t cap);
    // How the peer's datagrams travel (peer -1: this end's own).
    NetVia (*via)(const NetEnd* end, int peer);
};

// The transport of real play in this build: UDP where there is one, else
// one that opens nothing and says why.
const NetTransport* NetTransportDefault(void);
// The transport of play in a room through a relay: ENet to it (net_relay)
// where the build has UDP, a page's WebSocket and data channels (net_web)
// in the browser.
const NetTransport* NetTransportRelay(void);
