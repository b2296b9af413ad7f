// net_loopback -- a network inside one process, for several machines of one
// online game in the tests and the benchmark: datagrams are delayed, their
// jitter reorders them, and a seed decides which are lost or repeated, so
// that a run under loss is the same run every time. Reliable datagrams come
// in order and never lost (a loss costs them a resend's time instead), as
// over UDP with acknowledgements. Time is the network's own: it moves only
// when the test says.
#pragma once
#include "net_transport.h"

#include <cstdint>

struct NetLoopback;

// What happens to every datagram to or from an end (both directions; the
// two ends' conditions add up): delay and its jitter (ms, uniform within
// +- jitter), the share lost and the share that arrives twice (percent).
struct NetLoopbackLink {
    uint32_t delayMs;
    uint32_t jitterMs;
    uint32_t lossPercent;
    uint32_t duplicatePercent;
};

// A network whose ends take link unless told otherwise; its clock starts at 1.
NetLoopback* NetLoopbackNew(uint32_t seed, NetLoopbackLink link);
// Frees the network; every end on it must have been closed.
void NetLoopbackFree(NetLoopback* net);
// The conditions of the end listening on port from now on.
void NetLoopbackSetLink(NetLoopback* net, uint16_t port, NetLoopbackLink link);
// Whether the ends on ports a and b reach each other at all (as two homes
// behind routers that do not let strangers in).
void NetLoopbackCut(NetLoopback* net, uint16_t a, uint16_t b, bool cut);
void NetLoopbackAdvance(NetLoopback* net, uint32_t ms);
uint32_t NetLoopbackNow(const NetLoopback* net);
// Datagrams lost so far (unsequenced ones dropped, reliable ones resent).
uint32_t NetLoopbackLost(const NetLoopback* net);
// How often an end asked for its own addresses (on a real system, a round of
// calls into it each time).
uint32_t NetLoopbackAddressReads(const NetLoopback* net);

// The table: listen's context is the NetLoopback; any host name reaches the
// end listening on the port.
extern const NetTransport NetLoopbackTransport;
