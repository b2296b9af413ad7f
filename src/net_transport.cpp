// net_transport -- the transport of real play in this build.
#include "net_transport.h"

#ifdef NORVANE_UDP
#include "net_enet.h"
#include "net_relay.h"
#else
#include "net_none.h"
#endif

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
#ifdef NORVANE_UDP
    return &NetRelayTransport;
#else
    return &NetNoneTransport;
#endif
}
