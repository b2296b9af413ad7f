// net_lobby -- the host's decisions.
#include "net_lobby.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Down only after this long without stalls (ms): a delay that went down at
// the first good second would stall at the next bad one.
constexpr uint32_t LowerAfterQuietMs = 5000;
// A machine that waited this long since the last check needs more delay (ms).
constexpr uint32_t RaiseAfterStalledMs = 48;

void NetRoundTripsAdd(NetRoundTrips* r, double ms)
{
    r->ms[r->next] = ms;
    r->next = (r->next + 1) % NetRoundTripSamples;
    r->count = std::min(r->count + 1, NetRoundTripSamples);
}

double NetRoundTripsMean(const NetRoundTrips* r)
{
    if (r->count == 0)
        return -1.0;
    double sum = 0.0;
    for (int i = 0; i < r->count; i++)
        sum += r->ms[i];
    return sum / r->count;
}

double NetRoundTripsPercentile(const NetRoundTrips* r, double p)
{
    if (r->count == 0)
        return -1.0;
    double sorted[NetRoundTripSamples];
    std::copy(r->ms, r->ms + r->count, sorted);
    std::sort(sorted, sorted + r->count);
    int at = static_cast<int>(std::ceil(p * r->count)) - 1;
    return sorted[std::min(std::max(at, 0), r->count - 1)];
}

double NetRoundTripsHigh(const NetRoundTrips* r)
{
    return NetRoundTripsPercentile(r, 0.95);
}

uint8_t NetLobbyAdmit(uint16_t protocol, const char* version, const char* build, const char* ourVersion,
                      const char* ourBuild, int machines)
{
    if (protocol != NetProtocol || strcmp(version, ourVersion) != 0 || strcmp(build, ourBuild) != 0)
        return NetRefuseVersion;
    if (machines >= NetMaxMachines)
        return NetRefuseFull;
    return 0;
}

double NetLobbyPathMs(const double* hostRtt, const double direct[NetMaxMachines][NetMaxMachines], int machines, int i,
                      int j, double relayMs)
{
    if (i == j || i < 0 || j < 0 || i >= machines || j >= machines)
        return 0.0;
    double a = std::max(hostRtt[i], 0.0) / 2.0, b = std::max(hostRtt[j], 0.0) / 2.0;
    if (i == 0 || j == 0)
        return a + b;
    double through = a + b + relayMs;
    double d = std::max(direct[i][j], direct[j][i]);
    // A direct link only counts when both ends measured it.
    if (direct[i][j] >= 0.0 && direct[j][i] >= 0.0)
        return std::min(through, d / 2.0);
    return through;
}

int NetLobbyDelay(const double* hostRtt, const double direct[NetMaxMachines][NetMaxMachines], int machines,
                  double relayMs)
{
    double worst = 0.0;
    for (int i = 0; i < machines; i++)
        for (int j = 0; j < machines; j++)
            worst = std::max(worst, NetLobbyPathMs(hostRtt, direct, machines, i, j, relayMs));
    // The input is sent in the pass that makes it: the delay covers the way
    // there, and one frame for the machines' passes not being in phase.
    return NetDelayFor(2.0 * worst, 0.0);
}

int NetLobbyNextDelay(int current, int needed, uint32_t stalledMs, uint32_t quietMs)
{
    int next = current;
    if (needed > current)
        next = needed;
    else if (stalledMs >= RaiseAfterStalledMs)
        next = current + 1;
    else if (needed < current && quietMs >= LowerAfterQuietMs)
        next = needed;
    return std::min(std::max(next, NetDelayMin), NetDelayMax);
}

bool NetLobbyPlan(const uint8_t* wants, int machines, const char names[][NetTextMax + 1],
                  const char addresses[][NetTextMax + 1], uint8_t epoch, uint32_t seed, int delay, NetPacket* p)
{
    *p = NetPacket{};
    p->kind = NetKindStart;
    p->epoch = epoch;
    p->seed = seed;
    p->machines = static_cast<uint8_t>(machines);
    p->delay = static_cast<uint8_t>(std::min(std::max(delay, NetDelayMin), NetDelayMax));
    p->switchAfter = NetAtOnce;
    if (!NetSlotsShare(wants, machines, p->owner))
        return false;
    for (int k = 0; k < machines; k++) {
        snprintf(p->names[k], sizeof p->names[k], "%s", names[k]);
        snprintf(p->addresses[k], sizeof p->addresses[k], "%s", addresses[k]);
    }
    return true;
}
