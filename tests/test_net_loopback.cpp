// test_net_loopback -- machines of one online game on the in-process loopback
// network, in its own time: loss, duplicates and reordering, late joins, two
// joins at once, silence and drops, the delay as the link changes, direct
// links between members, and the first frame's fairness. Every run is seeded:
// the same run each time, and seconds of play take milliseconds.
#include "net.h"
#include "net_loopback.h"
#include "online.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// One machine: its players steer by a script of its own, and every frame it
// runs is kept, with when it ran it.
struct Box {
    NetMachine* m = nullptr;
    int script = 0;
    bool silent = false;  // not stepped: as a machine that froze
    bool canReseat = true;
    uint32_t passes = 0;
    NetStep last = NetStepLocal;
    std::vector<NetFrame> frames;  // of the current online game
    uint32_t firstFrameAt = 0;     // the network's time when its frame 0 ran
};

class NetLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        net = NetLoopbackNew(2027, NetLoopbackLink{});
    }
    void TearDown() override
    {
        for (auto& b : boxes)
            NetMachineFree(b->m);
        NetLoopbackFree(net);
    }
    Box* Host(int wants = 1)
    {
        boxes.emplace_back(new Box);
        Box* b = boxes.back().get();
        char error[160];
        b->m = NetMachineHostOn(&NetLoopbackTransport, net, 0, wants, Version, Build, error, sizeof error);
        EXPECT_NE(b->m, nullptr) << error;
        return b;
    }
    Box* Join(Box* host, int wants = 1, uint16_t port = 0)
    {
        boxes.emplace_back(new Box);
        Box* b = boxes.back().get();
        b->script = static_cast<int>(boxes.size());
        char address[32], error[160];
        snprintf(address, sizeof address, "10.77.0.1:%u", port ? port : NetMachinePort(host->m));
        b->m = NetMachineJoinOn(&NetLoopbackTransport, net, address, wants, Version, Build, error, sizeof error);
        EXPECT_NE(b->m, nullptr) << error;
        NetMachineSetSilentMs(b->m, silentMs);
        return b;
    }
    void Pass(Box& b)
    {
        if (b.silent || !b.m || b.last == NetStepEnded)
            return;
        NetLocalInput in = {};
        for (int k = 0; k < NetMaxSlots; k++) {
            uint32_t phase = b.passes / (5 + b.script) + static_cast<uint32_t>(k);
            in.local[k].steering = static_cast<int16_t>(phase % 3 == 0 ? -32768 : 1000 * b.script + k);
            in.local[k].calling = phase % 4 == 0;
        }
        in.pause = b.passes % 151 == 150;
        in.canReseat = b.canReseat;
        b.passes++;
        NetFrame f;
        b.last = NetMachineStep(b.m, &in, &f);
        if (b.last == NetStepNewGame)
            b.frames.clear();
        if (b.last == NetStepRun) {
            if (f.frame == 0)
                b.firstFrameAt = NetLoopbackNow(net);
            b.frames.push_back(f);
        }
    }
    // Every machine steps once a frame (16 ms of the network's time) until
    // done or the limit (s of that time).
    template <typename Done> bool Play(Done done, double seconds = 20.0)
    {
        for (uint32_t t = 0; t < seconds * 1000; t += 16) {
            for (auto& b : boxes)
                Pass(*b);
            if (done())
                return true;
            NetLoopbackAdvance(net, 16);
        }
        return false;
    }
    void PlayFor(double seconds)
    {
        Play([] { return false; }, seconds);
    }
    bool Seated(int machines)
    {
        return Play([&] {
            for (auto& b : boxes)
                if (!b->silent && (NetMachineMachines(b->m) != machines || b->frames.empty()))
                    return false;
            return true;
        });
    }
    bool AllRan(size_t frames)
    {
        return Play(
            [&] {
                for (auto& b : boxes)
                    if (!b->silent && b->frames.size() < frames)
                        return false;
                return true;
            },
            10.0 + 0.032 * frames);
    }
    static void ExpectSameFrames(const Box& a, const Box& b, size_t n)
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
            ASSERT_EQ(x.pause, y.pause) << "frame " << i;
            // Every machine names the same machine for a pause: one that plays.
            ASSERT_EQ(x.pausedBy, y.pausedBy) << "frame " << i;
            if (x.pause) {
                ASSERT_GE(x.pausedBy, 0) << "frame " << i;
                ASSERT_LT(x.pausedBy, NetMachineMachines(a.m)) << "frame " << i;
            } else {
                ASSERT_EQ(x.pausedBy, -1) << "frame " << i;
            }
            ASSERT_EQ(x.hidden, y.hidden) << "frame " << i;
            ASSERT_EQ(x.leaving, y.leaving) << "frame " << i;
        }
    }
    // The first frame at which machine k's page is hidden, or -1.
    static long FirstHidden(const Box& b, int k, size_t from = 0)
    {
        for (size_t i = from; i < b.frames.size(); i++)
            if (b.frames[i].hidden & (1u << k))
                return static_cast<long>(i);
        return -1;
    }
    static std::string HiddenLine(const Box& b, uint8_t hidden)
    {
        char line[128];
        OnlineHiddenLine(b.m, hidden, line, sizeof line);
        return line;
    }
    void ExpectAllSame(size_t n)
    {
        for (auto& b : boxes)
            if (!b->silent && b.get() != boxes[0].get())
                ExpectSameFrames(*boxes[0], *b, n);
    }
    // Every machine's link: delay and jitter each way, loss and repeats.
    void Link(NetLoopbackLink l)
    {
        for (auto& b : boxes)
            NetLoopbackSetLink(net, NetMachinePort(b->m), l);
    }
    NetLoopback* net = nullptr;
    uint32_t silentMs = 2000;
    std::vector<std::unique_ptr<Box>> boxes;
};

TEST_F(NetLoopbackTest, FourMachinesUnderLossRepeatsAndReorderingRunTheSameFrames)
{
    Box* host = Host();
    for (int k = 0; k < 3; k++)
        Join(host);
    Link({30, 10, 5, 5});
    ASSERT_TRUE(Seated(4));
    ASSERT_TRUE(AllRan(1500));
    ExpectAllSame(1500);
    EXPECT_GT(NetLoopbackLost(net), 100u);
    // Each machine's own players steer its own slot on every machine.
    for (size_t k = 1; k < boxes.size(); k++) {
        int slot = 0;
        while (NetMachineOwner(host->m, slot) != NetMachineMe(boxes[k]->m))
            slot++;
        bool steered = false;
        for (const NetFrame& f : host->frames)
            steered = steered || f.slots[slot].steering == 1000 * boxes[k]->script;
        EXPECT_TRUE(steered) << "slot " << slot;
    }
    for (auto& b : boxes)
        EXPECT_EQ(NetMachineBadPackets(b->m), 0u);
}

TEST_F(NetLoopbackTest, ALateJoinerIsSeatedInTheNextGameAndEveryoneRunsItAlike)
{
    Box* host = Host(2);
    Box* a = Join(host);
    Link({20, 5, 5, 0});
    ASSERT_TRUE(Seated(2));
    ASSERT_TRUE(AllRan(300));
    Box* late = Join(host);
    NetLoopbackSetLink(net, NetMachinePort(late->m), {20, 5, 5, 0});
    ASSERT_TRUE(Seated(3));
    ASSERT_TRUE(AllRan(600));
    ExpectAllSame(600);
    EXPECT_EQ(NetMachineOwner(late->m, 3), 2);
    EXPECT_EQ(NetMachineSeed(late->m), NetMachineSeed(a->m));
}

// Two machines call a running game in the same instant, while the host
// plays rounds: both are seated, in one new game or one after the other.
TEST_F(NetLoopbackTest, TwoMachinesJoiningARunningGameAtOnceAreBothSeated)
{
    Box* host = Host();
    Join(host);
    Link({15, 5, 0, 0});
    ASSERT_TRUE(Seated(2));
    ASSERT_TRUE(AllRan(200));
    // The host's game can take new machines only now and then (between rounds).
    uint32_t tick = 0;
    Box* b = Join(host);
    Box* c = Join(host);
    Link({15, 5, 0, 0});
    bool seated = Play(
        [&] {
            host->canReseat = (++tick / 60) % 4 == 0;
            return NetMachineMachines(host->m) == 4 && NetMachineMachines(b->m) == 4 && NetMachineMachines(c->m) == 4 &&
                !b->frames.empty() && !c->frames.empty();
        },
        30.0);
    ASSERT_TRUE(seated) << "host sees " << NetMachineMachines(host->m) << ", the joiners " << NetMachineMachines(b->m)
                        << " and " << NetMachineMachines(c->m);
    host->canReseat = true;
    ASSERT_TRUE(AllRan(300));
    ExpectAllSame(300);
}

// Under heavy loss, a machine may still lack the last inputs of the old game
// when the others begin the new one and forget the old: nobody switches
// before the machines it sends to have everything up to the switch. Over
// many seeds, three machines take in a fourth, and nobody is left behind.
TEST_F(NetLoopbackTest, NoMachineIsLeftInTheOldGameAtASwitchUnderHeavyLoss)
{
    for (uint32_t seed = 1; seed <= 200; seed++) {
        SCOPED_TRACE(seed);
        TearDown();
        boxes.clear();
        net = NetLoopbackNew(seed, NetLoopbackLink{15, 15, 25, 0});
        Box* host = Host();
        Join(host);
        Join(host);
        ASSERT_TRUE(Seated(3));
        PlayFor(1.0);
        Join(host);
        ASSERT_TRUE(Play(
            [&] {
                for (auto& b : boxes)
                    if (b->last == NetStepEnded || NetMachineMachines(b->m) != 4 || b->frames.size() < 60)
                        return false;
                return true;
            },
            40.0));
    }
}

TEST_F(NetLoopbackTest, ASilentMemberIsNamedThenDroppedAtOneFrameAndToldAtOnceWhenItSpeaksAgain)
{
    Box* host = Host();
    Box* a = Join(host);
    Box* b = Join(host);
    NetMachineSetSilentMs(host->m, silentMs);
    ASSERT_TRUE(Seated(3));
    ASSERT_TRUE(AllRan(120));
    host->canReseat = false;  // in a round: no new game yet
    b->silent = true;
    ASSERT_TRUE(Play([&] { return NetMachineWaitingForMachine(host->m) >= 0; }, 1.0));
    EXPECT_EQ(NetMachineWaitingForMachine(host->m), 2);
    PlayFor(0.3);
    EXPECT_EQ(NetMachineWaitingForMachine(a->m), 2);
    // What the screens say: the silent member by its number, and its time left.
    char said[128];
    ASSERT_TRUE(OnlineWaitingLine(a->m, said, sizeof said));
    EXPECT_EQ(strncmp(said, "waiting for machine 3: dropped in ", 34), 0) << said;
    uint32_t hostLeft = NetMachineWaitingDropInMs(host->m), memberLeft = NetMachineWaitingDropInMs(a->m);
    EXPECT_GT(hostLeft, 0u);
    EXPECT_LT(hostLeft, silentMs);
    EXPECT_NEAR(static_cast<double>(memberLeft), static_cast<double>(hostLeft), 100.0);
    PlayFor(0.5);
    EXPECT_LT(NetMachineWaitingDropInMs(host->m), hostLeft);

    uint32_t leave = 0;
    ASSERT_TRUE(Play([&] {
        for (const NetFrame& f : host->frames)
            if (f.leaving)
                return leave = f.frame, true;
        return false;
    }));
    ASSERT_TRUE(Play([&] { return host->frames.size() > leave + 300 && a->frames.size() > leave + 300; }));
    ExpectSameFrames(*host, *a, leave + 300);
    EXPECT_EQ(host->frames[leave].leaving, 1u << 2);
    // The frozen machine wakes: its first pass tells it that it is out.
    b->silent = false;
    Pass(*b);
    EXPECT_EQ(b->last, NetStepEnded);
    EXPECT_EQ(NetMachineOver(b->m, nullptr), NetOverDropped);
    EXPECT_NE(strstr(EndLine(b->m).c_str(), "dropped"), nullptr) << EndLine(b->m).c_str();
    host->canReseat = true;
    ASSERT_TRUE(Play([&] { return NetMachineMachines(host->m) == 2 && NetMachineMachines(a->m) == 2; }));
}

// The same when the host has seated the rest in a new game before the
// frozen machine wakes: the word that it was dropped came before the host let
// it go.
TEST_F(NetLoopbackTest, ADroppedMachineIsToldSoAfterTheOthersMovedOn)
{
    Box* host = Host();
    Box* a = Join(host);
    Box* b = Join(host);
    NetMachineSetSilentMs(host->m, silentMs);
    ASSERT_TRUE(Seated(3));
    b->silent = true;
    ASSERT_TRUE(Play([&] { return NetMachineMachines(host->m) == 2 && NetMachineMachines(a->m) == 2; }, 10.0));
    PlayFor(1.0);
    b->silent = false;
    Pass(*b);
    EXPECT_EQ(b->last, NetStepEnded);
    EXPECT_EQ(NetMachineOver(b->m, nullptr), NetOverDropped);
}

TEST_F(NetLoopbackTest, ASilentHostIsTheOneBothMembersWaitFor)
{
    Box* host = Host();
    Box* a = Join(host);
    Box* b = Join(host);
    ASSERT_TRUE(Seated(3));
    ASSERT_TRUE(AllRan(120));
    host->silent = true;
    ASSERT_TRUE(
        Play([&] { return NetMachineWaitingForMachine(a->m) >= 0 && NetMachineWaitingForMachine(b->m) >= 0; }, 1.0));
    PlayFor(0.5);
    for (Box* m : {a, b}) {
        EXPECT_EQ(NetMachineWaitingForMachine(m->m), 0);
        EXPECT_STREQ(NetMachineWaitingFor(m->m), NetMachineName(m->m, 0));
        char said[128];
        ASSERT_TRUE(OnlineWaitingLine(m->m, said, sizeof said));
        EXPECT_EQ(strncmp(said, "waiting for the host: leaving in ", 33), 0) << said;
        EXPECT_GT(NetMachineWaitingDropInMs(m->m), 0u);
        EXPECT_LT(NetMachineWaitingDropInMs(m->m), silentMs - 400);
    }
    ASSERT_TRUE(Play([&] { return a->last == NetStepEnded && b->last == NetStepEnded; }, 3.0));
    EXPECT_EQ(NetMachineOver(a->m, nullptr), NetOverHostLost);
}

// A page hidden (a tab in the background, a phone locked) says so at once and
// steps no more: every machine stops at the one frame that says so, shows
// whose page it is, and counts the silence down; shown again within the
// limit, it carries on and every machine resumes at the same frame. The host's
// page as a member's.
TEST_F(NetLoopbackTest, AHiddenPageHoldsTheRoundForAllAtOneFrameAndItGoesOnWhenShownAgain)
{
    struct Case {
        int hides;
        const char* line;     // as the others say it
        const char* waiting;  // the countdown of the usual silence
    } cases[] = {
        {2, "machine 3's page is hidden", "waiting for machine 3: dropped in "},
        {0, "the host's page is hidden", "waiting for the host: leaving in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TearDown();
        boxes.clear();
        SetUp();
        Box* host = Host();
        Join(host);
        Join(host);
        NetMachineSetSilentMs(host->m, silentMs);
        Link({20, 5, 5, 0});
        ASSERT_TRUE(Seated(3));
        ASSERT_TRUE(AllRan(200));
        host->canReseat = false;  // in a round: no new game
        int delay = NetMachineDelay(host->m);
        Box* hidden = boxes[c.hides].get();
        NetMachineSetHidden(hidden->m, true);
        hidden->silent = true;
        EXPECT_TRUE(NetMachineHidden(hidden->m));
        auto others = [&](auto each) {
            for (auto& b : boxes)
                if (b.get() != hidden)
                    each(*b);
        };
        ASSERT_TRUE(Play([&] {
            bool all = true;
            others([&](Box& b) { all = all && FirstHidden(b, c.hides) >= 0; });
            return all;
        }));
        PlayFor(1.0);
        long at = FirstHidden(*boxes[c.hides == 0 ? 1 : 0], c.hides);
        others([&](Box& b) {
            // Stopped at that frame, the same on every machine, saying whose page it is.
            EXPECT_EQ(FirstHidden(b, c.hides), at);
            EXPECT_EQ(b.frames.size(), static_cast<size_t>(at + 1));
            EXPECT_EQ(HiddenLine(b, b.frames.back().hidden), c.line);
            char said[128];
            ASSERT_TRUE(OnlineWaitingLine(b.m, said, sizeof said));
            EXPECT_EQ(std::string(said).rfind(c.waiting, 0), 0u) << said;
            EXPECT_LT(NetMachineWaitingDropInMs(b.m), silentMs - 800);
        });
        EXPECT_GT(at, 200);
        // It ran none of the frames after the last it made before it was hidden.
        EXPECT_LT(hidden->frames.size(), static_cast<size_t>(at));

        hidden->silent = false;
        NetMachineSetHidden(hidden->m, false);
        ASSERT_TRUE(AllRan(static_cast<size_t>(at) + 300));
        ExpectAllSame(static_cast<size_t>(at) + 300);
        for (auto& b : boxes) {
            EXPECT_EQ(b->frames[at].hidden, 1u << c.hides);
            EXPECT_EQ(FirstHidden(*b, c.hides, static_cast<size_t>(at) + 1), -1);
            EXPECT_EQ(NetMachineMachines(b->m), 3);
        }
        EXPECT_EQ(HiddenLine(*hidden, 1u << c.hides), "this page is hidden");
        // The pings that waited for the hidden page are no round trips of the link.
        NetFigures figures;
        NetMachineFigures(host->m, &figures);
        EXPECT_LE(figures.delayHighest, delay + 1);
        for (int k = 1; k < 3; k++)
            EXPECT_LT(figures.roundTripHigh[k], 200.0) << "machine " << k;
    }
}

// A page that stays hidden past the silence limit is dropped like a silent
// machine: its players leave at one frame, the hold with them, and the
// others play on; shown again, it finds itself out with a line that says why.
TEST_F(NetLoopbackTest, APageHiddenPastTheLimitIsDroppedAndToldWhyWhenShown)
{
    Box* host = Host();
    Box* a = Join(host);
    Box* b = Join(host);
    NetMachineSetSilentMs(host->m, silentMs);
    ASSERT_TRUE(Seated(3));
    ASSERT_TRUE(AllRan(120));
    host->canReseat = false;
    NetMachineSetHidden(b->m, true);
    b->silent = true;
    uint32_t leave = 0;
    ASSERT_TRUE(Play([&] {
        for (const NetFrame& f : host->frames)
            if (f.leaving)
                return leave = f.frame, true;
        return false;
    }));
    ASSERT_TRUE(Play([&] { return host->frames.size() > leave + 300 && a->frames.size() > leave + 300; }));
    ExpectSameFrames(*host, *a, leave + 300);
    EXPECT_EQ(host->frames[leave].leaving, 1u << 2);
    long held = FirstHidden(*host, 2);
    ASSERT_GE(held, 0);
    // Held from the hide to the leave, not after.
    EXPECT_EQ(static_cast<uint32_t>(held) + 1, leave);
    EXPECT_EQ(FirstHidden(*host, 2, leave), -1);

    b->silent = false;
    NetMachineSetHidden(b->m, false);
    Pass(*b);
    EXPECT_EQ(b->last, NetStepEnded);
    NetOverFacts over;
    EXPECT_EQ(NetMachineOver(b->m, &over), NetOverHidden);
    EXPECT_GT(over.hiddenMs, silentMs);
    EXPECT_NE(EndLine(b->m).find("page was hidden"), std::string::npos) << EndLine(b->m);
}

// A page that steps while hidden (a browser that only slows its timers) holds
// the round no longer than a silent one would: it gives itself up at the limit.
TEST_F(NetLoopbackTest, APageThatStepsWhileHiddenGivesItselfUpAtTheLimit)
{
    Box* host = Host();
    Box* a = Join(host);
    NetMachineSetSilentMs(host->m, silentMs);
    ASSERT_TRUE(Seated(2));
    ASSERT_TRUE(AllRan(120));
    host->canReseat = false;
    NetMachineSetHidden(a->m, true);
    ASSERT_TRUE(Play([&] { return a->last == NetStepEnded; }, silentMs / 1000.0 + 1.0));
    EXPECT_EQ(NetMachineOver(a->m, nullptr), NetOverHidden);
    // Frames ran all along, every one of them held.
    ASSERT_GT(host->frames.size(), 200u);
    long held = FirstHidden(*host, 1);
    ASSERT_GE(held, 0);
    for (size_t i = static_cast<size_t>(held); i < host->frames.size() && !host->frames[i].leaving; i++)
        ASSERT_TRUE(host->frames[i].hidden & 2u) << "frame " << i;
}

TEST_F(NetLoopbackTest, AJoinThatNobodyAnswersFailsWithinAFewSeconds)
{
    Box* host = Host();
    Box* lost = Join(host, 1, 9);  // nobody listens there
    uint32_t start = NetLoopbackNow(net);
    ASSERT_TRUE(Play([&] { return lost->last == NetStepEnded; }, 10.0));
    EXPECT_LE(NetLoopbackNow(net) - start, 5500u);
    NetOverFacts facts;
    EXPECT_EQ(NetMachineOver(lost->m, &facts), NetOverUnreachable);
    EXPECT_STREQ(EndLine(lost->m).c_str(), "Could not reach 10.77.0.1:9");
}

// A machine written by hand on the loopback: it says hello as the game
// would and answers pings, but never sends an input. Seated, it would hold
// every other machine and every join for as long as it answers.
TEST_F(NetLoopbackTest, AMachineThatAnswersButNeverPlaysIsLetGoAndHoldsNoJoinBack)
{
    Box* host = Host();
    NetMachineSetSilentMs(host->m, silentMs);
    Box* a = Join(host);
    ASSERT_TRUE(Seated(2));
    char error[128];
    NetEnd* mute = NetLoopbackTransport.listen(net, 0, 2, error, sizeof error);
    ASSERT_NE(mute, nullptr);
    int peer = NetLoopbackTransport.connect(mute, "10.77.0.1", NetMachinePort(host->m), error, sizeof error);
    ASSERT_GE(peer, 0);
    auto answer = [&] {
        NetEvent e;
        while (NetLoopbackTransport.poll(mute, &e)) {
            NetPacket p = {};
            if (e.kind == NetEventConnect) {
                p.kind = NetKindHello;
                p.protocol = NetProtocol;
                strcpy(p.version, Version);
                strcpy(p.build, Build);
                p.wants = 1;
            } else if (e.kind == NetEventReceive && NetPacketRead(e.data, e.size, &p) && p.kind == NetKindPing) {
                p.kind = NetKindPong;
            } else {
                continue;
            }
            uint8_t bytes[NetPacketMax];
            size_t n = NetPacketWrite(&p, bytes, sizeof bytes);
            NetLoopbackTransport.send(mute, e.peer, bytes, n, p.kind == NetKindHello);
        }
    };
    ASSERT_TRUE(Play([&] { return answer(), NetMachineMachines(host->m) == 3; }));
    // Let go a silence later, and the two play on; a machine that joins
    // after it is seated.
    ASSERT_TRUE(Play([&] { return answer(), NetMachineMachines(host->m) == 2 && !a->frames.empty(); }, 10.0));
    Box* late = Join(host);
    ASSERT_TRUE(Play([&] { return answer(), NetMachineMachines(late->m) == 3 && !late->frames.empty(); }, 10.0));
    NetLoopbackTransport.close(mute);
}

// IPv6 addresses are said to be unsupported, not taken for a host named ":".
TEST_F(NetLoopbackTest, AnIpv6AddressIsSaidToBeUnsupported)
{
    for (const char* text : {"::1", "[::1]:27315", "fe80::2%eth0"}) {
        char error[160] = "";
        EXPECT_EQ(NetMachineJoinOn(&NetLoopbackTransport, net, text, 1, Version, Build, error, sizeof error), nullptr);
        EXPECT_EQ(std::string(error), std::string("IPv6 is not supported: ") + text);
    }
}

// Connections that answer pings but never say hello: while they take every
// link a joiner is told the game is full, and a few seconds later they are
// let go and the next joiner is seated.
TEST_F(NetLoopbackTest, SquattersThatNeverSayHelloAreLetGoAndAJoinerIsToldWhileTheyStay)
{
    Box* host = Host();
    char error[128];
    std::vector<NetEnd*> squatters;
    for (int i = 0; i < 8; i++) {
        NetEnd* e = NetLoopbackTransport.listen(net, 0, 2, error, sizeof error);
        ASSERT_NE(e, nullptr);
        ASSERT_GE(NetLoopbackTransport.connect(e, "10.77.0.1", NetMachinePort(host->m), error, sizeof error), 0);
        squatters.push_back(e);
    }
    int open = 0;
    auto squat = [&] {
        open = 0;
        for (NetEnd* e : squatters) {
            NetEvent ev;
            while (NetLoopbackTransport.poll(e, &ev)) {
                NetPacket p = {};
                if (ev.kind == NetEventConnect || ev.kind == NetEventDisconnect) {
                    open += ev.kind == NetEventConnect ? 1 : -100;
                    continue;
                }
                if (ev.kind == NetEventReceive && NetPacketRead(ev.data, ev.size, &p) && p.kind == NetKindPing) {
                    p.kind = NetKindPong;
                    uint8_t bytes[NetPacketMax];
                    NetLoopbackTransport.send(e, ev.peer, bytes, NetPacketWrite(&p, bytes, sizeof bytes), false);
                }
            }
        }
    };
    int connected = 0;
    ASSERT_TRUE(Play([&] { return squat(), connected += open, connected == 8; }, 1.0));
    Box* early = Join(host);
    ASSERT_TRUE(Play([&] { return squat(), early->last == NetStepEnded; }, 1.0));
    EXPECT_EQ(NetMachineOver(early->m, nullptr), NetOverRefusedFull);
    EXPECT_EQ(EndLine(early->m), "The game at 10.77.0.1:" + std::to_string(NetMachinePort(host->m)) + " is full");
    PlayFor(3.5);
    Box* late = Join(host);
    ASSERT_TRUE(Play([&] { return squat(), NetMachineMachines(late->m) == 2 && !late->frames.empty(); }, 5.0));
    for (NetEnd* e : squatters)
        NetLoopbackTransport.close(e);
}

// A member written by hand: hello, pongs, and its own inputs as it chooses
// (a trickle of one frame a second, or as fast as the host's), with the
// acknowledgements it chooses.
struct HandMember {
    NetEnd* end = nullptr;
    int peer = -1;
    bool seated = false;
    uint8_t epoch = 0;
    int slot = -1;
    uint32_t next = 0;       // its next own frame to send: the first the host lacks
    uint32_t hostKnown = 0;  // the host's own frames heard of
    uint32_t lastSent = 0;
    bool trickle = false;
    bool hidden = false;    // every input says that its page is hidden, however long
    uint32_t falseAck = 0;  // acknowledges this many frames of the other members' slots (0: what it holds)
    uint32_t held[NetMaxSlots] = {};
    uint32_t othersRuns = 0;  // runs of other members' slots taken
    void Send(const NetPacket& p, bool reliable)
    {
        uint8_t bytes[NetPacketMax];
        size_t n = NetPacketWrite(&p, bytes, sizeof bytes);
        NetLoopbackTransport.send(end, peer, bytes, n, reliable);
    }
    void Pass(uint32_t now)
    {
        NetEvent e;
        while (NetLoopbackTransport.poll(end, &e)) {
            NetPacket p = {};
            if (e.kind == NetEventConnect) {
                p.kind = NetKindHello;
                p.protocol = NetProtocol;
                strcpy(p.version, Version);
                strcpy(p.build, Build);
                p.wants = 1;
                Send(p, true);
            }
            if (e.kind != NetEventReceive || !NetPacketRead(e.data, e.size, &p))
                continue;
            if (p.kind == NetKindPing) {
                p.kind = NetKindPong;
                Send(p, false);
            } else if (p.kind == NetKindStart) {
                seated = true;
                epoch = p.epoch;
                for (int s = 0; s < NetMaxSlots; s++)
                    if (p.owner[s] == p.you)
                        slot = s;
                next = p.delay;
                for (uint32_t& h : held)
                    h = p.delay;
            } else if (p.kind == NetKindInput && seated && p.epoch == epoch) {
                next = p.ack[slot];  // what the host holds of it
                for (int k = 0; k < p.runCount; k++) {
                    const NetRun& r = p.runs[k];
                    if (r.first <= held[r.slot])
                        held[r.slot] = std::max(held[r.slot], r.first + r.count);
                    if (r.slot == 0)
                        hostKnown = std::max(hostKnown, r.first + r.count);
                    else if (r.slot != slot)
                        othersRuns++;
                }
            }
        }
        if (!seated || (trickle && now - lastSent < 1000))
            return;
        lastSent = now;
        NetPacket p = {};
        p.kind = NetKindInput;
        p.epoch = epoch;
        for (int s = 0; s < NetMaxSlots; s++)
            p.ack[s] = s == slot ? next : falseAck && s != 0 ? falseAck : held[s];
        uint32_t until = trickle ? next + 1 : std::max(next, hostKnown);
        if (until > next) {
            p.runCount = 1;
            p.runs[0].slot = static_cast<uint8_t>(slot);
            p.runs[0].first = next;
            p.runs[0].count = static_cast<uint8_t>(std::min<uint32_t>(until - next, NetRunMax));
            for (int i = 0; i < p.runs[0].count; i++)
                p.runs[0].inputs[i].hidden = hidden;
            next += p.runs[0].count;
        }
        Send(p, false);
    }
};

// Inputs that come in a trickle hold the game as a silent machine would:
// the one whose inputs the frame waits for is let go a silence later,
// however often it sends one, and the others play on at full pace.
TEST_F(NetLoopbackTest, AMemberWhoseInputsTrickleInIsDroppedASilenceLater)
{
    Box* host = Host();
    NetMachineSetSilentMs(host->m, silentMs);
    Box* a = Join(host);
    ASSERT_TRUE(Seated(2));
    host->canReseat = false;
    HandMember hand;
    hand.trickle = true;
    char error[128];
    hand.end = NetLoopbackTransport.listen(net, 0, 2, error, sizeof error);
    ASSERT_NE(hand.end, nullptr);
    hand.peer = NetLoopbackTransport.connect(hand.end, "10.77.0.1", NetMachinePort(host->m), error, sizeof error);
    host->canReseat = true;
    ASSERT_TRUE(Play([&] { return hand.Pass(NetLoopbackNow(net)), NetMachineMachines(host->m) == 3; }));
    host->canReseat = false;
    uint32_t seatedAt = NetLoopbackNow(net);
    ASSERT_TRUE(Play([&] { return hand.Pass(NetLoopbackNow(net)), host->frames.size() > 5; }));
    ASSERT_TRUE(Play([&] {
        hand.Pass(NetLoopbackNow(net));
        for (const NetFrame& f : host->frames)
            if (f.leaving)
                return true;
        return false;
    }));
    // The silence limit, and what the notice and the frames run take off it.
    EXPECT_LE(NetLoopbackNow(net) - seatedAt, 2 * silentMs);
    EXPECT_EQ(NetMachineBadPackets(host->m), 0u);
    size_t before = host->frames.size(), aBefore = a->frames.size();
    Play([&] { return hand.Pass(NetLoopbackNow(net)), false; }, 2.0);
    EXPECT_GT(host->frames.size() - before, 110u);
    EXPECT_GT(a->frames.size() - aBefore, 110u);
    NetLoopbackTransport.close(hand.end);
}

// A member whose inputs say for ever that its page is hidden (one that does
// not give itself up) holds the round no longer than a silent one: the host
// lets it go a silence later, and the others play on.
TEST_F(NetLoopbackTest, AMemberHiddenForEverIsLetGoASilenceLater)
{
    Box* host = Host();
    NetMachineSetSilentMs(host->m, silentMs);
    Box* a = Join(host);
    ASSERT_TRUE(Seated(2));
    HandMember hand;
    hand.hidden = true;
    char error[128];
    hand.end = NetLoopbackTransport.listen(net, 0, 2, error, sizeof error);
    ASSERT_NE(hand.end, nullptr);
    hand.peer = NetLoopbackTransport.connect(hand.end, "10.77.0.1", NetMachinePort(host->m), error, sizeof error);
    ASSERT_TRUE(Play([&] { return hand.Pass(NetLoopbackNow(net)), NetMachineMachines(host->m) == 3; }));
    host->canReseat = false;
    uint32_t seatedAt = NetLoopbackNow(net);
    ASSERT_TRUE(Play([&] { return hand.Pass(NetLoopbackNow(net)), host->frames.size() > 5; }));
    // Held from its first frames on.
    EXPECT_NE(host->frames.back().hidden, 0u);
    ASSERT_TRUE(Play([&] {
        hand.Pass(NetLoopbackNow(net));
        return !host->frames.empty() && host->frames.back().leaving;
    }));
    EXPECT_LE(NetLoopbackNow(net) - seatedAt, silentMs + 500);
    EXPECT_GT(NetLoopbackNow(net) - seatedAt, silentMs);
    size_t before = a->frames.size();
    Play([&] { return hand.Pass(NetLoopbackNow(net)), false; }, 2.0);
    EXPECT_GT(a->frames.size() - before, 110u);
    EXPECT_EQ(a->frames.back().hidden, 0u);
    NetLoopbackTransport.close(hand.end);
}

// A member that acknowledges frames it was never sent is believed only as
// far as they were sent: the others' inputs keep coming to it.
TEST_F(NetLoopbackTest, AnAcknowledgementBeyondWhatWasSentIsNotBelieved)
{
    Box* host = Host();
    NetMachineSetSilentMs(host->m, silentMs);
    Box* a = Join(host);
    ASSERT_TRUE(Seated(2));
    HandMember hand;
    char error[128];
    hand.end = NetLoopbackTransport.listen(net, 0, 2, error, sizeof error);
    ASSERT_NE(hand.end, nullptr);
    hand.peer = NetLoopbackTransport.connect(hand.end, "10.77.0.1", NetMachinePort(host->m), error, sizeof error);
    ASSERT_TRUE(Play([&] {
        hand.Pass(NetLoopbackNow(net));
        return NetMachineMachines(host->m) == 3 && a->frames.size() > 60;
    }));
    host->canReseat = false;
    hand.falseAck = 1000000;
    PlayFor(0.1);
    hand.othersRuns = 0;
    size_t before = host->frames.size();
    Play([&] { return hand.Pass(NetLoopbackNow(net)), false; }, 2.0);
    EXPECT_GT(hand.othersRuns, 30u);
    EXPECT_GT(host->frames.size() - before, 110u);
    EXPECT_EQ(NetMachineMachines(host->m), 3);
    NetLoopbackTransport.close(hand.end);
}

// The delay covers the link as it is: chosen from a high share of the round
// trips once a machine has played a while, down when the link gets better,
// up when it gets worse, alike on every machine, and enough that nobody
// waits once it has settled.
TEST_F(NetLoopbackTest, TheDelayFollowsTheLink)
{
    Box* host = Host();
    Box* a = Join(host);
    struct Phase {
        uint32_t oneWayMs, jitterMs;
        double seconds;
    } phases[] = {
        {40, 10, 8.0},   // 40 +- 10 ms each way (the member's link)
        {4, 2, 12.0},    // better
        {80, 20, 10.0},  // worse
    };
    ASSERT_TRUE(Seated(2));
    int lowest = NetDelayMax, highest = 0;
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.oneWayMs);
        NetLoopbackSetLink(net, NetMachinePort(a->m), {p.oneWayMs, p.jitterMs, 0, 0});
        PlayFor(p.seconds);
        uint32_t stalled = NetMachineStalledPasses(host->m) + NetMachineStalledPasses(a->m);
        PlayFor(4.0);
        EXPECT_LE(NetMachineStalledPasses(host->m) + NetMachineStalledPasses(a->m) - stalled, 1u);
        int delay = NetMachineDelay(host->m);
        // The floor: the slowest input's way in frames. These machines take
        // packets in once a pass (they do not wait within it), so nothing
        // less than that plays without stalls.
        int floor = static_cast<int>(std::ceil((p.oneWayMs + p.jitterMs) / NetFrameMs));
        EXPECT_GE(delay, std::max(floor, NetDelayMin));
        EXPECT_LE(delay, std::max(floor + 2, NetDelayMin));
        EXPECT_EQ(NetMachineDelay(a->m), delay);
        lowest = std::min(lowest, delay);
        highest = std::max(highest, delay);
    }
    NetFigures figures;
    NetMachineFigures(host->m, &figures);
    EXPECT_LE(figures.delayLowest, lowest);
    EXPECT_GE(figures.delayHighest, highest);
    EXPECT_GT(figures.framesRun, 2000u);
    // The changes never broke the lockstep.
    ExpectSameFrames(*host, *a, std::min(host->frames.size(), a->frames.size()));
}

// A new connection's first round trips are far longer than the link's (as a
// browser's channel that is still opening): neither the first delay nor any
// chosen later rests on them.
TEST_F(NetLoopbackTest, ALinksErraticFirstRoundTripsDoNotPushTheDelayUp)
{
    Box* host = Host();
    Box* a = Join(host);
    NetLoopbackSetLink(net, NetMachinePort(a->m), {300, 200, 0, 0});
    PlayFor(0.8);
    NetLoopbackSetLink(net, NetMachinePort(a->m), {10, 2, 0, 0});
    ASSERT_TRUE(Seated(2));
    // Admitted within a few seconds all the same.
    EXPECT_LT(NetLoopbackNow(net), 4000u);
    int first = NetMachineDelay(host->m);
    PlayFor(10.0);
    NetFigures figures;
    NetMachineFigures(host->m, &figures);
    // 12 ms each way at most: within a frame and a half.
    EXPECT_LE(first, NetDelayMin + 1);
    EXPECT_LE(figures.delayHighest, NetDelayMin + 1);
    EXPECT_LT(figures.roundTripHigh[1], 60.0);
}

// Members that reach each other send their inputs directly too: with the
// host far from two members near each other, a member's inputs reach the
// other at once instead of through the host, and the delay covers only the
// host's own paths. Where they cannot reach each other, the host passes
// them on and the delay covers two links.
TEST_F(NetLoopbackTest, MembersThatReachEachOtherPlayOverTheDirectPath)
{
    struct Case {
        bool cut;
        int lowest, highest;
    } cases[] = {{false, 4, 6}, {true, 8, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut ? "members cut off from each other" : "members in reach");
        TearDown();
        boxes.clear();
        SetUp();
        Box* host = Host();
        Box* a = Join(host);
        Box* b = Join(host);
        NetLoopbackSetLink(net, NetMachinePort(host->m), {40, 10, 0, 0});
        NetLoopbackCut(net, NetMachinePort(a->m), NetMachinePort(b->m), c.cut);
        ASSERT_TRUE(Seated(3));
        PlayFor(8.0);
        EXPECT_EQ(NetMachineRoundTrip(a->m, NetMachineMe(b->m)) >= 0.0, !c.cut);
        int delay = NetMachineDelay(host->m);
        EXPECT_GE(delay, c.lowest);
        EXPECT_LE(delay, c.highest);
        uint32_t stalled = NetMachineStalledPasses(a->m) + NetMachineStalledPasses(b->m);
        PlayFor(4.0);
        EXPECT_LE(NetMachineStalledPasses(a->m) + NetMachineStalledPasses(b->m) - stalled, 1u);
        ExpectAllSame(std::min({host->frames.size(), a->frames.size(), b->frames.size()}));
    }
}

// A joiner's first frame comes when the host's does, less half the round
// trip its Start took: neither runs ahead of the other for the whole game.
TEST_F(NetLoopbackTest, EveryMachinesFirstFrameRunsAtTheSameMoment)
{
    Box* host = Host();
    Box* a = Join(host);
    NetLoopbackSetLink(net, NetMachinePort(a->m), {60, 0, 0, 0});
    ASSERT_TRUE(Seated(2));
    int32_t apart = static_cast<int32_t>(a->firstFrameAt - host->firstFrameAt);
    EXPECT_LE(std::abs(apart), 16) << "member " << a->firstFrameAt << ", host " << host->firstFrameAt;
    // A farther machine joins the running game: the two already in it switch
    // late enough for it, and all three begin together.
    Box* far = Join(host);
    NetLoopbackSetLink(net, NetMachinePort(far->m), {90, 0, 0, 0});
    ASSERT_TRUE(Seated(3));
    for (Box* b : {a, far}) {
        apart = static_cast<int32_t>(b->firstFrameAt - host->firstFrameAt);
        EXPECT_LE(std::abs(apart), 16) << "member " << b->firstFrameAt << ", host " << host->firstFrameAt;
    }
}

// The host's status shows its address at every drawn frame: the address is
// read when hosting starts and every few seconds after, not at each drawing.
TEST_F(NetLoopbackTest, TheHostReadsItsAddressesNowAndThenNotEveryFrame)
{
    Box* host = Host();
    Join(host);
    uint32_t before = NetLoopbackAddressReads(net);
    EXPECT_GE(before, 1u);
    char status[256];
    Play([&] { return OnlineStatusOf(host->m, status, sizeof status), false; }, 11.0);
    EXPECT_EQ(strncmp(status, "Hosting on 10.77.0.1, port ", 27), 0) << status;
    EXPECT_STREQ(NetMachineAddresses(host->m), "10.77.0.1");
    EXPECT_LE(NetLoopbackAddressReads(net) - before, 3u);
}

TEST_F(NetLoopbackTest, TheSameSeedPlaysTheSameRun)
{
    auto run = [&](uint32_t* stalls, int* delay, uint32_t* lost) {
        TearDown();
        boxes.clear();
        net = NetLoopbackNew(77, NetLoopbackLink{});
        Box* host = Host();
        Join(host);
        Join(host);
        Link({25, 15, 5, 5});
        ASSERT_TRUE(Seated(3));
        ASSERT_TRUE(AllRan(900));
        *stalls = NetMachineStalledPasses(host->m);
        *delay = NetMachineDelay(host->m);
        *lost = NetLoopbackLost(net);
    };
    uint32_t s1, s2, l1, l2;
    int d1, d2;
    run(&s1, &d1, &l1);
    run(&s2, &d2, &l2);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(l1, l2);
    EXPECT_GT(l1, 0u);
}

}  // namespace
