// net_packet -- the online game's packets as bytes (every kind written, and read
// back only when each field is in range) and the rules every machine of an
// online game shares: the port, the input delay, the slot shares, addresses.
// Nothing here knows the transport or the game; the lockstep (net) judges
// what a well-formed packet may say.
#pragma once
#include <cstddef>
#include <cstdint>

// The wire's own layout version: machines that speak another are refused.
constexpr uint16_t NetProtocol = 3;
// Four slots across at most four machines.
constexpr int NetMaxSlots = 4;
constexpr int NetMaxMachines = 4;
// An owner entry of a slot that nobody plays.
constexpr uint8_t NetNobody = 0xff;
// Texts on the wire (version, build, machine names): printable ASCII, at most this long.
constexpr int NetTextMax = 63;
// One packet's inputs for one slot at most (frames), so a packet stays below
// a common path's MTU with four slots.
constexpr int NetRunMax = 64;
// No packet is longer (bytes); a longer datagram is dropped unread.
constexpr size_t NetPacketMax = 1024;
// A Start that takes effect at once (the receiver had no online game yet).
constexpr uint32_t NetAtOnce = 0xffffffffu;

enum NetKind : uint8_t {
    NetKindHello = 1,    // joiner to host: who I am and how many players I bring
    NetKindRefuse = 2,   // host to joiner: not admitted, and why
    NetKindStart = 3,    // host to all: a new game of the session (table, seed, delay)
    NetKindInput = 4,    // anyone: acknowledgements and inputs not yet acknowledged
    NetKindPing = 5,     // anyone: a time stamp to echo
    NetKindPong = 6,     // the echo
    NetKindHash = 7,     // anyone: the game state's hash before a frame
    NetKindDrop = 8,     // host to all: a machine's slots leave at a frame
    NetKindEnd = 9,      // anyone: the online game ends on every machine
    NetKindMeet = 10,    // member to member, on a direct link: which machine of which game I am
    NetKindDelay = 11,   // host to all: the input delay from a frame on
    NetKindReport = 12,  // member to host: its stalls and its direct links' round trips
    // anyone, reliably: its page was hidden; as an Input, with the frame that
    // says so among the inputs (a hidden page sends nothing more to repeat them)
    NetKindHidden = 13,
};

enum NetRefuseReason : uint8_t {
    NetRefuseVersion = 1,  // another version or build
    NetRefuseFull = 2,     // no slot or no machine place left
};

enum NetEndReason : uint8_t {
    NetEndDesync = 1,    // the state hashes differ at a frame
    NetEndHostQuit = 2,  // the host left
    NetEndDropped = 3,   // host to one machine: it was dropped (silent too long) and is out
};

// A round trip in a Report that was not measured.
constexpr uint16_t NetUnmeasured = 0xffff;

// One slot's input for one frame: 3 bytes on the wire.
struct NetSlotInput {
    int16_t steering;
    bool calling;
    bool pause;   // the pause was pressed on the slot's machine (its first slot carries it)
    bool hidden;  // the slot's machine's page is hidden (its first slot carries it)
};

struct NetRun {
    uint8_t slot;
    uint32_t first;  // frame of inputs[0]
    uint8_t count;   // 1..NetRunMax
    NetSlotInput inputs[NetRunMax];
};

struct NetPacket {
    NetKind kind;
    // Hello, Refuse
    uint16_t protocol;
    char version[NetTextMax + 1];
    char build[NetTextMax + 1];
    uint8_t wants;   // Hello: local players, 1..NetMaxSlots
    uint8_t reason;  // Refuse, End
    // Start, Input, Hash, Drop
    uint8_t epoch;
    // Start (seed also Meet, delay also Delay)
    uint32_t switchAfter;  // the last frame of the previous game, or NetAtOnce
    uint32_t seed;
    uint16_t startIn;            // a joiner's frame 0 is this long after the Start arrives (ms)
    uint8_t delay;               // input delay, frames
    uint8_t you;                 // the receiver's machine number
    uint8_t machines;            // 1..NetMaxMachines
    uint8_t owner[NetMaxSlots];  // machine of each slot, or NetNobody
    char names[NetMaxMachines][NetTextMax + 1];
    char addresses[NetMaxMachines][NetTextMax + 1];  // where each member can be reached, "" if unknown
    // Input, Hidden: ack[s] = frames of slot s held from 0 on, with no gap
    uint32_t ack[NetMaxSlots];
    uint8_t runCount;  // 0..NetMaxSlots, each slot at most once
    NetRun runs[NetMaxSlots];
    // Ping, Pong
    uint32_t stamp;
    // Hash, Drop (the frame from which the machine's slots are gone), End (desync frame), Delay (from it)
    uint32_t frame;
    uint64_t hash;
    uint8_t machine;  // Drop, Meet
    // Report
    uint16_t stalledMs;                  // waited for inputs since the last report
    uint16_t roundTrip[NetMaxMachines];  // high round trip of a direct link to each machine (ms)
};

// The packet as bytes into out; its length, or 0 when it is not well-formed
// or does not fit in cap.
size_t NetPacketWrite(const NetPacket* p, uint8_t* out, size_t cap);
// The bytes as a packet: true only for a known kind of exactly its length
// with every count, slot, flag and text in range; p is then filled. Never
// reads outside data[0..size).
bool NetPacketRead(const uint8_t* data, size_t size, NetPacket* p);

// The port a host listens on when none is given, and a join's default.
constexpr uint16_t NetDefaultPort = 27315;
// A machine that sends nothing for this long is gone (ms).
constexpr uint32_t NetSilentMs = 10000;
// Every machine hashes the game state before each frame that is a multiple of this.
constexpr uint32_t NetHashEvery = 60;
// The input delay's range (frames).
// Four machines at 80 +- 20 ms each way need about 14 frames: the largest
// leaves room above that.
constexpr int NetDelayMin = 2;
constexpr int NetDelayMax = 20;
// A stall longer than this names the machine waited for (ms).
constexpr uint32_t NetNoticeAfterMs = 250;
// The frame length the delay is counted in (ms).
constexpr double NetFrameMs = 16.0;

// The input delay for a measured round trip and its jitter (ms): enough
// frames to cover the one-way time and the jitter, and half a frame for the
// machines' passes being out of phase (a frame waits for late inputs within
// its own time for the rest), in the range.
int NetDelayFor(double rttMs, double jitterMs);
// The slots of machines in join order, each wanting wants[m] (at least one):
// every machine gets one slot in turn until the wants or the slots run out,
// and slots are numbered by machine, in join order. owner[s] is the machine
// of slot s or NetNobody. False when there are more machines than slots.
bool NetSlotsShare(const uint8_t* wants, int machines, uint8_t owner[NetMaxSlots]);
// "HOST[:PORT]" into the host part and the port (NetDefaultPort without one).
// False for an empty host, a host longer than hostCap allows, a port that
// is not a number from 1 to 65535, or an IPv6 address.
bool NetParseAddress(const char* text, char* host, size_t hostCap, uint16_t* port);
// Whether the text is written as an IPv6 address ("::1", "[::1]:27315"):
// online play goes over IPv4 only, and says so rather than "not an address".
bool NetAddressIsIpv6(const char* text);
// "Norvane VERSION (BUILD)", how a refusal names the other side.
void NetDescribeBuild(const char* version, const char* build, char* out, size_t cap);
