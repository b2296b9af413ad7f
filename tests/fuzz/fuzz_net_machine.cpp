// fuzz_net_machine -- sequences of packets from a stranger into a host and
// into a member, over the in-process loopback, so that what the machine and
// its lockstep check and keep is fuzzed, not only the packet reader. The
// stranger first plays along (hello, pongs; a host's Start for a member) so
// that the packets meet a game in progress; a packet that reads is given the
// game's epoch where the input asks, so that it is judged, not dropped as late.
//
// Input: the first byte picks the machine (even: a host, odd: a member);
// then packets, each as a byte (bit 7: reliable; bit 6: give it the game's
// epoch; the rest: its length, 63 for two more bytes of length) and its
// bytes. The machine takes a pass and 16 ms go by after each.
#include "net.h"
#include "net_loopback.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char* const Version = "1.0.0";
static const char* const Build = "fuzz";

static void Require(bool holds, const char* property)
{
    if (!holds) {
        fprintf(stderr, "Broken: %s\n", property);
        abort();
    }
}

// The stranger: one end on the loopback, its one peer, and what it heard.
struct Stranger {
    NetEnd* end;
    int peer;
    bool hosting;  // it plays the host to the member
    uint8_t epoch;
    bool seated;
};

static void Say(Stranger* s, const NetPacket& p, bool reliable)
{
    uint8_t bytes[NetPacketMax];
    size_t n = NetPacketWrite(&p, bytes, sizeof bytes);
    if (n > 0 && s->peer >= 0)
        NetLoopbackTransport.send(s->end, s->peer, bytes, n, reliable);
}

// Hello and pongs as a member would; a Start, pings' answers as a host would.
static void PlayAlong(Stranger* s)
{
    NetEvent e;
    while (NetLoopbackTransport.poll(s->end, &e)) {
        NetPacket p = {};
        if (e.kind == NetEventConnect) {
            s->peer = e.peer;
            if (!s->hosting) {
                p.kind = NetKindHello;
                p.protocol = NetProtocol;
                strcpy(p.version, Version);
                strcpy(p.build, Build);
                p.wants = 1;
                Say(s, p, true);
            }
            continue;
        }
        if (e.kind != NetEventReceive || !NetPacketRead(e.data, e.size, &p))
            continue;
        if (p.kind == NetKindPing) {
            p.kind = NetKindPong;
            Say(s, p, false);
        } else if (p.kind == NetKindStart) {
            s->epoch = p.epoch;
            s->seated = true;
        } else if (p.kind == NetKindHello && s->hosting && !s->seated) {
            NetPacket start = {};
            start.kind = NetKindStart;
            start.epoch = 0;
            start.switchAfter = NetAtOnce;
            start.seed = 7;
            start.delay = 3;
            start.you = 1;
            start.machines = 2;
            for (int k = 0; k < NetMaxSlots; k++)
                start.owner[k] = k < 2 ? static_cast<uint8_t>(k) : NetNobody;
            Say(s, start, true);
            s->epoch = 0;
            s->seated = true;
        }
    }
}

static void Step(NetMachine* m, uint32_t pass)
{
    NetLocalInput in = {};
    in.local[0].steering = static_cast<int16_t>(pass * 977);
    in.canReseat = true;
    in.stateHash = [] { return static_cast<uint64_t>(0x5eed); };
    NetFrame f;
    NetStep step = NetMachineStep(m, &in, &f);
    Require(NetMachineSlotCount(m) <= NetMaxSlots, "no more slots than there are");
    Require(NetMachineMachines(m) <= NetMaxMachines, "no more machines than there can be");
    int waited = NetMachineWaitingForMachine(m);
    Require(waited < NetMaxMachines, "the machine waited for is one of the game");
    if (step == NetStepRun)
        for (int s = 0; s < NetMaxSlots; s++)
            Require(NetMachineOwner(m, s) != NetNobody || f.slots[s].steering == 0, "an empty slot has no input");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    bool member = data[0] & 1;
    NetLoopback* net = NetLoopbackNew(1, NetLoopbackLink{});
    char error[160];
    Stranger s = {};
    s.peer = -1;
    s.hosting = member;
    NetMachine* m = nullptr;
    if (member) {
        s.end = NetLoopbackTransport.listen(net, 0, 4, error, sizeof error);
        char address[32];
        snprintf(address, sizeof address, "10.0.0.1:%u", NetLoopbackTransport.port(s.end));
        m = NetMachineJoinOn(&NetLoopbackTransport, net, address, 1, Version, Build, error, sizeof error);
    } else {
        m = NetMachineHostOn(&NetLoopbackTransport, net, 0, 1, Version, Build, error, sizeof error);
        s.end = NetLoopbackTransport.listen(net, 0, 4, error, sizeof error);
        NetLoopbackTransport.connect(s.end, "10.0.0.1", NetMachinePort(m), error, sizeof error);
    }
    Require(m && s.end, "the machines open");
    NetMachineSetSilentMs(m, 3000);
    // Until the stranger is seated (a second and more of round trips for a host).
    uint32_t pass = 0;
    for (; pass < 200 && !(s.seated && NetMachineMachines(m) == 2); pass++) {
        PlayAlong(&s);
        Step(m, pass);
        NetLoopbackAdvance(net, 16);
    }
    size_t at = 1;
    while (at < size && NetMachineRole(m) != NetRoleOff) {
        uint8_t head = data[at++];
        size_t n = head & 0x3f;
        if (n == 0x3f && at + 2 <= size) {
            n = (static_cast<size_t>(data[at]) << 8 | data[at + 1]) % (NetPacketMax + 1);
            at += 2;
        }
        n = n < size - at ? n : size - at;
        uint8_t bytes[NetPacketMax];
        memcpy(bytes, data + at, n);
        at += n;
        NetPacket p;
        if ((head & 0x40) && NetPacketRead(bytes, n, &p)) {
            p.epoch = s.epoch;
            n = NetPacketWrite(&p, bytes, sizeof bytes);
        }
        if (s.peer >= 0 && n > 0)
            NetLoopbackTransport.send(s.end, s.peer, bytes, n, (head & 0x80) != 0);
        PlayAlong(&s);
        Step(m, pass++);
        NetLoopbackAdvance(net, 16);
    }
    NetMachineFree(m);
    NetLoopbackTransport.close(s.end);
    NetLoopbackFree(net);
    return 0;
}
