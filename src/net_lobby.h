// net_lobby -- the host's decisions: whom to admit and why another is
// refused, the round trips each choice rests on, the input delay for the
// paths the inputs really take (chosen again during play), and the new
// game's table. Plain records in, plain records out: the machine (net)
// knows the links and carries the packets.
#pragma once
#include "net_packet.h"

#include <cstdint>

// The last round trips of one link (ms).
constexpr int NetRoundTripSamples = 64;
// A new link's first round trips are not the link's: a connection that is
// still opening (a browser's data channel or WebSocket above all) answers
// its first pings late and erratically, and a delay chosen from them would
// be far too long. They count only once the link has settled: when the last
// NetSettleWindow of them no longer fall (the older half's median at most a
// quarter and 20 ms above the newer half's) and the newer half has no spike
// (none above twice its shortest and 20 ms). A link that never looks
// settled counts from NetSettleMost samples on (three seconds of pings), so
// that a game still begins soon. The newer half of the window is kept.
constexpr int NetSettleWindow = 8;
constexpr int NetSettleMost = 30;
struct NetRoundTrips {
    double ms[NetRoundTripSamples];
    int count;
    int next;
    bool settled;
    int early;  // samples taken before it settled
    double window[NetSettleWindow];
};

// A round trip measured now: kept once the link has settled.
void NetRoundTripsAdd(NetRoundTrips* r, double ms);
// The mean, or -1 when nothing was measured.
double NetRoundTripsMean(const NetRoundTrips* r);
// The share p (0..1) of the round trips at most this long, or -1 unmeasured.
double NetRoundTripsPercentile(const NetRoundTrips* r, double p);
// How high a round trip the delay must cover: a high percentile of the
// recent ones (so a late packet now and then is covered, not only the mean).
double NetRoundTripsHigh(const NetRoundTrips* r);

// Why a machine that says hello is not admitted (0: admitted): another
// protocol, version or build, or no room (machines already in, with this host).
uint8_t NetLobbyAdmit(uint16_t protocol, const char* version, const char* build, const char* ourVersion,
                      const char* ourBuild, int machines);

// The one-way time (ms) an input needs from machine i to machine j, as
// high as the delay must cover: hostRtt[k] is the host's high round trip to
// member k (-1 unmeasured, 0 for the host itself), direct[i][j] a member's
// own to another member (-1 where they have no direct link). An input goes
// the shorter of directly and through the host, which passes it on once it
// has it (relayMs later).
double NetLobbyPathMs(const double* hostRtt, const double direct[NetMaxMachines][NetMaxMachines], int machines, int i,
                      int j, double relayMs);
// Half the mean round trip over the slowest of the paths, in frames (the
// rtts are means here): what no delay can go below.
int NetLobbyFloor(const double* hostRtt, const double direct[NetMaxMachines][NetMaxMachines], int machines);
// The delay for the slowest of every machine's paths to every other.
int NetLobbyDelay(const double* hostRtt, const double direct[NetMaxMachines][NetMaxMachines], int machines,
                  double relayMs);
// The delay chosen again during play, once a second. The paths' need comes
// first: up to it at once, down to it after a quiet while. Stalls that the
// round trips did not foresee (losses, a machine's pace) add a frame of
// margin when they add up to a few frames within the last half minute, and
// a long quiet while takes it away again. Going down costs nobody a
// stall: each machine only makes its next inputs later.
struct NetDelayChoice {
    int margin;         // frames above the paths' need
    double recentMs;    // stalls of late, fading by half in about 20 s
    uint32_t quietMs;   // since the last stall or change
    uint32_t marginMs;  // since the margin last changed
    uint32_t sinceChangeMs;
};
// The delay for the next while, from the current one, what the paths need,
// the floor (half the mean round trip over the slowest path, in frames) and
// the stalls (ms) since the last call elapsedMs ago. The margin never takes
// the delay past two frames above the floor: further up, the delay itself
// is felt more than the stalls it would spare.
int NetLobbyChooseDelay(NetDelayChoice* c, int current, int needed, int floor, uint32_t stalledMs, uint32_t elapsedMs);

// A new game's table: wants[k] players of machine k (0 is the host), its
// names and addresses as the others know them, seed and delay; p's you and
// switchAfter are each receiver's own. False when the machines cannot share
// the slots.
bool NetLobbyPlan(const uint8_t* wants, int machines, const char names[][NetTextMax + 1],
                  const char addresses[][NetTextMax + 1], uint8_t epoch, uint32_t seed, int delay, NetPacket* p);
