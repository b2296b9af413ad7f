// relay_load -- the room relay's cost at the game's packet rate: starts the
// real norvane-relay, fills rooms of four ENet machines (each from an address
// of its own on loopback, as machines of different homes), then measures
// the relay's CPU time and memory twice: with every machine in its room and
// silent (the floor: ENet's keep-alives and the relay's own ticks), and with
// every machine playing (a member sends its host 60 unsequenced frames a
// second, the host each member 60, 80-byte payloads, as the game's inputs).
//
//   relay_load RELAY_BINARY [ROOMS] [SECONDS]     (default 100 rooms, 20 s)
#include "relay_wire.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Measures a relay from outside: main forks it, drives all the machines from one thread, and reads
// the child's CPU time and memory from /proc at the borders of a silent and a playing phase. The
// machines lie in one flat vector, RelayRoomMax to a room, the first of each room being its host.
// Setting up goes in order, connect, host, join, with PumpAll between, because a join needs the
// code that Pump stored from the relay's answer to the host.
constexpr int Rate = 60;             // frames a second, each way, per member
constexpr size_t PayloadBytes = 80;  // a game's input packet with a few frames in it

struct Machine {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    int peerNumber = -1;
    char code[RelayCodeLength + 1] = {};
    long long delivered = 0;
};

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The relay's user and system time (s) and resident memory (KB).
void RelayUsage(pid_t pid, double* cpu, long* rssKb)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = fopen(path, "r");
    unsigned long utime = 0, stime = 0;
    if (f) {
        // Fields 14 and 15, after the command in brackets.
        char line[1024];
        if (fgets(line, sizeof line, f)) {
            // The command name may itself hold spaces and brackets, so the last closing bracket is
            // the one that ends it. Two characters on is field 3; the eleven starred conversions
            // pass fields 3 to 13 and are not counted in sscanf's result, hence the 2.
            const char* p = strrchr(line, ')');
            if (p && sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
                utime = stime = 0;
        }
        fclose(f);
    }
    *cpu = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    f = fopen(path, "r");
    *rssKb = 0;
    char line[256];
    // A line that does not match leaves rssKb alone, so it stays 0 when the process is gone or has
    // no such line.
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %ld", rssKb) == 1)
            break;
    if (f)
        fclose(f);
}

// The relay's own counts of what it forwarded and dropped (its /metrics).
void PrintRelayCounts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string page;
    const char request[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, request, sizeof request - 1, 0) == ssize_t(sizeof request - 1)) {
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            page.append(buffer, size_t(n));
    }
    close(fd);
    for (size_t at = 0, end; (end = page.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = page.substr(at, end - at);
        // Skips counters still at zero: a line ending in 10 has no space before its last digit and
        // is printed. The prefix test comes first and guarantees the two characters that substr
        // steps back over.
        if (line.rfind("norvane_relay_frames_", 0) == 0 && line.substr(line.size() - 2) != " 0")
            printf("  %s\n", line.c_str());
    }
}

void Send(Machine* m, const RelayFrame& f, bool reliable)
{
    uint8_t bytes[RelayFrameMax];
    size_t n = RelayFrameWrite(&f, bytes, sizeof bytes);
    // Room requests must arrive, so they go reliable on channel 0; game frames go unsequenced on
    // channel 1, where a lost one is not sent again and holds up none behind it. The packet copies
    // the bytes, and sending only queues it until the host is next flushed or serviced.
    ENetPacket* p = enet_packet_create(bytes, n, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    enet_peer_send(m->peer, reliable ? 0 : 1, p);
}

// Takes what arrived: room codes, places, deliveries.
void Pump(Machine* m)
{
    ENetEvent e;
    // A timeout of 0 never waits, so one thread can go round all machines. This call also sends
    // what is queued and carries the handshake and keep-alives forward, so a machine must be
    // pumped even when it expects nothing.
    while (enet_host_service(m->host, &e, 0) > 0) {
        if (e.type != ENET_EVENT_TYPE_RECEIVE)
            continue;
        RelayFrame f;
        if (RelayFrameRead(e.packet->data, e.packet->dataLength, &f)) {
            if (f.kind == RelayKindDeliver)
                m->delivered++;
            else if (f.kind == RelayKindRoom || f.kind == RelayKindJoined) {
                m->peerNumber = f.peer;
                memcpy(m->code, f.code, sizeof m->code);
            }
        }
        // A received packet belongs to the receiver, so it is freed whether or not it parsed as a
        // frame.
        enet_packet_destroy(e.packet);
    }
}

void PumpAll(std::vector<Machine>& all, double seconds)
{
    for (double until = Now() + seconds; Now() < until;) {
        for (Machine& m : all)
            Pump(&m);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: relay_load RELAY_BINARY [ROOMS] [SECONDS]\n");
        return 2;
    }
    int rooms = argc > 2 ? atoi(argv[2]) : 100;
    double seconds = argc > 3 ? atof(argv[3]) : 20;
    int machines = rooms * RelayRoomMax;
    enet_initialize();
    // The process number spreads the ports over 27416 to 28415, so two runs at once seldom meet;
    // the WebSocket port is the next one up.
    const int udp = 27416 + int(getpid() % 1000);
    std::string udpText = std::to_string(udp), wsText = std::to_string(udp + 1);
    pid_t relay = fork();
    if (relay == 0) {
        execl(argv[1], argv[1], "--udp", udpText.c_str(), "--ws", wsText.c_str(), "--bind", "127.0.0.1", "--channels",
              "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<Machine> all(static_cast<size_t>(machines));
    ENetAddress to;
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = uint16_t(udp);
    for (int k = 0; k < machines; k++) {
        ENetAddress local;
        char ip[32];
        // The last two numbers are k / 250 and k % 250 + 1: machine 249 ends in 0.250 and machine
        // 250 in 1.1, so the last number is never 0 or 255.
        snprintf(ip, sizeof ip, "127.1.%d.%d", k / 250, k % 250 + 1);
        enet_address_set_host_ip(&local, ip);
        local.port = 0;
        all[k].host = enet_host_create(&local, 1, 2, 0, 0);
        if (!all[k].host) {
            fprintf(stderr, "relay_load: no ENet host for machine %d\n", k);
            return 1;
        }
        all[k].peer = enet_host_connect(all[k].host, &to, 2, 0);
    }
    PumpAll(all, 2);
    RelayFrame host = {};
    host.kind = RelayKindHost;
    host.protocol = RelayProtocol;
    for (int r = 0; r < rooms; r++)
        Send(&all[size_t(r) * RelayRoomMax], host, true);
    PumpAll(all, 1);
    for (int r = 0; r < rooms; r++) {
        RelayFrame join = {};
        join.kind = RelayKindJoin;
        join.protocol = RelayProtocol;
        memcpy(join.code, all[size_t(r) * RelayRoomMax].code, sizeof join.code);
        for (int p = 1; p < RelayRoomMax; p++)
            Send(&all[size_t(r) * RelayRoomMax + p], join, true);
    }
    PumpAll(all, 1);
    int seated = 0;
    for (const Machine& m : all)
        seated += m.peerNumber >= 0;
    if (seated != machines) {
        fprintf(stderr, "relay_load: %d of %d machines in rooms\n", seated, machines);
        kill(relay, SIGTERM);
        return 1;
    }

    double cpu0, cpu1, cpu2;
    long rss0, rss1, rss2;
    RelayUsage(relay, &cpu0, &rss0);
    double t0 = Now();
    PumpAll(all, seconds / 2);
    RelayUsage(relay, &cpu1, &rss1);
    double t1 = Now();

    // Playing: every tick each member to its host and the host to each member.
    uint8_t payload[PayloadBytes];
    for (size_t k = 0; k < sizeof payload; k++)
        payload[k] = uint8_t(k * 13);
    RelayFrame send = {};
    send.kind = RelayKindSend;
    send.payload = payload;
    send.payloadSize = sizeof payload;
    long long sent = 0;
    double next = Now();
    for (double until = Now() + seconds; Now() < until;) {
        for (int r = 0; r < rooms; r++) {
            Machine* room = &all[size_t(r) * RelayRoomMax];
            for (int p = 1; p < RelayRoomMax; p++) {
                // A bit mask of places: in a room of four the host sends to 2, 4 and 8 in turn,
                // one frame for each member rather than one for all.
                send.to = uint8_t(1u << p);
                Send(&room[0], send, false);
                send.to = 1u << RelayHostPeer;
                Send(&room[p], send, false);
                sent += 2;
            }
        }
        for (Machine& m : all) {
            enet_host_flush(m.host);
            Pump(&m);
        }
        // The schedule moves by fixed steps instead of from the current time, so a tick that ran
        // late is followed by ticks without sleep until the rate is made up.
        next += 1.0 / Rate;
        double wait = next - Now();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
    // Read before the last pumping, so the half second that collects frames still on their way
    // does not dilute the playing figure.
    RelayUsage(relay, &cpu2, &rss2);
    double t2 = Now();
    PumpAll(all, 0.5);
    long long delivered = 0;
    for (const Machine& m : all)
        delivered += m.delivered;

    // CPU seconds over seconds passed: 2 s used in 20 s is 10 % of a core.
    double idle = 100 * (cpu1 - cpu0) / (t1 - t0), load = 100 * (cpu2 - cpu1) / (t2 - t1);
    printf("rooms %d, machines %d, %.0f s playing at %d frames/s each way\n", rooms, machines, t2 - t1, Rate);
    printf("relay CPU, in rooms and silent (floor): %.1f %% of one core (%.1f %% per 100 rooms)\n", idle,
           idle * 100 / rooms);
    printf("relay CPU, playing: %.1f %% of one core (%.1f %% per 100 rooms)\n", load, load * 100 / rooms);
    printf("relay memory: %ld KB before, %ld KB silent, %ld KB playing\n", rss0, rss1, rss2);
    printf("frames delivered: %lld of %lld sent (%.4f %%)\n", delivered, sent,
           100.0 * double(delivered) / double(sent));
    PrintRelayCounts(udp + 1);
    for (Machine& m : all)
        enet_host_destroy(m.host);
    kill(relay, SIGTERM);
    int status = 0;
    waitpid(relay, &status, 0);
    enet_deinitialize();
    return 0;
}
