// net_transport -- the transport of real play in this build.
#include "net_transport.h"

#include "net_packet.h"
#include "net_relay.h"
#include "relay_wire.h"

#include <cstdio>
#include <cstring>

#include "net_none.h"
#ifdef NORVANE_UDP
#include "net_enet.h"
#endif
#ifdef __EMSCRIPTEN__
#include "net_web.h"
#endif

// Chooses at build time which transport table the game plays over, directly or through a relay,
// and holds the relay helpers that do not depend on that choice.
const NetTransport* NetTransportDefault(void)
{
#ifdef NORVANE_UDP
    return &NetEnetTransport;
#else
    return &NetNoneTransport;
#endif
}

const NetTransport* NetTransportRelay(void)
{
#if defined(NORVANE_UDP)
    return &NetRelayTransport;
#elif defined(__EMSCRIPTEN__)
    return &NetWebTransport;
#else
    return &NetNoneTransport;
#endif
}

// Where a room lives can be named in every build, even one that cannot reach it.
bool NetRelaySiteMake(const char* relay, bool host, NetRelaySite* out)
{
    *out = NetRelaySite{};
    out->host = host;
    // Zero would be the host's place, so having no place must be set explicitly.
    out->me = -1;
    out->httpPort = NetRelayDefaultHttpPort;
    char name[NetTextMax + 1];
    uint16_t port;
    // The parsed name and port are thrown away; parsing only proves the text usable. At most 63
    // characters fit, and on failure out keeps its defaults with an empty relay.
    if (!relay || strlen(relay) >= sizeof out->relay || !NetParseAddress(relay, name, sizeof name, &port))
        return false;
    snprintf(out->relay, sizeof out->relay, "%s", relay);
    return true;
}

NetVia NetRelayViaOf(uint8_t via)
{
    switch (via) {
    case RelayViaUdp:
        return NetViaUdp;
    case RelayViaWebSocket:
        return NetViaWebSocket;
    case RelayViaChannel:
        return NetViaChannel;
    // Covers 0, a place not told yet.
    default:
        return NetViaUnknown;
    }
}
