// net_none -- the transport that opens nothing.
#include "net_none.h"

#include <cstdio>

// Fills each entry of a transport table with a function that does nothing or gives an empty
// answer. Opening an end fails with a text for the caller to show and a null result; connecting
// fails the same way with -1.
static NetEnd* NoneListen(void*, uint16_t, int, char* error, size_t cap)
{
    snprintf(error, cap, "This build of the game has no online play");
    return nullptr;
}

// Nothing below is reached: no end is ever opened.
static void NoneClose(NetEnd*) { }

static uint16_t NonePort(const NetEnd*)
{
    return 0;
}

static int NoneConnect(NetEnd*, const char*, uint16_t, char* error, size_t cap)
{
    snprintf(error, cap, "This build of the game has no online play");
    return -1;
}

static void NoneSend(NetEnd*, int, const uint8_t*, size_t, bool) { }

static bool NonePoll(NetEnd*, NetEvent*)
{
    return false;
}

static void NoneFlush(NetEnd*) { }

static bool NoneWait(NetEnd*, uint32_t)
{
    return false;
}

static void NoneDisconnect(NetEnd*, int, bool) { }

static void NoneSetTimeout(NetEnd*, int, uint32_t) { }

static void NoneText(const NetEnd*, int, char* out, size_t cap)
{
    // With cap 0 there is no room even for the terminator, so nothing is written.
    if (cap > 0)
        out[0] = '\0';
}

static uint32_t NoneClock(const NetEnd*)
{
    return 0;
}

static void NoneLocalAddresses(const NetEnd*, char* out, size_t cap)
{
    if (cap > 0)
        out[0] = '\0';
}

static NetVia NoneVia(const NetEnd*, int)
{
    return NetViaUnknown;
}

// The entries are matched to the table's fields by position, so their order matters. NoneText
// stands twice, since both texts about a peer come out empty.
const NetTransport NetNoneTransport = {
    "none",   NoneListen,     NoneClose,      NonePort, NoneConnect, NoneSend,  NonePoll,           NoneFlush,
    NoneWait, NoneDisconnect, NoneSetTimeout, NoneText, NoneText,    NoneClock, NoneLocalAddresses, NoneVia,
};
