// net_lobby -- the host's decisions.
#include "net_lobby.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Down only after this long without stalls (ms): a delay that went down at
// the first good second would stall at the next bad one.
constexpr uint32_t LowerAfterQuietMs = 5000;
// Stalls of late count by half after this long (ms); three frames' worth of
// them earn a frame of margin (one at most: past it, a delay that the round
// trips do not call for is felt more than the stalls); half a minute
// without any takes it back.
constexpr double StallsHalfLifeMs = 20000.0;
constexpr double MarginAfterStalledMs = 3 * NetFrameMs;
constexpr int MarginMax = 1;
constexpr int MarginAboveFloor = 2;
constexpr uint32_t MarginQuietMs = 30000;
// A change takes effect some frames after it is decided, and the machines
// that waited meanwhile catch up: the stalls of this long after it are its own.
constexpr uint32_t SettleMs = 3000;

// How far the older half of the settling window's median may stand above
// the newer half's, and the newer half's longest above its shortest: a
// share, and ms enough for a round trip taken in at a pass of either end (a
// frame's time) rather than at once.
constexpr double SettleFallShare = 1.25;
constexpr double SettleSpreadShare = 2.0;
constexpr double SettleSlackMs = 20.0;

static void Keep(NetRoundTrips* r, double ms)
{
    r->ms[r->next] = ms;
    r->next = (r->next + 1) % NetRoundTripSamples;
    r->count = std::min(r->count + 1, NetRoundTripSamples);
}

static double MedianOf(const double* v, int n)
{
    double sorted[NetSettleWindow];
    std::copy(v, v + n, sorted);
    std::sort(sorted, sorted + n);
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

void NetRoundTripsAdd(NetRoundTrips* r, double ms)
{
    if (r->settled)
        return Keep(r, ms);
    // The window in order, oldest first.
    constexpr int Half = NetSettleWindow / 2;
    std::copy(r->window + 1, r->window + NetSettleWindow, r->window);
    r->window[NetSettleWindow - 1] = ms;
    r->early++;
    if (r->early < NetSettleWindow)
        return;
    const double* older = r->window;
    const double* newer = r->window + Half;
    double newerMedian = MedianOf(newer, Half);
    bool falling = MedianOf(older, Half) > newerMedian * SettleFallShare + SettleSlackMs;
    auto range = std::minmax_element(newer, newer + Half);
    bool spike = *range.second > *range.first * SettleSpreadShare + SettleSlackMs;
    if ((falling || spike) && r->early < NetSettleMost)
        return;
    r->settled = true;
    for (int i = 0; i < Half; i++)
        Keep(r, newer[i]);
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
    // The input is sent in the pass that makes it: the delay covers the way there.
    return NetDelayFor(2.0 * worst, 0.0);
}

int NetLobbyFloor(const double* hostRtt, const double direct[NetMaxMachines][NetMaxMachines], int machines)
{
    double worst = 0.0;
    for (int i = 0; i < machines; i++)
        for (int j = 0; j < machines; j++)
            worst = std::max(worst, NetLobbyPathMs(hostRtt, direct, machines, i, j, 0.0));
    return static_cast<int>(std::lround(worst / NetFrameMs));
}

int NetLobbyChooseDelay(NetDelayChoice* c, int current, int needed, int floor, uint32_t stalledMs, uint32_t elapsedMs)
{
    // Stalls while the paths need more than the delay, or while a change
    // settles, are foreseen: they earn no margin.
    c->sinceChangeMs += elapsedMs;
    bool foreseen = needed > current || c->sinceChangeMs < SettleMs;
    c->recentMs = c->recentMs * std::pow(0.5, elapsedMs / StallsHalfLifeMs) + (foreseen ? 0 : stalledMs);
    c->quietMs = stalledMs > 0 ? 0 : c->quietMs + elapsedMs;
    c->marginMs += elapsedMs;
    if (c->recentMs >= MarginAfterStalledMs && c->margin < MarginMax) {
        c->margin++;
        c->recentMs = 0.0;
        c->marginMs = 0;
    } else if (c->margin > 0 && c->quietMs >= MarginQuietMs && c->marginMs >= MarginQuietMs) {
        c->margin--;
        c->marginMs = 0;
    }
    int target = std::max(needed, std::min(needed + c->margin, floor + MarginAboveFloor));
    target = std::min(std::max(target, NetDelayMin), NetDelayMax);
    int next = current;
    if (target > current)
        next = target;
    else if (target < current && c->quietMs >= LowerAfterQuietMs)
        next = target;
    if (next != current) {
        c->quietMs = 0;
        c->sinceChangeMs = 0;
    }
    return next;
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
