// net_enet -- the transport of direct play: UDP through ENet, unsequenced
// datagrams on one channel and reliable ones on another. The Linux desktop's
// only (the browser has no UDP, the Windows build no ENet yet).
#pragma once
#include "net_transport.h"

extern const NetTransport NetEnetTransport;
