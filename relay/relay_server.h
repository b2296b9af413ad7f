// relay_server -- the relay's one loop: ENet's UDP socket adopted into the
// libwebsockets loop, which also serves the browsers' WebSockets, the
// counters page, the site and, on a loopback port of its own, the channel
// service that carries pages' data channels, on one thread. Every transport
// hands its frames to the same rooms (relay_rooms).
#pragma once
#include <cstdint>

#include "relay_rooms.h"

struct RelayOptions {
    int udpPort = 27316;         // ENet for native machines (the game's direct play is 27315)
    int wsPort = 8080;           // HTTP: WebSockets, /metrics, the site
    const char* bind = nullptr;  // an address to listen on, or every one
    const char* cert = nullptr;  // TLS on the WebSocket port when both are given
    const char* key = nullptr;
    const char* site = nullptr;  // a folder served at /, or none
    int channelsPort = 27317;    // the channel service's WebSocket on 127.0.0.1 only; 0: none
    RelayLimits limits;
};

// Runs the relay until SIGINT or SIGTERM: the exit status (0, or 1 when it
// could not start, with the reason on stderr).
int RelayServerRun(const RelayOptions* options);
