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
    std::vector<std::string> args = {
        NORVANE_RELAY_BINARY, "--udp",       std::to_string(r->udp),  "--ws", std::to_string(r->ws), "--bind",
        "127.0.0.1",          "--silent-ms", std::to_string(SilentMs)};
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
    // Link and Site frames, kept apart: most tests are about the others.
    std::deque<std::vector<uint8_t>> ways;
};

void MachineTake(Machine* m, std::vector<uint8_t> frame)
{
    bool way = !frame.empty() && (frame[0] == RelayKindLink || frame[0] == RelayKindSite);
    (way ? m->ways : m->frames).push_back(std::move(frame));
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

bool MachineOpen(Machine* m, const Relay* r, const char* from, bool web)
{
    m->web = web;
    if (web) {
        const char* upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Protocol: norvane-relay\r\n\r\n";
        if (!StreamOpen(&m->stream, from, r->ws, r->tls) || !StreamWrite(&m->stream, upgrade, strlen(upgrade)))
            return false;
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && StreamRead(&m->stream, &c, 1, 3000) == 1)
            head += c;
        return head.rfind("HTTP/1.1 101", 0) == 0;
    }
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
    ExpectFrame(host, RelayKindArrived, 1);
    MachineSend(browser, 0b01, 0, Payload(70, 4));
    ExpectDelivered(host, 1, 0, Payload(70, 4));
    MachineSend(host, 0b10, RelayFlagReliable, Payload(700, 5));
    ExpectDelivered(browser, 0, RelayFlagReliable, Payload(700, 5));
    std::string rm = "rm -rf '" + root + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
}

TEST(RelayProgramTest, RefusesOptionsItCannotUse)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--udp", "0"}, {"--ws", "70000"}, {"--udp"}, {"--cert", "a.pem"}, {"--nonsense"}, {"--idle-ms", "x"}}) {
        std::string command = NORVANE_RELAY_BINARY;
        for (const std::string& a : args)
            command += " " + a;
        command += " 2>/dev/null";
        int status = system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << command;
    }
}

}  // namespace
