// relay_rooms -- rooms, machines and the limits that keep one address from
// costing the others anything.
#include "relay_rooms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Tries at a fresh code before the relay calls itself full (codes are drawn
// at random, so a collision is rare until most codes are taken).
constexpr int CodeTries = 32;

// Frames sent through here ask the transport for reliable delivery. A written size of 0 means
// there is nothing to send, and the frame is skipped without telling the caller. The Delivers of
// Forward do not pass this way, because they carry the sender's own choice of reliable or not.
static void SendFrame(RelayRooms* r, int machine, const RelayFrame* f)
{
    uint8_t bytes[RelayFrameMax];
    size_t n = RelayFrameWrite(f, bytes, sizeof bytes);
    if (n > 0)
        r->out.send(r->out.context, machine, bytes, n, true);
}

// Serves both Refused and Ended frames. Refusals are counted here by reason, so a refusal's reason
// must be a valid index into counters.refused (below 7). Ended rooms are counted in RoomLeave
// instead, once per room and not once per machine told.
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

// The peer given is the receiver's own number in the room: the host's for Room, the newly taken
// slot for Joined.
static void SendRoom(RelayRooms* r, int machine, RelayKind kind, const RelayRoom* room, uint8_t peer)
{
    RelayFrame f = {};
    f.kind = kind;
    f.protocol = RelayProtocol;
    memcpy(f.code, room->code, sizeof f.code);
    f.peer = peer;
    SendFrame(r, machine, &f);
}

// Callers need not ask whether a service is there: until it has said hello, and again once it is
// gone, the frame is simply not sent.
static void SendToService(RelayRooms* r, const RelayFrame* f)
{
    uint8_t bytes[RelayFrameMax];
    size_t n = RelayFrameWrite(f, bytes, sizeof bytes);
    if (n > 0 && r->service == RelayRooms::ServiceReady)
        r->out.toService(r->out.context, bytes, n);
}

static void SendLinkFrame(RelayRooms* r, RelayKind kind, uint32_t link)
{
    RelayFrame f = {};
    f.kind = kind;
    f.link = link;
    SendToService(r, &f);
}

// The channel flag decides only for web machines. It is read at the moment of the call, so a
// caller that changes the flag must do so before it tells anyone.
static uint8_t ViaOf(const RelayMachine* m)
{
    return !m->web ? RelayViaUdp : m->channel ? RelayViaChannel : RelayViaWebSocket;
}

static void SendLink(RelayRooms* r, int machine, uint8_t peer, uint8_t via)
{
    RelayFrame f = {};
    f.kind = RelayKindLink;
    f.peer = peer;
    f.via = via;
    SendFrame(r, machine, &f);
}

// Every machine of the machine's room hears how it reaches the relay now.
static void LinkTellRoom(RelayRooms* r, int machine)
{
    const RelayMachine* m = &r->machines[machine];
    if (m->room < 0)
        return;
    const RelayRoom* room = &r->rooms[m->room];
    // The machine's own slot is part of the walk, so it hears of its own way too.
    for (int p = 0; p < RelayRoomMax; p++) {
        if (room->machines[p] >= 0)
            SendLink(r, room->machines[p], m->peer, ViaOf(m));
    }
}

// A machine just placed in its room hears every peer's way, its own too,
// and the others hear its way.
static void LinkTellPlaced(RelayRooms* r, int machine)
{
    const RelayMachine* m = &r->machines[machine];
    const RelayRoom* room = &r->rooms[m->room];
    // With a host (peer 0) and a newcomer (peer 1), the newcomer gets peer 0's way here, then
    // LinkTellRoom sends peer 1's way to both: two frames for the newcomer, one for the host.
    for (int p = 0; p < RelayRoomMax; p++) {
        int other = room->machines[p];
        if (other >= 0 && other != machine)
            SendLink(r, machine, uint8_t(p), ViaOf(&r->machines[other]));
    }
    LinkTellRoom(r, machine);
}

// Lets the address's allowances grow with the time since they were last used.
static void AddressRefill(RelayRooms* r, RelayAddress* a, int64_t nowMs)
{
    // A clock that stands still or steps back adds nothing, where a negative span would take
    // tokens away.
    double ms = double(std::max<int64_t>(0, nowMs - a->refilledMs));
    a->refilledMs = nowMs;
    const RelayLimits& l = r->limits;
    // Tokens are fractions, so short spans are not lost: with a refill of 3000 ms, a call after
    // 1500 ms adds 0.5, and a second one 1500 ms later completes the token. The cap keeps a long
    // quiet time from saving up more than one burst.
    a->joinTokens = std::min<double>(l.joinBurst, a->joinTokens + ms / l.joinRefillMs);
    // A second's worth is the most an address may send at once.
    a->frameTokens = std::min<double>(l.framesPerSecond, a->frameTokens + ms * l.framesPerSecond / 1000.0);
    // With the default 3300000 bytes a second, 10 ms give back 33000 bytes.
    a->byteTokens = std::min<double>(l.bytesPerSecond, a->byteTokens + ms * l.bytesPerSecond / 1000.0);
}

// The entry stays in the table as long as the address has a machine, since RelayRoomsTick erases
// only entries whose count is 0. Other addresses being added does not move it, so the pointer
// holds until the entry itself is erased.
static RelayAddress* AddressOf(RelayRooms* r, const RelayMachine* m)
{
    auto it = r->addresses.find(m->address);
    return it == r->addresses.end() ? nullptr : &it->second;
}

// Takes the machine out of its room: the host's leaving ends the room.
static void RoomLeave(RelayRooms* r, int machine, int64_t nowMs, uint8_t endReason)
{
    RelayMachine* m = &r->machines[machine];
    // Leaving twice is harmless: the second call finds no room and sends and counts nothing.
    // MachineForget relies on this for machines that were never in a room or whose room has
    // already ended.
    if (m->room < 0)
        return;
    RelayRoom* room = &r->rooms[m->room];
    int index = m->room;
    // A host the room ends for (idle, the relay closing) hears why too.
    if (m->peer == RelayHostPeer && endReason != RelayEndHostLeft)
        SendReason(r, machine, RelayKindEnded, endReason);
    // Only the slot and the room number are cleared. The machine's peer number stays as it was,
    // because the lines below still read it to tell a guest from the host.
    room->machines[m->peer] = -1;
    m->room = -1;
    // The time in no room starts again here, so a machine that leaves a room gets the full
    // silentMs to host or join another before RelayRoomsTick closes it.
    m->sinceMs = nowMs;
    // A guest's leaving frees its slot for the next to join, and only the host is told. The end
    // reason is not used on this path, which is why MachineForget can pass 0 for a guest.
    if (m->peer != RelayHostPeer) {
        if (room->machines[RelayHostPeer] >= 0)
            SendPeer(r, room->machines[RelayHostPeer], RelayKindLeft, m->peer);
        return;
    }
    // The host's slot is already empty, so this walk reaches the guests alone. They stay connected
    // and may join another room.
    for (int p = 0; p < RelayRoomMax; p++) {
        int other = room->machines[p];
        if (other < 0)
            continue;
        SendReason(r, other, RelayKindEnded, endReason);
        r->machines[other].room = -1;
        r->machines[other].sinceMs = nowMs;
        room->machines[p] = -1;
    }
    // The end reasons start at RelayEndHostLeft, so the subtraction gives index 0 for a host that
    // left, 1 for idle and 2 for the relay closing, the order RelayRoomsMetrics prints. A reason
    // below RelayEndHostLeft must not get this far.
    r->counters.roomsEnded[endReason - RelayEndHostLeft]++;
    // The code goes out of the table before the slot is offered again. Otherwise a late Join with
    // the old code would land in whatever room takes the slot next.
    r->roomByCode.erase(room->code);
    room->used = false;
    r->freeRooms.push_back(index);
    r->roomCount--;
}

// Forgets the machine and its place in its address's count.
static void MachineForget(RelayRooms* r, int machine, int64_t nowMs)
{
    RelayMachine* m = &r->machines[machine];
    // Comes first because the room's other machines are told through the machine's room and peer,
    // and RoomLeave needs the slot still filled in.
    RoomLeave(r, machine, nowMs, m->peer == RelayHostPeer ? RelayEndHostLeft : 0);
    // The address text is the key of this lookup, so it has to happen before the text is cleared
    // below.
    RelayAddress* a = AddressOf(r, m);
    // An address's allowances outlive its machines only while they matter:
    // a flooder that reconnects must not start afresh, but the table must
    // not grow with every address ever seen (RelayRoomsTick prunes it).
    if (a)
        a->machines--;
    // The service is told to drop the link, and the number leaves the table, so later frames for
    // it count as an unknown link in MachineOfLink.
    if (m->link != 0) {
        SendLinkFrame(r, RelayKindChannelClose, m->link);
        r->machineByLink.erase(m->link);
        m->link = 0;
    }
    m->channel = false;
    r->machineCount[m->web]--;
    m->used = false;
    m->address.clear();
    // The number is handed out again by a later RelayRoomsConnect, most recently freed first.
    // Anything that still holds it would then mean another machine.
    r->freeMachines.push_back(machine);
}

static void MachineClose(RelayRooms* r, int machine, RelayClose why, int64_t nowMs)
{
    // The room hears of the leaving and the slot is freed before the transport ends the
    // connection. The transport must therefore not report this machine's disconnect afterwards.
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
    // Rooms end in a pass of their own, so that guests hear that the relay closed. If hosts were
    // forgotten straight away, MachineForget would tell their guests that the host had left.
    for (size_t k = 0; k < r->machines.size(); k++) {
        RelayMachine* m = &r->machines[k];
        if (m->used && m->room >= 0 && m->peer == RelayHostPeer)
            RoomLeave(r, int(k), 0, RelayEndRelayClosed);
    }
    for (size_t k = 0; k < r->machines.size(); k++) {
        // The time passed is 0 because it would only feed sinceMs, and these slots are being given
        // up. These closings do not go through MachineClose and so do not show in machinesClosed.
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
        // A new address starts with full allowances, dated now, so the first refill does not count
        // time from zero.
        fresh.refilledMs = nowMs;
        fresh.joinTokens = r->limits.joinBurst;
        fresh.frameTokens = r->limits.framesPerSecond;
        fresh.byteTokens = r->limits.bytesPerSecond;
        it = r->addresses.emplace(address, fresh).first;
    }
    RelayAddress* a = &it->second;
    // With the default of 16, the seventeenth machine at once is turned away. It counts as closed
    // although it never had a number, and the caller must not expect an out.close for it.
    if (a->machines >= r->limits.machinesPerAddress) {
        r->counters.machinesClosed[RelayCloseAddress]++;
        *refusal = RelayRefuseTooMany;
        return -1;
    }
    // UDP and web machines share one limit. An address entry made just above for a machine turned
    // away here has no machines and full allowances, so the next tick removes it.
    if (r->machineCount[0] + r->machineCount[1] >= r->limits.machinesMax) {
        r->counters.machinesClosed[RelayCloseFull]++;
        *refusal = RelayRefuseBusy;
        return -1;
    }
    int machine;
    // Freed numbers are used before the table grows. Growing may move the machines in memory, so
    // the pointer is taken after it, and none may be kept across a call to this function.
    if (!r->freeMachines.empty()) {
        machine = r->freeMachines.back();
        r->freeMachines.pop_back();
    } else {
        machine = int(r->machines.size());
        r->machines.emplace_back();
    }
    // The whole slot is reset, so the signals used, the link and the room of its last holder do
    // not pass to the new one.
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
    // The step is odd, so the state passes through all 64-bit values before it repeats, and the
    // mixing below maps different states to different numbers. Two numbers may still give the same
    // code, so RoomMake checks each one. The same seed gives the same codes in the same order.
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
    // At most 32 codes are drawn. A free one on the last draw leaves tries at 31 and is used; only
    // a thirty-second collision brings tries to CodeTries and refuses the host.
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
        // Growing may move the rooms in memory, so the pointer is taken only after the slot is
        // chosen.
        index = int(r->rooms.size());
        r->rooms.emplace_back();
    }
    RelayRoom* room = &r->rooms[index];
    *room = RelayRoom();
    room->used = true;
    memcpy(room->code, code, sizeof code);
    // From here on the room has a host until it ends. RoomJoin and RelayRoomsTick use the host's
    // slot without testing it because of this.
    room->machines[RelayHostPeer] = machine;
    room->activeMs = nowMs;
    r->roomByCode.emplace(code, index);
    r->roomCount++;
    r->counters.roomsMade++;
    RelayMachine* m = &r->machines[machine];
    m->room = index;
    m->peer = RelayHostPeer;
    // Room goes out before Site and Link, so the host is given its code and peer number before
    // frames that build on them.
    SendRoom(r, machine, RelayKindRoom, room, RelayHostPeer);
    if (r->sitePort != 0) {
        RelayFrame site = {};
        site.kind = RelayKindSite;
        site.port = r->sitePort;
        site.site = r->siteFlags;
        SendFrame(r, machine, &site);
    }
    LinkTellPlaced(r, machine);
}

// MachineFrame has already checked that the machine is in no room and has paid for the try. A
// wrong code or a full room therefore costs a join token too.
static void RoomJoin(RelayRooms* r, int machine, const char* code, int64_t nowMs)
{
    auto it = r->roomByCode.find(code);
    if (it == r->roomByCode.end()) {
        SendReason(r, machine, RelayKindRefused, RelayRefuseUnknown);
        return;
    }
    RelayRoom* room = &r->rooms[it->second];
    // Slot 0 is the host's, so the search starts at 1 and takes the lowest free one. If peer 1 of
    // three leaves, the next to join becomes peer 1, so a peer number names a place and not a
    // lasting machine.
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
    // Only the host gets Arrived; the other guests learn of the newcomer from the Link frames that
    // LinkTellPlaced sends.
    SendPeer(r, room->machines[RelayHostPeer], RelayKindArrived, uint8_t(peer));
    LinkTellPlaced(r, machine);
}

// Sends one machine's payload to the peers named in the bit mask. For example, peer 1 sends to
// mask 13 (peers 0, 2 and 3) in a room without a peer 3: two frames are forwarded, one counts as
// no_peer, and bytesForwarded grows by twice the payload size.
static void Forward(RelayRooms* r, int machine, const RelayFrame* in, int64_t nowMs)
{
    RelayMachine* m = &r->machines[machine];
    if (m->room < 0) {
        r->counters.framesDropped[RelayDropNoRoom]++;
        return;
    }
    RelayRoom* room = &r->rooms[m->room];
    RelayFrame out = {};
    // The Deliver names the sender by the peer number the relay gave it, not by anything the frame
    // says, so a machine cannot speak as another. It is written once and the same bytes serve each
    // receiver.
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
        const RelayMachine* receiver = &r->machines[to];
        // The complete Deliver becomes the payload of a second frame that carries the receiver's
        // link. The flags are repeated on the outside, where the service can see whether the
        // sender asked for reliable.
        if (receiver->channel) {
            RelayFrame wrapped = {};
            wrapped.kind = RelayKindChannelDeliver;
            wrapped.link = receiver->link;
            wrapped.flags = in->flags;
            wrapped.payload = bytes;
            wrapped.payloadSize = n;
            SendToService(r, &wrapped);
            r->counters.channelFramesOut++;
        } else {
            r->out.send(r->out.context, to, bytes, n, reliable);
        }
        r->counters.framesForwarded++;
        r->counters.bytesForwarded += in->payloadSize;
    }
    // A Send counts as life in the room even if no peer received it. Signals do not, so a room
    // that only signals still runs into idleMs.
    room->activeMs = nowMs;
}

static void SendSignalled(RelayRooms* r, int machine, const uint8_t* text, size_t n)
{
    RelayFrame f = {};
    f.kind = RelayKindSignalled;
    f.payload = text;
    f.payloadSize = n;
    SendFrame(r, machine, &f);
}

// A page's signalling for its data channels, passed to the service under the
// machine's link; with no service the page hears at once that it stays on
// its WebSocket.
static void Signal(RelayRooms* r, int machine, const RelayFrame* f)
{
    RelayMachine* m = &r->machines[machine];
    // A native machine has no data channels to signal for.
    if (!m->web) {
        r->counters.framesDropped[RelayDropMalformed]++;
        return;
    }
    if (m->room < 0) {
        r->counters.framesDropped[RelayDropNoRoom]++;
        return;
    }
    // The count runs for as long as the machine is connected and does not start again with a new
    // room or a new service. With the default of 64, the sixty-fifth signal is dropped without an
    // answer.
    if (m->signals >= r->limits.signalsPerMachine) {
        r->counters.framesDropped[RelayDropSignals]++;
        return;
    }
    m->signals++;
    // The signal has already been counted, so asking again and again without a service uses up the
    // allowance as well.
    if (r->service != RelayRooms::ServiceReady) {
        static const char unavailable[] = "{\"type\":\"unavailable\"}";
        // The terminating zero of the string is not part of the message, hence the size less one.
        SendSignalled(r, machine, reinterpret_cast<const uint8_t*>(unavailable), sizeof unavailable - 1);
        r->counters.signalsUnavailable++;
        return;
    }
    if (m->link == 0) {
        // Never reused while the relay runs: a late frame of the service's
        // for a machine that left can reach no other.
        m->link = r->nextLink++;
        r->machineByLink[m->link] = machine;
    }
    // The page's payload goes on as it came; only the kind and the link are replaced, the link so
    // that the service's answers find their way back.
    RelayFrame out = *f;
    out.kind = RelayKindChannelSignal;
    out.link = m->link;
    SendToService(r, &out);
    r->counters.signalsToService++;
}

// One frame of the machine's, from its own connection or (channel) from its
// data channels through the service, where only Send belongs.
static void MachineFrame(RelayRooms* r, int machine, const uint8_t* data, size_t n, int64_t nowMs, bool channel)
{
    RelayMachine* m = &r->machines[machine];
    RelayAddress* a = AddressOf(r, m);
    // The refill has to come before the test, or an address would be judged by what it had left at
    // its last frame. Both of a machine's routes, its own connection and its channels, draw on
    // this one allowance, as do the other machines of its address.
    AddressRefill(r, a, nowMs);
    // Every frame costs its address, read or not, so that a flood of junk
    // is as bounded as a flood of frames.
    if (a->frameTokens < 1 || a->byteTokens < double(n)) {
        r->counters.framesDropped[RelayDropRate]++;
        return;
    }
    a->frameTokens -= 1;
    a->byteTokens -= double(n);
    // Tested after the bytes are paid for, so oversize frames use up the allowance too.
    if (n > RelayFrameMax) {
        r->counters.framesDropped[RelayDropOversize]++;
        return;
    }
    RelayFrame f;
    // The kinds a machine may send are those numbered up to RelayKindSignal, so a new kind for
    // machines has to keep to that order. Past this test and the two branches below, whatever is
    // left is handled as Host or Join.
    if (!RelayFrameRead(data, n, &f) || f.kind > RelayKindSignal || (channel && f.kind != RelayKindSend)) {
        r->counters.framesDropped[RelayDropMalformed]++;
        return;
    }
    if (f.kind == RelayKindSend) {
        Forward(r, machine, &f, nowMs);
        return;
    }
    if (f.kind == RelayKindSignal) {
        Signal(r, machine, &f);
        return;
    }
    // Host and Join: each try costs its address, so that codes cannot be guessed fast.
    if (a->joinTokens < 1) {
        SendReason(r, machine, RelayKindRefused, RelayRefuseTooMany);
        return;
    }
    // Paid before the version and room checks, so those refusals cost as much as a wrong code.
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

void RelayRoomsReceive(RelayRooms* r, int machine, const uint8_t* data, size_t n, int64_t nowMs)
{
    // The machine must be one that is still connected, because its address entry is what the frame
    // is charged to.
    MachineFrame(r, machine, data, n, nowMs, false);
}

bool RelayRoomsServiceConnect(RelayRooms* r)
{
    // A service that has connected but not yet said hello holds the place too.
    if (r->service != RelayRooms::ServiceNone) {
        r->counters.servicesRefused++;
        return false;
    }
    r->service = RelayRooms::ServiceHello;
    return true;
}

// The machine of a link the service names, or -1 (counted).
static int MachineOfLink(RelayRooms* r, uint32_t link)
{
    auto it = r->machineByLink.find(link);
    // Links of machines that have left are no longer in the table. The service may well name one
    // for a moment, as its frames can cross the ChannelClose on the way, so this is counted and
    // not treated as an error of the connection.
    if (it != r->machineByLink.end())
        return it->second;
    r->counters.serviceDropped[1]++;
    return -1;
}

// Switches the machine's Delivers to its channels or back, and tells its room.
static void ChannelSet(RelayRooms* r, int machine, bool open)
{
    RelayMachine* m = &r->machines[machine];
    // Repeated opens or closes stop here, so they are neither counted twice nor announced to the
    // room again.
    if (m->channel == open)
        return;
    m->channel = open;
    // The flag adds 1 on opening and 0 on closing, which keeps this a count of openings.
    r->counters.channelsOpened += open;
    LinkTellRoom(r, machine);
}

void RelayRoomsServiceReceive(RelayRooms* r, const uint8_t* data, size_t n, int64_t nowMs)
{
    RelayFrame f;
    // The size is tested before the frame is read. ChannelDeliver is a service kind that goes from
    // the relay to the service, so it is not accepted in the other direction.
    bool ok = n <= RelayFrameMax && RelayFrameRead(data, n, &f) && RelayKindIsService(f.kind) &&
        f.kind != RelayKindChannelDeliver;
    if (r->service == RelayRooms::ServiceHello) {
        // The first frame says what the service speaks, or it goes.
        if (ok && f.kind == RelayKindServiceHello && f.protocol == RelayProtocol) {
            r->service = RelayRooms::ServiceReady;
            r->counters.servicesConnected++;
            return;
        }
        r->counters.serviceDropped[0]++;
        // The state is reset before the transport is asked to close, so the place is free for
        // another service.
        r->service = RelayRooms::ServiceNone;
        r->out.closeService(r->out.context);
        return;
    }
    // Once the service is ready, a bad frame or a second hello costs only that frame; the
    // connection stays.
    if (!ok || f.kind == RelayKindServiceHello) {
        r->counters.serviceDropped[0]++;
        return;
    }
    int machine = MachineOfLink(r, f.link);
    if (machine < 0)
        return;
    switch (f.kind) {
    case RelayKindChannelSignal:
        SendSignalled(r, machine, f.payload, f.payloadSize);
        r->counters.signalsToPages++;
        break;
    case RelayKindChannelOpen:
        ChannelSet(r, machine, true);
        break;
    case RelayKindChannelClose:
        ChannelSet(r, machine, false);
        break;
    case RelayKindChannelFrame:
        // The service forwards a page's frames only while its channels are open.
        if (!r->machines[machine].channel) {
            r->counters.serviceDropped[0]++;
            break;
        }
        r->counters.channelFramesIn++;
        // The inner frame goes through the same allowances and checks as one from the machine's
        // own connection. It has been counted as a channel frame by then, so channelFramesIn
        // includes frames dropped afterwards.
        MachineFrame(r, machine, f.payload, f.payloadSize, nowMs, true);
        break;
    default:
        break;
    }
}

void RelayRoomsServiceDisconnect(RelayRooms* r)
{
    r->service = RelayRooms::ServiceNone;
    // The machines keep their link numbers, so a page that signals once a new service is ready is
    // passed on under the same one. Closing the flag makes Forward use the WebSocket again, and
    // ChannelSet tells the rooms.
    for (size_t k = 0; k < r->machines.size(); k++) {
        if (r->machines[k].used)
            ChannelSet(r, int(k), false);
    }
}

void RelayRoomsCountDrop(RelayRooms* r, RelayDrop why)
{
    r->counters.framesDropped[why]++;
}

void RelayRoomsDisconnect(RelayRooms* r, int machine, int64_t nowMs)
{
    // A number out of range or no longer in use is ignored. One that has been handed out again
    // looks valid, which is why a leaving must be reported once, and before the number is reused.
    if (machine >= 0 && size_t(machine) < r->machines.size() && r->machines[machine].used)
        MachineForget(r, machine, nowMs);
}

void RelayRoomsTick(RelayRooms* r, int64_t nowMs)
{
    // Rooms come before machines: the machines of a room that ends here get sinceMs set to now, so
    // the next loop leaves them their full time. A room last active at 1000 with an idleMs of
    // 600000 ends once the clock is past 601000.
    for (size_t k = 0; k < r->rooms.size(); k++) {
        RelayRoom* room = &r->rooms[k];
        if (room->used && nowMs - room->activeMs > r->limits.idleMs)
            RoomLeave(r, room->machines[RelayHostPeer], nowMs, RelayEndIdle);
    }
    for (size_t k = 0; k < r->machines.size(); k++) {
        RelayMachine* m = &r->machines[k];
        // Only connecting and leaving a room set sinceMs. Frames from a machine in no room,
        // refused joins among them, do not put off its closing.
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

// Writes the HELP and TYPE lines that have to stand before a metric's values, so it is called once
// per name, however many labelled values follow.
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
    // A longer line would be cut and lose its newline, running into the next. The prefix, the
    // space, a number of up to 20 digits and the newline leave 123 characters for name and labels
    // together.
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
    // Freed slots stay in the table, so the used flag is tested for each one.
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
    // Starts at 1 because reason 0 stands for none and has no label. The labels follow the numbers
    // of the refusal reasons, so a new reason needs a label, a larger counter array and a higher
    // bound here. Machines turned away in RelayRoomsConnect appear under machines_closed_total
    // instead.
    for (int k = 1; k < 7; k++) {
        std::string labels = std::string("{reason=\"") + refused[k] + "\"}";
        Value(&s, "refused_total", labels.c_str(), c.refused[k]);
    }
    Metric(&s, "frames_forwarded_total", "counter", "Frames delivered to a machine of the sender's room.");
    Value(&s, "frames_forwarded_total", "", c.framesForwarded);
    Metric(&s, "bytes_forwarded_total", "counter", "Payload bytes delivered, once per receiver.");
    Value(&s, "bytes_forwarded_total", "", c.bytesForwarded);
    Metric(&s, "frames_dropped_total", "counter", "Frames dropped, by why.");
    static const char* const dropped[RelayDropCount] = {"malformed", "oversize", "rate",   "no_room",
                                                        "no_peer",   "backlog",  "signals"};
    // The labels are matched to RelayDrop by position, so a reason added or moved there must be
    // added or moved in this list as well.
    for (int k = 0; k < RelayDropCount; k++) {
        std::string labels = std::string("{reason=\"") + dropped[k] + "\"}";
        Value(&s, "frames_dropped_total", labels.c_str(), c.framesDropped[k]);
    }
    Metric(&s, "machines_connected_total", "counter", "Machines that connected.");
    Value(&s, "machines_connected_total", "", c.machinesConnected);
    Metric(&s, "machines_closed_total", "counter", "Machines the relay closed, by why.");
    static const char* const closed[RelayCloseCount] = {"silent", "address_limit", "relay_full"};
    // Matched to RelayClose by position in the same way.
    for (int k = 0; k < RelayCloseCount; k++) {
        std::string labels = std::string("{reason=\"") + closed[k] + "\"}";
        Value(&s, "machines_closed_total", labels.c_str(), c.machinesClosed[k]);
    }
    Metric(&s, "service_connected", "gauge", "Whether the channel service is connected and ready.");
    // Prints 1 only after the hello; a service that has merely connected still shows as 0.
    Value(&s, "service_connected", "", r->service == RelayRooms::ServiceReady);
    Metric(&s, "services_connected_total", "counter", "Channel services that connected and said hello.");
    Value(&s, "services_connected_total", "", c.servicesConnected);
    Metric(&s, "services_refused_total", "counter", "Channel services refused while one was connected.");
    Value(&s, "services_refused_total", "", c.servicesRefused);
    uint64_t open = 0;
    for (const RelayMachine& m : r->machines)
        open += m.used && m.channel;
    Metric(&s, "channels", "gauge", "Pages on their data channels now.");
    Value(&s, "channels", "", open);
    Metric(&s, "channels_opened_total", "counter", "Pages whose data channels opened.");
    Value(&s, "channels_opened_total", "", c.channelsOpened);
    Metric(&s, "channel_frames_total", "counter", "Frames that went over pages' data channels, by direction.");
    Value(&s, "channel_frames_total", "{direction=\"from_pages\"}", c.channelFramesIn);
    Value(&s, "channel_frames_total", "{direction=\"to_pages\"}", c.channelFramesOut);
    Metric(&s, "signals_total", "counter", "Signals for pages' data channels, by route.");
    Value(&s, "signals_total", "{route=\"to_service\"}", c.signalsToService);
    Value(&s, "signals_total", "{route=\"to_pages\"}", c.signalsToPages);
    Value(&s, "signals_total", "{route=\"unavailable\"}", c.signalsUnavailable);
    Metric(&s, "service_frames_dropped_total", "counter", "The channel service's frames dropped, by why.");
    Value(&s, "service_frames_dropped_total", "{reason=\"malformed\"}", c.serviceDropped[0]);
    Value(&s, "service_frames_dropped_total", "{reason=\"unknown_link\"}", c.serviceDropped[1]);
    return s;
}
