// net_none -- the transport where the build has no network of its own (a
// browser page has no UDP): it opens nothing and says so, and the game stays
// local.
#pragma once
#include "net_transport.h"

extern const NetTransport NetNoneTransport;
