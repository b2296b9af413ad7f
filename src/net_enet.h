// net_enet -- the transport of direct play: UDP through ENet, unsequenced
// datagrams on one channel and reliable ones on another. Linux's and
// Windows' (the browser has no UDP).
#pragma once
#include "net_transport.h"

extern const NetTransport NetEnetTransport;
