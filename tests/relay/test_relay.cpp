// test_relay -- the real norvane-relay, started as a user would on free ports
// of 127.0.0.1, with ENet machines and a browser's WebSocket (written here on
// a plain socket, so that a test can also send what no browser would) in
// rooms: frames both ways with both flags, refusals with their reasons, a
// table of bad actors after each of which the relay and another room play
// on, idle rooms, the counters page and the site. Each machine of a test
// comes from an address of its own in 127.0.0.0/8, as machines of different
// homes would, since the relay's limits go by address.
#include "relay_wire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <deque>
#include <enet/enet.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What the tests' relay is started with: limits short enough for a test.
constexpr int SilentMs = 400;

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int FreePort(int type)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        close(fd);
        return 0;
    }
    close(fd);
    return ntohs(a.sin_port);
}

// A TCP connection from the address `from` to the relay's HTTP port.
int TcpConnect(const char* from, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A TCP connection, plain or with TLS (the relay's certificate is the
// test's own, so it is not verified).
struct Stream {
    int fd = -1;
    SSL* ssl = nullptr;
};

bool StreamOpen(Stream* s, const char* from, int port, bool tls)
{
    s->fd = TcpConnect(from, port);
    if (s->fd < 0 || !tls)
        return s->fd >= 0;
    static SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    s->ssl = SSL_new(context);
    SSL_set_fd(s->ssl, s->fd);
    return SSL_connect(s->ssl) == 1;
}

void StreamClose(Stream* s)
{
    if (s->ssl)
        SSL_free(s->ssl);
    if (s->fd >= 0)
        close(s->fd);
    *s = Stream();
}

bool StreamWrite(Stream* s, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t k = s->ssl ? SSL_write(s->ssl, p, int(n)) : send(s->fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Bytes that arrived within waitMs: their count, 0 for none yet, -1 when the
// connection is closed.
ssize_t StreamRead(Stream* s, void* buffer, size_t cap, int waitMs)
{
    pollfd p = {s->fd, POLLIN, 0};
    if (s->fd < 0)
        return -1;
    if (!(s->ssl && SSL_pending(s->ssl) > 0) && poll(&p, 1, waitMs) <= 0)
        return 0;
    if (!s->ssl) {
        ssize_t n = recv(s->fd, buffer, cap, 0);
        return n > 0 ? n : -1;
    }
    int n = SSL_read(s->ssl, buffer, int(cap));
    if (n > 0)
        return n;
    return SSL_get_error(s->ssl, n) == SSL_ERROR_WANT_READ ? 0 : -1;
}

// The whole response to one request (status line, headers, body), "" when none.
std::string HttpGet(int port, const std::string& path, bool tls = false)
{
    Stream s;
    std::string response;
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (StreamOpen(&s, "127.0.0.1", port, tls) && StreamWrite(&s, request.data(), request.size())) {
        char buffer[4096];
        for (int64_t until = NowMs() + 3000; NowMs() < until;) {
            ssize_t n = StreamRead(&s, buffer, sizeof buffer, 100);
            if (n < 0)
                break;
            response.append(buffer, size_t(n));
        }
    }
    StreamClose(&s);
    return response;
}

struct Relay {
    pid_t pid = -1;
    int udp = 0;
    int ws = 0;
    int channels = 0;  // the channel service's port
    bool tls = false;  // the HTTP port speaks TLS
};

// The relay as a user starts it; false unless its counters answer.
bool RelayStart(Relay* r, std::vector<std::string> extra)
{
    r->udp = FreePort(SOCK_DGRAM);
    r->ws = FreePort(SOCK_STREAM);
    r->tls = std::find(extra.begin(), extra.end(), "--cert") != extra.end();
    std::vector<std::string> args = {NORVANE_RELAY_BINARY,  "--udp",       std::to_string(r->udp),  "--ws",
                                     std::to_string(r->ws), "--silent-ms", std::to_string(SilentMs)};
    // Loopback only, unless the test says where (an empty --bind: every address).
    auto bind = std::find(extra.begin(), extra.end(), "--bind");
    if (bind == extra.end())
        args.insert(args.end(), {"--bind", "127.0.0.1"});
    else if (bind + 1 != extra.end() && bind[1].empty())
        extra.erase(bind, bind + 2);
    // A port of its own for the channel service, unless the test names one.
    if (std::find(extra.begin(), extra.end(), "--channels") == extra.end()) {
        r->channels = FreePort(SOCK_STREAM);
        args.insert(args.end(), {"--channels", std::to_string(r->channels)});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    r->pid = fork();
    if (r->pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int64_t until = NowMs() + 10000; NowMs() < until; usleep(20000)) {
        if (HttpGet(r->ws, "/metrics", r->tls).find("norvane_relay_rooms ") != std::string::npos)
            return true;
        if (waitpid(r->pid, nullptr, WNOHANG) == r->pid) {
            r->pid = -1;
            return false;
        }
    }
    return false;
}

bool RelayRunning(const Relay* r)
{
    return r->pid > 0 && waitpid(r->pid, nullptr, WNOHANG) == 0;
}

// SIGTERM, as systemd stops it: the exit status, or -1.
int RelayStop(Relay* r)
{
    if (r->pid <= 0)
        return -1;
    kill(r->pid, SIGTERM);
    int status = 0;
    waitpid(r->pid, &status, 0);
    r->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One counter's value from the counters page, e.g. "rooms" or
// "frames_dropped_total{reason=\"rate\"}"; -1 when it is not there.
long long Metric(const Relay* r, const std::string& name)
{
    std::string page = HttpGet(r->ws, "/metrics", r->tls);
    std::string key = "\nnorvane_relay_" + name + " ";
    size_t at = page.find(key);
    if (at == std::string::npos)
        return -1;
    return atoll(page.c_str() + at + key.size());
}

// One machine of a room: ENet over UDP, or a browser's WebSocket.
struct Machine {
    bool web = false;
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    Stream stream;
    std::vector<uint8_t> in;  // the WebSocket's bytes not yet read as messages
    bool gone = false;        // the relay closed it
    std::deque<std::vector<uint8_t>> frames;
    // What its Link and Site frames said, kept apart from the other frames,
    // which most tests are about: each peer's way as last heard (0: none),
    // and the Sites it heard, the last one's port and flags.
    uint8_t via[RelayRoomMax] = {};
    int sites = 0;
    int sitePort = 0;
    int siteFlags = -1;
};

void MachineTake(Machine* m, std::vector<uint8_t> frame)
{
    RelayFrame f;
    bool read = RelayFrameRead(frame.data(), frame.size(), &f);
    if (read && f.kind == RelayKindLink) {
        m->via[f.peer] = f.via;
    } else if (read && f.kind == RelayKindSite) {
        m->sites++;
        m->sitePort = f.port;
        m->siteFlags = f.site;
    } else {
        m->frames.push_back(std::move(frame));
    }
}

void MachineClose(Machine* m)
{
    if (m->host)
        enet_host_destroy(m->host);
    StreamClose(&m->stream);
    m->host = nullptr;
    m->peer = nullptr;
}

// Leaves as a machine does: ENet's goodbye, or the WebSocket's connection closed.
void MachineLeave(Machine* m)
{
    if (m->peer) {
        enet_peer_disconnect(m->peer, 0);
        ENetEvent e;
        for (int64_t until = NowMs() + 1000; NowMs() < until;) {
            if (enet_host_service(m->host, &e, 20) > 0 && e.type == ENET_EVENT_TYPE_DISCONNECT)
                break;
        }
    }
    MachineClose(m);
}

// Reads whole WebSocket messages out of what arrived; answers pings.
void WebParse(Machine* m)
{
    for (;;) {
        if (m->in.size() < 2)
            return;
        uint8_t op = m->in[0] & 0x0f;
        size_t len = m->in[1] & 0x7f;
        size_t head = 2;
        if (len == 126) {
            if (m->in.size() < 4)
                return;
            len = size_t(m->in[2]) << 8 | m->in[3];
            head = 4;
        } else if (len == 127) {
            if (m->in.size() < 10)
                return;
            len = 0;
            for (int k = 0; k < 8; k++)
                len = len << 8 | m->in[2 + k];
            head = 10;
        }
        if (m->in.size() < head + len)
            return;
        std::vector<uint8_t> payload(m->in.begin() + long(head), m->in.begin() + long(head + len));
        m->in.erase(m->in.begin(), m->in.begin() + long(head + len));
        if (op == 2)
            MachineTake(m, payload);
        else if (op == 8)
            m->gone = true;
        else if (op == 9) {
            uint8_t pong[2] = {0x8a, 0x80};
            uint8_t mask[4] = {};
            StreamWrite(&m->stream, pong, 2);
            StreamWrite(&m->stream, mask, 4);
        }
    }
}

// Takes what arrived within waitMs.
void MachinePump(Machine* m, int waitMs)
{
    if (m->web) {
        uint8_t buffer[8192];
        ssize_t n = StreamRead(&m->stream, buffer, sizeof buffer, waitMs);
        if (n <= 0) {
            m->gone = m->gone || n < 0;
            return;
        }
        m->in.insert(m->in.end(), buffer, buffer + n);
        WebParse(m);
        return;
    }
    if (!m->host)
        return;
    ENetEvent e;
    for (int wait = waitMs; enet_host_service(m->host, &e, enet_uint32(wait)) > 0; wait = 0) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            MachineTake(m, std::vector<uint8_t>(e.packet->data, e.packet->data + e.packet->dataLength));
            enet_packet_destroy(e.packet);
        } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            m->gone = true;
        }
    }
}

// An ENet machine from the address `from` asks to connect (and is not yet).
bool MachineConnect(Machine* m, const Relay* r, const char* from)
{
    ENetAddress local;
    enet_address_set_host_ip(&local, from);
    local.port = 0;
    m->host = enet_host_create(&local, 1, 2, 0, 0);
    ENetAddress to;
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = uint16_t(r->udp);
    m->peer = m->host ? enet_host_connect(m->host, &to, 2, 0) : nullptr;
    if (m->host)
        enet_host_flush(m->host);
    return m->peer != nullptr;
}

// A WebSocket of this protocol to the port: whether the upgrade was taken.
bool WebOpen(Machine* m, const char* from, int port, bool tls, const char* protocol)
{
    m->web = true;
    std::string upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                          "Sec-WebSocket-Protocol: " +
        std::string(protocol) + "\r\n\r\n";
    if (!StreamOpen(&m->stream, from, port, tls) || !StreamWrite(&m->stream, upgrade.data(), upgrade.size()))
        return false;
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && StreamRead(&m->stream, &c, 1, 3000) == 1)
        head += c;
    return head.rfind("HTTP/1.1 101", 0) == 0;
}

bool MachineOpen(Machine* m, const Relay* r, const char* from, bool web)
{
    m->web = web;
    if (web)
        return WebOpen(m, from, r->ws, r->tls, "norvane-relay");
    if (!MachineConnect(m, r, from))
        return false;
    ENetEvent e;
    for (int64_t until = NowMs() + 3000; NowMs() < until;) {
        if (enet_host_service(m->host, &e, 50) > 0 && e.type == ENET_EVENT_TYPE_CONNECT)
            return true;
    }
    return false;
}

// Any bytes, as the machine's transport carries one frame: a WebSocket message
// binary unless asked otherwise.
void MachineSendBytes(Machine* m, const std::vector<uint8_t>& bytes, bool reliable = true, bool text = false)
{
    if (m->web) {
        std::vector<uint8_t> head = {uint8_t(text ? 0x81 : 0x82)};
        size_t n = bytes.size();
        if (n < 126) {
            head.push_back(uint8_t(0x80 | n));
        } else {
            head.push_back(0x80 | 126);
            head.push_back(uint8_t(n >> 8));
            head.push_back(uint8_t(n));
        }
        const uint8_t mask[4] = {0x1f, 0x2e, 0x3d, 0x4c};
        head.insert(head.end(), mask, mask + 4);
        for (size_t k = 0; k < n; k++)
            head.push_back(bytes[k] ^ mask[k % 4]);
        StreamWrite(&m->stream, head.data(), head.size());
        return;
    }
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(),
                                       reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    enet_peer_send(m->peer, reliable ? 0 : 1, p);
    enet_host_flush(m->host);
}

std::vector<uint8_t> Write(const RelayFrame& f)
{
    std::vector<uint8_t> out(RelayFrameMax);
    out.resize(RelayFrameWrite(&f, out.data(), out.size()));
    return out;
}

std::vector<uint8_t> HostFrame(uint16_t protocol = RelayProtocol)
{
    RelayFrame f = {};
    f.kind = RelayKindHost;
    f.protocol = protocol;
    return Write(f);
}

std::vector<uint8_t> JoinFrame(const char* code)
{
    RelayFrame f = {};
    f.kind = RelayKindJoin;
    f.protocol = RelayProtocol;
    memcpy(f.code, code, RelayCodeLength);
    return Write(f);
}

std::vector<uint8_t> SendFrame(uint8_t to, uint8_t flags, const std::vector<uint8_t>& payload)
{
    RelayFrame f = {};
    f.kind = RelayKindSend;
    f.to = to;
    f.flags = flags;
    f.payload = payload.data();
    f.payloadSize = payload.size();
    return Write(f);
}

void MachineSend(Machine* m, uint8_t to, uint8_t flags, const std::vector<uint8_t>& payload)
{
    MachineSendBytes(m, SendFrame(to, flags, payload), (flags & RelayFlagReliable) != 0);
}

// The next frame the machine gets within timeoutMs, read into f (its payload
// kept in *keep); false when none came or it was no frame.
bool MachineNext(Machine* m, RelayFrame* f, std::vector<uint8_t>* keep, int timeoutMs = 2000)
{
    for (int64_t until = NowMs() + timeoutMs; m->frames.empty() && !m->gone && NowMs() < until;)
        MachinePump(m, 20);
    if (m->frames.empty())
        return false;
    *keep = m->frames.front();
    m->frames.pop_front();
    return RelayFrameRead(keep->data(), keep->size(), f);
}

// Whether a frame came within ms (every frame that does is taken).
bool MachineHears(Machine* m, int ms)
{
    for (int64_t until = NowMs() + ms; NowMs() < until;)
        MachinePump(m, 10);
    bool any = !m->frames.empty();
    m->frames.clear();
    return any;
}

// Whether the machine hears this peer's way within timeoutMs.
bool WaitWay(Machine* m, int peer, uint8_t via, int timeoutMs = 3000)
{
    for (int64_t until = NowMs() + timeoutMs; m->via[peer] != via && NowMs() < until;)
        MachinePump(m, 10);
    return m->via[peer] == via;
}

// The room's code, or "" when the relay did not make one.
std::string Host(Machine* m)
{
    MachineSendBytes(m, HostFrame());
    RelayFrame f;
    std::vector<uint8_t> keep;
    if (!MachineNext(m, &f, &keep) || f.kind != RelayKindRoom || f.peer != RelayHostPeer)
        return "";
    return f.code;
}

// The peer number the machine joined as, or minus the reason it was refused
// (-100: no answer).
int Join(Machine* m, const std::string& code)
{
    MachineSendBytes(m, JoinFrame(code.c_str()));
    RelayFrame f;
    std::vector<uint8_t> keep;
    if (!MachineNext(m, &f, &keep))
        return -100;
    if (f.kind == RelayKindJoined && code == f.code)
        return f.peer;
    if (f.kind == RelayKindRefused)
        return -f.reason;
    return -100;
}

// The next frame is of this kind (and peer or reason, for those that have one).
void ExpectFrame(Machine* m, RelayKind kind, int peerOrReason = -1)
{
    RelayFrame f;
    std::vector<uint8_t> keep;
    ASSERT_TRUE(MachineNext(m, &f, &keep)) << "no frame of kind " << int(kind);
    EXPECT_EQ(f.kind, kind);
    if (peerOrReason >= 0) {
        EXPECT_EQ(kind == RelayKindEnded || kind == RelayKindRefused ? f.reason : f.peer, peerOrReason);
    }
}

// The next frame delivers this payload from this peer with these flags.
void ExpectDelivered(Machine* m, int from, uint8_t flags, const std::vector<uint8_t>& payload)
{
    RelayFrame f;
    std::vector<uint8_t> keep;
    ASSERT_TRUE(MachineNext(m, &f, &keep)) << "nothing delivered";
    ASSERT_EQ(f.kind, RelayKindDeliver);
    EXPECT_EQ(f.peer, from);
    EXPECT_EQ(f.flags, flags);
    EXPECT_EQ(std::vector<uint8_t>(f.payload, f.payload + f.payloadSize), payload);
}

std::vector<uint8_t> Payload(size_t n, uint8_t seed)
{
    std::vector<uint8_t> p(n);
    for (size_t k = 0; k < n; k++)
        p[k] = uint8_t(seed + k * 7);
    return p;
}

class RelayTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_EQ(enet_initialize(), 0);
    }
    void Start(std::vector<std::string> extra = {})
    {
        ASSERT_TRUE(RelayStart(&relay, extra)) << "the relay did not start";
    }
    void TearDown() override
    {
        for (Machine& m : machines)
            MachineClose(&m);
        if (relay.pid > 0) {
            EXPECT_TRUE(RelayRunning(&relay)) << "the relay died";
            EXPECT_EQ(RelayStop(&relay), 0) << "the relay did not stop cleanly on SIGTERM";
        }
        enet_deinitialize();
    }
    // A machine connected from its own address (127.0.0.N), kept until the test ends.
    Machine* Open(int n, bool web = false)
    {
        machines.emplace_back();
        Machine* m = &machines.back();
        std::string from = "127.0.0." + std::to_string(n);
        EXPECT_TRUE(MachineOpen(m, &relay, from.c_str(), web)) << "cannot connect from " << from;
        return m;
    }
    Relay relay;
    std::deque<Machine> machines;
};

TEST_F(RelayTest, RoomCarriesFramesBothWaysWithBothFlagsUntilItsHostLeaves)
{
    Start();
    Machine* host = Open(2);
    Machine* member = Open(3);
    Machine* browser = Open(4, true);
    std::string code = Host(host);
    ASSERT_TRUE(RelayCodeValid(code.c_str())) << code;
    EXPECT_EQ(Join(member, code), 1);
    ExpectFrame(host, RelayKindArrived, 1);
    EXPECT_EQ(Join(browser, code), 2);
    ExpectFrame(host, RelayKindArrived, 2);

    long long frames = 0, bytes = 0;
    std::vector<uint8_t> start = Payload(60, 1);
    MachineSend(host, 0b110, RelayFlagReliable, start);
    ExpectDelivered(member, 0, RelayFlagReliable, start);
    ExpectDelivered(browser, 0, RelayFlagReliable, start);
    frames += 2, bytes += 120;
    // The game's inputs: unsequenced, one a frame, each way.
    for (int k = 0; k < 20; k++) {
        MachineSend(host, 0b010, 0, Payload(80, uint8_t(k)));
        MachineSend(member, 0b001, 0, Payload(90, uint8_t(k)));
        MachineSend(browser, 0b001, 0, Payload(70, uint8_t(k)));
    }
    for (int k = 0; k < 20; k++)
        ExpectDelivered(member, 0, 0, Payload(80, uint8_t(k)));
    // The host hears both members; each one's frames in the order sent.
    std::vector<int> next(3, 0);
    for (int k = 0; k < 40; k++) {
        RelayFrame f;
        std::vector<uint8_t> keep;
        ASSERT_TRUE(MachineNext(host, &f, &keep));
        ASSERT_EQ(f.kind, RelayKindDeliver);
        ASSERT_TRUE(f.peer == 1 || f.peer == 2);
        EXPECT_EQ(std::vector<uint8_t>(f.payload, f.payload + f.payloadSize),
                  Payload(f.peer == 1 ? 90 : 70, uint8_t(next[f.peer]++)));
    }
    frames += 60, bytes += 20 * (80 + 90 + 70);
    // Members may speak to each other too, and to several at once.
    MachineSend(browser, 0b011, RelayFlagReliable, Payload(5, 9));
    ExpectDelivered(host, 2, RelayFlagReliable, Payload(5, 9));
    ExpectDelivered(member, 2, RelayFlagReliable, Payload(5, 9));
    frames += 2, bytes += 10;

    EXPECT_EQ(Metric(&relay, "frames_forwarded_total"), frames);
    EXPECT_EQ(Metric(&relay, "bytes_forwarded_total"), bytes);
    EXPECT_EQ(Metric(&relay, "rooms"), 1);
    EXPECT_EQ(Metric(&relay, "machines{transport=\"udp\"}"), 2);
    EXPECT_EQ(Metric(&relay, "machines{transport=\"websocket\"}"), 1);
    EXPECT_EQ(Metric(&relay, "machines_in_rooms"), 3);
    EXPECT_EQ(Metric(&relay, "joins_total"), 2);

    // A member leaves: the host hears which one.
    MachineLeave(member);
    ExpectFrame(host, RelayKindLeft, 1);
    // The host leaves: the room ends for the rest, and its code is gone.
    MachineLeave(host);
    ExpectFrame(browser, RelayKindEnded, RelayEndHostLeft);
    EXPECT_EQ(Metric(&relay, "rooms"), 0);
    EXPECT_EQ(Metric(&relay, "rooms_ended_total{reason=\"host_left\"}"), 1);
    Machine* late = Open(5);
    EXPECT_EQ(Join(late, code), -RelayRefuseUnknown);
}

TEST_F(RelayTest, RefusalsComeWithTheirReason)
{
    Start();
    Machine* host = Open(2);
    std::string code = Host(host);
    ASSERT_FALSE(code.empty());
    for (int k = 0; k < 3; k++) {
        Machine* member = Open(3 + k, k == 1);
        EXPECT_EQ(Join(member, code), 1 + k);
        ExpectFrame(host, RelayKindArrived, 1 + k);
    }
    EXPECT_EQ(Join(Open(6), code), -RelayRefuseFull);
    std::string other = code == "AAAAA" ? "BBBBB" : "AAAAA";
    EXPECT_EQ(Join(Open(7), other), -RelayRefuseUnknown);
    EXPECT_EQ(Join(Open(8, true), other), -RelayRefuseUnknown);
    Machine* old = Open(9);
    MachineSendBytes(old, HostFrame(RelayProtocol + 1));
    ExpectFrame(old, RelayKindRefused, RelayRefuseVersion);
    // A host may not make a second room, nor join another.
    MachineSendBytes(host, HostFrame());
    ExpectFrame(host, RelayKindRefused, RelayRefuseInRoom);
    EXPECT_EQ(Metric(&relay, "refused_total{reason=\"room_full\"}"), 1);
    EXPECT_EQ(Metric(&relay, "refused_total{reason=\"unknown_code\"}"), 2);
    EXPECT_EQ(Metric(&relay, "refused_total{reason=\"version\"}"), 1);
    EXPECT_EQ(Metric(&relay, "refused_total{reason=\"in_room\"}"), 1);
}

// A room of two at addresses of their own that must play on whatever the
// bad actors do: one frame each way, delivered at once.
struct Bystanders {
    Machine* host;
    Machine* member;
};

void ExpectPlaysOn(Bystanders* b, uint8_t round)
{
    MachineSend(b->host, 0b10, 0, Payload(80, round));
    MachineSend(b->member, 0b01, 0, Payload(80, uint8_t(round + 1)));
    ExpectDelivered(b->member, 0, 0, Payload(80, round));
    ExpectDelivered(b->host, 1, 0, Payload(80, uint8_t(round + 1)));
}

TEST_F(RelayTest, BadActorsAreRefusedAndOtherRoomsPlayOn)
{
    Start();
    Bystanders b = {Open(2), Open(3)};
    std::string code = Host(b.host);
    ASSERT_EQ(Join(b.member, code), 1);
    ExpectFrame(b.host, RelayKindArrived, 1);
    ExpectPlaysOn(&b, 0);

    struct Case {
        const char* what;
        const char* counter;  // what the counters page must count for it, at least `count` more
        long long count;
        std::function<void(RelayTest*, int address)> act;
    };
    auto bytes = [](RelayTest* t, int address, bool web, std::vector<uint8_t> frame, bool text) {
        Machine* m = t->Open(address, web);
        MachineSendBytes(m, frame, true, text);
        EXPECT_FALSE(MachineHears(m, 200)) << "the relay answered junk";
    };
    std::vector<uint8_t> join = JoinFrame("ABCDE");
    std::vector<uint8_t> truncated(join.begin(), join.end() - 1);
    std::vector<uint8_t> huge = SendFrame(0b1, 0, Payload(1000, 0));
    huge.resize(3000, 0x55);
    RelayFrame claim = {};
    claim.kind = RelayKindDeliver;
    claim.peer = RelayHostPeer;
    std::vector<uint8_t> claimPayload = Payload(10, 3);
    claim.payload = claimPayload.data();
    claim.payloadSize = claimPayload.size();
    std::vector<uint8_t> claimBytes = Write(claim);

    std::vector<Case> cases = {
        {"an unknown kind", "frames_dropped_total{reason=\"malformed\"}", 1,
         [&](RelayTest* t, int a) {
             bytes(t, a, false, {99, 1, 2}, false);
         }},
        {"a truncated join", "frames_dropped_total{reason=\"malformed\"}", 1,
         [&](RelayTest* t, int a) { bytes(t, a, false, truncated, false); }},
        {"an empty frame from a browser", "frames_dropped_total{reason=\"malformed\"}", 1,
         [&](RelayTest* t, int a) { bytes(t, a, true, {}, false); }},
        {"text from a browser", "frames_dropped_total{reason=\"malformed\"}", 1,
         [&](RelayTest* t, int a) { bytes(t, a, true, join, true); }},
        {"an oversized frame over UDP", "frames_dropped_total{reason=\"oversize\"}", 1,
         [&](RelayTest* t, int a) { bytes(t, a, false, huge, false); }},
        {"an oversized frame over a WebSocket", "frames_dropped_total{reason=\"oversize\"}", 1,
         [&](RelayTest* t, int a) { bytes(t, a, true, huge, false); }},
        {"a send from a machine in no room", "frames_dropped_total{reason=\"no_room\"}", 1,
         [&](RelayTest* t, int a) { bytes(t, a, false, SendFrame(0b1, 0, Payload(8, 0)), false); }},
        {"guessed codes from one address", "refused_total{reason=\"too_many_tries\"}", 15,
         [&](RelayTest* t, int a) {
             Machine* m = t->Open(a);
             int unknown = 0, tooMany = 0;
             for (int k = 0; k < 30; k++) {
                 char guess[RelayCodeLength + 1];
                 RelayCodeFromNumber(uint64_t(k) * 7919 + 1, guess);
                 int got = Join(m, guess);
                 unknown += got == -RelayRefuseUnknown;
                 tooMany += got == -RelayRefuseTooMany;
             }
             EXPECT_GE(unknown, 10);
             EXPECT_EQ(unknown + tooMany, 30);
             // Even the right code is refused now, from that address only.
             EXPECT_EQ(Join(m, code), -RelayRefuseTooMany);
             EXPECT_EQ(Join(t->Open(a + 1), "AAAAA" == code ? "BBBBB" : "AAAAA"), -RelayRefuseUnknown);
         }},
        {"a member claiming to be the host", "frames_dropped_total{reason=\"no_peer\"}", 2,
         [&](RelayTest* t, int a) {
             Machine* host = t->Open(a);
             Machine* member = t->Open(a + 1);
             std::string own = Host(host);
             ASSERT_EQ(Join(member, own), 1);
             ExpectFrame(host, RelayKindArrived, 1);
             MachineSendBytes(member, HostFrame());
             ExpectFrame(member, RelayKindRefused, RelayRefuseInRoom);
             MachineSendBytes(member, claimBytes);           // a relay's frame, "from the host"
             MachineSend(member, 0b0010, 0, Payload(8, 1));  // to itself
             MachineSend(member, 0b1000, 0, Payload(8, 2));  // to a peer the room does not have
             EXPECT_FALSE(MachineHears(host, 200)) << "the host heard a forgery";
             // What the member does send reaches the host as the member's.
             MachineSend(member, 0b0001, RelayFlagReliable, Payload(8, 3));
             ExpectDelivered(host, 1, RelayFlagReliable, Payload(8, 3));
         }},
        {"a flood of frames", "frames_dropped_total{reason=\"rate\"}", 1000,
         [&](RelayTest* t, int a) {
             Machine* host = t->Open(a);
             Machine* member = t->Open(a + 1);
             ASSERT_EQ(Join(member, Host(host)), 1);
             // Some 40,000 frames a second, over ten times the address's
             // allowance, in bursts a socket's buffer holds (a flood past
             // what the kernel holds is for the network's own filters).
             for (int k = 0; k < 12000; k++) {
                 MachineSendBytes(host, SendFrame(0b10, 0, Payload(100, uint8_t(k))), false);
                 if (k % 100 == 99)
                     usleep(2500);
                 if (k % 1000 == 999)
                     ExpectPlaysOn(&b, uint8_t(k / 1000));
             }
         }},
        {"a flood of connections from one address", "machines_closed_total{reason=\"address_limit\"}", 4,
         [&](RelayTest* t, int a) {
             // All at once, as a flood comes (one at a time, the first would
             // be closed as silent before the last came).
             std::string from = "127.0.0." + std::to_string(a);
             std::vector<Machine*> flood;
             for (int k = 0; k < 20; k++) {
                 t->machines.emplace_back();
                 flood.push_back(&t->machines.back());
                 ASSERT_TRUE(MachineConnect(flood.back(), &t->relay, from.c_str()));
             }
             int refused = 0;
             for (int64_t until = NowMs() + 2000; NowMs() < until && refused < 4;) {
                 refused = 0;
                 for (Machine* m : flood) {
                     MachinePump(m, 1);
                     RelayFrame f;
                     refused += !m->frames.empty() &&
                         RelayFrameRead(m->frames.front().data(), m->frames.front().size(), &f) &&
                         f.kind == RelayKindRefused && f.reason == RelayRefuseTooMany;
                 }
             }
             EXPECT_EQ(refused, 4);
         }},
        {"machines that connect and say nothing", "machines_closed_total{reason=\"silent\"}", 2,
         [&](RelayTest* t, int a) {
             Machine* udp = t->Open(a);
             Machine* web = t->Open(a + 1, true);
             for (int64_t until = NowMs() + 4 * SilentMs; NowMs() < until && !(udp->gone && web->gone);) {
                 MachinePump(udp, 10);
                 MachinePump(web, 10);
             }
             EXPECT_TRUE(udp->gone && web->gone) << "the relay kept machines that said nothing";
         }},
    };
    int address = 10;
    uint8_t round = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long long before = Metric(&relay, c.counter);
        ASSERT_GE(before, 0) << c.counter;
        c.act(this, address);
        address += 2;
        EXPECT_GE(Metric(&relay, c.counter) - before, c.count) << c.counter;
        ASSERT_TRUE(RelayRunning(&relay));
        ExpectPlaysOn(&b, round++);
    }
    // The bystanders' room was never touched, and the relay forwarded nothing
    // of the bad actors' into it.
    EXPECT_EQ(Metric(&relay, "rooms_made_total"), 3);
    EXPECT_FALSE(b.member->gone || b.host->gone);
}

TEST_F(RelayTest, IdleRoomsEndForEveryMachine)
{
    Start({"--idle-ms", "300"});
    Machine* host = Open(2);
    Machine* member = Open(3, true);
    ASSERT_EQ(Join(member, Host(host)), 1);
    ExpectFrame(host, RelayKindArrived, 1);
    ExpectFrame(member, RelayKindEnded, RelayEndIdle);
    ExpectFrame(host, RelayKindEnded, RelayEndIdle);
    EXPECT_EQ(Metric(&relay, "rooms_ended_total{reason=\"idle\"}"), 1);
    EXPECT_EQ(Metric(&relay, "rooms"), 0);
}

TEST_F(RelayTest, StoppingTheRelayEndsItsRooms)
{
    Start();
    Machine* host = Open(2);
    Machine* member = Open(3);
    ASSERT_EQ(Join(member, Host(host)), 1);
    EXPECT_EQ(RelayStop(&relay), 0);
    ExpectFrame(host, RelayKindArrived, 1);
    ExpectFrame(host, RelayKindEnded, RelayEndRelayClosed);
    ExpectFrame(member, RelayKindEnded, RelayEndRelayClosed);
}

TEST_F(RelayTest, TheSiteIsServedAndNothingOutsideIt)
{
    char dir[] = "/tmp/norvane-relay-site-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string root = dir, site = root + "/site";
    mkdir(site.c_str(), 0755);
    auto put = [](const std::string& path, const std::string& text) {
        FILE* f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
    };
    put(site + "/index.html", "<title>the page</title>");
    put(site + "/norvane.wasm", "wasm bytes");
    put(root + "/secret.txt", "not for players");
    Start({"--site", site});
    std::string page = HttpGet(relay.ws, "/");
    EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page;
    EXPECT_NE(page.find("<title>the page</title>"), std::string::npos);
    std::string wasm = HttpGet(relay.ws, "/norvane.wasm");
    EXPECT_NE(wasm.find("application/wasm"), std::string::npos) << wasm;
    EXPECT_NE(wasm.find("wasm bytes"), std::string::npos);
    EXPECT_EQ(HttpGet(relay.ws, "/missing.js").rfind("HTTP/1.1 404", 0), 0u);
    for (const char* escape : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/site/../../secret.txt",
                               "//tmp/../secret.txt", "/.%2e/secret.txt"}) {
        std::string got = HttpGet(relay.ws, escape);
        EXPECT_EQ(got.find("not for players"), std::string::npos) << escape;
        EXPECT_NE(got, "") << escape;
    }
    // The counters and the rooms share the port with the site.
    EXPECT_EQ(Metric(&relay, "rooms"), 0);
    Machine* host = Open(2, true);
    EXPECT_TRUE(RelayCodeValid(Host(host).c_str()));
    // Its host hears that the page is served here, for the room's link.
    EXPECT_TRUE(WaitWay(host, 0, RelayViaWebSocket));
    EXPECT_EQ(host->sitePort, relay.ws);
    EXPECT_EQ(host->siteFlags, RelaySiteServed);
    std::string rm = "rm -rf '" + root + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
}

TEST_F(RelayTest, OverTlsBrowsersAndTheCountersShareTheSecurePort)
{
    char dir[] = "/tmp/norvane-relay-tls-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string root = dir, cert = root + "/cert.pem", key = root + "/key.pem";
    std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                       "-subj /CN=127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' 2>/dev/null";
    ASSERT_EQ(system(make.c_str()), 0) << "no certificate made";
    Start({"--cert", cert, "--key", key});
    EXPECT_EQ(Metric(&relay, "rooms"), 0);
    EXPECT_EQ(HttpGet(relay.ws, "/metrics", false).find("norvane_relay_rooms"), std::string::npos)
        << "the counters went out in the clear";
    Machine* host = Open(2);
    Machine* browser = Open(3, true);
    ASSERT_EQ(Join(browser, Host(host)), 1);
    // Its host hears that the port speaks TLS (and serves no page).
    EXPECT_TRUE(WaitWay(host, 0, RelayViaUdp));
    EXPECT_EQ(host->siteFlags, RelaySiteTls);
    ExpectFrame(host, RelayKindArrived, 1);
    MachineSend(browser, 0b01, 0, Payload(70, 4));
    ExpectDelivered(host, 1, 0, Payload(70, 4));
    MachineSend(host, 0b10, RelayFlagReliable, Payload(700, 5));
    ExpectDelivered(browser, 0, RelayFlagReliable, Payload(700, 5));
    std::string rm = "rm -rf '" + root + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
}

// A page's data channels, with the test as the channel service on the
// relay's loopback port: what the relay hands the service and takes from it.

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> ServiceFrame(RelayKind kind, uint32_t link, const std::vector<uint8_t>& payload = {},
                                  uint8_t flags = 0)
{
    RelayFrame f = {};
    f.kind = kind;
    f.protocol = RelayProtocol;
    f.link = link;
    f.flags = flags;
    f.payload = payload.empty() ? nullptr : payload.data();
    f.payloadSize = payload.size();
    return Write(f);
}

std::vector<uint8_t> HelloFrame(uint16_t protocol = RelayProtocol)
{
    RelayFrame f = {};
    f.kind = RelayKindServiceHello;
    f.protocol = protocol;
    return Write(f);
}

std::vector<uint8_t> SignalFrame(const std::string& text)
{
    std::vector<uint8_t> bytes = Bytes(text);
    RelayFrame f = {};
    f.kind = RelayKindSignal;
    f.payload = bytes.data();
    f.payloadSize = bytes.size();
    return Write(f);
}

// The next frame is Signalled with this text.
void ExpectSignalled(Machine* m, const std::string& text)
{
    RelayFrame f;
    std::vector<uint8_t> keep;
    ASSERT_TRUE(MachineNext(m, &f, &keep)) << "not signalled";
    ASSERT_EQ(f.kind, RelayKindSignalled);
    EXPECT_EQ(std::string(f.payload, f.payload + f.payloadSize), text);
}

// The next frame the service gets is of this kind, for this link (any when
// 0); its payload in *payload. The link, or 0.
uint32_t ExpectService(Machine* service, RelayKind kind, uint32_t link, std::vector<uint8_t>* payload = nullptr,
                       uint8_t* flags = nullptr)
{
    RelayFrame f;
    std::vector<uint8_t> keep;
    bool got = MachineNext(service, &f, &keep);
    EXPECT_TRUE(got) << "the service got nothing";
    EXPECT_EQ(f.kind, kind);
    if (!got || f.kind != kind)
        return 0;
    if (link != 0) {
        EXPECT_EQ(f.link, link);
    }
    if (payload)
        payload->assign(f.payload, f.payload + f.payloadSize);
    if (flags)
        *flags = f.flags;
    return f.link;
}

class RelayChannelTest : public RelayTest {
public:
    // The test as the channel service, from 127.0.0.1 as the service is; false when refused.
    bool ServiceOpen(Machine** service, bool hello = true)
    {
        machines.emplace_back();
        *service = &machines.back();
        if (!WebOpen(*service, "127.0.0.1", relay.channels, false, "norvane-channels"))
            return false;
        if (hello)
            MachineSendBytes(*service, HelloFrame());
        return true;
    }
    // Until the counter has this value (or, atLeast, more), for at most 2 s.
    bool MetricBecomes(const std::string& name, long long value, bool atLeast = false)
    {
        for (int64_t until = NowMs() + 2000; NowMs() < until; usleep(20000)) {
            long long now = Metric(&relay, name);
            if (now == value || (atLeast && now > value))
                return true;
        }
        return false;
    }
};

TEST_F(RelayChannelTest, APageGoesOverItsChannelsThroughTheServiceAndBackToItsWebSocket)
{
    Start();
    Machine* host = Open(2);
    Machine* page = Open(3, true);
    std::string code = Host(host);
    ASSERT_FALSE(code.empty());
    // The host hears what the HTTP port offers (plain, no site here) and its own way.
    EXPECT_TRUE(WaitWay(host, 0, RelayViaUdp));
    EXPECT_EQ(host->sites, 1);
    EXPECT_EQ(host->sitePort, relay.ws);
    EXPECT_EQ(host->siteFlags, 0);
    ASSERT_EQ(Join(page, code), 1);
    ExpectFrame(host, RelayKindArrived, 1);
    // Every machine hears every peer's way, its own too.
    EXPECT_TRUE(WaitWay(host, 1, RelayViaWebSocket));
    EXPECT_TRUE(WaitWay(page, 0, RelayViaUdp));
    EXPECT_TRUE(WaitWay(page, 1, RelayViaWebSocket));
    EXPECT_EQ(page->sites, 0) << "a member heard the host's Site";

    // No service yet: the page hears at once that it stays on its WebSocket.
    const std::string offer = "{\"type\":\"offer\",\"sdp\":\"v=0\\r\\no=- 1 1 IN IP4 0.0.0.0\\r\\n\"}";
    MachineSendBytes(page, SignalFrame(offer));
    ExpectSignalled(page, "{\"type\":\"unavailable\"}");

    Machine* service;
    ASSERT_TRUE(ServiceOpen(&service));
    ASSERT_TRUE(MetricBecomes("service_connected", 1));
    // The page's signals go to the service under its link, and back.
    MachineSendBytes(page, SignalFrame(offer));
    std::vector<uint8_t> text;
    uint32_t link = ExpectService(service, RelayKindChannelSignal, 0, &text);
    ASSERT_NE(link, 0u);
    EXPECT_EQ(text, Bytes(offer));
    const std::string candidate = "{\"type\":\"candidate\",\"candidate\":\"a=candidate:1 1 UDP 1 127.0.0.3 5000 "
                                  "typ host\",\"mid\":\"0\"}";
    MachineSendBytes(page, SignalFrame(candidate));
    ExpectService(service, RelayKindChannelSignal, link, &text);
    EXPECT_EQ(text, Bytes(candidate));
    const std::string answer = "{\"type\":\"answer\",\"sdp\":\"v=0\\r\\n\"}";
    MachineSendBytes(service, ServiceFrame(RelayKindChannelSignal, link, Bytes(answer)));
    ExpectSignalled(page, answer);

    // The channels open: the room hears the page's new way, and the page's
    // Delivers go to the service whole, with their flags.
    MachineSendBytes(service, ServiceFrame(RelayKindChannelOpen, link));
    EXPECT_TRUE(WaitWay(host, 1, RelayViaChannel));
    EXPECT_TRUE(WaitWay(page, 1, RelayViaChannel));
    for (uint8_t flags : {RelayFlagReliable, uint8_t(0)}) {
        MachineSend(host, 0b10, flags, Payload(40, flags));
        std::vector<uint8_t> inner;
        uint8_t wrapped = 9;
        ExpectService(service, RelayKindChannelDeliver, link, &inner, &wrapped);
        EXPECT_EQ(wrapped, flags);
        RelayFrame f;
        ASSERT_TRUE(RelayFrameRead(inner.data(), inner.size(), &f));
        EXPECT_EQ(f.kind, RelayKindDeliver);
        EXPECT_EQ(f.peer, 0);
        EXPECT_EQ(f.flags, flags);
        EXPECT_EQ(std::vector<uint8_t>(f.payload, f.payload + f.payloadSize), Payload(40, flags));
    }
    EXPECT_FALSE(MachineHears(page, 200)) << "a Deliver came on the WebSocket too";
    // What the page sends on its channels reaches the room as the page's.
    MachineSendBytes(service, ServiceFrame(RelayKindChannelFrame, link, SendFrame(0b01, 0, Payload(30, 7))));
    ExpectDelivered(host, 1, 0, Payload(30, 7));
    // Only Send comes that way: a Host there is malformed, and nobody hears of it.
    long long malformed = Metric(&relay, "frames_dropped_total{reason=\"malformed\"}");
    MachineSendBytes(service, ServiceFrame(RelayKindChannelFrame, link, HostFrame()));
    EXPECT_TRUE(MetricBecomes("frames_dropped_total{reason=\"malformed\"}", malformed + 1));
    EXPECT_FALSE(MachineHears(page, 100) || MachineHears(host, 100));

    // The channels close: the page is back on its WebSocket, and a frame of
    // the service's for it now is not believed.
    MachineSendBytes(service, ServiceFrame(RelayKindChannelClose, link));
    EXPECT_TRUE(WaitWay(host, 1, RelayViaWebSocket));
    EXPECT_TRUE(WaitWay(page, 1, RelayViaWebSocket));
    MachineSend(host, 0b10, RelayFlagReliable, Payload(50, 1));
    ExpectDelivered(page, 0, RelayFlagReliable, Payload(50, 1));
    MachineSendBytes(service, ServiceFrame(RelayKindChannelFrame, link, SendFrame(0b01, 0, Payload(30, 8))));
    EXPECT_TRUE(MetricBecomes("service_frames_dropped_total{reason=\"malformed\"}", 1));
    EXPECT_FALSE(MachineHears(host, 100));

    // Open again, and the service goes: the page falls back with it.
    MachineSendBytes(service, ServiceFrame(RelayKindChannelOpen, link));
    EXPECT_TRUE(WaitWay(host, 1, RelayViaChannel));
    MachineClose(service);
    EXPECT_TRUE(WaitWay(host, 1, RelayViaWebSocket));
    EXPECT_TRUE(WaitWay(page, 1, RelayViaWebSocket));
    EXPECT_TRUE(MetricBecomes("service_connected", 0));
    MachineSend(host, 0b10, 0, Payload(50, 2));
    ExpectDelivered(page, 0, 0, Payload(50, 2));

    // A service again; when the page leaves, the service hears its link's end.
    Machine* again;
    ASSERT_TRUE(ServiceOpen(&again));
    ASSERT_TRUE(MetricBecomes("service_connected", 1));
    MachineLeave(page);
    ExpectFrame(host, RelayKindLeft, 1);
    ExpectService(again, RelayKindChannelClose, link);

    EXPECT_EQ(Metric(&relay, "channels_opened_total"), 2);
    EXPECT_EQ(Metric(&relay, "channels"), 0);
    EXPECT_EQ(Metric(&relay, "channel_frames_total{direction=\"to_pages\"}"), 2);
    EXPECT_EQ(Metric(&relay, "channel_frames_total{direction=\"from_pages\"}"), 2);
    EXPECT_EQ(Metric(&relay, "signals_total{route=\"to_service\"}"), 2);
    EXPECT_EQ(Metric(&relay, "signals_total{route=\"to_pages\"}"), 1);
    EXPECT_EQ(Metric(&relay, "signals_total{route=\"unavailable\"}"), 1);
    EXPECT_EQ(Metric(&relay, "services_connected_total"), 2);
}

TEST_F(RelayChannelTest, TheServicePortTakesOneServiceAndMachinesCannotSpeakAsOne)
{
    Start();
    Bystanders b = {Open(2), Open(3)};
    std::string code = Host(b.host);
    ASSERT_EQ(Join(b.member, code), 1);
    ExpectFrame(b.host, RelayKindArrived, 1);
    Machine* service;
    ASSERT_TRUE(ServiceOpen(&service));
    ASSERT_TRUE(MetricBecomes("service_connected", 1));

    struct Case {
        const char* what;
        const char* counter;  // what the counters page must count for it, at least `count` more
        long long count;
        std::function<void(RelayChannelTest*, int address)> act;
    };
    // A room of a host and a page, for the cases that need a page's link.
    auto pageInRoom = [](RelayChannelTest* t, int a) {
        Machine* host = t->Open(a);
        Machine* page = t->Open(a + 1, true);
        EXPECT_EQ(Join(page, Host(host)), 1);
        return page;
    };
    const std::vector<std::vector<uint8_t>> serviceKinds = {
        HelloFrame(),
        ServiceFrame(RelayKindChannelOpen, 1),
        ServiceFrame(RelayKindChannelClose, 1),
        ServiceFrame(RelayKindChannelSignal, 1, Bytes("{}")),
        ServiceFrame(RelayKindChannelFrame, 1, SendFrame(0b1, 0, Payload(8, 0))),
        ServiceFrame(RelayKindChannelDeliver, 1, Payload(8, 0), RelayFlagReliable)};
    std::vector<uint8_t> oversize = ServiceFrame(RelayKindChannelSignal, 1, Bytes("{}"));
    oversize.resize(RelayFrameMax + 100, 'x');
    std::vector<uint8_t> control = ServiceFrame(RelayKindChannelSignal, 1, Bytes("{}"));
    control.back() = '\n';
    std::vector<Case> cases = {
        {"service kinds from a native machine", "frames_dropped_total{reason=\"malformed\"}", 6,
         [&](RelayChannelTest* t, int a) {
             Machine* m = t->Open(a);
             EXPECT_EQ(Join(m, Host(t->Open(a + 1))), 1);
             for (const std::vector<uint8_t>& frame : serviceKinds)
                 MachineSendBytes(m, frame);
             EXPECT_FALSE(MachineHears(m, 200)) << "the relay answered";
             EXPECT_FALSE(MachineHears(service, 100)) << "the service heard a machine";
         }},
        {"service kinds and signals from a page in no room", "frames_dropped_total{reason=\"malformed\"}", 6,
         [&](RelayChannelTest* t, int a) {
             Machine* m = t->Open(a, true);
             for (const std::vector<uint8_t>& frame : serviceKinds)
                 MachineSendBytes(m, frame);
             MachineSendBytes(m, SignalFrame("{\"type\":\"offer\",\"sdp\":\"x\"}"));
             EXPECT_FALSE(MachineHears(m, 200)) << "the relay answered";
             EXPECT_FALSE(MachineHears(service, 100)) << "the service heard a machine";
         }},
        {"signals from a native machine", "frames_dropped_total{reason=\"malformed\"}", 1,
         [&](RelayChannelTest* t, int a) {
             Machine* m = t->Open(a);
             EXPECT_EQ(Join(m, Host(t->Open(a + 1))), 1);
             MachineSendBytes(m, SignalFrame("{\"type\":\"offer\",\"sdp\":\"x\"}"));
             EXPECT_FALSE(MachineHears(service, 200)) << "the service heard a native machine's signal";
         }},
        {"signals past a page's allowance", "frames_dropped_total{reason=\"signals\"}", 16,
         [&](RelayChannelTest* t, int a) {
             Machine* page = pageInRoom(t, a);
             for (int k = 0; k < 80; k++)
                 MachineSendBytes(page, SignalFrame("{\"type\":\"candidate\",\"candidate\":\"\",\"mid\":\"0\"}"));
             int heard = 0;
             RelayFrame f;
             std::vector<uint8_t> keep;
             while (MachineNext(service, &f, &keep, 500))
                 heard += f.kind == RelayKindChannelSignal;
             EXPECT_EQ(heard, 64);
         }},
        {"a second service", "services_refused_total", 1,
         [&](RelayChannelTest* t, int) {
             Machine* second;
             EXPECT_FALSE(t->ServiceOpen(&second, false)) << "a second service was let in";
         }},
        {"junk from the service", "service_frames_dropped_total{reason=\"malformed\"}", 8,
         [&](RelayChannelTest*, int) {
             MachineSendBytes(service, Bytes("{\"type\":\"answer\"}"), true, true);  // text
             MachineSendBytes(service, oversize);
             MachineSendBytes(service, control);       // a control character in the text
             MachineSendBytes(service, HelloFrame());  // a second hello
             MachineSendBytes(service, HostFrame());
             MachineSendBytes(service, SendFrame(0b1, 0, Payload(8, 0)));
             MachineSendBytes(service, ServiceFrame(RelayKindChannelDeliver, 1, Payload(8, 0)));
             MachineSendBytes(service, {99, 0, 0, 0, 1});
         }},
        {"frames for links the relay never gave", "service_frames_dropped_total{reason=\"unknown_link\"}", 4,
         [&](RelayChannelTest*, int) {
             for (RelayKind kind : {RelayKindChannelOpen, RelayKindChannelClose})
                 MachineSendBytes(service, ServiceFrame(kind, 999999));
             MachineSendBytes(service, ServiceFrame(RelayKindChannelSignal, 999999, Bytes("{}")));
             MachineSendBytes(service, ServiceFrame(RelayKindChannelFrame, 999999, SendFrame(0b1, 0, Payload(8, 0))));
         }},
        {"a flood from a page's channels", "frames_dropped_total{reason=\"rate\"}", 1000,
         [&](RelayChannelTest* t, int a) {
             // Its address's allowance holds whichever way its frames come.
             Machine* host = t->Open(a);
             Machine* page = t->Open(a + 1, true);
             ASSERT_EQ(Join(page, Host(host)), 1);
             MachineSendBytes(page, SignalFrame("{\"type\":\"offer\",\"sdp\":\"v=0\"}"));
             uint32_t link = ExpectService(service, RelayKindChannelSignal, 0);
             MachineSendBytes(service, ServiceFrame(RelayKindChannelOpen, link));
             ASSERT_TRUE(WaitWay(page, 1, RelayViaChannel));
             for (int k = 0; k < 8000; k++) {
                 MachineSendBytes(service,
                                  ServiceFrame(RelayKindChannelFrame, link, SendFrame(0b1, 0, Payload(20, 0))));
                 if (k % 1000 == 999)
                     ExpectPlaysOn(&b, uint8_t(k / 1000));
             }
         }},
    };
    int address = 10;
    uint8_t round = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long long before = Metric(&relay, c.counter);
        ASSERT_GE(before, 0) << c.counter;
        c.act(this, address);
        address += 2;
        EXPECT_TRUE(MetricBecomes(c.counter, before + c.count, true)) << c.counter << " " << Metric(&relay, c.counter);
        ASSERT_TRUE(RelayRunning(&relay));
        EXPECT_EQ(Metric(&relay, "service_connected"), 1) << "the service was let go";
        ExpectPlaysOn(&b, round++);
    }
    EXPECT_FALSE(service->gone);
    // A service that says another protocol's hello is let go at once, and the
    // port takes the next one.
    MachineClose(service);
    ASSERT_TRUE(MetricBecomes("service_connected", 0));
    Machine* other;
    ASSERT_TRUE(ServiceOpen(&other, false));
    MachineSendBytes(other, HelloFrame(RelayProtocol + 1));
    for (int64_t until = NowMs() + 2000; !other->gone && NowMs() < until;)
        MachinePump(other, 20);
    EXPECT_TRUE(other->gone) << "a service of another protocol was kept";
    EXPECT_EQ(Metric(&relay, "service_connected"), 0);
    // One that says nothing is let go as a silent machine is, and does not
    // keep the port from the next one.
    Machine* mute;
    ASSERT_TRUE(ServiceOpen(&mute, false));
    for (int64_t until = NowMs() + 4 * SilentMs; !mute->gone && NowMs() < until;)
        MachinePump(mute, 20);
    EXPECT_TRUE(mute->gone) << "a service that said nothing was kept";
    Machine* next;
    ASSERT_TRUE(ServiceOpen(&next));
    EXPECT_TRUE(MetricBecomes("service_connected", 1));
    ExpectPlaysOn(&b, round);
}

// The TCP listeners on the port, as ss shows them ("127.0.0.1:PORT", "*:PORT"...).
std::string Listeners(int port)
{
    std::string command = "ss -ltnH 'sport = :" + std::to_string(port) + "' 2>&1";
    FILE* ss = popen(command.c_str(), "r");
    std::string listeners;
    char line[512];
    while (ss && fgets(line, sizeof line, ss))
        listeners += line;
    if (ss)
        pclose(ss);
    return listeners;
}

bool ListensOnlyOn(int port, const char* address)
{
    std::string listeners = Listeners(port), at = ":" + std::to_string(port);
    bool every = false;
    for (const char* any : {" *", " 0.0.0.0", " [::]"})
        every = every || listeners.find(any + at) != std::string::npos;
    return listeners.find(std::string(" ") + address + at) != std::string::npos && !every;
}

TEST_F(RelayChannelTest, TheServicePortListensOnLoopbackOnlyWhereverTheRelayListens)
{
    // The players' ports on every address.
    Start({"--bind", ""});
    EXPECT_FALSE(ListensOnlyOn(relay.ws, "127.0.0.1")) << Listeners(relay.ws);
    EXPECT_TRUE(ListensOnlyOn(relay.channels, "127.0.0.1")) << Listeners(relay.channels);
    Machine* service;
    EXPECT_TRUE(ServiceOpen(&service));
    EXPECT_TRUE(MetricBecomes("service_connected", 1));
}

TEST_F(RelayTest, TheHttpPortListensWhereBindSays)
{
    Start();
    EXPECT_TRUE(ListensOnlyOn(relay.ws, "127.0.0.1")) << Listeners(relay.ws);
}

#ifdef NORVANE_CHANNELS_DIR
// The real channel service and pages of Node (tests/relay/channels_page.js),
// each a child process: the service as the README starts it, a page driven
// by lines on its standard input and heard by the lines it prints.

struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input, or -1
    int out = -1;  // its standard output, or -1
    std::string pending;
    std::vector<std::string> heard;  // every line it printed, in order
    size_t read = 0;                 // the lines of heard that were taken
};

// Starts args with NODE_PATH at the service's npm packages; its standard
// error (and output, when log is given) goes to log.
bool ChildStart(Child* c, std::vector<std::string> args, const std::string& log = "")
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return false;
    fflush(nullptr);
    c->pid = fork();
    if (c->pid == 0) {
        dup2(in[0], 0);
        int to = log.empty() ? out[1] : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(to, 1);
        if (!log.empty())
            dup2(to, 2);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        setenv("NODE_PATH", NORVANE_CHANNELS_DIR "/node_modules", 1);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    c->in = in[1];
    c->out = out[0];
    return c->pid > 0;
}

void ChildSay(Child* c, const std::string& line)
{
    std::string text = line + "\n";
    if (c->in >= 0 && write(c->in, text.data(), text.size()) != ssize_t(text.size()))
        ADD_FAILURE() << "the page did not take: " << line;
}

// The next line it prints that starts with prefix, within ms (those before
// it are passed over); "" when none came.
std::string ChildNext(Child* c, const std::string& prefix, int ms = 5000)
{
    for (int64_t until = NowMs() + ms;;) {
        while (c->read < c->heard.size()) {
            const std::string& line = c->heard[c->read++];
            if (line.rfind(prefix, 0) == 0)
                return line;
        }
        int64_t left = until - NowMs();
        if (left <= 0 || c->out < 0)
            return "";
        pollfd p = {c->out, POLLIN, 0};
        if (poll(&p, 1, int(std::min<int64_t>(left, 50))) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(c->out, buffer, sizeof buffer);
        if (n <= 0) {
            close(c->out);
            c->out = -1;
            continue;
        }
        c->pending.append(buffer, size_t(n));
        for (size_t end; (end = c->pending.find('\n')) != std::string::npos;) {
            c->heard.push_back(c->pending.substr(0, end));
            c->pending.erase(0, end + 1);
        }
    }
}

// SIGTERM and its exit status (-1 when it died otherwise).
int ChildStop(Child* c)
{
    if (c->in >= 0)
        close(c->in);
    if (c->out >= 0)
        close(c->out);
    c->in = c->out = -1;
    if (c->pid <= 0)
        return -1;
    kill(c->pid, SIGTERM);
    int status = 0;
    waitpid(c->pid, &status, 0);
    c->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string ReadAll(const std::string& path)
{
    std::string text;
    FILE* f = fopen(path.c_str(), "r");
    char buffer[4096];
    size_t n;
    while (f && (n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    if (f)
        fclose(f);
    return text;
}

class RelayServiceTest : public RelayChannelTest {
public:
    // The service as a user starts it, for the relay's --channels port.
    void ServiceStart(int port, std::vector<std::string> extra = {})
    {
        char path[] = "/tmp/norvane-channels-XXXXXX.log";
        int fd = mkstemps(path, 4);
        ASSERT_GE(fd, 0);
        close(fd);
        serviceLog = path;
        std::vector<std::string> args = {NORVANE_NODE, NORVANE_CHANNELS_DIR "/channels.js", "--port",
                                         std::to_string(port)};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(ChildStart(&service, args, serviceLog));
    }
    // A page from 127.0.0.N that joins the room of the code.
    Child* Page(int n, const std::string& code)
    {
        pages.emplace_back();
        std::string from = "127.0.0." + std::to_string(n);
        EXPECT_TRUE(ChildStart(
            &pages.back(),
            {NORVANE_NODE, NORVANE_PAGE_SCRIPT, "--ws", std::to_string(relay.ws), "--from", from, "--code", code}));
        return &pages.back();
    }
    void TearDown() override
    {
        for (Child& p : pages)
            ChildStop(&p);
        if (service.pid > 0)
            ChildStop(&service);
        if (!serviceLog.empty())
            unlink(serviceLog.c_str());
        RelayChannelTest::TearDown();
    }
    Child service;
    std::string serviceLog;
    std::deque<Child> pages;
};

// The host's frames to the page, n of them with these flags: what the page
// prints for each on its way.
void HostSends(Machine* host, uint8_t flags, int n, uint8_t seed, std::vector<std::string>* lines, const char* way)
{
    for (int k = 0; k < n; k++) {
        std::vector<uint8_t> payload = Payload(size_t(20 + k), uint8_t(seed + k));
        MachineSend(host, 0b10, flags, payload);
        lines->push_back("deliver 0 " + std::to_string(flags) + " " + way + " " + Hex(payload));
    }
}

TEST_F(RelayServiceTest, APagePlaysOverRealChannelsWithAHostOfENetAndFallsBackToItsWebSocket)
{
    // The service first: it waits for the relay that starts after it.
    int port = FreePort(SOCK_STREAM);
    ServiceStart(port);
    usleep(300000);
    relay.channels = port;
    Start({"--channels", std::to_string(port)});
    ASSERT_TRUE(MetricBecomes("service_connected", 1) || MetricBecomes("service_connected", 1));

    Machine* host = Open(2);
    std::string code = Host(host);
    ASSERT_FALSE(code.empty());
    Child* page = Page(3, code);
    ASSERT_EQ(ChildNext(page, "joined"), "joined 1");
    ExpectFrame(host, RelayKindArrived, 1);
    EXPECT_EQ(ChildNext(page, "link 0"), "link 0 1");
    // The page offers, the service answers: both channels open, and every
    // machine of the room hears the page's new way.
    ASSERT_EQ(ChildNext(page, "open", 10000), "open");
    EXPECT_TRUE(WaitWay(host, 1, RelayViaChannel));
    EXPECT_EQ(ChildNext(page, "link 1"), "link 1 3");

    // The host's frames reach the page on its channels: the reliable ones all
    // and in order on "control", the unsequenced ones on "inputs".
    std::vector<std::string> reliable, unsequenced;
    HostSends(host, RelayFlagReliable, 20, 0, &reliable, "control");
    for (const std::string& line : reliable)
        ASSERT_EQ(ChildNext(page, "deliver"), line);
    HostSends(host, 0, 20, 100, &unsequenced, "inputs");
    int arrived = 0;
    for (std::string line; !(line = ChildNext(page, "deliver", 1000)).empty();) {
        EXPECT_NE(std::find(unsequenced.begin(), unsequenced.end(), line), unsequenced.end()) << line;
        arrived++;
    }
    EXPECT_GE(arrived, 10) << "most unsequenced frames are lost on loopback";
    // And the page's reach the host, from its channels, as the page's.
    for (int k = 0; k < 20; k++)
        ChildSay(page, "send 1 1 " + Hex(Payload(size_t(30 + k), uint8_t(k))));
    for (int k = 0; k < 20; k++)
        ExpectDelivered(host, 1, RelayFlagReliable, Payload(size_t(30 + k), uint8_t(k)));
    for (int k = 0; k < 20; k++)
        ChildSay(page, "send 1 0 " + Hex(Payload(40, uint8_t(k))));
    arrived = 0;
    RelayFrame f;
    std::vector<uint8_t> keep;
    while (MachineNext(host, &f, &keep, 1000)) {
        EXPECT_EQ(f.kind, RelayKindDeliver);
        arrived += f.kind == RelayKindDeliver && f.peer == 1 && f.flags == 0;
    }
    EXPECT_GE(arrived, 10);
    EXPECT_GE(Metric(&relay, "channel_frames_total{direction=\"from_pages\"}"), 30);
    EXPECT_GE(Metric(&relay, "channel_frames_total{direction=\"to_pages\"}"), 30);

    // The channels close: the page is back on its WebSocket, both ways.
    ChildSay(page, "close");
    EXPECT_EQ(ChildNext(page, "link 1"), "link 1 2");
    EXPECT_TRUE(WaitWay(host, 1, RelayViaWebSocket));
    std::vector<std::string> after;
    HostSends(host, RelayFlagReliable, 3, 50, &after, "ws");
    for (const std::string& line : after)
        EXPECT_EQ(ChildNext(page, "deliver"), line);
    ChildSay(page, "send 1 1 " + Hex(Payload(12, 3)));
    ExpectDelivered(host, 1, RelayFlagReliable, Payload(12, 3));

    // One line for the link's opening and one for its end, with nothing of
    // its signalling in them.
    ChildStop(page);
    ExpectFrame(host, RelayKindLeft, 1);
    EXPECT_EQ(ChildStop(&service), 0);
    std::string log = ReadAll(serviceLog);
    EXPECT_NE(log.find("link 1 open"), std::string::npos) << log;
    EXPECT_NE(log.find("link 1 closed"), std::string::npos) << log;
    for (const char* secret : {"sdp", "ice-", "fingerprint", "candidate", "127.0.0.3"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
    EXPECT_TRUE(MetricBecomes("service_connected", 0));
}

TEST_F(RelayServiceTest, BadSignalsAndFramesFromAPageCostNobodyElse)
{
    Start();
    ServiceStart(relay.channels, {"--links", "2"});
    ASSERT_TRUE(MetricBecomes("service_connected", 1) || MetricBecomes("service_connected", 1));
    // Two rooms, each a host of ENet and a page on its channels.
    Machine* hosts[2] = {Open(2), Open(3)};
    Child* rooms[2];
    for (int k = 0; k < 2; k++) {
        std::string code = Host(hosts[k]);
        rooms[k] = Page(4 + k, code);
        ASSERT_EQ(ChildNext(rooms[k], "joined"), "joined 1");
        ExpectFrame(hosts[k], RelayKindArrived, 1);
        ASSERT_EQ(ChildNext(rooms[k], "open", 10000), "open");
        ASSERT_TRUE(WaitWay(hosts[k], 1, RelayViaChannel));
    }
    Child* bad = rooms[0];
    Machine* badHost = hosts[0];
    // What no page should send: a second offer, signalling that is no JSON
    // or not of the fields' types, a candidate for a connection it has
    // already, text on a channel, and on a channel frames other than Send.
    for (const char* signal : {"{\"type\":\"offer\",\"sdp\":\"v=0\"}", "not json", "{\"type\":5}", "[1,2]", "null",
                               "\"offer\"", "{\"type\":\"candidate\",\"candidate\":7,\"mid\":\"0\"}",
                               "{\"type\":\"candidate\",\"candidate\":\"junk\",\"mid\":\"0\"}",
                               "{\"type\":\"answer\",\"sdp\":\"v=0\"}", "{\"type\":\"offer\",\"sdp\":{}}"})
        ChildSay(bad, std::string("signal ") + signal);
    ChildSay(bad, "text hello");
    long long malformed = Metric(&relay, "frames_dropped_total{reason=\"malformed\"}");
    ChildSay(bad, "raw " + Hex(HostFrame()));
    ChildSay(bad, "raw " + Hex(JoinFrame("ABCDE")));
    ChildSay(bad, "raw " + Hex(ServiceFrame(RelayKindChannelOpen, 1)));
    ChildSay(bad, "raw " + Hex(Payload(1100, 1)));  // longer than any game frame
    EXPECT_TRUE(MetricBecomes("frames_dropped_total{reason=\"malformed\"}", malformed + 3));
    EXPECT_FALSE(MachineHears(badHost, 300)) << "the host heard the page's junk";
    // A third page finds the service full: it is told so and plays on its WebSocket.
    Machine* third = Open(8);
    std::string code = Host(third);
    Child* late = Page(9, code);
    ASSERT_EQ(ChildNext(late, "joined"), "joined 1");
    EXPECT_EQ(ChildNext(late, "signalled", 5000), "signalled unavailable");
    ChildSay(late, "send 1 0 " + Hex(Payload(10, 9)));
    ExpectFrame(third, RelayKindArrived, 1);
    ExpectDelivered(third, 1, 0, Payload(10, 9));
    EXPECT_EQ(third->via[1], RelayViaWebSocket);

    // A second service is refused (it keeps trying, quietly), and the first carries on.
    Child second;
    std::string secondLog = serviceLog + ".second";
    ASSERT_TRUE(ChildStart(
        &second, {NORVANE_NODE, NORVANE_CHANNELS_DIR "/channels.js", "--port", std::to_string(relay.channels)},
        secondLog));
    EXPECT_TRUE(MetricBecomes("services_refused_total", 1));
    EXPECT_EQ(ChildStop(&second), 0);
    EXPECT_NE(ReadAll(secondLog).find("no relay at 127.0.0.1:" + std::to_string(relay.channels)), std::string::npos)
        << ReadAll(secondLog);
    unlink(secondLog.c_str());

    // Both rooms play on over their channels, the bad page's too.
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        ChildSay(rooms[k], "send 1 1 " + Hex(Payload(16, uint8_t(k))));
        ExpectDelivered(hosts[k], 1, RelayFlagReliable, Payload(16, uint8_t(k)));
        MachineSend(hosts[k], 0b10, RelayFlagReliable, Payload(17, uint8_t(k)));
        EXPECT_EQ(ChildNext(rooms[k], "deliver"), "deliver 0 1 control " + Hex(Payload(17, uint8_t(k))));
    }
    ASSERT_TRUE(RelayRunning(&relay));
    EXPECT_EQ(ChildStop(&service), 0);
    // The service counted what it dropped, and said it in one line as it stopped.
    std::string log = ReadAll(serviceLog);
    for (const char* why :
         {"second_offer 1", "signal_json", "signal_type", "bad_candidate 1", "page_text 1", "links_full 1"})
        EXPECT_NE(log.find(why), std::string::npos) << why << " not in " << log;
}
#endif

TEST(RelayProgramTest, RefusesOptionsItCannotUse)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"--udp", "0"},
                                                                               {"--ws", "70000"},
                                                                               {"--udp"},
                                                                               {"--cert", "a.pem"},
                                                                               {"--nonsense"},
                                                                               {"--idle-ms", "x"},
                                                                               {"--channels", "-1"},
                                                                               {"--channels", "70000"}}) {
        std::string command = NORVANE_RELAY_BINARY;
        for (const std::string& a : args)
            command += " " + a;
        command += " 2>/dev/null";
        int status = system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << command;
    }
}

TEST(RelayProgramTest, AServicePortInUseIsSaidAndTheRelayDoesNotStart)
{
    // A port held on 127.0.0.1, as another relay's would be.
    int held = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(held, 1), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&a), &n), 0);
    std::string command = std::string(NORVANE_RELAY_BINARY) + " --bind 127.0.0.1 --udp " +
        std::to_string(FreePort(SOCK_DGRAM)) + " --ws " + std::to_string(FreePort(SOCK_STREAM)) + " --channels " +
        std::to_string(ntohs(a.sin_port)) + " 2>&1";
    FILE* relay = popen(command.c_str(), "r");
    ASSERT_NE(relay, nullptr);
    std::string said;
    char line[256];
    while (fgets(line, sizeof line, relay))
        said += line;
    int status = pclose(relay);
    close(held);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
    EXPECT_NE(said.find("cannot listen for the channel service on 127.0.0.1 port " + std::to_string(ntohs(a.sin_port))),
              std::string::npos)
        << said;
}

}  // namespace
