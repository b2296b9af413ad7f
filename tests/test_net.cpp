// test_net -- the online game's packets, the input delay, the slot shares, and
// machines in lockstep over loopback: the same inputs for every frame on every
// machine, refusals, leaves, a lost host, the desync check and bad packets.
#include "net.h"
#include "net_lobby.h"
#include "net_packet.h"
#include "online.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <enet/enet.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
// The flood's raw sender is a POSIX socket: that test is the Linux build's
// (the Windows build reads its socket through the same code).
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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

// ---------------------------------------------------------------- packets

NetPacket InputPacket(void)
{
    NetPacket p = {};
    p.kind = NetKindInput;
    p.epoch = 3;
    p.ack[0] = 10;
    p.ack[1] = 12;
    p.runCount = 2;
    p.runs[0].slot = 1;
    p.runs[0].first = 12;
    p.runs[0].count = 3;
    p.runs[0].inputs[0] = {-32768, true, false, false};
    p.runs[0].inputs[1] = {32767, false, true, false};
    p.runs[0].inputs[2] = {2001, true, true, true};
    p.runs[1].slot = 3;
    p.runs[1].first = 9;
    p.runs[1].count = 1;
    return p;
}

std::vector<uint8_t> Bytes(const NetPacket& p)
{
    // The buffer starts at the largest packet size and is cut to what NetPacketWrite reports. A
    // packet the writer refuses reports 0, so the result is empty, which callers can test for.
    std::vector<uint8_t> out(NetPacketMax);
    out.resize(NetPacketWrite(&p, out.data(), out.size()));
    return out;
}

TEST(NetPacketTest, EveryKindReadsBackAsWritten)
{
    NetPacket hello = {};
    hello.kind = NetKindHello;
    hello.protocol = NetProtocol;
    strcpy(hello.version, Version);
    strcpy(hello.build, Build);
    hello.wants = 2;
    NetPacket start = {};
    start.kind = NetKindStart;
    start.epoch = 7;
    start.switchAfter = 1234;
    start.seed = 0xdeadbeef;
    start.delay = 4;
    start.you = 2;
    start.machines = 3;
    memcpy(start.owner, (const uint8_t[]){0, 1, 2, NetNobody}, 4);
    strcpy(start.names[1], "10.99.0.2");
    strcpy(start.names[2], "10.99.0.3");
    NetPacket hash = {};
    hash.kind = NetKindHash;
    hash.epoch = 1;
    hash.frame = 600;
    hash.hash = 0x0123456789abcdefull;
    NetPacket drop = {};
    drop.kind = NetKindDrop;
    drop.machine = 2;
    drop.frame = 77;
    NetPacket end = {};
    end.kind = NetKindEnd;
    end.reason = NetEndDesync;
    end.frame = 120;
    NetPacket ping = {};
    ping.kind = NetKindPing;
    ping.stamp = 99999;
    start.startIn = 57;
    strcpy(start.addresses[1], "10.99.0.2:40001");
    NetPacket meet = {};
    meet.kind = NetKindMeet;
    meet.epoch = 7;
    meet.machine = 3;
    meet.seed = 0xdeadbeef;
    NetPacket delay = {};
    delay.kind = NetKindDelay;
    delay.epoch = 7;
    delay.frame = 4321;
    delay.delay = NetDelayMax;
    NetPacket report = {};
    report.kind = NetKindReport;
    report.epoch = 7;
    report.stalledMs = 48;
    report.roundTrip[0] = NetUnmeasured;
    report.roundTrip[2] = 183;
    NetPacket dropped = end;
    dropped.reason = NetEndDropped;
    NetPacket hidden = InputPacket();
    hidden.kind = NetKindHidden;
    for (const NetPacket& p :
         {hello, start, InputPacket(), hash, drop, end, ping, meet, delay, report, dropped, hidden}) {
        SCOPED_TRACE(static_cast<int>(p.kind));
        std::vector<uint8_t> bytes = Bytes(p);
        ASSERT_FALSE(bytes.empty());
        NetPacket back;
        ASSERT_TRUE(NetPacketRead(bytes.data(), bytes.size(), &back));
        EXPECT_EQ(Bytes(back), bytes);
        // Every byte is needed, and none may follow.
        EXPECT_FALSE(NetPacketRead(bytes.data(), bytes.size() - 1, &back));
        bytes.push_back(0);
        EXPECT_FALSE(NetPacketRead(bytes.data(), bytes.size(), &back));
    }
    NetPacket back;
    std::vector<uint8_t> bytes = Bytes(InputPacket());
    ASSERT_TRUE(NetPacketRead(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.runs[0].inputs[0].steering, -32768);
    EXPECT_TRUE(back.runs[0].inputs[0].calling);
    EXPECT_TRUE(back.runs[0].inputs[1].pause);
    EXPECT_FALSE(back.runs[0].inputs[1].hidden);
    EXPECT_TRUE(back.runs[0].inputs[2].hidden);
    EXPECT_EQ(back.runs[1].first, 9u);
    bytes = Bytes(start);
    ASSERT_TRUE(NetPacketRead(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.startIn, 57);
    EXPECT_STREQ(back.addresses[1], "10.99.0.2:40001");
    EXPECT_STREQ(back.names[2], "10.99.0.3");
    bytes = Bytes(report);
    ASSERT_TRUE(NetPacketRead(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.roundTrip[0], NetUnmeasured);
    EXPECT_EQ(back.roundTrip[2], 183);
}

TEST(NetPacketTest, MalformedPacketsAreNotRead)
{
    std::vector<uint8_t> input = Bytes(InputPacket());
    // Offsets in an Input packet: kind, epoch, 4 acks, run count, then runs of
    // slot, first frame, count and 3 bytes per input.
    const size_t runCount = 1 + 1 + 16, firstRun = runCount + 1, firstFlags = firstRun + 6 + 2;
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"unknown kind", 0, 0},
        {"kind past the last", 0, NetKindHidden + 1},
        {"more runs than slots", runCount, NetMaxSlots + 1},
        {"a slot past the last", firstRun, NetMaxSlots},
        {"a run with no input", firstRun + 5, 0},
        {"a run longer than allowed", firstRun + 5, NetRunMax + 1},
        {"an unknown input flag", firstFlags, 8},
        {"two runs of one slot", firstRun + 6 + 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = input;
        bytes[c.at] = c.value;
        NetPacket p;
        EXPECT_FALSE(NetPacketRead(bytes.data(), bytes.size(), &p));
    }
    NetPacket p;
    EXPECT_FALSE(NetPacketRead(nullptr, 0, &p));
    std::vector<uint8_t> huge(NetPacketMax + 1, NetKindPing);
    EXPECT_FALSE(NetPacketRead(huge.data(), huge.size(), &p));

    NetPacket hello = {};
    hello.kind = NetKindHello;
    hello.wants = 1;
    strcpy(hello.version, "1.0\n");  // not printable
    EXPECT_EQ(NetPacketWrite(&hello, input.data(), input.size()), 0u);
    strcpy(hello.version, "1.0");
    std::vector<uint8_t> bytes = Bytes(hello);
    bytes[3] = 0x7f;  // a control character in the version
    EXPECT_FALSE(NetPacketRead(bytes.data(), bytes.size(), &p));
    bytes = Bytes(hello);
    bytes[2 + 1] = NetTextMax + 1;  // a text longer than any allowed
    EXPECT_FALSE(NetPacketRead(bytes.data(), bytes.size(), &p));

    // A delay outside the range, an end for no known reason.
    NetPacket delay = {};
    delay.kind = NetKindDelay;
    for (uint8_t frames : {0, NetDelayMax + 1}) {
        delay.delay = frames;
        EXPECT_EQ(NetPacketWrite(&delay, input.data(), input.size()), 0u) << int(frames);
    }
    delay.delay = NetDelayMin;
    bytes = Bytes(delay);
    bytes.back() = NetDelayMax + 1;
    EXPECT_FALSE(NetPacketRead(bytes.data(), bytes.size(), &p));
    NetPacket end = {};
    end.kind = NetKindEnd;
    end.reason = NetEndDropped;
    bytes = Bytes(end);
    bytes[1] = NetEndDropped + 1;
    EXPECT_FALSE(NetPacketRead(bytes.data(), bytes.size(), &p));

    NetPacket start = {};
    start.kind = NetKindStart;
    start.machines = 2;
    start.you = 1;
    start.delay = 2;
    memcpy(start.owner, (const uint8_t[]){0, 1, 2, NetNobody}, 4);  // machine 2 of 2
    EXPECT_EQ(NetPacketWrite(&start, input.data(), input.size()), 0u);
}

// ---------------------------------------------------------------- rules

// Round trips count once the link has settled: a steady link at the end of
// the first window; one whose first answers are slow, or spike, once they
// are out of the window; one that never settles after the most samples.
TEST(NetRoundTripsTest, OnlyRoundTripsAfterTheLinkSettledCount)
{
    struct Case {
        const char* what;
        std::vector<double> first;  // then 40 ms for ever
        int keptAfter;              // samples offered before the first is kept
    } cases[] = {
        {"a steady link", {}, NetSettleWindow},
        {"slow first answers", {900, 700, 650, 400, 300, 200}, 6 + NetSettleWindow},
        {"one slow answer among the first", {40, 40, 600, 40}, 4 + NetSettleWindow / 2},
        {"a slow fall", {400, 300, 200, 150, 120, 100, 80, 60, 50}, 9 + NetSettleWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetRoundTrips r = {};
        int offered = 0;
        for (int i = 0; r.count == 0 && i < 100; i++, offered++)
            NetRoundTripsAdd(&r, i < static_cast<int>(c.first.size()) ? c.first[i] : 40.0);
        EXPECT_LE(offered, c.keptAfter);
        EXPECT_GE(offered, NetSettleWindow);
        for (int i = 0; i < 20; i++)
            NetRoundTripsAdd(&r, 40.0);
        EXPECT_LE(NetRoundTripsHigh(&r), 60.0);
        EXPECT_LE(NetRoundTripsMean(&r), 45.0);
    }
    // Nothing is kept before the window is full.
    NetRoundTrips r = {};
    for (int i = 0; i < NetSettleWindow - 1; i++)
        NetRoundTripsAdd(&r, 40.0);
    EXPECT_EQ(NetRoundTripsMean(&r), -1.0);
    // A link that swings for ever counts from the most samples on.
    NetRoundTrips wild = {};
    int offered = 0;
    for (; wild.count == 0 && offered < 100; offered++)
        NetRoundTripsAdd(&wild, offered % 2 ? 400.0 : 20.0);
    EXPECT_EQ(offered, NetSettleMost);
}

TEST(NetRulesTest, DelayCoversHalfTheRoundTripAndTheJitter)
{
    struct Case {
        double rtt, jitter;
        int delay;
    } cases[] = {
        {0.1, 0.2, 2},             // a LAN: the smallest delay
        {-1, 0, 2},                // nothing measured
        {64, 11, 4},               // 30 +- 10 ms each way
        {175, 16, 7},              // 80 +- 20 ms each way
        {32, 0, 2},                // one frame of one-way time and half a frame
        {48, 0, 2},                // a frame and a half, and half a frame
        {50, 0, 3},                // a little more
        {2000, 100, NetDelayMax},  // never more than the largest
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetDelayFor(c.rtt, c.jitter), c.delay) << c.rtt << " ms, jitter " << c.jitter;
}

// Once a second during play: what the paths need, and the stalls since.
TEST(NetRulesTest, TheDelayIsChosenAgainFromThePathsAndTheStalls)
{
    struct Step {
        int needed;
        uint32_t stalledMs;
        int delay;  // after this second
    };
    struct Case {
        const char* what;
        int start;
        int floor;
        std::vector<Step> steps;
    } cases[] = {
        {"up at once to what the paths need", 4, 5, {{7, 0, 7}, {7, 0, 7}}},
        {"down only after five quiet seconds", 8, 3, {{5, 0, 8}, {5, 0, 8}, {5, 0, 8}, {5, 0, 8}, {5, 0, 5}}},
        {"a stall puts the wait off", 8, 3, {{5, 0, 8}, {5, 0, 8}, {5, 0, 8}, {5, 16, 8}, {5, 0, 8}, {5, 0, 8}}},
        {"stalls the paths did not foresee add a frame", 6, 5, {{6, 20, 6}, {6, 20, 6}, {6, 20, 7}, {6, 0, 7}}},
        {"but not past two frames above the floor", 6, 4, {{6, 20, 6}, {6, 20, 6}, {6, 20, 6}, {6, 0, 6}}},
        {"stalls while the paths need more are foreseen", 4, 6, {{7, 60, 7}, {7, 0, 7}, {7, 0, 7}, {7, 0, 7}}},
        {"never past the largest", NetDelayMax, NetDelayMax, {{NetDelayMax, 100, NetDelayMax}}},
        {"never below the smallest", 3, 0, {{0, 0, 3}, {0, 0, 3}, {0, 0, 3}, {0, 0, 3}, {0, 0, NetDelayMin}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetDelayChoice choice = {};
        choice.sinceChangeMs = 60000;  // long since the last change
        int delay = c.start;
        for (size_t i = 0; i < c.steps.size(); i++) {
            delay = NetLobbyChooseDelay(&choice, delay, c.steps[i].needed, c.floor, c.steps[i].stalledMs, 1000);
            EXPECT_EQ(delay, c.steps[i].delay) << "second " << i + 1;
        }
    }
    // The margin a run of stalls earned goes after half a minute without any.
    NetDelayChoice choice = {};
    choice.sinceChangeMs = 60000;
    int delay = 6;
    for (int i = 0; i < 3; i++)
        delay = NetLobbyChooseDelay(&choice, delay, 6, 5, 20, 1000);
    EXPECT_EQ(delay, 7);
    for (int i = 0; i < 29; i++)
        delay = NetLobbyChooseDelay(&choice, delay, 6, 5, 0, 1000);
    EXPECT_EQ(delay, 7);
    delay = NetLobbyChooseDelay(&choice, delay, 6, 5, 0, 1000);
    delay = NetLobbyChooseDelay(&choice, delay, 6, 5, 0, 1000);
    EXPECT_EQ(delay, 6);
}

// The delay covers the slowest way any machine's inputs take to any other:
// directly, or through the host when that is shorter or the only one.
TEST(NetRulesTest, TheDelayCoversTheSlowestPathTheInputsTake)
{
    const double U = -1.0;  // no direct link
    struct Case {
        const char* what;
        int machines;
        double hostRtt[NetMaxMachines];
        double direct[NetMaxMachines][NetMaxMachines];
        int delay;
    } cases[] = {
        {"two machines: the one link", 2, {0, 200}, {{U, U, U, U}, {U, U, U, U}}, 7},
        {"members far from the host, no direct links: two links and the pass between",
         3,
         {0, 200, 200},
         {{U, U, U, U}, {U, U, U, U}, {U, U, U, U}},
         14},
        {"a direct link shorter than through the host",
         3,
         {0, 200, 200},
         {{U, U, U, U}, {U, U, 60, U}, {U, 60, U, U}},
         7},
        {"a direct link measured by one end only does not count",
         3,
         {0, 200, 200},
         {{U, U, U, U}, {U, U, 60, U}, {U, U, U, U}},
         14},
        {"a direct link longer than through the host",
         3,
         {0, 20, 20},
         {{U, U, U, U}, {U, U, 400, U}, {U, 400, U, U}},
         3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetLobbyDelay(c.hostRtt, c.direct, c.machines, NetFrameMs / 2), c.delay) << c.what;
    // The floor: half the round trip over the slowest path, in frames.
    EXPECT_EQ(NetLobbyFloor(cases[0].hostRtt, cases[0].direct, cases[0].machines), 6);   // 100 ms
    EXPECT_EQ(NetLobbyFloor(cases[1].hostRtt, cases[1].direct, cases[1].machines), 13);  // 200 ms, two links
    EXPECT_EQ(NetLobbyFloor(cases[2].hostRtt, cases[2].direct, cases[2].machines), 6);   // the host's paths
}

TEST(NetRulesTest, SlotsGoRoundTheMachinesInJoinOrder)
{
    const uint8_t N = NetNobody;
    // Each round gives one slot to each machine that still wants one, until the four are gone, and
    // a machine's slots then lie side by side. Wants of 2, 2, 2 give 0, 1, 2 in the first round
    // and 0 in the second, hence owners 0, 0, 1, 2.
    struct Case {
        std::vector<uint8_t> wants;
        std::vector<uint8_t> owner;
    } cases[] = {
        {{2}, {0, 0, N, N}},    {{2, 2}, {0, 0, 1, 1}}, {{2, 2, 2}, {0, 0, 1, 2}},
        {{1, 3}, {0, 1, 1, 1}}, {{4, 1}, {0, 0, 0, 1}}, {{2, 1, 1, 2}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        uint8_t owner[NetMaxSlots];
        ASSERT_TRUE(NetSlotsShare(c.wants.data(), static_cast<int>(c.wants.size()), owner));
        EXPECT_EQ(std::vector<uint8_t>(owner, owner + NetMaxSlots), c.owner) << c.wants.size() << " machines";
    }
    // Five machines cannot each have one of four slots, so the share fails as a whole instead of
    // leaving the last machine without a player.
    uint8_t five[5] = {1, 1, 1, 1, 1}, owner[NetMaxSlots];
    EXPECT_FALSE(NetSlotsShare(five, 5, owner));
}

TEST(NetRulesTest, AddressesTakeAnOptionalPort)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"192.0.2.7", true, "192.0.2.7", NetDefaultPort},
        {"192.0.2.7:4000", true, "192.0.2.7", 4000},
        {"friend.example:65535", true, "friend.example", 65535},
        {"localhost:1", true, "localhost", 1},
        {"", false, "", 0},
        {":4000", false, "", 0},
        {"192.0.2.7:", false, "", 0},
        {"192.0.2.7:0", false, "", 0},
        {"192.0.2.7:65536", false, "", 0},
        {"192.0.2.7:40a0", false, "", 0},
        {"192.0.2.7:-1", false, "", 0},
        {"two words", false, "", 0},
        {"::1", false, "", 0},
        {"[::1]:27315", false, "", 0},
        {"fe80::1", false, "", 0},
        {"192.0.2.7:9x192.0.2.7:9", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char host[NetTextMax + 1];
        uint16_t port = 0;
        ASSERT_EQ(NetParseAddress(c.text, host, sizeof host, &port), c.ok);
        if (c.ok) {
            EXPECT_STREQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
    char small[4];
    uint16_t port;
    EXPECT_FALSE(NetParseAddress("toolong", small, sizeof small, &port));
}

// What the host's title screen shows a friend to type: whole IPv4 addresses
// of this machine (on Linux and on Windows, each its own way), never
// loopback, and a list cut short by its room loses whole addresses only.
TEST(NetRulesTest, TheMachinesAddressesAreWholeIpv4OnesOthersCanReach)
{
    char all[512];
    NetLocalAddresses(all, sizeof all);
    std::vector<std::string> listed;
    for (const char* p = all; *p;) {
        const char* end = strstr(p, ", ");
        listed.emplace_back(p, end ? static_cast<size_t>(end - p) : strlen(p));
        p = end ? end + 2 : p + strlen(p);
    }
    for (const std::string& a : listed) {
        SCOPED_TRACE(a);
        unsigned b[4];
        char rest;
        ASSERT_EQ(sscanf(a.c_str(), "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &rest), 4);
        EXPECT_LE(std::max({b[0], b[1], b[2], b[3]}), 255u);
        EXPECT_NE(b[0], 127u);
    }
    if (listed.empty())
        GTEST_SKIP() << "this machine has no address but loopback";
    // Room for the first address alone, then for one character less.
    std::vector<char> cut(listed[0].size() + 1);
    NetLocalAddresses(cut.data(), cut.size());
    EXPECT_EQ(std::string(cut.data()), listed[0]);
    NetLocalAddresses(cut.data(), cut.size() - 1);
    EXPECT_STREQ(cut.data(), "");
}

// ---------------------------------------------------------------- machines over loopback

using Clock = std::chrono::steady_clock;

// One machine of a test: its own players steer by a script of its own, and
// every frame it runs is kept with the inputs of every slot.
struct Peer {
    // Null once a test has freed the machine by hand; Pass then skips the peer.
    NetMachine* m = nullptr;
    int script = 0;  // which script its players follow
    int wants = 1;
    bool paused = false;  // stepped no more: silent
    // Counts calls to Pass, including those in which the machine only waits, so the script moves
    // with the calls and not with the frames run.
    uint32_t passes = 0;
    int newGames = 0;
    NetStep last = NetStepLocal;
    // Emptied when a new game starts, so the index of an entry is also its frame number;
    // ExpectSameFrames checks that.
    std::vector<NetFrame> frames;  // of the current online game
    // The same constant on all peers, so the desync check finds them equal until a test changes
    // one of them.
    uint64_t hash = 0x1234;        // the "state" it reports
    uint32_t pauseEvery = 0;       // press pause every n passes
    bool canReseat = true;         // the game would take a new online game now
};

void Pass(Peer& p)
{
    if (p.paused || !p.m)
        return;
    NetLocalInput in = {};
    for (int k = 0; k < NetMaxSlots; k++) {
        // The phase moves on once in 7 + script passes and is shifted by the player's number, so
        // machines and players steer differently. With script 1, pass 20 and player 1 it is 20 / 8
        // + 1 = 3, which steers hard left and does not call.
        uint32_t phase = (p.passes / (7 + p.script)) + static_cast<uint32_t>(k);
        // The third value carries the script number, 1 for the host and 1001 for the first to
        // join, so a test can tell from a frame whose input it holds.
        in.local[k].steering = static_cast<int16_t>((phase % 3 == 0)       ? -32768
                                                        : (phase % 3 == 1) ? 0
                                                                           : 1000 * p.script + 1);
        in.local[k].calling = (phase % 5) == 0;
    }
    // The zero test comes first because it also guards the modulo. With 97, the first pause is
    // pressed on pass 96.
    in.pause = p.pauseEvery != 0 && p.passes % p.pauseEvery == p.pauseEvery - 1;
    in.canReseat = p.canReseat;
    // The lambda below captures nothing, so it can serve as a plain function pointer; it reaches
    // the peer through this static. It must be set again on each pass, before the step, because
    // the peers take turns on one thread.
    static thread_local Peer* current;
    current = &p;
    in.stateHash = [](void) { return current->hash; };
    p.passes++;
    NetFrame f;
    p.last = NetMachineStep(p.m, &in, &f);
    // A new game is announced by a step of its own that carries no frame, so f is not kept. The
    // old frames go, because numbering starts again at 0. Any other result, such as waiting or
    // ended, leaves the record as it is.
    if (p.last == NetStepNewGame) {
        p.newGames++;
        p.frames.clear();
    } else if (p.last == NetStepRun) {
        p.frames.push_back(f);
    }
}

// Steps every peer in turn until done holds or the wall-clock limit passes.
bool RunUntil(std::vector<Peer*> peers, const std::function<bool()>& done, double seconds = 10.0)
{
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        for (Peer* p : peers)
            Pass(*p);
        // Tested after a full round, so done sees all peers equally far stepped. On a timeout the
        // function returns false, which lets the caller's assertion fail instead of hanging.
        if (done())
            return true;
        // A short rest between rounds keeps the loop from spinning while packets cross the
        // loopback.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return false;
}

class NetLoopTest : public ::testing::Test {
protected:
    // Also runs when an assertion has ended a test early. The lost-host test leaves a peer with a
    // null machine in the list, so NetMachineFree has to accept null.
    void TearDown() override
    {
        for (Peer* p : all)
            NetMachineFree(p->m);
    }
    Peer* Host(int wants = 1)
    {
        Peer* p = new Peer;
        owned.emplace_back(p);
        p->wants = wants;
        char error[160];
        p->m = NetMachineHost(0, wants, Version, Build, error, sizeof error);
        // An ASSERT would not compile here, as it returns without a value and this function
        // returns a pointer.
        EXPECT_NE(p->m, nullptr) << error;
        all.push_back(p);
        return p;
    }
    Peer* Join(Peer* host, int wants = 1, const char* version = Version, const char* build = Build)
    {
        Peer* p = new Peer;
        owned.emplace_back(p);
        p->wants = wants;
        // Taken before the peer is added, so with the host alone in the list the first to join
        // gets script 1, the next 2.
        p->script = static_cast<int>(all.size());
        char address[32], error[160];
        // The port is asked of the running host, so no test relies on a fixed one.
        snprintf(address, sizeof address, "127.0.0.1:%u", NetMachinePort(host->m));
        p->m = NetMachineJoin(address, wants, version, build, error, sizeof error);
        EXPECT_NE(p->m, nullptr) << error;
        all.push_back(p);
        return p;
    }
    // Every peer in one online game of n machines.
    bool Seated(int machines)
    {
        // The machine count alone is not enough: each peer must also have run a frame, so callers
        // can rely on frames being there.
        return RunUntil(all, [&] {
            for (Peer* p : all)
                if (NetMachineMachines(p->m) != machines || p->frames.empty())
                    return false;
            return true;
        });
    }
    bool AllRan(size_t frames)
    {
        return RunUntil(all, [&] {
            // Paused peers are left out, as they run nothing more and would hold the wait until
            // its limit.
            for (Peer* p : all)
                if (!p->paused && p->frames.size() < frames)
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
            // Frame numbers must match the index, so a skipped, repeated or reordered frame fails
            // here even if both machines made the same mistake.
            ASSERT_EQ(x.frame, i);
            ASSERT_EQ(y.frame, i);
            for (int s = 0; s < NetMaxSlots; s++) {
                ASSERT_EQ(x.slots[s].steering, y.slots[s].steering) << "frame " << i << " slot " << s;
                ASSERT_EQ(x.slots[s].calling, y.slots[s].calling) << "frame " << i << " slot " << s;
            }
            ASSERT_EQ(x.pause, y.pause) << "frame " << i;
            ASSERT_EQ(x.leaving, y.leaving) << "frame " << i;
        }
    }
    // The peers to step and check; a test may shorten this list. The memory belongs to owned,
    // which keeps a removed peer alive to the end of the test.
    std::vector<Peer*> all;
    std::vector<std::unique_ptr<Peer>> owned;
};

TEST_F(NetLoopTest, TwoMachinesRunTheSameInputsFrameByFrame)
{
    Peer* host = Host(2);
    Peer* member = Join(host, 2);
    member->pauseEvery = 97;
    ASSERT_TRUE(Seated(2));
    EXPECT_EQ(NetMachineSlotCount(host->m), 4);
    EXPECT_EQ(NetMachineOwner(member->m, 0), 0);
    EXPECT_EQ(NetMachineOwner(member->m, 2), 1);
    EXPECT_EQ(NetMachineMe(member->m), 1);
    EXPECT_EQ(NetMachineSeed(member->m), NetMachineSeed(host->m));
    EXPECT_EQ(NetMachineDelay(host->m), NetDelayMin);  // loopback
    ASSERT_TRUE(AllRan(600));
    ExpectSameFrames(*host, *member, 600);

    // The first frames are empty everywhere; after them each machine's own
    // players steer their own slots, and the member's pause reaches both.
    int delay = NetMachineDelay(host->m);
    for (int i = 0; i < delay; i++)
        for (int s = 0; s < NetMaxSlots; s++)
            EXPECT_EQ(host->frames[i].slots[s].steering, 0);
    bool memberSteered = false, paused = false;
    for (const NetFrame& f : host->frames) {
        memberSteered = memberSteered || f.slots[2].steering == 1000 * member->script + 1;
        paused = paused || f.pause;
    }
    EXPECT_TRUE(memberSteered);
    EXPECT_TRUE(paused);
    EXPECT_EQ(NetMachineBadPackets(host->m), 0u);
    EXPECT_EQ(NetMachineBadPackets(member->m), 0u);
    char status[256];
    OnlineStatusOf(host->m, status, sizeof status);
    char expected[64];
    snprintf(expected, sizeof expected, "port %u, delay 2\n2: ", NetMachinePort(host->m));
    EXPECT_EQ(strncmp(status, "Hosting on ", 11), 0) << status;
    EXPECT_NE(strstr(status, expected), nullptr) << status;
    OnlineStatusOf(member->m, status, sizeof status);
    EXPECT_EQ(strncmp(status, "Joined 127.0.0.1:", 17), 0) << status;
    EXPECT_NE(strstr(status, ", delay 2\nhost "), nullptr) << status;
    EXPECT_NE(strstr(status, " ms, 2 machines"), nullptr) << status;
}

TEST_F(NetLoopTest, FourMachinesShareFourSlots)
{
    Peer* host = Host(2);
    Join(host, 2);
    Join(host, 2);
    Join(host, 1);
    ASSERT_TRUE(Seated(4));
    for (int s = 0; s < NetMaxSlots; s++)
        EXPECT_EQ(NetMachineOwner(host->m, s), s);
    ASSERT_TRUE(AllRan(300));
    for (size_t k = 1; k < all.size(); k++)
        ExpectSameFrames(*host, *all[k], 300);
    // Every machine knows every other by the same name in the game's table.
    for (size_t k = 1; k < all.size(); k++)
        for (int other = 0; other < 4; other++)
            EXPECT_STREQ(NetMachineGameName(all[k]->m, other), NetMachineGameName(host->m, other));
    EXPECT_STREQ(NetMachineGameName(host->m, 0), "");
    EXPECT_STREQ(NetMachineGameName(host->m, 1), "127.0.0.1");
    EXPECT_TRUE(NetAvailable());
    // The members reach each other directly over UDP too: each measures the
    // round trip to every other (once the link has settled).
    auto measured = [&] {
        for (size_t k = 1; k < all.size(); k++)
            for (int other = 1; other < 4; other++)
                if (other != NetMachineMe(all[k]->m) && NetMachineRoundTrip(all[k]->m, other) < 0.0)
                    return false;
        return true;
    };
    EXPECT_TRUE(RunUntil(all, measured));
    for (size_t k = 1; k < all.size(); k++)
        for (int other = 1; other < 4; other++) {
            if (other != NetMachineMe(all[k]->m)) {
                EXPECT_GE(NetMachineRoundTrip(all[k]->m, other), 0.0) << "machine " << k << " to " << other;
            }
        }
}

TEST_F(NetLoopTest, AnotherBuildIsRefusedWithOneLineAndAFifthMachineFindsItFull)
{
    Peer* host = Host();
    Peer* other = Join(host, 1, "9.9.9");
    ASSERT_TRUE(RunUntil(all, [&] { return other->last == NetStepEnded; }));
    // Each side names the other's build.
    EXPECT_STREQ(EndLine(other->m).c_str(),
                 "The other machine runs Norvane 1.0.0, this one 9.9.9; both need the same version");
    Peer* rebuilt = Join(host, 1, Version, "other-build");
    ASSERT_TRUE(RunUntil(all, [&] { return rebuilt->last == NetStepEnded; }));
    EXPECT_STREQ(EndLine(rebuilt->m).c_str(),
                 "The other machine's build simulates differently (test-build, this "
                 "one other-build); both need builds that play alike");
    for (Peer* p : {other, rebuilt}) {
        NetMachineFree(p->m);
        p->m = nullptr;
    }
    all = {host};
    Join(host);
    Join(host);
    Join(host);
    ASSERT_TRUE(Seated(4));
    Peer* fifth = Join(host);
    ASSERT_TRUE(RunUntil(all, [&] { return fifth->last == NetStepEnded; }));
    EXPECT_NE(strstr(EndLine(fifth->m).c_str(), "is full"), nullptr) << EndLine(fifth->m).c_str();
    EXPECT_EQ(NetMachineMachines(host->m), 4);
}

TEST_F(NetLoopTest, ASilentMachineLeavesAtOneFrameEverywhereAndTheOthersPlayOn)
{
    Peer* host = Host();
    Peer* a = Join(host);
    Peer* b = Join(host);
    ASSERT_TRUE(Seated(3));
    for (Peer* p : all)
        NetMachineSetSilentMs(p->m, 1000);
    ASSERT_TRUE(AllRan(100));
    // In a round: the others stall on b, then b's slot leaves at one frame
    // on both, and they play on.
    host->canReseat = false;
    b->paused = true;
    // A quarter second into the stall, both name the machine they wait for;
    // nothing is named before.
    EXPECT_EQ(NetMachineWaitingFor(host->m), nullptr);
    ASSERT_TRUE(RunUntil(
        all, [&] { return NetMachineWaitingFor(host->m) && NetMachineWaitingFor(a->m); }, 0.9));
    EXPECT_STREQ(NetMachineWaitingFor(host->m), "127.0.0.1");
    EXPECT_STREQ(NetMachineWaitingFor(a->m), NetMachineName(a->m, 2));
    uint32_t leave = 0;
    ASSERT_TRUE(RunUntil(all, [&] {
        for (const NetFrame& f : host->frames)
            if (f.leaving)
                return leave = f.frame, true;
        return false;
    }));
    // Longer than the inputs any machine keeps: the one gone holds nothing back.
    const size_t after = 600;
    ASSERT_TRUE(RunUntil(all, [&] { return host->frames.size() > leave + after && a->frames.size() > leave + after; }));
    ExpectSameFrames(*host, *a, leave + after);
    EXPECT_EQ(host->frames[leave].leaving, 1u << 2);
    for (size_t i = leave; i < leave + after; i++)
        EXPECT_EQ(host->frames[i].slots[2].steering, 0) << "frame " << i;
    host->canReseat = true;
    // On the next chance the host seats a new game without it.
    ASSERT_TRUE(RunUntil(all, [&] { return NetMachineMachines(host->m) == 2 && NetMachineMachines(a->m) == 2; }));
}

#ifndef _WIN32
// A flood of tiny datagrams at the host's port (127.0.0.1 only, a bounded
// count): the socket is read dry on every pass, so the game's own datagrams
// are not lost behind the junk, and the game at its own pace plays on.
TEST_F(NetLoopTest, AFloodOfTinyDatagramsEndsNothing)
{
    Peer* host = Host();
    Peer* a = Join(host);
    ASSERT_TRUE(Seated(2));
    for (Peer* p : all)
        NetMachineSetSilentMs(p->m, 1500);
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(NetMachinePort(host->m));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> sent{0};
    std::thread flood([&] {
        uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        auto until = Clock::now() + std::chrono::seconds(4);
        for (uint32_t i = 0; i < 1500000 && !stop && Clock::now() < until; i++)
            if (sendto(sock, junk, 1 + i % 8, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0)
                sent++;
    });
    // Passes at the game's pace, a frame apart.
    size_t before = a->frames.size();
    for (int i = 0; i < 240 && a->last != NetStepEnded && host->last != NetStepEnded; i++) {
        for (Peer* p : all)
            Pass(*p);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    stop = true;
    flood.join();
    close(sock);
    EXPECT_GT(sent.load(), 100000u);
    EXPECT_NE(a->last, NetStepEnded);
    EXPECT_NE(host->last, NetStepEnded);
    EXPECT_EQ(NetMachineMachines(host->m), 2);
    // At the game's pace: hardly a frame waited for.
    EXPECT_GT(a->frames.size() - before, 200u) << sent.load() << " datagrams sent";
}
#endif

// A host name is resolved off the frame's path: the join comes back at
// once, the frames go on while the name is looked for, one that is not
// found ends the join with one line, and a join stopped meanwhile (Escape)
// leaves nothing behind.
TEST(NetNameTest, AHostNameIsResolvedWhileTheFramesGoOn)
{
    char error[160] = "";
    NetMachine* stopped = NetMachineJoin("no-such-host.invalid", 1, Version, Build, error, sizeof error);
    ASSERT_NE(stopped, nullptr) << error;
    NetMachineFree(stopped);
    NetMachine* m = NetMachineJoin("no-such-host.invalid:4000", 1, Version, Build, error, sizeof error);
    ASSERT_NE(m, nullptr) << error;
    Peer p;
    p.m = m;
    ASSERT_TRUE(RunUntil(
        {&p}, [&] { return p.last == NetStepEnded; }, 8.0));
    EXPECT_GT(p.passes, 1u);
    NetOverFacts facts;
    EXPECT_EQ(NetMachineOver(m, &facts), NetOverUnreachable);
    char line[160];
    OnlineOverLine(&facts, line, sizeof line);
    EXPECT_STREQ(line, "Could not reach no-such-host.invalid:4000");
    NetMachineFree(m);
}

TEST_F(NetLoopTest, ALostHostEndsTheOnlineGameWithOneLine)
{
    Peer* host = Host();
    Peer* a = Join(host);
    Peer* b = Join(host);
    ASSERT_TRUE(Seated(3));
    NetMachineSetSilentMs(a->m, 400);
    // Silent host: a finds out by itself.
    host->paused = true;
    ASSERT_TRUE(RunUntil(all, [&] { return a->last == NetStepEnded; }));
    EXPECT_NE(strstr(EndLine(a->m).c_str(), "Lost the host"), nullptr) << EndLine(a->m).c_str();
    // A host that quits tells the rest.
    NetMachineFree(host->m);
    host->m = nullptr;
    ASSERT_TRUE(RunUntil(all, [&] { return b->last == NetStepEnded; }));
    EXPECT_STREQ(EndLine(b->m).c_str(), "The host ended the online game");
}

TEST_F(NetLoopTest, ADifferentStateHashEndsTheGameNamingTheFrame)
{
    Peer* host = Host();
    Peer* a = Join(host);
    ASSERT_TRUE(Seated(2));
    ASSERT_TRUE(AllRan(2 * NetHashEvery + 5));  // equal hashes: nothing ends
    EXPECT_EQ(host->last, NetStepRun);
    a->hash = 0x9999;
    ASSERT_TRUE(RunUntil(all, [&] { return host->last == NetStepEnded && a->last == NetStepEnded; }));
    uint32_t frame = 0;
    ASSERT_EQ(sscanf(EndLine(host->m).c_str(), "The machines went out of step at frame %u", &frame), 1)
        << EndLine(host->m).c_str();
    EXPECT_EQ(frame % NetHashEvery, 0u);
    EXPECT_GT(frame, 2 * NetHashEvery);
    EXPECT_STREQ(EndLine(a->m).c_str(), EndLine(host->m).c_str());
}

// A machine written by hand on raw ENet: it says hello as the game would,
// is seated, and then sends whatever the test wants.
struct RawMember {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    NetPacket start = {};
    bool seated = false;
};

void RawSend(RawMember& r, const uint8_t* bytes, size_t n, uint8_t channel)
{
    // Channel 0 carries packets that may be lost or overtaken, channel 1 reliable ones. ENet
    // copies the bytes, and a packet that was sent belongs to ENet afterwards. The flush puts it
    // on the wire now instead of at the next service call.
    ENetPacket* p =
        enet_packet_create(bytes, n, channel == 0 ? ENET_PACKET_FLAG_UNSEQUENCED : ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(r.peer, channel, p);
    enet_host_flush(r.host);
}

// For packets the writer accepts; malformed bytes have to go through the other overload.
void RawSend(RawMember& r, const NetPacket& p, uint8_t channel)
{
    std::vector<uint8_t> b = Bytes(p);
    RawSend(r, b.data(), b.size(), channel);
}

void RawService(RawMember& r)
{
    // A timeout of 0 makes this handle what has arrived and return, so it can share a thread with
    // the host's steps.
    ENetEvent e;
    while (enet_host_service(r.host, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_CONNECT) {
            NetPacket hello = {};
            hello.kind = NetKindHello;
            hello.protocol = NetProtocol;
            strcpy(hello.version, Version);
            strcpy(hello.build, Build);
            hello.wants = 1;
            RawSend(r, hello, 1);
        } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            NetPacket p;
            if (NetPacketRead(e.packet->data, e.packet->dataLength, &p)) {
                if (p.kind == NetKindStart) {
                    r.start = p;
                    r.seated = true;
                } else if (p.kind == NetKindPing) {
                    // The same packet goes back with just its kind changed, so the stamp returns
                    // to the host as it was sent.
                    p.kind = NetKindPong;
                    RawSend(r, p, 0);
                }
            }
            // ENet hands a received packet over to the caller, who has to destroy it whether or
            // not it could be read.
            enet_packet_destroy(e.packet);
        }
    }
}

TEST_F(NetLoopTest, BadPacketsAreDroppedAndCountedAndTheGamePlaysOn)
{
    Peer* host = Host();
    ASSERT_EQ(enet_initialize(), 0);
    RawMember raw;
    raw.host = enet_host_create(nullptr, 1, 2, 0, 0);
    ASSERT_NE(raw.host, nullptr);
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = NetMachinePort(host->m);
    raw.peer = enet_host_connect(raw.host, &address, 2, 0);
    bool seated = RunUntil(all, [&] {
        RawService(raw);
        return raw.seated && NetMachineMachines(host->m) == 2;
    });
    ASSERT_TRUE(seated);
    ASSERT_EQ(raw.start.owner[0], 0);
    ASSERT_EQ(raw.start.owner[1], 1);
    int delay = raw.start.delay;

    // The raw machine's own slot, frame by frame, steering hard right, with
    // every bad packet between two good ones.
    uint32_t sent = static_cast<uint32_t>(delay);
    auto good = [&] {
        NetPacket p = {};
        p.kind = NetKindInput;
        p.epoch = raw.start.epoch;
        p.ack[0] = static_cast<uint32_t>(delay);
        p.runCount = 1;
        p.runs[0].slot = 1;
        p.runs[0].first = sent;
        p.runs[0].count = 1;
        p.runs[0].inputs[0] = {32767, false, false, false};
        RawSend(raw, p, 0);
        sent++;
    };
    std::vector<std::vector<uint8_t>> bad;
    std::vector<uint8_t> truncated = Bytes(InputPacket());
    truncated.resize(truncated.size() - 2);
    bad.push_back(truncated);
    bad.push_back(std::vector<uint8_t>(NetPacketMax + 200, NetKindInput));  // oversized
    bad.push_back({0xee, 1, 2, 3});                                         // no such kind
    NetPacket hello = {};
    hello.kind = NetKindHello;  // a second hello, with another version
    hello.protocol = NetProtocol + 1;
    strcpy(hello.version, "0.1");
    hello.wants = 1;
    bad.push_back(Bytes(hello));
    NetPacket steal = {};  // steering the host's own slot
    steal.kind = NetKindInput;
    steal.epoch = raw.start.epoch;
    steal.runCount = 1;
    steal.runs[0].slot = 0;
    steal.runs[0].first = static_cast<uint32_t>(delay);
    steal.runs[0].count = NetRunMax;
    for (int i = 0; i < NetRunMax; i++)
        steal.runs[0].inputs[i] = {12345, true, true, false};
    bad.push_back(Bytes(steal));
    NetPacket future = steal;  // far beyond any frame in play
    future.runs[0].slot = 1;
    future.runs[0].first = 100000;
    bad.push_back(Bytes(future));
    NetPacket overAck = {};  // acknowledges frames the host never made
    overAck.kind = NetKindInput;
    overAck.epoch = raw.start.epoch;
    overAck.ack[0] = 50000;
    bad.push_back(Bytes(overAck));

    for (const std::vector<uint8_t>& b : bad) {
        good();
        RawSend(raw, b.data(), b.size(), b.size() > 4 && b[0] == NetKindHello ? 1 : 0);
        good();
        ASSERT_TRUE(RunUntil(all, [&] {
            RawService(raw);
            return host->frames.size() + delay + 1 >= sent;
        }));
    }
    for (int i = 0; i < 60; i++) {
        good();
        ASSERT_TRUE(RunUntil(all, [&] {
            RawService(raw);
            return host->frames.size() + delay + 1 >= sent;
        }));
    }
    EXPECT_EQ(NetMachineBadPackets(host->m), bad.size());
    EXPECT_EQ(host->last, NetStepRun);
    for (const NetFrame& f : host->frames) {
        EXPECT_NE(f.slots[0].steering, 12345) << "frame " << f.frame << ": the raw machine steered the host's slot";
        EXPECT_FALSE(f.pause) << "frame " << f.frame;
        if (f.frame >= static_cast<uint32_t>(delay)) {
            EXPECT_EQ(f.slots[1].steering, 32767) << "frame " << f.frame;
        }
    }
    enet_host_destroy(raw.host);
    enet_deinitialize();
}

}  // namespace
