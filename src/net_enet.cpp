// net_enet -- the transport of direct play: UDP through ENet.
#include "net_enet.h"

// Winsock first: the IP helper's header takes its types.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#endif
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Unsequenced datagrams on one channel, reliable ones on the other.
constexpr uint8_t ChannelUnsequenced = 0;
constexpr uint8_t ChannelReliable = 1;
constexpr int Channels = 2;
// The longest datagram kept for the caller (longer ones are handed on cut to
// this plus one, so that the caller's length check still refuses them).
constexpr size_t KeptMax = 2048;
// The socket's receive buffer: room for a burst of a flood's datagrams and
// the game's own among them, between two passes.
constexpr int ReceiveBuffer = 4 << 20;
// How long one poll may go on reading a socket that never runs dry (ms).
constexpr uint32_t ReadForMs = 4;

// A host name is resolved off the caller's path (the frame's), by a worker
// that may outlive the end when the name never answers: it keeps its own
// share of what it fills in.
constexpr uint32_t ResolveForMs = 5000;
struct Resolving {
    std::atomic<int> state{0};  // 0 at work, 1 found, 2 not found
    ENetAddress address{};
};

struct NetEnd {
    ENetHost* host;
    uint8_t kept[KeptMax];
    // The connection to a name being resolved goes by the number one past
    // the real peers until it is made, and by that number after.
    std::shared_ptr<Resolving> resolving;
    uint16_t resolvingPort;
    uint32_t resolvingSince;
    uint32_t resolvingTimeout;  // set before the connection was made (0: none)
    int named;                  // the real peer of that connection, or -1
};

static int users;

static int NamedPeer(const NetEnd* e)
{
    return static_cast<int>(e->host->peerCount);
}

static int PeerIndex(const NetEnd* e, const ENetPeer* p)
{
    int index = static_cast<int>(p - e->host->peers);
    return index == e->named ? NamedPeer(e) : index;
}

static ENetPeer* PeerAt(const NetEnd* e, int peer)
{
    if (peer == NamedPeer(e))
        peer = e->named;
    if (peer < 0 || static_cast<size_t>(peer) >= e->host->peerCount)
        return nullptr;
    return &e->host->peers[peer];
}

static NetEnd* EnetListen(void*, uint16_t port, int peers, char* error, size_t cap)
{
    if (users == 0 && enet_initialize() != 0) {
        snprintf(error, cap, "enet_initialize failed");
        return nullptr;
    }
    users++;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    ENetHost* host = enet_host_create(&address, static_cast<size_t>(peers), Channels, 0, 0);
    if (!host) {
        snprintf(error, cap, "Cannot host on port %u: it is in use or not allowed", port);
        if (--users == 0)
            enet_deinitialize();
        return nullptr;
    }
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, ReceiveBuffer);
    NetEnd* e = new NetEnd{};
    e->host = host;
    e->named = -1;
    return e;
}

static void EnetClose(NetEnd* e)
{
    enet_host_destroy(e->host);
    delete e;
    if (--users == 0)
        enet_deinitialize();
}

static uint16_t EnetPort(const NetEnd* e)
{
    return e->host->address.port;
}

static int EnetConnect(NetEnd* e, const char* name, uint16_t port, char* error, size_t cap)
{
    ENetAddress address;
    in_addr numeric;
    if (inet_pton(AF_INET, name, &numeric) != 1) {
        // A name: resolved by a worker, the connection made when it is found.
        if (e->resolving || e->named >= 0) {
            snprintf(error, cap, "Cannot connect to %s:%u", name, port);
            return -1;
        }
        auto r = std::make_shared<Resolving>();
        std::string text = name;
        std::thread([r, text] {
            ENetAddress found{};
            bool ok = enet_address_set_host(&found, text.c_str()) == 0;
            r->address = found;
            r->state = ok ? 1 : 2;
        }).detach();
        e->resolving = r;
        e->resolvingPort = port;
        e->resolvingSince = enet_time_get();
        return NamedPeer(e);
    }
    if (enet_address_set_host_ip(&address, name) != 0) {
        snprintf(error, cap, "Unknown host: %s", name);
        return -1;
    }
    address.port = port;
    ENetPeer* p = enet_host_connect(e->host, &address, Channels, 0);
    if (!p) {
        snprintf(error, cap, "Cannot connect to %s:%u", name, port);
        return -1;
    }
    return PeerIndex(e, p);
}

static void EnetSend(NetEnd* e, int peer, const uint8_t* data, size_t size, bool reliable)
{
    ENetPeer* p = PeerAt(e, peer);
    if (!p)
        return;
    ENetPacket* packet =
        enet_packet_create(data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet && enet_peer_send(p, reliable ? ChannelReliable : ChannelUnsequenced, packet) != 0)
        enet_packet_destroy(packet);
}

// One service call reads at most a batch of datagrams: under a flood of
// junk that batch is all junk, and the game's own would wait in the socket
// until it overflows. So a call that read a whole batch is followed by
// another, until one reads less (the socket is empty) or a little while is up.
constexpr uint32_t ServiceBatch = 256;
static bool Service(NetEnd* e, ENetEvent* ev)
{
    enet_uint32 start = enet_time_get();
    for (;;) {
        enet_uint32 before = e->host->totalReceivedPackets;
        if (enet_host_service(e->host, ev, 0) > 0)
            return true;
        if (e->host->totalReceivedPackets - before < ServiceBatch || enet_time_get() - start >= ReadForMs)
            return false;
    }
}

// The name's connection once the worker found it; a Disconnect for it when
// the name is not found in time.
static bool ResolveDone(NetEnd* e, NetEvent* out)
{
    if (!e->resolving)
        return false;
    int state = e->resolving->state;
    if (state == 1) {
        ENetAddress address = e->resolving->address;
        address.port = e->resolvingPort;
        e->resolving.reset();
        ENetPeer* p = enet_host_connect(e->host, &address, Channels, 0);
        if (p) {
            e->named = static_cast<int>(p - e->host->peers);
            if (e->resolvingTimeout)
                enet_peer_timeout(p, 0, e->resolvingTimeout, e->resolvingTimeout);
            return false;
        }
    } else if (state == 0 && enet_time_get() - e->resolvingSince < ResolveForMs) {
        return false;
    }
    e->resolving.reset();
    *out = NetEvent{NetEventDisconnect, NamedPeer(e), false, nullptr, 0};
    return true;
}

static bool EnetPoll(NetEnd* e, NetEvent* out)
{
    if (ResolveDone(e, out))
        return true;
    ENetEvent ev;
    while (Service(e, &ev)) {
        out->peer = PeerIndex(e, ev.peer);
        out->data = nullptr;
        out->size = 0;
        out->reliable = false;
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
            // A carrier of a lockstep's inputs (to a machine or to a relay)
            // must not throttle: the game judges its own link, and ENet's
            // throttle drops unsequenced datagrams whenever round trips vary.
            enet_peer_throttle_configure(ev.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE,
                                         0);
            out->kind = NetEventConnect;
            return true;
        case ENET_EVENT_TYPE_DISCONNECT:
            out->kind = NetEventDisconnect;
            if (out->peer == NamedPeer(e))
                e->named = -1;
            return true;
        case ENET_EVENT_TYPE_RECEIVE: {
            size_t n = ev.packet->dataLength < KeptMax ? ev.packet->dataLength : KeptMax;
            memcpy(e->kept, ev.packet->data, n);
            out->kind = NetEventReceive;
            out->data = e->kept;
            out->size = ev.packet->dataLength;
            if (out->size > KeptMax)
                out->size = KeptMax;
            out->reliable = ev.channelID == ChannelReliable;
            enet_packet_destroy(ev.packet);
            return true;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
    return false;
}

static void EnetFlush(NetEnd* e)
{
    enet_host_flush(e->host);
}

static bool EnetWait(NetEnd* e, uint32_t ms)
{
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    return enet_socket_wait(e->host->socket, &condition, ms) == 0 && (condition & ENET_SOCKET_WAIT_RECEIVE);
}

static void EnetDisconnect(NetEnd* e, int peer, bool gracefully)
{
    ENetPeer* p = PeerAt(e, peer);
    if (!p)
        return;
    if (gracefully)
        enet_peer_disconnect_later(p, 0);
    else
        enet_peer_reset(p);
}

static void EnetSetTimeout(NetEnd* e, int peer, uint32_t ms)
{
    if (peer == NamedPeer(e))
        e->resolvingTimeout = ms;
    ENetPeer* p = PeerAt(e, peer);
    if (p)
        enet_peer_timeout(p, 0, ms, ms);
}

static void EnetPeerHost(const NetEnd* e, int peer, char* out, size_t cap)
{
    ENetPeer* p = PeerAt(e, peer);
    if (!p || enet_address_get_host_ip(&p->address, out, cap) != 0)
        snprintf(out, cap, "?");
}

static void EnetPeerAddress(const NetEnd* e, int peer, char* out, size_t cap)
{
    char host[64];
    EnetPeerHost(e, peer, host, sizeof host);
    ENetPeer* p = PeerAt(e, peer);
    snprintf(out, cap, "%s:%u", host, p ? p->address.port : 0);
}

static uint32_t EnetClock(const NetEnd*)
{
    return enet_time_get();
}

// One address appended to the list when it is one another machine could
// reach: IPv4 (what a friend types), not loopback. False once the list is
// full.
static bool EnetListAddress(const sockaddr* a, char* out, size_t cap, size_t* n)
{
    if (!a || a->sa_family != AF_INET)
        return true;
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(a);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
        return true;
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
        return true;
    int wrote = snprintf(out + *n, cap - *n, "%s%s", *n > 0 ? ", " : "", text);
    if (wrote < 0 || static_cast<size_t>(wrote) >= cap - *n) {
        out[*n] = '\0';
        return false;
    }
    *n += static_cast<size_t>(wrote);
    return true;
}

#ifdef _WIN32
static void EnetLocalAddresses(const NetEnd*, char* out, size_t cap)
{
    size_t n = 0;
    out[0] = '\0';
    // The adapters' list is as long as the machine makes it: asked again
    // with the size it says it needs (it may grow in between).
    std::vector<unsigned char> buffer(16 * 1024);
    ULONG size = static_cast<ULONG>(buffer.size());
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; attempt++) {
        buffer.resize(size);
        status = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                      &size);
    }
    if (status != NO_ERROR)
        return;
    for (const IP_ADAPTER_ADDRESSES* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        // A cable pulled out or Wi-Fi off: its address reaches nobody.
        if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next)
            if (!EnetListAddress(u->Address.lpSockaddr, out, cap, &n))
                return;
    }
}
#else
static void EnetLocalAddresses(const NetEnd*, char* out, size_t cap)
{
    size_t n = 0;
    out[0] = '\0';
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs* a = list; a; a = a->ifa_next)
        if (!EnetListAddress(a->ifa_addr, out, cap, &n))
            break;
    freeifaddrs(list);
}
#endif

static NetVia EnetVia(const NetEnd*, int)
{
    return NetViaUdp;
}

const NetTransport NetEnetTransport = {
    "udp",    EnetListen,     EnetClose,      EnetPort,        EnetConnect,  EnetSend,  EnetPoll,           EnetFlush,
    EnetWait, EnetDisconnect, EnetSetTimeout, EnetPeerAddress, EnetPeerHost, EnetClock, EnetLocalAddresses, EnetVia,
};
