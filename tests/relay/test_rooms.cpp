// test_rooms -- online play in a room of the real norvane-relay, started on
// free loopback ports as a user would start it. Machines of the net module
// (in this process) meet by the room's code and play as over direct UDP: the
// same inputs frame by frame, four sharing the slots with the members' own
// links through the relay, another build refused, a fifth machine finding
// the room full, a silent machine dropped, a lost host, the desync check.
// Real processes of the game play rounds in one room to the same state and
// scores. The title screen gives one line for a code of no room, a full
// room and a relay that is down, and stays the title screen.
#include "harness.h"

#include "draw.h"
#include "main.h"
#include "net.h"
#include "net_relay.h"
#include "online.h"
#include "online_script.h"
#include "relay_wire.h"
#include "title.h"
#include "touch.h"

#include <SDL_image.h>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <enet/enet.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The line the game shows for how a machine's online game ended.
std::string EndLine(const NetMachine* m)
{
    char line[256];
    OnlineEndLine(m, line, sizeof line);
    return line;
}

const char* const Version = "1.0.0";
const char* const Build = "test-build";
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- the relay

int FreePort(int type)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool Listening(int tcpPort)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(tcpPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return up;
}

struct Relay {
    pid_t pid = -1;
    int udp = 0;
    int ws = 0;             // its HTTP port
    char address[32] = "";  // what the machines are given: "127.0.0.1:UDP"
    std::string site;       // a folder it serves as the page, or none
};

// The relay as a user starts it, on ports nobody uses; false unless it answers.
bool RelayStart(Relay* r)
{
    r->udp = FreePort(SOCK_DGRAM);
    int ws = r->ws = FreePort(SOCK_STREAM);
    snprintf(r->address, sizeof r->address, "127.0.0.1:%d", r->udp);
    std::string udp = std::to_string(r->udp), web = std::to_string(ws),
                channels = std::to_string(FreePort(SOCK_STREAM));
    fflush(nullptr);
    r->pid = fork();
    if (r->pid == 0) {
        freopen("/dev/null", "w", stdout);
        // Every machine of these tests comes from 127.0.0.1, and the tests
        // step them as fast as they go, not at the game's 60 frames a second.
        const char* site = r->site.empty() ? nullptr : r->site.c_str();
        execl(NORVANE_RELAY_BINARY, NORVANE_RELAY_BINARY, "--udp", udp.c_str(), "--ws", web.c_str(), "--bind",
              "127.0.0.1", "--channels", channels.c_str(), "--rate", "1000000", site ? "--site" : nullptr, site,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        if (Listening(ws))
            return true;
        if (waitpid(r->pid, nullptr, WNOHANG) == r->pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void RelayStop(Relay* r)
{
    if (r->pid > 0) {
        kill(r->pid, SIGTERM);
        waitpid(r->pid, nullptr, 0);
    }
    r->pid = -1;
}

// ---------------------------------------------------------------- machines of the net module in a room

// One machine of a test: its players steer by a script of its own, and every
// frame it runs is kept with the inputs of every slot.
struct Peer {
    NetMachine* m = nullptr;
    NetRelaySite site = {};
    int script = 0;
    bool paused = false;  // stepped no more: silent
    uint32_t passes = 0;
    NetStep last = NetStepLocal;
    std::vector<NetFrame> frames;  // of the current online game
    uint64_t hash = 0x1234;        // the "state" it reports
    bool canReseat = true;
};

void Pass(Peer& p)
{
    if (p.paused || !p.m)
        return;
    NetLocalInput in = {};
    for (int k = 0; k < NetMaxSlots; k++) {
        uint32_t phase = (p.passes / (7 + p.script)) + static_cast<uint32_t>(k);
        in.local[k].steering = static_cast<int16_t>(phase % 3 == 0 ? -32768 : phase % 3 == 1 ? 0 : 1000 * p.script + 1);
        in.local[k].calling = (phase % 5) == 0;
    }
    in.canReseat = p.canReseat;
    static Peer* current;
    current = &p;
    in.stateHash = [](void) { return current->hash; };
    p.passes++;
    NetFrame f;
    p.last = NetMachineStep(p.m, &in, &f);
    if (p.last == NetStepNewGame)
        p.frames.clear();
    else if (p.last == NetStepRun)
        p.frames.push_back(f);
}

class RoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RelayStart(&relay)) << "the relay did not start";
    }
    void TearDown() override
    {
        for (auto& p : peers)
            NetMachineFree(p->m);
        RelayStop(&relay);
    }
    bool RunUntil(const std::function<bool()>& done, double seconds = 10.0)
    {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            for (auto& p : peers)
                Pass(*p);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return false;
    }
    Peer* Add(bool host, const char* code, int wants, const char* version, const char* build)
    {
        peers.emplace_back(new Peer);
        Peer* p = peers.back().get();
        p->script = static_cast<int>(peers.size());
        EXPECT_TRUE(NetRelaySiteMake(relay.address, host, &p->site));
        char error[160];
        p->m = host ? NetMachineHostOn(NetTransportRelay(), &p->site, 0, wants, version, build, error, sizeof error)
                    : NetMachineJoinOn(NetTransportRelay(), &p->site, code, wants, version, build, error, sizeof error);
        EXPECT_NE(p->m, nullptr) << error;
        return p;
    }
    // A host whose room the relay has made.
    Peer* Host(int wants = 1)
    {
        Peer* p = Add(true, nullptr, wants, Version, Build);
        EXPECT_TRUE(RunUntil([&] { return p->site.code[0] != '\0'; })) << "no room";
        EXPECT_TRUE(RelayCodeValid(p->site.code)) << p->site.code;
        return p;
    }
    Peer* Join(Peer* host, int wants = 1, const char* version = Version, const char* build = Build)
    {
        return Add(false, host->site.code, wants, version, build);
    }
    Peer* Only(std::initializer_list<Peer*> keep)
    {
        for (auto& p : peers)
            if (std::find(keep.begin(), keep.end(), p.get()) == keep.end()) {
                NetMachineFree(p->m);
                p->m = nullptr;
            }
        return *keep.begin();
    }
    bool Seated(int machines)
    {
        return RunUntil([&] {
            for (auto& p : peers)
                if (p->m && (NetMachineMachines(p->m) != machines || p->frames.empty()))
                    return false;
            return true;
        });
    }
    bool AllRan(size_t frames)
    {
        return RunUntil([&] {
            for (auto& p : peers)
                if (p->m && !p->paused && p->frames.size() < frames)
                    return false;
            return true;
        });
    }
    static void ExpectSameFrames(const Peer& a, const Peer& b, size_t n)
    {
        ASSERT_GE(a.frames.size(), n);
        ASSERT_GE(b.frames.size(), n);
        for (size_t i = 0; i < n; i++) {
            const NetFrame& x = a.frames[i];
            const NetFrame& y = b.frames[i];
            ASSERT_EQ(x.frame, i);
            ASSERT_EQ(y.frame, i);
            for (int s = 0; s < NetMaxSlots; s++) {
                ASSERT_EQ(x.slots[s].steering, y.slots[s].steering) << "frame " << i << " slot " << s;
                ASSERT_EQ(x.slots[s].calling, y.slots[s].calling) << "frame " << i << " slot " << s;
            }
            ASSERT_EQ(x.leaving, y.leaving) << "frame " << i;
        }
    }
    Relay relay;
    std::vector<std::unique_ptr<Peer>> peers;
};

TEST_F(RoomTest, TwoMachinesMeetByTheCodeAndRunTheSameInputsFrameByFrame)
{
    Peer* host = Host(2);
    Peer* member = Join(host, 2);
    ASSERT_TRUE(Seated(2));
    EXPECT_EQ(NetMachineSlotCount(host->m), 4);
    EXPECT_EQ(NetMachineOwner(member->m, 2), 1);
    EXPECT_EQ(NetMachineSeed(member->m), NetMachineSeed(host->m));
    EXPECT_STREQ(member->site.code, host->site.code);
    EXPECT_EQ(member->site.me, 1);
    ASSERT_TRUE(AllRan(600));
    ExpectSameFrames(*host, *member, 600);
    bool memberSteered = false;
    for (const NetFrame& f : host->frames)
        memberSteered = memberSteered || f.slots[2].steering == 1000 * member->script + 1;
    EXPECT_TRUE(memberSteered);
    // The relay's loopback adds its hop, not its own delay.
    EXPECT_EQ(NetMachineDelay(host->m), NetDelayMin);
    EXPECT_GE(NetMachineRoundTrip(member->m, 0), 0.0);
    EXPECT_EQ(NetMachineBadPackets(host->m), 0u);
    EXPECT_EQ(NetMachineBadPackets(member->m), 0u);
    char status[256];
    OnlineStatusOf(member->m, status, sizeof status);
    EXPECT_EQ(std::string(status).rfind(std::string("Joined ") + host->site.code + ", delay 2\nhost ", 0), 0u)
        << status;
}

// Members also send their inputs to each other; in a room those links go
// through the relay too (one hop instead of two through the host).
TEST_F(RoomTest, FourMachinesShareTheSlotsAndTheMembersReachEachOther)
{
    Peer* host = Host(1);
    Join(host);
    Join(host);
    Join(host);
    ASSERT_TRUE(Seated(4));
    for (int s = 0; s < NetMaxSlots; s++)
        EXPECT_EQ(NetMachineOwner(host->m, s), s);
    ASSERT_TRUE(AllRan(400));
    for (size_t k = 1; k < peers.size(); k++)
        ExpectSameFrames(*host, *peers[k], 400);
    // A link's round trips count once it has settled: some pings after it opened.
    auto measured = [&] {
        for (size_t k = 1; k < peers.size(); k++)
            for (int other = 1; other < 4; other++)
                if (other != NetMachineMe(peers[k]->m) && NetMachineRoundTrip(peers[k]->m, other) < 0.0)
                    return false;
        return true;
    };
    EXPECT_TRUE(RunUntil(measured));
    for (size_t k = 1; k < peers.size(); k++) {
        EXPECT_EQ(peers[k]->site.me, static_cast<int>(k));
        for (int other = 1; other < 4; other++)
            if (other != NetMachineMe(peers[k]->m)) {
                EXPECT_GE(NetMachineRoundTrip(peers[k]->m, other), 0.0) << "machine " << k << " to " << other;
            }
        for (int other = 0; other < 4; other++)
            EXPECT_STREQ(NetMachineGameName(peers[k]->m, other), NetMachineGameName(host->m, other));
    }
    // Each machine's title screen says how every machine reaches the relay,
    // as the relay tells it: all four over UDP, this one first.
    for (auto& p : peers) {
        int me = NetMachineMe(p->m);
        std::string expected = "you: UDP";
        for (int k = 0; k < 4; k++)
            if (k != me)
                expected += k == 0 ? ", host: UDP" : ", " + std::to_string(k + 1) + ": UDP";
        char ways[128];
        OnlineWaysLine(p->m, ways, sizeof ways);
        EXPECT_EQ(ways, expected) << "machine " << me;
    }
}

TEST_F(RoomTest, AnotherBuildIsRefusedWithItsLineAndAFifthMachineFindsTheRoomFull)
{
    Peer* host = Host();
    Peer* rebuilt = Join(host, 1, Version, "other-build");
    ASSERT_TRUE(RunUntil([&] { return rebuilt->last == NetStepEnded; }));
    EXPECT_STREQ(EndLine(rebuilt->m).c_str(),
                 "The other machine's build simulates differently (test-build, this "
                 "one other-build); both need builds that play alike");
    Only({host});
    // Its place in the room is free again.
    Join(host);
    Join(host);
    Join(host);
    ASSERT_TRUE(Seated(4));
    Peer* fifth = Join(host);
    ASSERT_TRUE(RunUntil([&] { return fifth->site.failed; }));
    char line[128];
    OnlineRelayLine(&fifth->site, line, sizeof line);
    EXPECT_STREQ(line, "That room is full");
    ASSERT_TRUE(RunUntil([&] { return fifth->last == NetStepEnded; }));
    EXPECT_EQ(NetMachineMachines(host->m), 4);
}

TEST_F(RoomTest, ASilentMachineIsDroppedAndTheOthersPlayOn)
{
    Peer* host = Host();
    Peer* a = Join(host);
    Peer* b = Join(host);
    ASSERT_TRUE(Seated(3));
    for (auto& p : peers)
        NetMachineSetSilentMs(p->m, 1000);
    ASSERT_TRUE(AllRan(100));
    host->canReseat = false;
    b->paused = true;
    ASSERT_TRUE(RunUntil([&] { return NetMachineWaitingForMachine(host->m) == 2; }, 0.9));
    uint32_t leave = 0;
    ASSERT_TRUE(RunUntil([&] {
        for (const NetFrame& f : host->frames)
            if (f.leaving)
                return leave = f.frame, true;
        return false;
    }));
    ASSERT_TRUE(RunUntil([&] { return host->frames.size() > leave + 300 && a->frames.size() > leave + 300; }));
    ExpectSameFrames(*host, *a, leave + 300);
    EXPECT_EQ(host->frames[leave].leaving, 1u << 2);
    host->canReseat = true;
    ASSERT_TRUE(RunUntil([&] { return NetMachineMachines(host->m) == 2 && NetMachineMachines(a->m) == 2; }));
}

TEST_F(RoomTest, AHostThatLeavesOrVanishesEndsTheGameForTheMembers)
{
    Peer* host = Host();
    Peer* a = Join(host);
    ASSERT_TRUE(Seated(2));
    NetMachineFree(host->m);
    host->m = nullptr;
    ASSERT_TRUE(RunUntil([&] { return a->last == NetStepEnded; }));
    EXPECT_STREQ(EndLine(a->m).c_str(), "The host ended the online game");

    // A silent host (its relay link up, nothing said): the member finds out by itself.
    Peer* second = Host();
    Peer* b = Join(second);
    ASSERT_TRUE(RunUntil([&] { return NetMachineMachines(b->m) == 2 && !b->frames.empty(); }));
    NetMachineSetSilentMs(b->m, 400);
    second->paused = true;
    ASSERT_TRUE(RunUntil([&] { return b->last == NetStepEnded; }));
    EXPECT_NE(strstr(EndLine(b->m).c_str(), "Lost the host"), nullptr) << EndLine(b->m).c_str();
}

TEST_F(RoomTest, ADifferentStateHashEndsTheGameNamingTheFrame)
{
    Peer* host = Host();
    Peer* a = Join(host);
    ASSERT_TRUE(Seated(2));
    ASSERT_TRUE(AllRan(2 * NetHashEvery + 5));
    EXPECT_EQ(host->last, NetStepRun);
    a->hash = 0x9999;
    ASSERT_TRUE(RunUntil([&] { return host->last == NetStepEnded && a->last == NetStepEnded; }));
    uint32_t frame = 0;
    ASSERT_EQ(sscanf(EndLine(host->m).c_str(), "The machines went out of step at frame %u", &frame), 1)
        << EndLine(host->m).c_str();
    EXPECT_STREQ(EndLine(a->m).c_str(), EndLine(host->m).c_str());
}

// ---------------------------------------------------------------- the game, in processes of its own

constexpr uint32_t PlayFrames = 5000;
constexpr uint32_t PlayFramesOfThree = 8000;
constexpr uint32_t LingerMs = 3000;
constexpr int ChildSeconds = 240;

struct Outcome {
    int status = -1;
    std::string result;
    std::string printed;
};

pid_t Spawn(const std::string& scratch, int k, const ScriptedMachine& base)
{
    std::string home = scratch + "/home" + std::to_string(k);
    fs::create_directories(home);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        freopen((scratch + "/out" + std::to_string(k)).c_str(), "w", stdout);
        alarm(ChildSeconds);
        std::string result = scratch + "/result" + std::to_string(k);
        ScriptedMachine m = base;
        m.seed = k + 1;
        m.home = home.c_str();
        m.result = result.c_str();
        int status = ScriptedMachinePlay(&m);
        fflush(stdout);
        _exit(status);
    }
    return pid;
}

// n processes of the game in one room of the relay, the first hosting it:
// the members are started with the code the host was given.
std::vector<Outcome> PlayInRoom(const Relay& relay, int n, uint32_t frames)
{
    std::string scratch = HarnessTempDir();
    std::string codeFile = scratch + "/code";
    ScriptedMachine m = {};
    m.relay = relay.address;
    m.codeFile = codeFile.c_str();
    m.machines = n;
    m.frames = frames;
    m.lingerMs = LingerMs;
    std::vector<pid_t> pids = {Spawn(scratch, 0, m)};
    std::string code;
    for (auto until = Clock::now() + std::chrono::seconds(20); code.empty() && Clock::now() < until;)
        if ((code = HarnessReadFile(codeFile)).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!code.empty()) {
        m.join = code.c_str();
        for (int k = 1; k < n; k++)
            pids.push_back(Spawn(scratch, k, m));
    }
    std::vector<Outcome> out(n);
    for (size_t k = 0; k < pids.size(); k++) {
        int status = 0;
        if (k > 0 || !code.empty()) {
            if (waitpid(pids[k], &status, 0) == pids[k] && WIFEXITED(status))
                out[k].status = WEXITSTATUS(status);
        } else {
            kill(pids[k], SIGKILL);
            waitpid(pids[k], &status, 0);
        }
        out[k].result = HarnessReadFile(scratch + "/result" + std::to_string(k));
        out[k].printed = HarnessReadFile(scratch + "/out" + std::to_string(k));
    }
    fs::remove_all(scratch);
    return out;
}

void ExpectOneGame(const std::vector<Outcome>& machines)
{
    for (size_t k = 0; k < machines.size(); k++) {
        SCOPED_TRACE("machine " + std::to_string(k));
        ASSERT_EQ(machines[k].status, 0) << machines[k].printed;
        EXPECT_EQ(machines[k].result, machines[0].result);
        EXPECT_EQ(machines[k].printed.find("out of step"), std::string::npos) << machines[k].printed;
        EXPECT_NE(machines[k].printed.find("Online game over: delay "), std::string::npos) << machines[k].printed;
    }
    int rounds = 0;
    const char* at = strstr(machines[0].result.c_str(), "rounds");
    ASSERT_NE(at, nullptr) << machines[0].result;
    ASSERT_EQ(sscanf(at, "rounds %d", &rounds), 1);
    EXPECT_GE(rounds, 2) << machines[0].result;
    EXPECT_NE(machines[0].printed.find("room "), std::string::npos) << machines[0].printed;
}

TEST_F(RoomTest, TwoGamesInARoomPlayRoundsToTheSameStateAndScores)
{
    ExpectOneGame(PlayInRoom(relay, 2, PlayFrames));
}

TEST_F(RoomTest, ThreeGamesInARoomPlayRoundsToTheSameStateAndScores)
{
    ExpectOneGame(PlayInRoom(relay, 3, PlayFramesOfThree));
}

// ---------------------------------------------------------------- the title screen

// A room of the relay filled by hand on raw ENet: a host and its members.
struct RawRoom {
    ENetHost* host = nullptr;
    std::vector<ENetPeer*> machines;
    char code[RelayCodeLength + 1] = "";
};

bool RawSendFrame(ENetHost* h, ENetPeer* p, const RelayFrame& f)
{
    uint8_t bytes[RelayFrameMax];
    size_t n = RelayFrameWrite(&f, bytes, sizeof bytes);
    ENetPacket* packet = enet_packet_create(bytes, n, ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(p, 0, packet) != 0)
        return false;
    enet_host_flush(h);
    return true;
}

// The relay's next frame to any of the raw machines, within a few seconds.
bool RawNext(RawRoom* r, RelayFrame* f, std::vector<uint8_t>* keep)
{
    ENetEvent e;
    for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
        if (enet_host_service(r->host, &e, 10) <= 0)
            continue;
        if (e.type != ENET_EVENT_TYPE_RECEIVE)
            continue;
        keep->assign(e.packet->data, e.packet->data + e.packet->dataLength);
        enet_packet_destroy(e.packet);
        if (RelayFrameRead(keep->data(), keep->size(), f))
            return true;
    }
    return false;
}

bool RawRoomFill(RawRoom* r, const char* relay, int machines)
{
    ENetAddress a;
    char host[32];
    uint16_t port;
    if (!NetParseAddress(relay, host, sizeof host, &port) || enet_address_set_host(&a, host) != 0)
        return false;
    a.port = port;
    r->host = enet_host_create(nullptr, static_cast<size_t>(machines), 2, 0, 0);
    for (int k = 0; k < machines; k++) {
        ENetPeer* p = enet_host_connect(r->host, &a, 2, 0);
        ENetEvent e;
        bool up = false;
        for (int i = 0; i < 100 && !up; i++) {
            int got = enet_host_service(r->host, &e, 20);
            // The earlier machines' frames (their peers' ways) are not the room's business here.
            if (got > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(e.packet);
            up = got > 0 && e.type == ENET_EVENT_TYPE_CONNECT;
        }
        if (!up)
            return false;
        r->machines.push_back(p);
        RelayFrame f = {};
        f.kind = k == 0 ? RelayKindHost : RelayKindJoin;
        f.protocol = RelayProtocol;
        memcpy(f.code, r->code, sizeof f.code);
        if (!RawSendFrame(r->host, p, f))
            return false;
        std::vector<uint8_t> keep;
        RelayFrame answer;
        do {
            if (!RawNext(r, &answer, &keep))
                return false;
        } while (answer.kind == RelayKindArrived || answer.kind == RelayKindLink || answer.kind == RelayKindSite);
        if (answer.kind != (k == 0 ? RelayKindRoom : RelayKindJoined))
            return false;
        memcpy(r->code, answer.code, sizeof r->code);
    }
    return true;
}

void RawRoomClose(RawRoom* r)
{
    if (r->host)
        enet_host_destroy(r->host);
    r->host = nullptr;
}

class RoomTitleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(enet_initialize(), 0);
        // A relay that serves a page, as the party server does: its rooms have a link.
        relay.site = HarnessOutputPath("room_site");
        mkdir(relay.site.c_str(), 0755);
        ASSERT_TRUE(RelayStart(&relay)) << "the relay did not start";
        ASSERT_TRUE(HarnessGameStart());
        OnlineSetRelay(relay.address);
    }
    void TearDown() override
    {
        OnlineStop();
        HarnessGameStop();
        RelayStop(&relay);
        enet_deinitialize();
    }
    // Steps the game (and the raw room, which must keep answering the relay)
    // until online play has ended; false when it is still on.
    bool RunUntilOffline(RawRoom* raw, int seconds)
    {
        for (auto until = Clock::now() + std::chrono::seconds(seconds); Clock::now() < until;) {
            if (!HarnessRunFrames(1))
                return false;
            if (raw && raw->host) {
                ENetEvent e;
                while (enet_host_service(raw->host, &e, 0) > 0)
                    if (e.type == ENET_EVENT_TYPE_RECEIVE)
                        enet_packet_destroy(e.packet);
            }
            if (!OnlineActive())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    Relay relay;
};

// Each way a room cannot be had ends with one line, and the title screen.
TEST_F(RoomTitleTest, ACodeOfNoRoomAFullRoomAndARelayThatIsDownEachSayWhy)
{
    RawRoom full;
    ASSERT_TRUE(RawRoomFill(&full, relay.address, RelayRoomMax));
    // A relay that is down or unreachable: a port where nothing answers (held,
    // so that no machine's own port can be given it meanwhile).
    int silent = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t atSize = sizeof at;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&at), &atSize), 0);
    char downAddress[32];
    snprintf(downAddress, sizeof downAddress, "127.0.0.1:%u", ntohs(at.sin_port));
    std::string down = std::string("The relay ") + downAddress + " did not answer: is it running?";
    struct Case {
        const char* name;
        const char* relay;  // null: the test's
        bool host;
        const char* code;  // as typed
        std::string line;
    } cases[] = {
        {"a code of no room", nullptr, false, "abc-de", "No room has that code"},
        {"a full room", nullptr, false, full.code, "That room is full"},
        {"a relay that is down, joining", downAddress, false, "QWERT", down},
        {"a relay that is down, hosting", downAddress, true, nullptr, down},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineSetRelay(c.relay ? c.relay : relay.address);
        ASSERT_TRUE(c.host ? OnlineHostRoom() : OnlineJoinRoom(c.code)) << OnlineLine();
        ASSERT_TRUE(RunUntilOffline(&full, 8)) << OnlineStatus();
        EXPECT_EQ(OnlineLine(), c.line);
        EXPECT_EQ(GatherInput, TitleScreenGatherInput);
        EXPECT_GT(OnlineTitleLines(), 0) << "the line is on the title screen";
    }
    RawRoomClose(&full);
    close(silent);
    // A code with a look-alike is no code: refused before anything is sent.
    EXPECT_FALSE(OnlineJoinRoom("ABCD0"));
    EXPECT_STREQ(OnlineLine(), "A room's code has no 0: is it D or Q?");
}

// The title screen's way into a room: H, then C; the code shows large under
// the relay's line, and the field of J joins a code typed in small letters.
TEST_F(RoomTitleTest, HostingARoomShowsItsCodeAndTheRelay)
{
    SDL_Event e = {};
    for (SDL_Keycode key : {SDLK_h, SDLK_c}) {
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        SDL_PushEvent(&e);
        ASSERT_TRUE(HarnessRunFrames(1));
    }
    ASSERT_TRUE(OnlineActive()) << OnlineLine();
    for (int i = 0; i < 500 && !OnlineRoomCode()[0]; i++) {
        ASSERT_TRUE(HarnessRunFrames(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(RelayCodeValid(OnlineRoomCode())) << OnlineStatus();
    // The relay's line, the code, and who is in the room: the lettering gives its place.
    EXPECT_GT(OnlineTitleLines(), 2);
    HarnessCanvasSave("online_title_room.png");
    OnlineStop();
}

// A finger's tap at a canvas point, through the title screen's own event
// handling (not SDL's queue, whose renderer would map it onto the tests'
// canvas texture as if that were the window).
void Tap(SDL_FPoint at, SDL_FingerID id = 7)
{
    SDL_Event e = {};
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = at.x / 320.0f;
    e.tfinger.y = at.y / 240.0f;
    for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
        e.type = type;
        if (!OnlineTitleEvent(&e))
            InputOnEvent(&e);
    }
}

// The middle of the title screen's touch button b, or (-1, -1) when it is not shown.
SDL_FPoint ButtonMiddle(OnlineButton b)
{
    OnlineTouchButton shown[4];
    int n = OnlineTouchButtons(shown, 4);
    for (int k = 0; k < n; k++)
        if (shown[k].button == b)
            return SDL_FPoint{shown[k].at.x + shown[k].at.w / 2.0f, shown[k].at.y + shown[k].at.h / 2.0f};
    return SDL_FPoint{-1, -1};
}

// What zbarimg reads in a picture: its QR codes' texts, one a line.
std::string QrRead(const std::string& png)
{
    std::string out;
    FILE* p = popen(("zbarimg -q --raw '" + png + "' 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p))
        out += buffer;
    pclose(p);
    return out;
}

// On a touch screen, Host a room is a tap: the code comes, and beside it the
// QR code of the link to the page the relay serves, which a camera reads
// back, drawn crisp (every pixel of it black or white) and clear of the text.
TEST_F(RoomTitleTest, TappingHostARoomShowsTheCodeAndAQrCodeOfItsLink)
{
    OnlineTouchButton shown[2];
    EXPECT_EQ(OnlineTouchButtons(shown, 2), 0) << "no buttons before a touch";
    Tap(SDL_FPoint{160, 5}, 99);  // the first touch, which shows the buttons
    ASSERT_TRUE(HarnessRunFrames(1));
    SDL_FPoint host = ButtonMiddle(OnlineButtonHostRoom);
    ASSERT_GE(host.x, 0) << "no Host a room button";
    ASSERT_GE(ButtonMiddle(OnlineButtonJoinRoom).x, 0) << "no Join a room button";
    Tap(host);
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_TRUE(OnlineActive()) << OnlineLine();
    for (int i = 0; i < 500 && !OnlineRoomCode()[0]; i++) {
        ASSERT_TRUE(HarnessRunFrames(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(RelayCodeValid(OnlineRoomCode())) << OnlineStatus();
    for (int i = 0; i < NumPlayers; i++)
        EXPECT_EQ(players[i].movement, 0) << "the tap steered slot " << i;
    // The link names the relay's own HTTP port, as the relay tells it after the room.
    std::string link = "http://127.0.0.1:" + std::to_string(relay.ws) + "/#join=" + OnlineRoomCode();
    char made[256] = "";
    for (int i = 0; i < 200 && link != made; i++) {
        ASSERT_TRUE(HarnessRunFrames(1));
        if (!OnlineRoomLink(made, sizeof made))
            made[0] = '\0';
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(made, link);
    ASSERT_TRUE(HarnessRunFrames(1));
    HarnessCanvasSave("online_title_room_qr.png");
    EXPECT_EQ(QrRead(HarnessOutputPath("online_title_room_qr.png")), link + "\n");
    SDL_Rect qr = OnlineQrRect();
    ASSERT_GT(qr.w, 0);
    EXPECT_GE(qr.w, 58) << "big enough for a camera across the room: 2 canvas pixels a module";
    std::vector<uint32_t> pixels = HarnessCanvasRead();
    int dark = 0;
    for (int y = qr.y; y < qr.y + qr.h; y++)
        for (int x = qr.x; x < qr.x + qr.w; x++) {
            uint32_t p = pixels[static_cast<size_t>(y * 320 + x)] & 0xFFFFFFu;
            ASSERT_TRUE(p == 0 || p == 0xFFFFFFu) << "a blended pixel at " << x << "," << y;
            dark += p == 0;
        }
    EXPECT_GT(dark, qr.w * qr.h / 4);
    // The quiet zone: a light ring four modules wide.
    for (int x = qr.x; x < qr.x + qr.w; x++)
        EXPECT_EQ(pixels[static_cast<size_t>(qr.y * 320 + x)] & 0xFFFFFFu, 0xFFFFFFu);
    // In the window at a phone's, a tablet's and the desktop's sizes, whatever
    // the canvas's scale: every module whole screen pixels (only black and
    // white inside the square), and the camera's reading the same link.
    HarnessWindowBind();
    struct Size {
        int w, h;
    } sizes[] = {{640, 480}, {844, 390}, {390, 844}, {1024, 768}, {1180, 820}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        SDL_SetWindowSize(Window, size.w, size.h);
        ASSERT_TRUE(HarnessRunFrames(2));
        int w = 0, h = 0;
        ASSERT_EQ(SDL_GetRendererOutputSize(Renderer, &w, &h), 0);
        ASSERT_EQ(w, size.w);
        std::vector<uint32_t> shot(static_cast<size_t>(w) * static_cast<size_t>(h));
        ASSERT_EQ(SDL_RenderReadPixels(Renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot.data(), w * 4), 0);
        float scale = 1;
        SDL_RenderGetScale(Renderer, &scale, &scale);
        for (uint32_t& p : shot)
            p |= 0xFF000000u;
        std::string name = "online_title_room_qr_" + std::to_string(size.w) + "x" + std::to_string(size.h) + ".png";
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(shot.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr);
        ASSERT_EQ(IMG_SavePNG(surface, HarnessOutputPath(name).c_str()), 0);
        SDL_FreeSurface(surface);
        // Its square on the screen: the quiet zone's top edge is the first
        // run of white as long as the square should be wide.
        int expected = static_cast<int>(OnlineQrRect().w * scale);
        int x0 = -1, y0 = -1, side = 0;
        for (int y = 0; y < h && y0 < 0; y++)
            for (int x = 0, run = 0; x < w; x++) {
                run = (shot[static_cast<size_t>(y * w + x)] & 0xFFFFFFu) == 0xFFFFFFu ? run + 1 : 0;
                if (run >= expected * 9 / 10 &&
                    (x + 1 == w || (shot[static_cast<size_t>(y * w + x + 1)] & 0xFFFFFFu) != 0xFFFFFFu)) {
                    x0 = x + 1 - run, y0 = y, side = run;
                    break;
                }
            }
        ASSERT_GE(y0, 0) << "no QR code on the screen";
        EXPECT_LE(side, expected + 1);
        ASSERT_LE(y0 + side, h);
        int dark = 0;
        for (int y = y0; y < y0 + side; y++)
            for (int x = x0; x < x0 + side; x++) {
                uint32_t p = shot[static_cast<size_t>(y * w + x)] & 0xFFFFFFu;
                ASSERT_TRUE(p == 0 || p == 0xFFFFFFu) << "a blended pixel at " << x << "," << y;
                dark += p == 0;
            }
        EXPECT_GT(dark, side * side / 4);
        EXPECT_EQ(QrRead(HarnessOutputPath(name)), link + "\n");
    }
    SDL_SetWindowSize(Window, 640, 480);
    HarnessCanvasBind();
    // A host by touch alone leaves by touch too.
    ASSERT_EQ(OnlineTouchButtons(shown, 2), 1);
    EXPECT_EQ(shown[0].button, OnlineButtonLeave);
    Tap(ButtonMiddle(OnlineButtonLeave));
    ASSERT_TRUE(HarnessRunFrames(2));
    EXPECT_FALSE(OnlineActive()) << "the Leave button leaves the room";
}

// A room's link names the page the relay serves, on its HTTP port.
TEST(RoomLinkTest, TheLinkNamesTheRelaysPageAndTheCode)
{
    struct Case {
        const char* relay;
        uint16_t httpPort;
        bool https;
        const char* link;  // "" for none
    } cases[] = {
        {"192.0.2.9", 8080, false, "http://192.0.2.9:8080/#join=HJKMN"},
        {"party.example:4000", 8080, false, "http://party.example:8080/#join=HJKMN"},
        {"party.example", 80, false, "http://party.example/#join=HJKMN"},
        {"party.example:4000", 443, true, "https://party.example/#join=HJKMN"},
        {"party.example", 8443, true, "https://party.example:8443/#join=HJKMN"},
        {"party.example", 0, false, ""},
        {"party.example:", 8080, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relay);
        char out[128];
        EXPECT_EQ(OnlineRelayLink(c.relay, c.httpPort, c.https, "HJKMN", out, sizeof out), c.link[0] != '\0');
        EXPECT_STREQ(out, c.link);
    }
}

}  // namespace
