// net_web -- the transport of play in a room in the browser: the page's end
// is a WebSocket to the relay's HTTP port (relay_wire frames, as a desktop's
// ENet connection carries them), and once in the room a pair of data
// channels to the relay's channel service, negotiated over that WebSocket:
// "control" (reliable, in order) and "inputs" (unordered, never resent),
// which carry the game's frames as datagrams again. A page whose channels
// cannot open (no RTCPeerConnection, no service, turned off with the page's
// ?channels=off, or not open within a few seconds) or that close plays on
// over the WebSocket. The end's peers are the room's places, as net_relay's;
// nothing of it blocks (a page has one thread). The browser build's only;
// its page side is web/net_web.js.
#pragma once
#include "net_transport.h"

// How long a page's data channels may take to open before it plays on over
// its WebSocket (ms): a few round trips of signalling and the channels'
// own handshakes, which take 0.4 s at 30 ms and 2 s on a lossy 80 ms link.
constexpr uint32_t NetWebChannelWaitMs = 5000;

// The context is a NetRelaySite, as net_relay's: its relay is the HTTP port
// ("HOST[:PORT]", ws:// or wss:// as the page was loaded).
extern const NetTransport NetWebTransport;
