// relay_rooms -- rooms, machines and the limits that keep one address from
// costing the others anything.
#include "relay_rooms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Tries at a fresh code before the relay calls itself full (codes are drawn
// at random, so a collision is rare until most codes are taken).
constexpr int CodeTries = 32;

static void SendFrame(RelayRooms* r, int machine, const RelayFrame* f)
{
    uint8_t bytes[RelayFrameMax];
    size_t n = RelayFrameWrite(f, bytes, sizeof bytes);
    if (n > 0)
        r->out.send(r->out.context, machine, bytes, n, true);
}

static void SendReason(RelayRooms* r, int machine, RelayKind kind, uint8_t reason)
{
    RelayFrame f = {};
    f.kind = kind;
    f.protocol = RelayProtocol;
    f.reason = reason;
    SendFrame(r, machine, &f);
    if (kind == RelayKindRefused)
        r->counters.refused[reason]++;
}

static void SendPeer(RelayRooms* r, int machine, RelayKind kind, uint8_t peer)
{
    RelayFrame f = {};
    f.kind = kind;
    f.peer = peer;
    SendFrame(r, machine, &f);
}

static void SendRoom(RelayRooms* r, int machine, RelayKind kind, const RelayRoom* room, uint8_t peer)
{
    RelayFrame f = {};
    f.kind = kind;
    f.protocol = RelayProtocol;
    memcpy(f.code, room->code, sizeof f.code);
    f.peer = peer;
    SendFrame(r, machine, &f);
}

// Lets the address's allowances grow with the time since they were last used.
static void AddressRefill(RelayRooms* r, RelayAddress* a, int64_t nowMs)
{
    double ms = double(std::max<int64_t>(0, nowMs - a->refilledMs));
    a->refilledMs = nowMs;
    const RelayLimits& l = r->limits;
    a->joinTokens = std::min<double>(l.joinBurst, a->joinTokens + ms / l.joinRefillMs);
    // A second's worth is the most an address may send at once.
    a->frameTokens = std::min<double>(l.framesPerSecond, a->frameTokens + ms * l.framesPerSecond / 1000.0);
    a->byteTokens = std::min<double>(l.bytesPerSecond, a->byteTokens + ms * l.bytesPerSecond / 1000.0);
}

static RelayAddress* AddressOf(RelayRooms* r, const RelayMachine* m)
{
    auto it = r->addresses.find(m->address);
    return it == r->addresses.end() ? nullptr : &it->second;
}

// Takes the machine out of its room: the host's leaving ends the room.
static void RoomLeave(RelayRooms* r, int machine, int64_t nowMs, uint8_t endReason)
{
    RelayMachine* m = &r->machines[machine];
    if (m->room < 0)
        return;
    RelayRoom* room = &r->rooms[m->room];
    int index = m->room;
    // A host the room ends for (idle, the relay closing) hears why too.
    if (m->peer == RelayHostPeer && endReason != RelayEndHostLeft)
        SendReason(r, machine, RelayKindEnded, endReason);
    room->machines[m->peer] = -1;
    m->room = -1;
    m->sinceMs = nowMs;
    if (m->peer != RelayHostPeer) {
        if (room->machines[RelayHostPeer] >= 0)
            SendPeer(r, room->machines[RelayHostPeer], RelayKindLeft, m->peer);
        return;
    }
    for (int p = 0; p < RelayRoomMax; p++) {
        int other = room->machines[p];
        if (other < 0)
            continue;
        SendReason(r, other, RelayKindEnded, endReason);
        r->machines[other].room = -1;
        r->machines[other].sinceMs = nowMs;
        room->machines[p] = -1;
    }
    r->counters.roomsEnded[endReason - RelayEndHostLeft]++;
    r->roomByCode.erase(room->code);
    room->used = false;
    r->freeRooms.push_back(index);
    r->roomCount--;
}

// Forgets the machine and its place in its address's count.
static void MachineForget(RelayRooms* r, int machine, int64_t nowMs)
{
    RelayMachine* m = &r->machines[machine];
    RoomLeave(r, machine, nowMs, m->peer == RelayHostPeer ? RelayEndHostLeft : 0);
    RelayAddress* a = AddressOf(r, m);
    // An address's allowances outlive its machines only while they matter:
    // a flooder that reconnects must not start afresh, but the table must
    // not grow with every address ever seen (RelayRoomsTick prunes it).
    if (a)
        a->machines--;
    r->machineCount[m->web]--;
    m->used = false;
    m->address.clear();
    r->freeMachines.push_back(machine);
}

static void MachineClose(RelayRooms* r, int machine, RelayClose why, int64_t nowMs)
{
    MachineForget(r, machine, nowMs);
    r->counters.machinesClosed[why]++;
    r->out.close(r->out.context, machine);
}

void RelayRoomsInit(RelayRooms* r, const RelayLimits* limits, RelayOut out, uint64_t seed)
{
    *r = RelayRooms();
    r->limits = *limits;
    r->out = out;
    r->codeState = seed;
}

void RelayRoomsFree(RelayRooms* r)
{
    for (size_t k = 0; k < r->machines.size(); k++) {
        RelayMachine* m = &r->machines[k];
        if (m->used && m->room >= 0 && m->peer == RelayHostPeer)
            RoomLeave(r, int(k), 0, RelayEndRelayClosed);
    }
    for (size_t k = 0; k < r->machines.size(); k++) {
        if (r->machines[k].used) {
            MachineForget(r, int(k), 0);
            r->out.close(r->out.context, int(k));
        }
    }
}

int RelayRoomsConnect(RelayRooms* r, const char* address, bool web, int64_t nowMs, uint8_t* refusal)
{
    auto it = r->addresses.find(address);
    if (it == r->addresses.end()) {
        RelayAddress fresh;
        fresh.refilledMs = nowMs;
        fresh.joinTokens = r->limits.joinBurst;
        fresh.frameTokens = r->limits.framesPerSecond;
        fresh.byteTokens = r->limits.bytesPerSecond;
        it = r->addresses.emplace(address, fresh).first;
    }
    RelayAddress* a = &it->second;
    if (a->machines >= r->limits.machinesPerAddress) {
        r->counters.machinesClosed[RelayCloseAddress]++;
        *refusal = RelayRefuseTooMany;
        return -1;
    }
    if (r->machineCount[0] + r->machineCount[1] >= r->limits.machinesMax) {
        r->counters.machinesClosed[RelayCloseFull]++;
        *refusal = RelayRefuseBusy;
        return -1;
    }
    int machine;
    if (!r->freeMachines.empty()) {
        machine = r->freeMachines.back();
        r->freeMachines.pop_back();
    } else {
        machine = int(r->machines.size());
        r->machines.emplace_back();
    }
    RelayMachine* m = &r->machines[machine];
    *m = RelayMachine();
    m->used = true;
    m->web = web;
    m->address = address;
    m->sinceMs = nowMs;
    a->machines++;
    r->machineCount[web]++;
    r->counters.machinesConnected++;
    return machine;
}

// A fresh code from a splitmix sequence: unpredictable enough once seeded
// from the system, and cheap.
static uint64_t NextNumber(RelayRooms* r)
{
    uint64_t z = (r->codeState += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

static void RoomMake(RelayRooms* r, int machine, int64_t nowMs)
{
    if (r->roomCount >= r->limits.roomsMax) {
        SendReason(r, machine, RelayKindRefused, RelayRefuseBusy);
        return;
    }
    char code[RelayCodeLength + 1];
    int tries = 0;
    do {
        RelayCodeFromNumber(NextNumber(r), code);
    } while (r->roomByCode.count(code) && ++tries < CodeTries);
    if (tries == CodeTries) {
        SendReason(r, machine, RelayKindRefused, RelayRefuseBusy);
        return;
    }
    int index;
    if (!r->freeRooms.empty()) {
        index = r->freeRooms.back();
        r->freeRooms.pop_back();
    } else {
        index = int(r->rooms.size());
        r->rooms.emplace_back();
    }
    RelayRoom* room = &r->rooms[index];
    *room = RelayRoom();
    room->used = true;
    memcpy(room->code, code, sizeof code);
    room->machines[RelayHostPeer] = machine;
    room->activeMs = nowMs;
    r->roomByCode.emplace(code, index);
    r->roomCount++;
    r->counters.roomsMade++;
    RelayMachine* m = &r->machines[machine];
    m->room = index;
    m->peer = RelayHostPeer;
    SendRoom(r, machine, RelayKindRoom, room, RelayHostPeer);
}

static void RoomJoin(RelayRooms* r, int machine, const char* code, int64_t nowMs)
{
    auto it = r->roomByCode.find(code);
    if (it == r->roomByCode.end()) {
        SendReason(r, machine, RelayKindRefused, RelayRefuseUnknown);
        return;
    }
    RelayRoom* room = &r->rooms[it->second];
    int peer = 1;
    while (peer < RelayRoomMax && room->machines[peer] >= 0)
        peer++;
    if (peer == RelayRoomMax) {
        SendReason(r, machine, RelayKindRefused, RelayRefuseFull);
        return;
    }
    room->machines[peer] = machine;
    room->activeMs = nowMs;
    RelayMachine* m = &r->machines[machine];
    m->room = it->second;
    m->peer = uint8_t(peer);
    r->counters.joins++;
    SendRoom(r, machine, RelayKindJoined, room, uint8_t(peer));
    SendPeer(r, room->machines[RelayHostPeer], RelayKindArrived, uint8_t(peer));
}

static void Forward(RelayRooms* r, int machine, const RelayFrame* in, int64_t nowMs)
{
    RelayMachine* m = &r->machines[machine];
    if (m->room < 0) {
        r->counters.framesDropped[RelayDropNoRoom]++;
        return;
    }
    RelayRoom* room = &r->rooms[m->room];
    RelayFrame out = {};
    out.kind = RelayKindDeliver;
    out.flags = in->flags;
    out.peer = m->peer;
    out.payload = in->payload;
    out.payloadSize = in->payloadSize;
    uint8_t bytes[RelayFrameMax];
    size_t n = RelayFrameWrite(&out, bytes, sizeof bytes);
    bool reliable = (in->flags & RelayFlagReliable) != 0;
    for (int p = 0; p < RelayRoomMax; p++) {
        if (!(in->to & (1u << p)))
            continue;
        int to = room->machines[p];
        // The sender is never among the receivers: the relay is no mirror.
        if (to < 0 || p == m->peer) {
            r->counters.framesDropped[RelayDropNoPeer]++;
            continue;
        }
        r->out.send(r->out.context, to, bytes, n, reliable);
        r->counters.framesForwarded++;
        r->counters.bytesForwarded += in->payloadSize;
    }
    room->activeMs = nowMs;
}

void RelayRoomsReceive(RelayRooms* r, int machine, const uint8_t* data, size_t n, int64_t nowMs)
{
    RelayMachine* m = &r->machines[machine];
    RelayAddress* a = AddressOf(r, m);
    AddressRefill(r, a, nowMs);
    // Every frame costs its address, read or not, so that a flood of junk
    // is as bounded as a flood of frames.
    if (a->frameTokens < 1 || a->byteTokens < double(n)) {
        r->counters.framesDropped[RelayDropRate]++;
        return;
    }
    a->frameTokens -= 1;
    a->byteTokens -= double(n);
    if (n > RelayFrameMax) {
        r->counters.framesDropped[RelayDropOversize]++;
        return;
    }
    RelayFrame f;
    if (!RelayFrameRead(data, n, &f) || f.kind > RelayKindSend) {
        r->counters.framesDropped[RelayDropMalformed]++;
        return;
    }
    if (f.kind == RelayKindSend) {
        Forward(r, machine, &f, nowMs);
        return;
    }
    // Host and Join: each try costs its address, so that codes cannot be guessed fast.
    if (a->joinTokens < 1) {
        SendReason(r, machine, RelayKindRefused, RelayRefuseTooMany);
        return;
    }
    a->joinTokens -= 1;
    if (f.protocol != RelayProtocol) {
        SendReason(r, machine, RelayKindRefused, RelayRefuseVersion);
        return;
    }
    if (m->room >= 0) {
        SendReason(r, machine, RelayKindRefused, RelayRefuseInRoom);
        return;
    }
    if (f.kind == RelayKindHost)
        RoomMake(r, machine, nowMs);
    else
        RoomJoin(r, machine, f.code, nowMs);
}

void RelayRoomsCountDrop(RelayRooms* r, RelayDrop why)
{
    r->counters.framesDropped[why]++;
}

void RelayRoomsDisconnect(RelayRooms* r, int machine, int64_t nowMs)
{
    if (machine >= 0 && size_t(machine) < r->machines.size() && r->machines[machine].used)
        MachineForget(r, machine, nowMs);
}

void RelayRoomsTick(RelayRooms* r, int64_t nowMs)
{
    for (size_t k = 0; k < r->rooms.size(); k++) {
        RelayRoom* room = &r->rooms[k];
        if (room->used && nowMs - room->activeMs > r->limits.idleMs)
            RoomLeave(r, room->machines[RelayHostPeer], nowMs, RelayEndIdle);
    }
    for (size_t k = 0; k < r->machines.size(); k++) {
        RelayMachine* m = &r->machines[k];
        if (m->used && m->room < 0 && nowMs - m->sinceMs > r->limits.silentMs)
            MachineClose(r, int(k), RelayCloseSilent, nowMs);
    }
    // An address with no machines is forgotten once its allowances are full
    // again: by then it would start from the same place anyway.
    for (auto it = r->addresses.begin(); it != r->addresses.end();) {
        RelayAddress* a = &it->second;
        AddressRefill(r, a, nowMs);
        if (a->machines == 0 && a->joinTokens >= r->limits.joinBurst)
            it = r->addresses.erase(it);
        else
            ++it;
    }
}

static void Metric(std::string* s, const char* name, const char* type, const char* help)
{
    *s += "# HELP norvane_relay_";
    *s += name;
    *s += ' ';
    *s += help;
    *s += "\n# TYPE norvane_relay_";
    *s += name;
    *s += ' ';
    *s += type;
    *s += '\n';
}

static void Value(std::string* s, const char* name, const char* labels, uint64_t value)
{
    char line[160];
    snprintf(line, sizeof line, "norvane_relay_%s%s %llu\n", name, labels, (unsigned long long)value);
    *s += line;
}

std::string RelayRoomsMetrics(const RelayRooms* r)
{
    const RelayCounters& c = r->counters;
    std::string s;
    Metric(&s, "rooms", "gauge", "Rooms open now.");
    Value(&s, "rooms", "", uint64_t(r->roomCount));
    Metric(&s, "machines", "gauge", "Machines connected now, by transport.");
    Value(&s, "machines", "{transport=\"udp\"}", uint64_t(r->machineCount[0]));
    Value(&s, "machines", "{transport=\"websocket\"}", uint64_t(r->machineCount[1]));
    uint64_t inRooms = 0;
    for (const RelayMachine& m : r->machines)
        inRooms += m.used && m.room >= 0;
    Metric(&s, "machines_in_rooms", "gauge", "Machines in a room now.");
    Value(&s, "machines_in_rooms", "", inRooms);
    Metric(&s, "rooms_made_total", "counter", "Rooms made.");
    Value(&s, "rooms_made_total", "", c.roomsMade);
    Metric(&s, "rooms_ended_total", "counter", "Rooms ended, by why.");
    Value(&s, "rooms_ended_total", "{reason=\"host_left\"}", c.roomsEnded[0]);
    Value(&s, "rooms_ended_total", "{reason=\"idle\"}", c.roomsEnded[1]);
    Value(&s, "rooms_ended_total", "{reason=\"relay_closed\"}", c.roomsEnded[2]);
    Metric(&s, "joins_total", "counter", "Machines that joined a room.");
    Value(&s, "joins_total", "", c.joins);
    Metric(&s, "refused_total", "counter", "Host and join requests refused, by why.");
    static const char* const refused[] = {"",           "version", "unknown_code", "room_full", "too_many_tries",
                                          "relay_full", "in_room"};
    for (int k = 1; k < 7; k++) {
        std::string labels = std::string("{reason=\"") + refused[k] + "\"}";
        Value(&s, "refused_total", labels.c_str(), c.refused[k]);
    }
    Metric(&s, "frames_forwarded_total", "counter", "Frames delivered to a machine of the sender's room.");
    Value(&s, "frames_forwarded_total", "", c.framesForwarded);
    Metric(&s, "bytes_forwarded_total", "counter", "Payload bytes delivered, once per receiver.");
    Value(&s, "bytes_forwarded_total", "", c.bytesForwarded);
    Metric(&s, "frames_dropped_total", "counter", "Frames dropped, by why.");
    static const char* const dropped[RelayDropCount] = {"malformed", "oversize", "rate",
                                                        "no_room",   "no_peer",  "backlog"};
    for (int k = 0; k < RelayDropCount; k++) {
        std::string labels = std::string("{reason=\"") + dropped[k] + "\"}";
        Value(&s, "frames_dropped_total", labels.c_str(), c.framesDropped[k]);
    }
    Metric(&s, "machines_connected_total", "counter", "Machines that connected.");
    Value(&s, "machines_connected_total", "", c.machinesConnected);
    Metric(&s, "machines_closed_total", "counter", "Machines the relay closed, by why.");
    static const char* const closed[RelayCloseCount] = {"silent", "address_limit", "relay_full"};
    for (int k = 0; k < RelayCloseCount; k++) {
        std::string labels = std::string("{reason=\"") + closed[k] + "\"}";
        Value(&s, "machines_closed_total", labels.c_str(), c.machinesClosed[k]);
    }
    return s;
}
