// relay_server -- ENet and libwebsockets in one loop on one thread.
#include "relay_server.h"

#include <enet/enet.h>
#include <libwebsockets.h>
#include <signal.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

// ENet's resends, acknowledgements and timeouts run on this timer besides
// whenever the socket is readable: 5 ms is well under a frame at 60 Hz.
constexpr int UdpServiceMs = 5;
// Rooms' idle and silence checks: often enough that a limit of a few
// hundred milliseconds (the tests') holds to within a tenth.
constexpr int TickMs = 50;
// At most this many ENet events per pass: a flood on the socket yields to
// the WebSockets and the timer (and ENet itself reads at most 256
// datagrams per call).
constexpr int UdpEventsPerPass = 512;
// ENet channels: reliable frames on 0, unsequenced ones on 1, as the game does.
constexpr int Channels = 2;
// ENet refuses reassembled packets longer than this before they cost
// memory; shorter ones over RelayFrameMax reach the rooms and are counted.
constexpr size_t UdpPacketMax = 4 * RelayFrameMax;
constexpr size_t UdpWaitingMax = 64 * RelayFrameMax;
constexpr int UdpSocketBuffer = 4 << 20;
// Frames waiting for one browser to read them: about a second of a game.
constexpr size_t WebQueueMax = 256;
// Frames waiting for the channel service: every page's Delivers share it.
constexpr size_t ServiceQueueMax = 16384;
// A browser's connection is pinged when quiet and closed when it stays so.
constexpr uint16_t WebPingSeconds = 10;
constexpr uint16_t WebHangupSeconds = 25;

struct WebSession {
    int machineAndOne;  // the rooms' machine + 1, 0 when they have none for it (lws zeroes a session)
    size_t rxSize;
    bool rxBad;  // the message being read is too long or not binary
    RelayDrop rxWhy;
    char* body;  // an HTTP response's body waiting to be written
    size_t bodySize;
    uint8_t rx[RelayFrameMax];
};

// The channel service's connection (at most one is accepted).
struct ServiceSession {
    bool accepted;
    size_t rxSize;
    bool rxBad;
    uint8_t rx[RelayFrameMax];
};

// Where each of the rooms' machines is.
struct Link {
    ENetPeer* peer = nullptr;
    struct lws* wsi = nullptr;
    std::deque<std::vector<uint8_t>> queue;  // a browser's frames, each after LWS_PRE spare bytes
};

struct Server {
    ENetHost* host = nullptr;
    lws_context* context = nullptr;
    lws_sorted_usec_list_t udpTimer = {};
    int64_t lastTickMs = 0;
    RelayRooms rooms;
    std::vector<Link> links;
    struct lws* service = nullptr;
    std::deque<std::vector<uint8_t>> serviceQueue;
};

static Server* TheServer;
static volatile sig_atomic_t Stopping = 0;

static int64_t NowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

static Link* LinkOf(Server* s, int machine)
{
    if (size_t(machine) >= s->links.size())
        s->links.resize(size_t(machine) + 1);
    return &s->links[machine];
}

static void OutSend(void* context, int machine, const uint8_t* frame, size_t n, bool reliable)
{
    Server* s = static_cast<Server*>(context);
    Link* l = LinkOf(s, machine);
    if (l->peer) {
        ENetPacket* p =
            enet_packet_create(frame, n, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
        if (p && enet_peer_send(l->peer, reliable ? 0 : 1, p) != 0)
            enet_packet_destroy(p);
    } else if (l->wsi) {
        if (l->queue.size() >= WebQueueMax) {
            RelayRoomsCountDrop(&s->rooms, RelayDropBacklog);
            return;
        }
        std::vector<uint8_t> bytes(LWS_PRE + n);
        memcpy(bytes.data() + LWS_PRE, frame, n);
        l->queue.push_back(std::move(bytes));
        lws_callback_on_writable(l->wsi);
    }
}

static void OutClose(void* context, int machine)
{
    Server* s = static_cast<Server*>(context);
    Link* l = LinkOf(s, machine);
    if (l->peer) {
        l->peer->data = nullptr;
        // Later, so that what was queued for it (a refusal) still goes.
        enet_peer_disconnect_later(l->peer, 0);
    } else if (l->wsi) {
        static_cast<WebSession*>(lws_wsi_user(l->wsi))->machineAndOne = 0;
        lws_set_timeout(l->wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    }
    *l = Link();
}

static void OutToService(void* context, const uint8_t* frame, size_t n)
{
    Server* s = static_cast<Server*>(context);
    if (!s->service)
        return;
    if (s->serviceQueue.size() >= ServiceQueueMax) {
        RelayRoomsCountDrop(&s->rooms, RelayDropBacklog);
        return;
    }
    std::vector<uint8_t> bytes(LWS_PRE + n);
    memcpy(bytes.data() + LWS_PRE, frame, n);
    s->serviceQueue.push_back(std::move(bytes));
    lws_callback_on_writable(s->service);
}

static void OutCloseService(void* context)
{
    Server* s = static_cast<Server*>(context);
    if (!s->service)
        return;
    static_cast<ServiceSession*>(lws_wsi_user(s->service))->accepted = false;
    lws_set_timeout(s->service, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    s->service = nullptr;
    s->serviceQueue.clear();
}

// Refuses a connection the rooms would not take, with the reason, and closes it.
static void UdpRefuse(ENetPeer* peer, uint8_t reason)
{
    RelayFrame f = {};
    f.kind = RelayKindRefused;
    f.protocol = RelayProtocol;
    f.reason = reason;
    uint8_t bytes[8];
    size_t n = RelayFrameWrite(&f, bytes, sizeof bytes);
    ENetPacket* p = enet_packet_create(bytes, n, ENET_PACKET_FLAG_RELIABLE);
    if (p && enet_peer_send(peer, 0, p) != 0)
        enet_packet_destroy(p);
    enet_peer_disconnect_later(peer, 0);
}

static void UdpService(Server* s)
{
    ENetEvent e;
    for (int k = 0; k < UdpEventsPerPass && enet_host_service(s->host, &e, 0) > 0; k++) {
        int64_t now = NowMs();
        int machine = int(intptr_t(e.peer->data)) - 1;
        switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            char ip[64];
            if (enet_address_get_host_ip(&e.peer->address, ip, sizeof ip) != 0)
                snprintf(ip, sizeof ip, "?");
            uint8_t refusal = 0;
            int m = RelayRoomsConnect(&s->rooms, ip, false, now, &refusal);
            if (m < 0) {
                UdpRefuse(e.peer, refusal);
                break;
            }
            *LinkOf(s, m) = Link();
            LinkOf(s, m)->peer = e.peer;
            // ENet's throttle drops unsequenced packets when round trips
            // vary; a carrier of a lockstep's inputs must not (the game
            // judges its own link), so neither end of this link throttles.
            enet_peer_throttle_configure(e.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE,
                                         0);
            e.peer->data = reinterpret_cast<void*>(intptr_t(m) + 1);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
            if (machine >= 0)
                RelayRoomsReceive(&s->rooms, machine, e.packet->data, e.packet->dataLength, now);
            enet_packet_destroy(e.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (machine >= 0) {
                e.peer->data = nullptr;
                *LinkOf(s, machine) = Link();
                RelayRoomsDisconnect(&s->rooms, machine, now);
            }
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
    enet_host_flush(s->host);
}

static void Tick(Server* s)
{
    int64_t now = NowMs();
    if (now - s->lastTickMs < TickMs)
        return;
    s->lastTickMs = now;
    RelayRoomsTick(&s->rooms, now);
}

static void UdpTimer(lws_sorted_usec_list_t* sul)
{
    Server* s = lws_container_of(sul, Server, udpTimer);
    UdpService(s);
    Tick(s);
    lws_sul_schedule(s->context, 0, &s->udpTimer, UdpTimer, UdpServiceMs * LWS_US_PER_MS);
}

// The counters page, whole: its body is made at once and written when the
// connection can take it.
static int MetricsRespond(struct lws* wsi, WebSession* w)
{
    std::string body = RelayRoomsMetrics(&TheServer->rooms);
    uint8_t headers[LWS_PRE + 512];
    uint8_t* p = headers + LWS_PRE;
    uint8_t* end = headers + sizeof headers - 1;
    if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, "text/plain; version=0.0.4; charset=utf-8", body.size(), &p,
                                    end) ||
        lws_finalize_write_http_header(wsi, headers + LWS_PRE, &p, end))
        return 1;
    w->body = static_cast<char*>(malloc(LWS_PRE + body.size()));
    if (!w->body)
        return 1;
    memcpy(w->body + LWS_PRE, body.data(), body.size());
    w->bodySize = body.size();
    lws_callback_on_writable(wsi);
    return 0;
}

static void WebReceive(struct lws* wsi, WebSession* w, const void* in, size_t len)
{
    if (lws_is_first_fragment(wsi)) {
        w->rxSize = 0;
        w->rxBad = false;
    }
    if (!w->rxBad && !lws_frame_is_binary(wsi)) {
        w->rxBad = true;
        w->rxWhy = RelayDropMalformed;
    }
    if (!w->rxBad && w->rxSize + len > RelayFrameMax) {
        w->rxBad = true;
        w->rxWhy = RelayDropOversize;
    }
    if (!w->rxBad) {
        memcpy(w->rx + w->rxSize, in, len);
        w->rxSize += len;
    }
    if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0 || w->machineAndOne == 0)
        return;
    if (w->rxBad)
        RelayRoomsCountDrop(&TheServer->rooms, w->rxWhy);
    else
        RelayRoomsReceive(&TheServer->rooms, w->machineAndOne - 1, w->rx, w->rxSize, NowMs());
}

static int Callback(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len)
{
    Server* s = TheServer;
    WebSession* w = static_cast<WebSession*>(user);
    switch (reason) {
    case LWS_CALLBACK_RAW_RX_FILE:
        UdpService(s);
        return 0;
    case LWS_CALLBACK_HTTP:
        if (strcmp(static_cast<const char*>(in), "/metrics") == 0)
            return MetricsRespond(wsi, w);
        return lws_return_http_status(wsi, HTTP_STATUS_NOT_FOUND, nullptr) || lws_http_transaction_completed(wsi);
    case LWS_CALLBACK_HTTP_WRITEABLE: {
        if (!w || !w->body)
            return 0;
        int n = lws_write(wsi, reinterpret_cast<uint8_t*>(w->body) + LWS_PRE, w->bodySize, LWS_WRITE_HTTP_FINAL);
        free(w->body);
        w->body = nullptr;
        if (n < 0)
            return -1;
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    }
    case LWS_CALLBACK_CLOSED_HTTP:
        if (w) {
            free(w->body);
            w->body = nullptr;
        }
        return 0;
    case LWS_CALLBACK_ESTABLISHED: {
        char ip[64] = "?";
        lws_get_peer_simple(wsi, ip, sizeof ip);
        uint8_t refusal = 0;
        int m = RelayRoomsConnect(&s->rooms, ip, true, NowMs(), &refusal);
        if (m < 0)
            return -1;
        w->machineAndOne = m + 1;
        *LinkOf(s, m) = Link();
        LinkOf(s, m)->wsi = wsi;
        return 0;
    }
    case LWS_CALLBACK_RECEIVE:
        WebReceive(wsi, w, in, len);
        return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE: {
        if (w->machineAndOne == 0)
            return 0;
        Link* l = LinkOf(s, w->machineAndOne - 1);
        if (l->queue.empty())
            return 0;
        std::vector<uint8_t>& bytes = l->queue.front();
        if (lws_write(wsi, bytes.data() + LWS_PRE, bytes.size() - LWS_PRE, LWS_WRITE_BINARY) < 0)
            return -1;
        l->queue.pop_front();
        if (!l->queue.empty())
            lws_callback_on_writable(wsi);
        return 0;
    }
    case LWS_CALLBACK_CLOSED:
        if (w->machineAndOne > 0) {
            *LinkOf(s, w->machineAndOne - 1) = Link();
            RelayRoomsDisconnect(&s->rooms, w->machineAndOne - 1, NowMs());
            w->machineAndOne = 0;
        }
        return 0;
    default:
        break;
    }
    return lws_callback_http_dummy(wsi, reason, user, in, len);
}

// The channel service on its loopback port: binary frames of the service's
// kinds, one connection at a time.
static int ServiceCallback(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len)
{
    Server* s = TheServer;
    ServiceSession* w = static_cast<ServiceSession*>(user);
    switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        // A second service is refused before its handshake ends, so that it
        // knows it was never connected.
        if (s->service) {
            RelayRoomsServiceConnect(&s->rooms);
            return 1;
        }
        return 0;
    case LWS_CALLBACK_ESTABLISHED:
        if (s->service || !RelayRoomsServiceConnect(&s->rooms))
            return -1;
        w->accepted = true;
        s->service = wsi;
        s->serviceQueue.clear();
        return 0;
    case LWS_CALLBACK_RECEIVE:
        if (!w->accepted)
            return 0;
        if (lws_is_first_fragment(wsi)) {
            w->rxSize = 0;
            w->rxBad = false;
        }
        if (!lws_frame_is_binary(wsi) || w->rxSize + len > RelayFrameMax)
            w->rxBad = true;
        if (!w->rxBad) {
            memcpy(w->rx + w->rxSize, in, len);
            w->rxSize += len;
        }
        if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0)
            return 0;
        // A bad message is handed in as one too long, for the rooms to count.
        RelayRoomsServiceReceive(&s->rooms, w->rx, w->rxBad ? RelayFrameMax + 1 : w->rxSize, NowMs());
        return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE: {
        if (!w->accepted || s->service != wsi || s->serviceQueue.empty())
            return 0;
        std::vector<uint8_t>& bytes = s->serviceQueue.front();
        if (lws_write(wsi, bytes.data() + LWS_PRE, bytes.size() - LWS_PRE, LWS_WRITE_BINARY) < 0)
            return -1;
        s->serviceQueue.pop_front();
        if (!s->serviceQueue.empty())
            lws_callback_on_writable(wsi);
        return 0;
    }
    case LWS_CALLBACK_CLOSED:
        if (w->accepted && s->service == wsi) {
            s->service = nullptr;
            s->serviceQueue.clear();
            RelayRoomsServiceDisconnect(&s->rooms);
        }
        w->accepted = false;
        return 0;
    default:
        break;
    }
    return lws_callback_http_dummy(wsi, reason, user, in, len);
}

static void OnSignal(int)
{
    Stopping = 1;
    if (TheServer && TheServer->context)
        lws_cancel_service(TheServer->context);
}

static const lws_protocols Protocols[] = {
    // The first is what a WebSocket without a named protocol speaks.
    {"norvane-relay", Callback, sizeof(WebSession), RelayFrameMax, 0, nullptr, 0},
    {"relay-http", Callback, sizeof(WebSession), 0, 0, nullptr, 0},
    {"relay-udp", Callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};
static const lws_protocols ServiceProtocols[] = {
    {"norvane-channels", ServiceCallback, sizeof(ServiceSession), RelayFrameMax, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// The browser build's files that a file server's own table may not know.
static const lws_protocol_vhost_options WasmType = {nullptr, nullptr, ".wasm", "application/wasm"};
static const lws_protocol_vhost_options DataType = {&WasmType, nullptr, ".data", "application/octet-stream"};
static const lws_protocol_vhost_options ManifestType = {&DataType, nullptr, ".webmanifest",
                                                        "application/manifest+json"};

static bool UdpOpen(Server* s, const RelayOptions* o)
{
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = uint16_t(o->udpPort);
    if (o->bind && enet_address_set_host_ip(&address, o->bind) != 0) {
        fprintf(stderr, "norvane-relay: %s is no IPv4 address to listen on\n", o->bind);
        return false;
    }
    // One ENet peer for every machine the rooms may hold, and a few for
    // those about to be refused.
    s->host = enet_host_create(
        &address, std::min<size_t>(ENET_PROTOCOL_MAXIMUM_PEER_ID, size_t(o->limits.machinesMax) + 64), Channels, 0, 0);
    if (!s->host) {
        fprintf(stderr, "norvane-relay: cannot listen on UDP port %d\n", o->udpPort);
        return false;
    }
    // Room in the kernel for a burst of everyone's datagrams, so that a
    // flood from one address that the loop drains (and the rooms drop) does
    // not crowd the others' out of the socket first; the system caps it at
    // net.core.rmem_max.
    enet_socket_set_option(s->host->socket, ENET_SOCKOPT_RCVBUF, UdpSocketBuffer);
    enet_socket_set_option(s->host->socket, ENET_SOCKOPT_SNDBUF, UdpSocketBuffer);
    s->host->maximumPacketSize = UdpPacketMax;
    s->host->maximumWaitingData = UdpWaitingMax;
    return true;
}

int RelayServerRun(const RelayOptions* o)
{
    if (enet_initialize() != 0) {
        fprintf(stderr, "norvane-relay: enet_initialize failed\n");
        return 1;
    }
    Server* s = new Server();
    TheServer = s;
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != sizeof seed)
        seed = uint64_t(NowMs()) ^ uint64_t(getpid()) << 32;
    RelayRoomsInit(&s->rooms, &o->limits, RelayOut{s, OutSend, OutClose, OutToService, OutCloseService}, seed);
    s->rooms.sitePort = uint16_t(o->wsPort);
    s->rooms.siteFlags = uint8_t((o->cert && o->key ? RelaySiteTls : 0) | (o->site ? RelaySiteServed : 0));
    int status = 1;
    lws_set_log_level(LLL_ERR | LLL_WARN, nullptr);

    lws_http_mount metrics = {};
    metrics.mountpoint = "/metrics";
    metrics.mountpoint_len = 8;
    metrics.origin = "relay-http";
    metrics.origin_protocol = LWSMPRO_CALLBACK;
    lws_http_mount site = {};
    site.mount_next = &metrics;
    site.mountpoint = "/";
    site.mountpoint_len = 1;
    site.origin = o->site;
    site.def = "index.html";
    site.origin_protocol = LWSMPRO_FILE;
    site.extra_mimetypes = &ManifestType;

    lws_retry_bo_t retry = {};
    retry.secs_since_valid_ping = WebPingSeconds;
    retry.secs_since_valid_hangup = WebHangupSeconds;

    lws_context_creation_info info = {};
    info.vhost_name = "default";
    info.port = o->wsPort;
    info.iface = o->bind;
    info.protocols = Protocols;
    info.mounts = o->site ? &site : &metrics;
    info.retry_and_idle_policy = &retry;
    // No imposed security headers: their policy forbids the inline script
    // and the WebAssembly compilation of the browser build's page.
    info.options = 0;
    // --bind is an IPv4 address, which an IPv6 listener would not keep to.
    if (o->bind)
        info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
    if (o->cert && o->key) {
        info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
        info.ssl_cert_filepath = o->cert;
        info.ssl_private_key_filepath = o->key;
    }
    // Single-threaded: the signal handler only asks the loop to stop.
    // Two ports of their own: the players' and the channel service's, which
    // is loopback only and never TLS.
    lws_context_creation_info contextInfo = info;
    contextInfo.options |= LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    lws_context_creation_info serviceInfo = {};
    serviceInfo.vhost_name = "channels";
    serviceInfo.port = o->channelsPort;
    serviceInfo.iface = "127.0.0.1";
    // An IPv6 listener would take every address whatever iface says.
    serviceInfo.options = LWS_SERVER_OPTION_DISABLE_IPV6;
    serviceInfo.protocols = ServiceProtocols;
    serviceInfo.retry_and_idle_policy = &retry;
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    bool serving = UdpOpen(s, o) && (s->context = lws_create_context(&contextInfo)) != nullptr;
    if (serving && !lws_create_vhost(s->context, &info)) {
        fprintf(stderr, "norvane-relay: cannot serve HTTP on port %d\n", o->wsPort);
        serving = false;
    } else if (serving && o->channelsPort != 0 && !lws_create_vhost(s->context, &serviceInfo)) {
        fprintf(stderr, "norvane-relay: cannot listen for the channel service on 127.0.0.1 port %d\n", o->channelsPort);
        serving = false;
    }
    if (serving) {
        // The loop watches a copy of ENet's socket: libwebsockets closes its
        // copy, ENet its own.
        lws_sock_file_fd_type fd;
        fd.filefd = dup(s->host->socket);
        if (lws_adopt_descriptor_vhost(lws_get_vhost_by_name(s->context, "default"), LWS_ADOPT_RAW_FILE_DESC, fd,
                                       "relay-udp", nullptr)) {
            fprintf(stderr, "norvane-relay: UDP %d, HTTP%s %d%s%s, channel service %d\n", o->udpPort,
                    o->cert ? "S" : "", o->wsPort, o->site ? ", site " : "", o->site ? o->site : "", o->channelsPort);
            lws_sul_schedule(s->context, 0, &s->udpTimer, UdpTimer, UdpServiceMs * LWS_US_PER_MS);
            while (!Stopping && lws_service(s->context, 0) >= 0) { }
            status = 0;
        } else {
            fprintf(stderr, "norvane-relay: the loop would not take the UDP socket\n");
        }
    } else if (s->host && !s->context) {
        fprintf(stderr, "norvane-relay: cannot serve HTTP on port %d\n", o->wsPort);
    }
    // Every room ends and is told so before the sockets close.
    RelayRoomsFree(&s->rooms);
    if (s->host) {
        enet_host_flush(s->host);
        UdpService(s);
    }
    if (s->context) {
        lws_sul_cancel(&s->udpTimer);
        lws_context_destroy(s->context);
    }
    if (s->host)
        enet_host_destroy(s->host);
    TheServer = nullptr;
    delete s;
    enet_deinitialize();
    return status;
}
