// test_rooms_loopback -- machines of one online game in a room of the relay's
// rooms (relay_rooms, which has no sockets), the rooms held in this process
// on an end of the loopback network and every machine's relay end talking
// to it over that network: delay and jitter, loss and repeats on every link
// to the relay, in the network's own time. Three and four machines play to
// the same frames and state hashes, before and after one joins mid-game; a
// machine whose link to the relay goes silent is waited for by number,
// dropped, and the others play on.
#include "net.h"
#include "net_loopback.h"
#include "net_relay.h"
#include "online.h"
#include "relay_rooms.h"
#include "relay_wire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const Version = "1.0.0";
const char* const Build = "test-build";
constexpr uint16_t RelayPort = 27316;

// The relay's rooms on an end of the loopback network, as relay_server holds
// them on its UDP socket: each connection one machine of the rooms.
struct LoopRelay {
    NetEnd* end = nullptr;
    RelayRooms rooms;
    std::vector<int> machineOf;  // by the end's peer, -1 for none
    std::vector<int> peerOf;     // by the rooms' machine
    uint32_t tickedAt = 0;
};

void RelaySend(void* context, int machine, const uint8_t* frame, size_t n, bool reliable)
{
    LoopRelay* r = static_cast<LoopRelay*>(context);
    if (machine >= 0 && static_cast<size_t>(machine) < r->peerOf.size() && r->peerOf[machine] >= 0)
        NetLoopbackTransport.send(r->end, r->peerOf[machine], frame, n, reliable);
}

void RelayCloseMachine(void* context, int machine)
{
    LoopRelay* r = static_cast<LoopRelay*>(context);
    int peer = r->peerOf[machine];
    r->peerOf[machine] = -1;
    if (peer >= 0) {
        r->machineOf[peer] = -1;
        NetLoopbackTransport.disconnect(r->end, peer, true);
    }
}

void RelayService(LoopRelay* r)
{
    NetEvent e;
    while (NetLoopbackTransport.poll(r->end, &e)) {
        int64_t now = NetLoopbackTransport.clock(r->end);
        if (e.peer < 0)
            continue;
        if (static_cast<size_t>(e.peer) >= r->machineOf.size())
            r->machineOf.resize(static_cast<size_t>(e.peer) + 1, -1);
        int& machine = r->machineOf[e.peer];
        switch (e.kind) {
        case NetEventConnect: {
            char host[32];
            NetLoopbackTransport.peerHost(r->end, e.peer, host, sizeof host);
            uint8_t refusal = 0;
            machine = RelayRoomsConnect(&r->rooms, host, false, now, &refusal);
            if (machine < 0) {
                NetLoopbackTransport.disconnect(r->end, e.peer, true);
                break;
            }
            if (static_cast<size_t>(machine) >= r->peerOf.size())
                r->peerOf.resize(static_cast<size_t>(machine) + 1, -1);
            r->peerOf[machine] = e.peer;
            // As ENet's default: a machine silent this long is gone.
            NetLoopbackTransport.setTimeout(r->end, e.peer, 5000);
            break;
        }
        case NetEventReceive:
            if (machine >= 0)
                RelayRoomsReceive(&r->rooms, machine, e.data, e.size, now);
            break;
        case NetEventDisconnect:
            if (machine >= 0) {
                int gone = machine;
                r->peerOf[gone] = -1;
                machine = -1;
                RelayRoomsDisconnect(&r->rooms, gone, now);
            }
            break;
        }
    }
    uint32_t now = NetLoopbackTransport.clock(r->end);
    if (now - r->tickedAt >= 250) {
        r->tickedAt = now;
        RelayRoomsTick(&r->rooms, now);
    }
}

// One machine: its players steer by a script of its own; its state is what
// its confirmed frames fold into, and that is the hash it reports.
struct Box {
    NetMachine* m = nullptr;
    NetRelaySite site = {};
    int script = 0;
    bool canReseat = true;
    uint32_t passes = 0;
    NetStep last = NetStepLocal;
    int games = 0;                 // online games begun (NetStepNewGame)
    std::vector<NetFrame> frames;  // of the current online game
    std::vector<uint64_t> hashes;  // the state after each of them
    uint64_t hash = 0;
};

uint64_t Fold(uint64_t h, const NetFrame& f)
{
    auto mix = [&](uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    mix(f.frame);
    for (int s = 0; s < NetMaxSlots; s++) {
        mix(static_cast<uint16_t>(f.slots[s].steering));
        mix(f.slots[s].calling);
    }
    mix(f.pause);
    mix(f.leaving);
    return h;
}

// The machine being stepped: a state hash is asked for without one.
Box* current;

class RoomLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Start(2027);
    }
    void TearDown() override
    {
        Stop();
    }
    // A network of its own seed with the relay's rooms on it.
    void Start(uint32_t seed)
    {
        net = NetLoopbackNew(seed, NetLoopbackLink{});
        char error[160];
        relay.end = NetLoopbackTransport.listen(net, RelayPort, 16, error, sizeof error);
        ASSERT_NE(relay.end, nullptr) << error;
        RelayLimits limits;
        RelayRoomsInit(&relay.rooms, &limits, RelayOut{&relay, RelaySend, RelayCloseMachine, nullptr, nullptr}, 7);
    }
    void Stop()
    {
        for (auto& b : boxes)
            NetMachineFree(b->m);
        boxes.clear();
        RelayRoomsFree(&relay.rooms);
        NetLoopbackTransport.close(relay.end);
        NetLoopbackFree(net);
        relay = LoopRelay{};
    }
    Box* Add(bool host, const char* code)
    {
        boxes.emplace_back(new Box);
        Box* b = boxes.back().get();
        b->script = static_cast<int>(boxes.size());
        EXPECT_TRUE(NetRelaySiteMake("relay.example:27316", host, &b->site));
        b->site.base = &NetLoopbackTransport;
        b->site.baseContext = net;
        char error[160];
        b->m = host ? NetMachineHostOn(NetTransportRelay(), &b->site, 0, 1, Version, Build, error, sizeof error)
                    : NetMachineJoinOn(NetTransportRelay(), &b->site, code, 1, Version, Build, error, sizeof error);
        EXPECT_NE(b->m, nullptr) << error;
        NetMachineSetSilentMs(b->m, silentMs);
        return b;
    }
    // A host, its room made, and members joining its code.
    Box* Room(int members)
    {
        Box* host = Add(true, nullptr);
        EXPECT_TRUE(Play([&] { return host->site.code[0] != '\0'; }, 5.0));
        for (int k = 0; k < members; k++)
            Add(false, host->site.code);
        return host;
    }
    void Pass(Box& b)
    {
        if (!b.m || b.last == NetStepEnded)
            return;
        NetLocalInput in = {};
        for (int k = 0; k < NetMaxSlots; k++) {
            uint32_t phase = b.passes / (5 + b.script) + static_cast<uint32_t>(k);
            in.local[k].steering = static_cast<int16_t>(phase % 3 == 0 ? -32768 : 1000 * b.script + k);
            in.local[k].calling = phase % 4 == 0;
        }
        in.canReseat = b.canReseat;
        current = &b;
        in.stateHash = [] { return current->hash; };
        b.passes++;
        NetFrame f;
        b.last = NetMachineStep(b.m, &in, &f);
        if (b.last == NetStepNewGame) {
            b.games++;
            b.frames.clear();
            b.hashes.clear();
            b.hash = 0;
        }
        if (b.last == NetStepRun) {
            b.hash = Fold(b.hash, f);
            b.frames.push_back(f);
            b.hashes.push_back(b.hash);
        }
    }
    // Every machine steps once a frame (16 ms of the network's time), and the
    // relay serves what came, until done or the limit (s of that time).
    template <typename Done> bool Play(Done done, double seconds = 20.0)
    {
        for (uint32_t t = 0; t < seconds * 1000; t += 16) {
            for (auto& b : boxes)
                Pass(*b);
            RelayService(&relay);
            if (done())
                return true;
            NetLoopbackAdvance(net, 16);
        }
        return false;
    }
    bool Seated(int machines)
    {
        return Play([&] {
            for (auto& b : boxes)
                if (NetMachineMachines(b->m) != machines || b->frames.empty())
                    return false;
            return true;
        });
    }
    bool AllRan(const std::vector<Box*>& which, size_t frames)
    {
        return Play(
            [&] {
                for (Box* b : which)
                    if (b->frames.size() < frames)
                        return false;
                return true;
            },
            10.0 + 0.05 * frames);
    }
    static void ExpectSame(const Box& a, const Box& b, size_t n)
    {
        ASSERT_GE(a.frames.size(), n);
        ASSERT_GE(b.frames.size(), n);
        for (size_t i = 0; i < n; i++) {
            ASSERT_EQ(a.frames[i].frame, i);
            ASSERT_EQ(b.frames[i].frame, i);
            ASSERT_EQ(a.hashes[i], b.hashes[i]) << "frame " << i;
        }
    }
    // Every link to the relay: delay and jitter each way, loss and repeats.
    void LinkAll(NetLoopbackLink l)
    {
        NetLoopbackSetLink(net, RelayPort, NetLoopbackLink{});
        for (uint16_t port : BasePorts())
            NetLoopbackSetLink(net, port, l);
    }
    // The ports of the machines' ends to the relay, by their places in the
    // room (as the relay's end sees them).
    std::vector<uint16_t> BasePorts()
    {
        std::vector<uint16_t> ports(RelayRoomMax, 0);
        for (size_t m = 0; m < relay.rooms.machines.size() && m < relay.peerOf.size(); m++) {
            const RelayMachine& machine = relay.rooms.machines[m];
            if (!machine.used || machine.room < 0 || relay.peerOf[m] < 0)
                continue;
            char address[64];
            NetLoopbackTransport.peerAddress(relay.end, relay.peerOf[m], address, sizeof address);
            ports[machine.peer] = static_cast<uint16_t>(atoi(strrchr(address, ':') + 1));
        }
        return ports;
    }
    NetLoopback* net = nullptr;
    LoopRelay relay;
    uint32_t silentMs = 2000;
    std::vector<std::unique_ptr<Box>> boxes;
};

// Play in one room of three or four machines over lossy links to the
// relay: every frame and every state alike, and again in the new game that
// the last machine joins in mid-play; nobody out of step.
class RoomRoundsTest : public RoomLoopbackTest, public ::testing::WithParamInterface<int> { };

TEST_P(RoomRoundsTest, MachinesInARoomOverLossyLinksPlayToTheSameStates)
{
    int machines = GetParam();
    Box* host = Room(machines - 2);
    ASSERT_TRUE(Seated(machines - 1));
    LinkAll({30, 10, 5, 5});
    std::vector<Box*> all;
    for (auto& b : boxes)
        all.push_back(b.get());
    ASSERT_TRUE(AllRan(all, 1200));
    for (auto& b : boxes)
        ExpectSame(*host, *b, 1200);
    std::vector<int> games;
    for (Box* b : all)
        games.push_back(b->games);
    all.push_back(Add(false, host->site.code));
    games.push_back(0);
    LinkAll({30, 10, 5, 5});
    ASSERT_TRUE(Play([&] {
        for (size_t k = 0; k < all.size(); k++)
            if (all[k]->games <= games[k] || all[k]->frames.empty() || NetMachineMachines(all[k]->m) != machines)
                return false;
        return true;
    }));
    ASSERT_TRUE(AllRan(all, 1200));
    for (auto& b : boxes)
        ExpectSame(*host, *b, 1200);
    EXPECT_GT(NetLoopbackLost(net), 100u);
    for (auto& b : boxes) {
        EXPECT_EQ(NetMachineOver(b->m, nullptr), NetOverNone);
        EXPECT_EQ(NetMachineBadPackets(b->m), 0u);
        EXPECT_FALSE(b->site.failed);
    }
    EXPECT_GT(relay.rooms.counters.framesForwarded, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Machines, RoomRoundsTest, ::testing::Values(3, 4));

// A member's link to the relay goes silent (the relay still up for the
// others): the host and the other members wait for it by its number, the
// host drops it at one frame everywhere, and the others play on alike; the
// silent machine's own game ends, the host lost to it. Under loss the last
// inputs of the silent machine may reach another member, which runs frames
// with them, and not the host: the host drops it only after those frames.
// Several runs, each cut at another moment of the network's seed.
TEST_F(RoomLoopbackTest, AMachineWhoseLinkToTheRelayGoesSilentIsDroppedAndTheOthersPlayOn)
{
    for (uint32_t seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        Stop();
        Start(seed);
        Box* host = Room(3);
        ASSERT_TRUE(Seated(4));
        LinkAll({30, 10, 5, 5});
        std::vector<Box*> all;
        for (auto& b : boxes)
            all.push_back(b.get());
        ASSERT_TRUE(AllRan(all, 200 + 7 * seed));
        for (auto& b : boxes)
            b->canReseat = false;
        Box* cut = boxes[2].get();
        int place = cut->site.me;
        ASSERT_GT(place, 0);
        uint16_t port = BasePorts()[place];
        ASSERT_NE(port, 0);
        NetLoopbackCut(net, port, RelayPort, true);

        ASSERT_TRUE(Play([&] { return NetMachineWaitingForMachine(host->m) >= 0; }, 1.0));
        EXPECT_EQ(NetMachineWaitingForMachine(host->m), place);
        Play([] { return false; }, 0.3);
        std::vector<Box*> others = {host, boxes[1].get(), boxes[3].get()};
        for (Box* b : others) {
            char said[128];
            if (NetMachineWaitingForMachine(b->m) < 0)
                continue;  // a member that has run all it can of the silent one's frames waits for nobody yet
            ASSERT_TRUE(OnlineWaitingLine(b->m, said, sizeof said));
            std::string expected = "waiting for machine " + std::to_string(place + 1) + ": dropped in ";
            EXPECT_EQ(std::string(said).substr(0, expected.size()), expected) << said;
        }

        uint32_t leave = 0;
        ASSERT_TRUE(Play([&] {
            for (const NetFrame& f : host->frames)
                if (f.leaving)
                    return leave = f.frame, true;
            return false;
        }));
        EXPECT_EQ(host->frames[leave].leaving, 1u << place);
        ASSERT_TRUE(AllRan(others, leave + 300));
        for (Box* b : others) {
            ExpectSame(*host, *b, leave + 300);
            EXPECT_EQ(NetMachineOver(b->m, nullptr), NetOverNone);
        }
        // The cut machine hears nothing more: its game ends, the host lost
        // (the machine gives up on it before its transport gives up the relay).
        ASSERT_TRUE(Play([&] { return cut->last == NetStepEnded; }, 30.0));
        EXPECT_EQ(NetMachineOver(cut->m, nullptr), NetOverHostLost);
        char line[128];
        OnlineEndLine(cut->m, line, sizeof line);
        EXPECT_EQ(std::string(line), "Lost the host " + std::string(host->site.code) + "; the online game ended");
        for (auto& b : boxes)
            b->canReseat = true;
        ASSERT_TRUE(Play([&] { return NetMachineMachines(host->m) == 3 && NetMachineMachines(boxes[1]->m) == 3; }));
    }
}

// Every end of a room a player can meet has a line of its own.
TEST(OnlineRelayLineTest, EveryRefusalAndEndHasItsOwnLine)
{
    NetRelaySite site;
    ASSERT_TRUE(NetRelaySiteMake("relay.example", false, &site));
    std::vector<std::string> lines;
    char line[128];
    OnlineRelayLine(&site, line, sizeof line);
    EXPECT_STREQ(line, "");
    site.failed = true;
    for (NetRelayEnd end : {NetRelayEndUnanswered, NetRelayEndLost}) {
        site.end = end;
        OnlineRelayLine(&site, line, sizeof line);
        EXPECT_NE(strstr(line, "relay.example"), nullptr) << line;
        lines.push_back(line);
    }
    site.end = NetRelayEndRefused;
    for (int r = RelayRefuseVersion; r <= RelayEndRelayClosed; r++) {
        site.reason = static_cast<uint8_t>(r);
        OnlineRelayLine(&site, line, sizeof line);
        EXPECT_NE(line[0], '\0') << r;
        lines.push_back(line);
    }
    for (size_t a = 0; a < lines.size(); a++)
        for (size_t b = a + 1; b < lines.size(); b++)
            EXPECT_NE(lines[a], lines[b]);
}

}  // namespace
