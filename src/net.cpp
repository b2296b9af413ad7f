// net -- online play: the machine, the script over the lockstep, the lobby and a transport.
#include "net.h"

#include "net_lobby.h"
#include "net_lockstep.h"
#include "net_none.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

constexpr uint32_t PingEveryMs = 100;
// A machine is admitted once this many round trips to it were measured
// after its link settled (net_lobby): the first delay rests on a second of
// them, not on the first few, nor on a new connection's erratic start.
constexpr int AdmitAfterSamples = 10;
// The host's links: three members, and room to tell others why they are refused.
constexpr int LinkMax = 8;
// A link that has not said hello this long after it came is let go (ms):
// connections that only answer pings would otherwise take every link.
constexpr uint32_t HelloWithinMs = 3000;
// What each frame run pays back of a machine's waits, in frames' time.
constexpr double OwedPaidFrames = 8.0;
// The transport's room beyond the links: one that comes when every link is
// taken is told that the game is full rather than left unanswered.
constexpr int RefuseRoom = 8;
// A join whose host never answers fails after this long (ms).
constexpr uint32_t ConnectTimeoutMs = 5000;
constexpr uint32_t ReportEveryMs = 500;
constexpr uint32_t DelayCheckEveryMs = 1000;
// A new delay takes effect this many frames after the host's current one:
// later than any machine has run when it hears.
constexpr uint32_t DelayLeadFrames = 30;
constexpr uint32_t AddressesEveryMs = 5000;
// The transport gives a peer up only after twice the machine's own silence
// limit: by then the machine has dropped it and told it so.
constexpr uint32_t TransportSilences = 2;
// How long a machine that leaves waits for the others to hear it (ms).
constexpr uint32_t GoodbyeMs = 300;
// A stall longer than this (ms) is not one that a longer delay would have spared.
constexpr uint32_t OutageMs = 500;
// A member gone silent leaves no sooner than the frames of it that another
// member ran (from their direct link) have come to the host, or this long (ms).
constexpr uint32_t DropWaitMs = 1000;
// What the host adds to an input it passes on (ms): nothing beyond its round
// trips, as it passes an input on as soon as it takes it in, and the time
// until it takes it in (its pass) is in the round trips it measures already.
constexpr double RelayMs = 0.0;

// A link's peer when the link is free, and when the transport has let its
// peer go but the machine is still in the game (its number may serve another).
constexpr int NoPeer = -1;
constexpr int PeerLost = -2;

// Another machine as this one sees it: the host has one per member, a member
// one for the host (links[0]) and one for each member it reaches directly.
struct Link {
    int peer;         // the transport's, or NoPeer, or PeerLost
    bool direct;      // member to member: inputs and pings only
    bool met;         // direct: the other end said which machine it is
    int machine;      // its number in the current game, -1 while not in it
    int nextMachine;  // its number in the game that is about to begin
    bool hello;       // its handshake was accepted (host side)
    bool gone;        // disconnected or silent
    bool dropped;     // its slots have left the current game
    bool caughtUp;    // its inputs of the current game have come: it has begun it
    // The game before the current one, as this machine last sent it there:
    // its number in it (-1: not in it, or it has all it needs of it) and what it held.
    int oldMachine;
    uint32_t oldAck[NetMaxSlots];
    uint8_t wants;
    char name[NetTextMax + 1];     // its host, for people
    char address[NetTextMax + 1];  // where others can reach it
    uint32_t came;                 // when it connected
    uint32_t lastHeard;
    uint32_t lastInput;  // an input packet of the current game was taken (host); made (direct)
    uint32_t lastPing;
    uint32_t toldAt;  // a machine dropped was last told so
    NetRoundTrips rtt;
    uint32_t ack[NetMaxSlots];  // frames of each slot the other machine holds (NetNoFrame: not told yet)
    // Frames of each slot sent to it so far: an acknowledgement of more is
    // not believed, or the frames it lacks would never be sent again.
    uint32_t sent[NetMaxSlots];
    // Frames of each slot the other machine says it holds, believed or not
    // (a host's link: a member's; a member's link to the host: the host's).
    uint32_t says[NetMaxSlots];
    uint32_t goneAt;  // when it went silent or away (host side)
    // The host's wait for this machine's inputs (ms), paid back as frames
    // run: a machine whose inputs come in a trickle (one a second) holds the
    // game as long as a silent one, whatever else it sends.
    uint32_t owed;
    // Host side: its newest inputs say that its page is hidden, since then. A
    // page that says so for longer than the silence holds the round no longer
    // than a silent one would.
    bool saysHidden;
    uint32_t hiddenSince;
    // What a member reported (host side): its direct round trips, its stalls.
    double directRtt[NetMaxMachines];
    uint32_t stalledMs;
};

struct NetMachine {
    const NetTransport* t;
    NetEnd* end;
    NetRole role;
    bool hosting;
    uint16_t port;
    char version[NetTextMax + 1];
    char build[NetTextMax + 1];
    char address[NetTextMax + 1];  // a member's way to the host, as typed
    int wants;
    uint32_t silentMs;
    int fixedDelay;  // 0: from the round trips
    uint32_t startedAt;
    Link links[LinkMax];
    NetLockstep game;
    // The game before it, kept after a switch until every machine that was
    // in it holds its inputs to the end: one that still lacked the last
    // frames would wait for them forever, and hold every join back.
    NetLockstep old;
    bool oldOn;
    char names[NetMaxMachines][NetTextMax + 1];
    char addresses[NetMaxMachines][NetTextMax + 1];
    // A game that is about to begin: at once, or after a frame of the current one.
    bool pending;
    NetPacket pendingStart;
    uint32_t pendingAt;  // when its Start came
    uint32_t pendingLeftAt[NetMaxSlots];
    bool pendingPause;
    // A joiner's first frame waits for the others' (fairness): until then.
    uint32_t holdUntil;
    bool ended;
    bool endReported;
    NetOverFacts over;
    uint32_t refusals;
    NetOverFacts refused;
    uint32_t stallSince;
    // The host's last look at whose inputs it waits for, and its frames run then.
    uint32_t owedAt;
    uint32_t owedFrames;
    uint32_t bad;
    uint32_t stalled;
    uint32_t stalledMs;
    uint32_t stalledToReport;  // member: since the last report; host: since the last delay check
    uint32_t framesRun;
    int delayLowest;
    int delayHighest;
    uint32_t lastReport;
    uint32_t lastDelayCheck;
    NetDelayChoice delayChoice;
    char ownAddresses[128];
    uint32_t ownAddressesAt;
    std::mt19937* seeds;
    // The page is hidden (since hiddenAt), and the last local sample, which
    // the frame that says so repeats.
    bool hidden;
    uint32_t hiddenAt;
    NetSlotInput lastLocal[NetMaxSlots];
    // A round trip that spans this machine's hide is the hide's, not the
    // link's: pongs to pings sent before it was last shown count for nothing,
    // nor are the pings that waited for it while hidden answered.
    bool shown;
    uint32_t shownAt;
    bool pingsWaited;
};

// The buffer must hold NetTextMax + 1 bytes. Longer text is cut, and the result is terminated
// either way.
static void CopyText(char* out, const char* in)
{
    snprintf(out, NetTextMax + 1, "%s", in);
}

static uint32_t Now(const NetMachine* m)
{
    return m->t->clock(m->end);
}

// ---------------------------------------------------------------- sending

// Inputs, pings, meetings and reports go unsequenced; everything said once
// (handshake, new games, leaves, hashes, delays, the end, a hidden page's
// last inputs) reliably.
static bool Reliable(NetKind kind)
{
    return kind != NetKindInput && kind != NetKindPing && kind != NetKindPong && kind != NetKindMeet &&
        kind != NetKindReport;
}

static void Send(NetMachine* m, const Link* l, const NetPacket* p)
{
    uint8_t bytes[NetPacketMax];
    size_t n = NetPacketWrite(p, bytes, sizeof bytes);
    if (n == 0 || l->peer < 0)
        return;
    m->t->send(m->end, l->peer, bytes, n, Reliable(p->kind));
}

static void SendEnd(NetMachine* m, uint8_t reason, uint32_t frame, const Link* except)
{
    NetPacket p = {};
    p.kind = NetKindEnd;
    p.reason = reason;
    p.frame = frame;
    for (Link& l : m->links)
        if (l.peer >= 0 && !l.direct && &l != except)
            Send(m, &l, &p);
    m->t->flush(m->end);
}

// The online game is over for this machine; what it says is the game's to write.
// A page hidden past the silence limit was given up for that, whoever says so first.
static void End(NetMachine* m, NetOver why)
{
    if (m->ended)
        return;
    uint32_t hiddenFor = m->hidden ? m->t->clock(m->end) - m->hiddenAt : 0;
    if (hiddenFor > m->silentMs && (why == NetOverDropped || why == NetOverHostLost))
        why = NetOverHidden;
    if (why == NetOverHidden)
        m->over.hiddenMs = hiddenFor;
    m->ended = true;
    m->over.why = why;
    m->over.silentMs = m->silentMs;
    CopyText(m->over.address, m->address);
}

// ---------------------------------------------------------------- links

static void LinkReset(Link* l)
{
    memset(l, 0, sizeof *l);
    l->peer = NoPeer;
    l->oldMachine = -1;
    l->machine = -1;
    l->nextMachine = -1;
    for (double& d : l->directRtt)
        d = -1.0;
}

static Link* LinkOf(NetMachine* m, int peer)
{
    for (Link& l : m->links)
        if (l.peer == peer)
            return &l;
    return nullptr;
}

static Link* LinkFree(NetMachine* m)
{
    for (Link& l : m->links)
        if (l.peer == NoPeer)
            return &l;
    return nullptr;
}

static void LinkClose(NetMachine* m, Link* l, bool gracefully)
{
    if (l->peer >= 0)
        m->t->disconnect(m->end, l->peer, gracefully);
    LinkReset(l);
}

// The member's direct link to a machine of the current game, met.
static const Link* DirectTo(const NetMachine* m, int machine)
{
    for (const Link& l : m->links)
        if (l.peer >= 0 && l.direct && l.met && l.machine == machine)
            return &l;
    return nullptr;
}

// ---------------------------------------------------------------- whose slots go where

// The slots this machine sends to the machine at link l: a member its own
// (to the host and directly), the host every slot but the receiver's.
static uint8_t SendsMaskIn(const NetMachine* m, const NetLockstep& g, int machine)
{
    if (m->hosting) {
        uint8_t all = 0;
        for (int s = 0; s < NetMaxSlots; s++)
            if (g.owner[s] != NetNobody)
                all |= static_cast<uint8_t>(1u << s);
        return static_cast<uint8_t>(all & ~NetLockstepSlotsOf(&g, machine));
    }
    return NetLockstepSlotsOf(&g, g.me);
}

// The slot that carries a machine's pause and hidden page (its first), or -1.
static int FirstSlotOf(const NetLockstep& g, int machine)
{
    for (int s = 0; s < NetMaxSlots; s++)
        if (g.owner[s] != NetNobody && g.owner[s] == machine)
            return s;
    return -1;
}

static uint8_t SendsMask(const NetMachine* m, const Link* l)
{
    return SendsMaskIn(m, m->game, l->machine);
}

// The slots a machine at link l may send this one: the host any but this
// machine's, a member (to the host or directly) its own.
static uint8_t TakesMask(const NetMachine* m, const Link* l)
{
    const NetLockstep& g = m->game;
    if (m->hosting || l->direct)
        return NetLockstepSlotsOf(&g, l->machine);
    uint8_t all = 0;
    for (int s = 0; s < NetMaxSlots; s++)
        if (g.owner[s] != NetNobody)
            all |= static_cast<uint8_t>(1u << s);
    return static_cast<uint8_t>(all & ~NetLockstepSlotsOf(&g, g.me));
}

// The oldest frame anyone still needs from this machine's store. A direct
// link holds nothing back: what it misses, the host passes on.
static uint32_t OldestNeeded(const NetMachine* m)
{
    const NetLockstep& g = m->game;
    uint32_t base = g.frame;
    for (const Link& l : m->links) {
        // A machine that is gone acknowledges nothing more: it holds nothing back.
        if (l.peer < 0 || l.gone || l.machine < 0 || l.direct)
            continue;
        uint8_t mask = SendsMask(m, &l);
        for (int s = 0; s < NetMaxSlots; s++)
            if ((mask & (1u << s)) && l.ack[s] < g.known[s])
                base = std::min(base, l.ack[s]);
    }
    return base;
}

static bool InGame(const Link& l)
{
    return l.peer >= 0 && !l.gone && l.machine >= 0 && (!l.direct || l.met);
}

// What the machine at l lacks of the inputs this one sends it, as a packet of kind.
static void SendInputsAs(NetMachine* m, Link* l, NetKind kind)
{
    const NetLockstep& g = m->game;
    NetPacket p = {};
    p.kind = kind;
    p.epoch = g.epoch;
    for (int s = 0; s < NetMaxSlots; s++)
        p.ack[s] = g.known[s];
    uint8_t mask = SendsMask(m, l);
    uint32_t from[NetMaxSlots];
    memcpy(from, l->ack, sizeof from);
    if (!m->hosting && !l->direct) {
        // What this member holds of another member's slots (from their
        // direct link) and the host lacks: the host needs it should that
        // member fall silent, as this one may have run those frames.
        for (int s = 0; s < NetMaxSlots; s++) {
            int owner = g.owner[s];
            if (owner == NetNobody || owner == 0 || owner == g.me || l->says[s] >= g.known[s])
                continue;
            mask |= static_cast<uint8_t>(1u << s);
            from[s] = l->says[s];
        }
    }
    NetLockstepFillRuns(&g, mask, from, &p);
    for (int k = 0; k < p.runCount; k++) {
        uint32_t& sent = l->sent[p.runs[k].slot];
        sent = std::max(sent, p.runs[k].first + p.runs[k].count);
    }
    Send(m, l, &p);
}

static void SendInputsTo(NetMachine* m, Link* l)
{
    SendInputsAs(m, l, NetKindInput);
}

// The old game's last inputs to a machine that may still lack them.
static void SendOldInputsTo(NetMachine* m, const Link* l)
{
    const NetLockstep& g = m->old;
    NetPacket p = {};
    p.kind = NetKindInput;
    p.epoch = g.epoch;
    for (int s = 0; s < NetMaxSlots; s++)
        p.ack[s] = g.known[s];
    NetLockstepFillRuns(&g, SendsMaskIn(m, g, l->oldMachine), l->oldAck, &p);
    Send(m, l, &p);
}

// Whether the machine at l holds every input of the old game this one sends it.
static bool OldDelivered(const NetMachine* m, const Link* l)
{
    const NetLockstep& g = m->old;
    uint8_t mask = SendsMaskIn(m, g, l->oldMachine);
    for (int s = 0; s < NetMaxSlots; s++)
        if ((mask & (1u << s)) && l->oldAck[s] < std::min(g.known[s], g.leftAt[s]))
            return false;
    return true;
}

static void SendInputs(NetMachine* m)
{
    bool oldNeeded = false;
    for (Link& l : m->links) {
        if (InGame(l))
            SendInputsTo(m, &l);
        if (m->oldOn && l.peer >= 0 && !l.gone && l.oldMachine >= 0) {
            SendOldInputsTo(m, &l);
            oldNeeded = true;
        }
    }
    m->oldOn = oldNeeded;
}

// ---------------------------------------------------------------- a new game

static void ApplyStart(NetMachine* m)
{
    const NetPacket& p = m->pendingStart;
    NetLockstep& g = m->game;
    // The machines of the game that ends here, and what they hold of it.
    bool switching = g.on && p.switchAfter != NetAtOnce;
    m->oldOn = false;
    if (switching)
        m->old = g;
    for (Link& l : m->links) {
        l.oldMachine = -1;
        if (!switching || !InGame(l) || l.direct)
            continue;
        l.oldMachine = l.machine;
        memcpy(l.oldAck, l.ack, sizeof l.oldAck);
        if (OldDelivered(m, &l))
            l.oldMachine = -1;
        else
            m->oldOn = true;
    }
    NetLockstepBegin(&g, &p, m->pendingLeftAt);
    memcpy(m->names, p.names, sizeof m->names);
    memcpy(m->addresses, p.addresses, sizeof m->addresses);
    for (int s = 0; s < NetMaxSlots; s++)
        m->pendingLeftAt[s] = NetNoFrame;
    uint32_t now = Now(m);
    // The members of the last game are numbered anew: their direct links are met again.
    for (Link& l : m->links) {
        if (l.peer == NoPeer)
            continue;
        if (l.direct) {
            // One that has not met yet may be a member of the new game calling early.
            if (l.met)
                LinkClose(m, &l, true);
            continue;
        }
        if (m->hosting) {
            l.machine = l.nextMachine;
            l.nextMachine = -1;
            l.dropped = false;
            l.caughtUp = false;
            l.lastInput = now;
            l.stalledMs = 0;
            for (double& d : l.directRtt)
                d = -1.0;
        } else {
            l.machine = 0;
        }
        for (int s = 0; s < NetMaxSlots; s++)
            l.ack[s] = l.sent[s] = l.says[s] = g.known[s];
        l.owed = 0;
        l.saysHidden = false;
    }
    // Each member calls the ones before it (the host aside); the ones after call it.
    if (!m->hosting) {
        for (int k = 1; k < g.me; k++) {
            char host[NetTextMax + 1], error[128];
            uint16_t port;
            Link* l = LinkFree(m);
            if (!l || !NetParseAddress(m->addresses[k], host, sizeof host, &port))
                continue;
            int peer = m->t->connect(m->end, host, port, error, sizeof error);
            if (peer < 0)
                continue;
            LinkReset(l);
            l->peer = peer;
            l->direct = true;
            l->lastHeard = l->lastInput = now;
            CopyText(l->name, host);
            m->t->setTimeout(m->end, peer, TransportSilences * m->silentMs);
        }
    }
    // A joiner's first frame comes when the others' does, less the way the news took.
    m->holdUntil = 0;
    if (!m->hosting && p.switchAfter == NetAtOnce && p.startIn > 0)
        m->holdUntil = (m->pendingAt + p.startIn) | 1;
    m->pending = false;
    m->pendingPause = false;
    m->role = m->hosting ? NetRoleHost : NetRoleMember;
    m->stallSince = 0;
    m->delayLowest = m->delayHighest = g.delay;
    m->delayChoice = NetDelayChoice{};
    m->lastDelayCheck = now;
}

// ---------------------------------------------------------------- the host's decisions

static double HostRttHigh(const Link* l)
{
    return std::max(0.0, NetRoundTripsHigh(&l->rtt));
}

// The host's new game: the machines still there in their order, then the
// ones admitted now; the slots shared out, the delay from the round trips.
static void HostPlanGame(NetMachine* m, bool haveGame)
{
    NetLockstep& g = m->game;
    Link* order[NetMaxMachines] = {};
    uint8_t wants[NetMaxMachines] = {static_cast<uint8_t>(m->wants)};
    int machines = 1;
    for (int k = 1; k < NetMaxMachines; k++)
        for (Link& l : m->links)
            if (l.peer >= 0 && !l.gone && l.machine == k)
                order[machines++] = &l;
    for (Link& l : m->links)
        if (l.peer >= 0 && !l.gone && l.hello && l.machine < 0 && l.rtt.count >= AdmitAfterSamples &&
            machines < NetMaxMachines)
            order[machines++] = &l;
    char names[NetMaxMachines][NetTextMax + 1] = {};
    char addresses[NetMaxMachines][NetTextMax + 1] = {};
    double rtt[NetMaxMachines] = {0.0};
    double direct[NetMaxMachines][NetMaxMachines];
    for (auto& row : direct)
        for (double& d : row)
            d = -1.0;
    for (int k = 1; k < machines; k++) {
        wants[k] = order[k]->wants;
        CopyText(names[k], order[k]->name);
        CopyText(addresses[k], order[k]->address);
        rtt[k] = HostRttHigh(order[k]);
    }
    int delay = m->fixedDelay ? m->fixedDelay : NetLobbyDelay(rtt, direct, machines, RelayMs);
    NetPacket p;
    NetLobbyPlan(wants, machines, names, addresses, static_cast<uint8_t>(haveGame ? g.epoch + 1 : 0), (*m->seeds)(),
                 delay, &p);

    // Every machine's first frame of the new game at one moment: late enough
    // for the farthest joiner to hear of it (half its round trip, and a pass).
    double joinerLead = 0.0;
    for (int k = 1; k < machines; k++)
        if (order[k]->machine < 0)
            joinerLead = std::max(joinerLead, std::max(0.0, NetRoundTripsMean(&order[k]->rtt)) / 2.0 + NetFrameMs);
    // The current game runs on to the last frame this host makes inputs for
    // (those it has made, and as many more as the joiners need): no machine
    // can pass it, so every machine switches after the same frame.
    uint32_t switchAfter = NetAtOnce;
    double lead = 0.0;
    if (haveGame) {
        uint32_t own = NetNoFrame;
        for (int s = 0; s < NetMaxSlots; s++)
            if (g.owner[s] == g.me)
                own = std::min(own, g.known[s]);
        // Until the first frame of the new game: the frames up to the switch,
        // then the pass that begins it.
        double until = (static_cast<double>(own) + 1.0 - g.frame) * NetFrameMs;
        uint32_t more = joinerLead > until ? static_cast<uint32_t>(std::ceil((joinerLead - until) / NetFrameMs)) : 0;
        switchAfter = own + more - 1;
        g.stopAt = own + more;
        lead = until + more * NetFrameMs;
    }
    for (int k = 1; k < machines; k++) {
        Link* l = order[k];
        NetPacket q = p;
        q.you = static_cast<uint8_t>(k);
        q.switchAfter = l->machine >= 0 ? switchAfter : NetAtOnce;
        double wait = lead - std::max(0.0, NetRoundTripsMean(&l->rtt)) / 2.0;
        q.startIn = static_cast<uint16_t>(std::min(std::max(wait, 0.0), 5000.0));
        l->nextMachine = k;
        Send(m, l, &q);
    }
    // The ones that left are let go now, after the word that they are out.
    for (Link& l : m->links)
        if (l.peer != NoPeer && l.gone && l.machine >= 0)
            LinkClose(m, &l, true);
    m->t->flush(m->end);
    m->pendingStart = p;
    m->pendingStart.you = 0;
    m->pendingStart.switchAfter = switchAfter;
    m->pendingAt = Now(m);
    for (int s = 0; s < NetMaxSlots; s++)
        m->pendingLeftAt[s] = NetNoFrame;
    m->pending = true;
}

// A member that went silent or away: its slots leave at the first frame the
// host has no input of, on every machine alike; it is told it is out, in case
// it hears again.
static void HostDropGone(NetMachine* m)
{
    NetLockstep& g = m->game;
    if (!g.on)
        return;
    for (Link& l : m->links) {
        if (l.peer == NoPeer || !l.gone || l.dropped || l.machine < 0)
            continue;
        // Another member may have run frames with inputs of it that never
        // reached the host: they come first (that member passes them on),
        // else the slots would leave before frames that member has run.
        bool waiting = false;
        uint32_t frame = NetNoFrame;
        for (int s = 0; s < NetMaxSlots; s++) {
            if (g.owner[s] != l.machine)
                continue;
            frame = std::min(frame, g.known[s]);
            for (const Link& other : m->links)
                if (&other != &l && InGame(other) && other.says[s] != NetNoFrame && other.says[s] > g.known[s] &&
                    other.says[s] <= g.frame + NetInputRing)
                    waiting = true;
        }
        if (waiting && Now(m) - l.goneAt < DropWaitMs)
            continue;
        NetLockstepLeave(&g, l.machine, frame);
        l.dropped = true;
        NetPacket p = {};
        p.kind = NetKindDrop;
        p.epoch = g.epoch;
        p.machine = static_cast<uint8_t>(l.machine);
        p.frame = frame;
        for (Link& other : m->links)
            if (InGame(other))
                Send(m, &other, &p);
        NetPacket out = {};
        out.kind = NetKindEnd;
        out.reason = NetEndDropped;
        Send(m, &l, &out);
        l.toldAt = Now(m);
        printf("Online: %s left the game\n", l.name);
    }
}

static bool HostWantsNewGame(const NetMachine* m)
{
    // Not before every machine has begun the current game: a second new game
    // would reach one that still waits to switch to the first.
    for (const Link& l : m->links)
        if (l.peer != NoPeer && !l.gone && l.machine >= 0 && !l.caughtUp)
            return false;
    for (const Link& l : m->links) {
        if (l.peer == NoPeer)
            continue;
        if (l.gone && l.machine >= 0)
            return true;
        if (!l.gone && l.hello && l.machine < 0 && l.rtt.count >= AdmitAfterSamples)
            return true;
    }
    return false;
}

// The delay again, from the round trips of now and the stalls since the last look.
static void HostCheckDelay(NetMachine* m)
{
    NetLockstep& g = m->game;
    uint32_t now = Now(m);
    // One change at a time: a second before the first took effect would put it off again.
    if (!g.on || g.machines < 2 || m->pending || m->fixedDelay || g.delayAt != NetNoFrame ||
        now - m->lastDelayCheck < DelayCheckEveryMs)
        return;
    uint32_t elapsed = now - m->lastDelayCheck;
    m->lastDelayCheck = now;
    double rtt[NetMaxMachines] = {0.0}, mean[NetMaxMachines] = {0.0};
    double direct[NetMaxMachines][NetMaxMachines];
    for (auto& row : direct)
        for (double& d : row)
            d = -1.0;
    uint32_t stalledMs = m->stalledToReport;
    m->stalledToReport = 0;
    for (Link& l : m->links) {
        if (!InGame(l) || l.dropped)
            continue;
        rtt[l.machine] = HostRttHigh(&l);
        mean[l.machine] = std::max(0.0, NetRoundTripsMean(&l.rtt));
        for (int k = 0; k < NetMaxMachines; k++)
            direct[l.machine][k] = l.directRtt[k];
        stalledMs = std::max(stalledMs, l.stalledMs);
        l.stalledMs = 0;
    }
    int current = g.delay;
    int needed = NetLobbyDelay(rtt, direct, g.machines, RelayMs);
    // The members report their direct links' high round trips only: the
    // floor goes by those, a little above their means.
    int floor = NetLobbyFloor(mean, direct, g.machines);
    int next = NetLobbyChooseDelay(&m->delayChoice, current, needed, floor, stalledMs, elapsed);
    if (next == current)
        return;
    NetPacket p = {};
    p.kind = NetKindDelay;
    p.epoch = g.epoch;
    p.frame = g.frame + static_cast<uint32_t>(current) + DelayLeadFrames;
    p.delay = static_cast<uint8_t>(next);
    for (Link& l : m->links)
        if (InGame(l))
            Send(m, &l, &p);
    g.delayNext = next;
    g.delayAt = p.frame;
}

// ---------------------------------------------------------------- receiving

static void Bad(NetMachine* m)
{
    // A wrong packet is counted and otherwise ignored: the link stays and the game goes on.
    m->bad++;
}

static void Desync(NetMachine* m, uint32_t frame)
{
    SendEnd(m, NetEndDesync, frame, nullptr);
    m->over.frame = frame;
    End(m, NetOverDesync);
}

// An input packet of the old game from a machine still in it: only what it
// holds counts now (this machine has run the old game to its end).
static void OnOldInput(NetMachine* m, Link* l, const NetPacket& p)
{
    const NetLockstep& g = m->old;
    uint8_t sends = SendsMaskIn(m, g, l->oldMachine), own = NetLockstepSlotsOf(&g, g.me);
    for (int s = 0; s < NetMaxSlots; s++)
        if ((own & (1u << s)) && p.ack[s] > g.known[s])
            return Bad(m);
    for (int s = 0; s < NetMaxSlots; s++)
        if (sends & (1u << s))
            l->oldAck[s] = std::max(l->oldAck[s], p.ack[s]);
    if (OldDelivered(m, l))
        l->oldMachine = -1;
}

static const Link* LinkOfMachine(const NetMachine* m, int machine);

static void OnInput(NetMachine* m, Link* l, const NetPacket& p)
{
    NetLockstep& g = m->game;
    if (m->oldOn && p.epoch == m->old.epoch && l->oldMachine >= 0)
        return OnOldInput(m, l, p);
    // Inputs of the current game: it has the old one's to its end.
    if (g.on && p.epoch == g.epoch)
        l->oldMachine = -1;
    if (!g.on || l->machine < 0 || p.epoch != g.epoch || (l->direct && !l->met))
        return;  // from a game that has ended or not begun here: not wrong, only late
    // Everything is checked before anything is taken. Nobody holds more of
    // this machine's own slots than it made.
    uint8_t sends = SendsMask(m, l), own = NetLockstepSlotsOf(&g, g.me);
    for (int s = 0; s < NetMaxSlots; s++)
        if ((own & (1u << s)) && p.ack[s] > g.known[s])
            return Bad(m);
    uint8_t takes = TakesMask(m, l);
    NetPacket kept = p;
    if (m->hosting) {
        // A member passes on the inputs of other members the host lacks:
        // they are taken from it only once their own machine is gone.
        kept.runCount = 0;
        for (int k = 0; k < p.runCount; k++) {
            int owner = g.owner[p.runs[k].slot];
            bool passedOn = owner != NetNobody && owner != 0 && owner != l->machine;
            const Link* of = passedOn ? LinkOfMachine(m, owner) : nullptr;
            if (of && of->gone && !of->dropped)
                takes |= static_cast<uint8_t>(1u << p.runs[k].slot);
            else if (passedOn)
                continue;
            kept.runs[kept.runCount++] = p.runs[k];
        }
    }
    if (!NetLockstepRunsFit(&g, &kept, takes))
        return Bad(m);
    for (int s = 0; s < NetMaxSlots; s++)
        l->says[s] = l->says[s] == NetNoFrame ? p.ack[s] : std::max(l->says[s], p.ack[s]);
    l->caughtUp = true;
    l->lastInput = Now(m);
    for (int s = 0; s < NetMaxSlots; s++) {
        if (!(sends & (1u << s)))
            continue;
        uint32_t ack = l->ack[s] == NetNoFrame ? p.ack[s] : std::max(l->ack[s], p.ack[s]);
        // A direct link's other end may hold more of another's slots than
        // this machine sent it; the host's links only what the host sent.
        l->ack[s] = l->direct ? ack : std::min(ack, l->sent[s]);
    }
    // Whether the newest of its inputs says that its page is hidden.
    if (m->hosting) {
        for (int k = 0; k < p.runCount; k++) {
            const NetRun& run = p.runs[k];
            if (run.slot != FirstSlotOf(g, l->machine) || run.first + run.count < g.known[run.slot])
                continue;
            bool hidden = run.inputs[run.count - 1].hidden;
            if (hidden && !l->saysHidden)
                l->hiddenSince = Now(m);
            l->saysHidden = hidden;
        }
    }
    // The host passes new inputs on at once rather than at its next pass.
    if (NetLockstepTakeRuns(&g, &kept, OldestNeeded(m)) && m->hosting) {
        for (Link& other : m->links)
            if (&other != l && InGame(other))
                SendInputsTo(m, &other);
        m->t->flush(m->end);
    }
}

static void OnStart(NetMachine* m, const NetPacket& p)
{
    // A member's own number must own a slot, or it would only watch.
    bool seated = false;
    for (int s = 0; s < NetMaxSlots; s++)
        seated = seated || p.owner[s] == p.you;
    if (!seated || p.you == 0)
        return Bad(m);
    if (p.switchAfter != NetAtOnce && !m->game.on)
        return Bad(m);
    m->pendingStart = p;
    m->pendingAt = Now(m);
    for (int s = 0; s < NetMaxSlots; s++)
        m->pendingLeftAt[s] = NetNoFrame;
    m->pending = true;
}

static void OnDrop(NetMachine* m, const NetPacket& p)
{
    NetLockstep& g = m->game;
    if (g.on && p.epoch == g.epoch) {
        if (p.machine == g.me || p.machine == 0 || p.machine >= g.machines || p.frame < g.frame)
            return Bad(m);
        NetLockstepLeave(&g, p.machine, p.frame);
        for (Link& l : m->links)
            if (l.direct && l.machine == p.machine)
                LinkClose(m, &l, true);
    } else if (m->pending && p.epoch == m->pendingStart.epoch) {
        for (int s = 0; s < NetMaxSlots; s++)
            if (m->pendingStart.owner[s] == p.machine)
                m->pendingLeftAt[s] = p.frame;
    }
}

static void OnDelay(NetMachine* m, const NetPacket& p)
{
    NetLockstep& g = m->game;
    if (!g.on || p.epoch != g.epoch)
        return;
    g.delayNext = p.delay;
    g.delayAt = p.frame;
}

static void OnMeet(NetMachine* m, Link* l, const NetPacket& p)
{
    const NetLockstep& g = m->game;
    // Another game's (a new one that has not begun here, or an old one): asked again later.
    if (!g.on || p.epoch != g.epoch || p.seed != g.seed)
        return;
    if (p.machine == 0 || p.machine == g.me || p.machine >= g.machines || NetLockstepSlotsOf(&g, p.machine) == 0 ||
        (l->met && l->machine != p.machine))
        return Bad(m);
    if (DirectTo(m, p.machine) && DirectTo(m, p.machine) != l)
        return;  // both called each other: the first link serves
    bool first = !l->met;
    l->met = true;
    l->machine = p.machine;
    for (int s = 0; s < NetMaxSlots; s++)
        l->ack[s] = NetNoFrame;
    if (first) {
        NetPacket q = {};
        q.kind = NetKindMeet;
        q.epoch = g.epoch;
        q.machine = static_cast<uint8_t>(g.me);
        q.seed = g.seed;
        Send(m, l, &q);
    }
}

static void OnReport(NetMachine* m, Link* l, const NetPacket& p)
{
    if (!m->game.on || p.epoch != m->game.epoch || l->machine < 0)
        return;
    l->stalledMs += p.stalledMs;
    for (int k = 0; k < NetMaxMachines; k++)
        l->directRtt[k] = p.roundTrip[k] == NetUnmeasured ? -1.0 : p.roundTrip[k];
}

static void OnHello(NetMachine* m, Link* l, const NetPacket& p)
{
    if (l->hello)
        return Bad(m);
    int machines = 1;
    for (const Link& other : m->links)
        if (other.peer >= 0 && other.hello && !other.gone)
            machines++;
    NetPacket r = {};
    r.kind = NetKindRefuse;
    CopyText(r.version, m->version);
    CopyText(r.build, m->build);
    r.reason = NetLobbyAdmit(p.protocol, p.version, p.build, m->version, m->build, machines);
    if (r.reason != 0) {
        m->refusals++;
        m->refused = NetOverFacts{};
        m->refused.why = r.reason == NetRefuseFull ? NetOverRefusedFull : NetOverRefusedVersion;
        CopyText(m->refused.address, l->name);
        CopyText(m->refused.theirVersion, p.version);
        CopyText(m->refused.theirBuild, p.build);
        CopyText(m->refused.ourVersion, m->version);
        CopyText(m->refused.ourBuild, m->build);
        if (r.reason == NetRefuseVersion) {
            char theirs[2 * NetTextMax + 16];
            NetDescribeBuild(p.version, p.build, theirs, sizeof theirs);
            printf("Refused %s: it runs %s, this machine %s %s\n", l->name, theirs, m->version, m->build);
        }
        Send(m, l, &r);
        m->t->disconnect(m->end, l->peer, true);
        LinkReset(l);
        return;
    }
    l->hello = true;
    l->wants = p.wants;
    printf("Online: %s joined\n", l->name);
}

static void OnRefuse(NetMachine* m, const NetPacket& p)
{
    CopyText(m->over.theirVersion, p.version);
    CopyText(m->over.theirBuild, p.build);
    End(m, p.reason == NetRefuseFull ? NetOverRefusedFull : NetOverRefusedVersion);
}

static void OnEnd(NetMachine* m, Link* l, const NetPacket& p)
{
    if (p.reason == NetEndDesync) {
        m->over.frame = p.frame;
        if (m->hosting)
            SendEnd(m, p.reason, p.frame, l);
        return End(m, NetOverDesync);
    }
    if (m->hosting)
        return Bad(m);
    End(m, p.reason == NetEndDropped ? NetOverDropped : NetOverHostQuit);
}

// Which kinds each side may send, and how: anything else is dropped as wrong.
static bool KindAllowed(const NetMachine* m, const Link* l, const NetPacket& p, bool reliable)
{
    if (Reliable(p.kind) != reliable)
        return false;
    NetKind k = p.kind;
    if (l->direct)
        return k == NetKindMeet || k == NetKindInput || k == NetKindPing || k == NetKindPong;
    if (m->hosting) {
        if (!l->hello)
            return k == NetKindHello || k == NetKindPing || k == NetKindPong;
        return k == NetKindInput || k == NetKindPing || k == NetKindPong || k == NetKindHash || k == NetKindEnd ||
            k == NetKindReport || k == NetKindHidden;
    }
    return k != NetKindHello && k != NetKindMeet && k != NetKindReport;
}

static void OnPacket(NetMachine* m, Link* l, const NetEvent& e)
{
    NetPacket p;
    if (e.size > NetPacketMax || !NetPacketRead(e.data, e.size, &p) || !KindAllowed(m, l, p, e.reliable))
        return Bad(m);
    uint32_t now = Now(m);
    if (m->hosting && l->gone) {
        // A machine dropped for its silence that speaks again is told at once.
        if (l->dropped && p.kind != NetKindEnd && now - l->toldAt >= NetNoticeAfterMs) {
            l->toldAt = now;
            NetPacket out = {};
            out.kind = NetKindEnd;
            out.reason = NetEndDropped;
            Send(m, l, &out);
        }
        return;
    }
    // Before its hello a link is not heard: pings alone keep no link.
    if (l->hello || !m->hosting || l->direct)
        l->lastHeard = now;
    switch (p.kind) {
    case NetKindHello:
        OnHello(m, l, p);
        break;
    case NetKindRefuse:
        OnRefuse(m, p);
        break;
    case NetKindStart:
        OnStart(m, p);
        break;
    case NetKindInput:
    case NetKindHidden:
        OnInput(m, l, p);
        break;
    case NetKindPing: {
        if (m->pingsWaited)
            break;
        NetPacket q = p;
        q.kind = NetKindPong;
        Send(m, l, &q);
        break;
    }
    case NetKindPong: {
        uint32_t rtt = now - p.stamp;
        if (rtt > 60000)
            return Bad(m);
        if (m->shown && static_cast<int32_t>(p.stamp - m->shownAt) < 0)
            break;
        NetRoundTripsAdd(&l->rtt, rtt);
        break;
    }
    case NetKindHash:
        if (m->game.on && p.epoch == m->game.epoch && l->machine >= 0 &&
            !NetLockstepTheirHash(&m->game, p.frame, p.hash))
            Desync(m, p.frame);
        break;
    case NetKindDrop:
        OnDrop(m, p);
        break;
    case NetKindEnd:
        OnEnd(m, l, p);
        break;
    case NetKindMeet:
        OnMeet(m, l, p);
        break;
    case NetKindDelay:
        OnDelay(m, p);
        break;
    case NetKindReport:
        OnReport(m, l, p);
        break;
    }
}

static void OnConnect(NetMachine* m, int peer)
{
    Link* l = LinkOf(m, peer);
    uint32_t now = Now(m);
    if (!m->hosting && l == &m->links[0]) {
        // The host answered: say who this machine is.
        l->lastHeard = now;
        m->role = NetRoleWaiting;
        NetPacket p = {};
        p.kind = NetKindHello;
        p.protocol = NetProtocol;
        CopyText(p.version, m->version);
        CopyText(p.build, m->build);
        p.wants = static_cast<uint8_t>(m->wants);
        Send(m, l, &p);
        return;
    }
    if (!l) {
        // Another member calls (member), or a joiner (host).
        l = LinkFree(m);
        if (!l) {
            if (m->hosting) {
                NetPacket r = {};
                r.kind = NetKindRefuse;
                r.reason = NetRefuseFull;
                CopyText(r.version, m->version);
                CopyText(r.build, m->build);
                uint8_t bytes[NetPacketMax];
                size_t n = NetPacketWrite(&r, bytes, sizeof bytes);
                m->t->send(m->end, peer, bytes, n, true);
            }
            m->t->disconnect(m->end, peer, m->hosting);
            return;
        }
        LinkReset(l);
        l->peer = peer;
        l->came = now;
        l->direct = !m->hosting;
        l->lastInput = now;
        m->t->peerHost(m->end, peer, l->name, sizeof l->name);
        m->t->peerAddress(m->end, peer, l->address, sizeof l->address);
        m->t->setTimeout(m->end, peer, TransportSilences * m->silentMs);
    }
    l->lastHeard = now;
}

static void OnDisconnect(NetMachine* m, int peer)
{
    Link* l = LinkOf(m, peer);
    if (!l)
        return;
    if (!m->hosting && l == &m->links[0]) {
        bool reached = m->role != NetRoleConnecting;
        l->peer = -1;
        End(m, reached ? NetOverHostLost : NetOverUnreachable);
        return;
    }
    if (l->direct || (l->machine < 0 && l->nextMachine < 0)) {
        LinkReset(l);
        return;
    }
    l->gone = true;
    l->goneAt = Now(m);
    l->peer = PeerLost;
}

static void Receive(NetMachine* m)
{
    NetEvent e;
    while (!m->ended && m->t->poll(m->end, &e)) {
        switch (e.kind) {
        case NetEventConnect:
            OnConnect(m, e.peer);
            break;
        case NetEventDisconnect:
            OnDisconnect(m, e.peer);
            break;
        case NetEventReceive: {
            Link* l = LinkOf(m, e.peer);
            if (l)
                OnPacket(m, l, e);
            else
                Bad(m);
            break;
        }
        }
    }
}

// The time of a stall that has gone on past the notice goes to the machines
// whose inputs the next frame lacks (and to the one whose acknowledgements
// hold this machine's own inputs back); every frame run pays some back, so
// that a game that runs however slowly on a bad link owes nothing in the end,
// while one held to a frame a second is let go a silence later.
static void HostOweStalls(NetMachine* m, uint32_t now)
{
    const NetLockstep& g = m->game;
    uint32_t frames = m->framesRun - m->owedFrames;
    m->owedFrames = m->framesRun;
    uint32_t since = std::max(m->owedAt, m->stallSince + NetNoticeAfterMs);
    uint32_t waited = m->stallSince != 0 && static_cast<int32_t>(now - since) > 0 ? now - since : 0;
    m->owedAt = now;
    bool beyond = m->pending && g.frame > m->pendingStart.switchAfter;
    uint8_t missing = g.on && !beyond && waited > 0 ? NetLockstepMissing(&g) : 0;
    uint8_t own = NetLockstepSlotsOf(&g, g.me);
    uint32_t oldest = missing & own ? OldestNeeded(m) : NetNoFrame;
    // Eight frames' time: a machine may hold the game down to an eighth of
    // its pace (a slow one, a bad link, a busy system), not below.
    uint32_t paid = static_cast<uint32_t>(std::min(frames * OwedPaidFrames * NetFrameMs, 1e9));
    for (Link& l : m->links) {
        if (!InGame(l) || l.dropped)
            continue;
        bool holds = (missing & NetLockstepSlotsOf(&g, l.machine)) != 0;
        for (int s = 0; s < NetMaxSlots; s++)
            holds = holds || ((missing & own & (1u << s)) && l.ack[s] == oldest);
        if (holds)
            l.owed += waited;
        l.owed -= std::min(l.owed, paid);
    }
}

static void CheckSilence(NetMachine* m)
{
    uint32_t now = Now(m);
    // A page that still steps while hidden has been given up all the same.
    if (m->hidden && now - m->hiddenAt > m->silentMs)
        return End(m, NetOverHidden);
    if (!m->hosting) {
        Link& h = m->links[0];
        if (m->role == NetRoleConnecting) {
            if (now - m->startedAt > ConnectTimeoutMs)
                End(m, NetOverUnreachable);
        } else if (h.peer >= 0 && now - h.lastHeard > m->silentMs) {
            End(m, NetOverHostLost);
        }
        // A direct link that is silent, or never says which machine it is
        // (a stranger, or a second link to one already met), is let go.
        for (Link& l : m->links)
            if (l.direct && l.peer >= 0 &&
                (now - l.lastHeard > m->silentMs || (!l.met && now - l.lastInput > m->silentMs)))
                LinkClose(m, &l, false);
        return;
    }
    HostOweStalls(m, now);
    for (Link& l : m->links) {
        if (l.peer < 0 || l.gone)
            continue;
        if (!l.hello && now - l.came > HelloWithinMs) {
            LinkClose(m, &l, false);
            continue;
        }
        // A machine of the game that answers pings but sends none of its
        // inputs (or too few to play) plays no more than a silent one: it
        // would hold every other machine, and every join, forever.
        bool mute = l.machine >= 0 && m->game.on &&
            (now - l.lastInput > m->silentMs || l.owed > m->silentMs ||
             (l.saysHidden && now - l.hiddenSince > m->silentMs));
        if (now - l.lastHeard <= m->silentMs && !mute)
            continue;
        printf("Online: %s was silent for %.1f s\n", l.name, m->silentMs / 1000.0);
        if (l.machine < 0 && l.nextMachine < 0) {
            LinkClose(m, &l, false);
        } else {
            l.gone = true;
            l.goneAt = now;
        }
    }
}

static void SendPings(NetMachine* m)
{
    uint32_t now = Now(m);
    const NetLockstep& g = m->game;
    for (Link& l : m->links) {
        if (l.peer < 0 || l.gone || m->role == NetRoleConnecting || now - l.lastPing < PingEveryMs)
            continue;
        l.lastPing = now;
        NetPacket p = {};
        p.kind = NetKindPing;
        p.stamp = now;
        Send(m, &l, &p);
        // A direct link says which machine this is until the other end has said so too.
        if (l.direct && !l.met && g.on) {
            NetPacket q = {};
            q.kind = NetKindMeet;
            q.epoch = g.epoch;
            q.machine = static_cast<uint8_t>(g.me);
            q.seed = g.seed;
            Send(m, &l, &q);
        }
    }
}

// A member tells the host how long it waited and how its direct links are.
static void SendReport(NetMachine* m)
{
    uint32_t now = Now(m);
    const NetLockstep& g = m->game;
    if (m->hosting || !g.on || now - m->lastReport < ReportEveryMs)
        return;
    m->lastReport = now;
    NetPacket p = {};
    p.kind = NetKindReport;
    p.epoch = g.epoch;
    p.stalledMs = static_cast<uint16_t>(std::min<uint32_t>(m->stalledToReport, 0xfffe));
    m->stalledToReport = 0;
    for (int k = 0; k < NetMaxMachines; k++) {
        const Link* l = DirectTo(m, k);
        double high = l ? NetRoundTripsHigh(&l->rtt) : -1.0;
        p.roundTrip[k] = high < 0.0 ? NetUnmeasured : static_cast<uint16_t>(std::min(high, 60000.0));
    }
    Send(m, &m->links[0], &p);
}

static void RefreshAddresses(NetMachine* m, bool now)
{
    uint32_t t = Now(m);
    if (!m->hosting || (!now && t - m->ownAddressesAt < AddressesEveryMs))
        return;
    m->ownAddressesAt = t;
    m->t->localAddresses(m->end, m->ownAddresses, sizeof m->ownAddresses);
}

// ---------------------------------------------------------------- the pass

static void HashBeforeFrame(NetMachine* m, const NetLocalInput* in)
{
    NetLockstep& g = m->game;
    if (!NetLockstepHashDue(&g) || !in->stateHash)
        return;
    uint64_t h = in->stateHash();
    NetPacket p = {};
    p.kind = NetKindHash;
    p.epoch = g.epoch;
    p.frame = g.frame;
    p.hash = h;
    // A member tells the host, the host every member: the host compares every
    // member's hash with its own, a member the host's with its own.
    for (Link& l : m->links)
        if (InGame(l) && !l.direct)
            Send(m, &l, &p);
    if (!NetLockstepOwnHash(&g, g.frame, h))
        Desync(m, g.frame);
}

static bool Runnable(const NetMachine* m)
{
    // The pending game begins after its switch frame: none past it is run here.
    bool beyond = m->pending && m->game.frame > m->pendingStart.switchAfter;
    return !beyond && NetLockstepReady(&m->game);
}

// Takes in what arrives for up to ms, until the next frame can run.
static void WaitForFrame(NetMachine* m, uint32_t ms)
{
    uint32_t start = Now(m);
    while (!m->ended && !Runnable(m)) {
        uint32_t spent = Now(m) - start;
        if (spent >= ms)
            break;
        bool came = m->t->wait(m->end, ms - spent);
        if (!came && Now(m) == start)
            break;  // a transport that cannot wait
        Receive(m);
    }
}

void NetMachineSetHidden(NetMachine* m, bool hidden)
{
    if (m->ended || m->hidden == hidden)
        return;
    uint32_t now = Now(m);
    if (!hidden) {
        m->shown = true;
        m->shownAt = now;
        m->pingsWaited = true;
        // Past the limit the others have given this machine up, whatever it hears now.
        m->hidden = now - m->hiddenAt > m->silentMs;
        if (m->hidden)
            End(m, NetOverHidden);
        return;
    }
    m->hidden = true;
    m->hiddenAt = now;
    NetLockstep& g = m->game;
    bool beyond = m->pending && g.frame > m->pendingStart.switchAfter;
    if (!g.on || beyond || !NetLockstepMakeHidden(&g, m->lastLocal, OldestNeeded(m)))
        return;
    // To the host (which passes it on) or, from the host, to every member;
    // a direct link hears it through the host.
    for (Link& l : m->links)
        if (InGame(l) && !l.direct)
            SendInputsAs(m, &l, NetKindHidden);
    m->t->flush(m->end);
}

bool NetMachineHidden(const NetMachine* m)
{
    return m->hidden;
}

bool NetMachineWait(NetMachine* m, uint32_t ms)
{
    if (m->ended || !m->game.on)
        return false;
    WaitForFrame(m, ms);
    return !m->ended && Runnable(m);
}

NetStep NetMachineStep(NetMachine* m, const NetLocalInput* in, NetFrame* out)
{
    if (m->ended) {
        m->endReported = true;
        return NetStepEnded;
    }
    m->pendingPause = m->pendingPause || in->pause;
    Receive(m);
    m->pingsWaited = false;
    if (!m->ended)
        CheckSilence(m);
    if (m->ended)
        return NetStepEnded;
    SendPings(m);
    SendReport(m);
    RefreshAddresses(m, false);
    NetLockstep& g = m->game;
    if (m->hosting) {
        HostDropGone(m);
        if (!m->pending && in->canReseat && HostWantsNewGame(m))
            HostPlanGame(m, g.on);
        HostCheckDelay(m);
    }
    if (m->pending && (m->pendingStart.switchAfter == NetAtOnce || !g.on || g.frame > m->pendingStart.switchAfter)) {
        ApplyStart(m);
        m->t->flush(m->end);
        return NetStepNewGame;
    }
    if (!g.on) {
        m->t->flush(m->end);
        return NetStepLocal;
    }
    memcpy(m->lastLocal, in->local, sizeof m->lastLocal);
    NetLockstepMakeOwn(&g, in->local, &m->pendingPause, m->hidden, OldestNeeded(m));
    m->delayLowest = std::min(m->delayLowest, g.delay);
    m->delayHighest = std::max(m->delayHighest, g.delay);
    SendInputs(m);
    m->t->flush(m->end);
    uint32_t now = Now(m);
    if (m->holdUntil != 0) {
        if (static_cast<int32_t>(m->holdUntil - now) > 0)
            return NetStepStall;  // not a stall: the others' first frame has not come yet
        m->holdUntil = 0;
    }
    if (!Runnable(m) && in->waitMs > 0) {
        if (m->stallSince == 0)
            m->stallSince = now | 1;
        WaitForFrame(m, in->waitMs);
        if (m->ended)
            return NetStepEnded;
    }
    if (!Runnable(m)) {
        m->stalled++;
        if (m->stallSince == 0)
            m->stallSince = now | 1;
        return NetStepStall;
    }
    HashBeforeFrame(m, in);
    if (m->ended)
        return NetStepEnded;
    NetLockstepRun(&g, out);
    m->framesRun++;
    if (m->stallSince != 0) {
        // The mark is the moment made odd: it may stand a millisecond ahead.
        uint32_t waited = static_cast<uint32_t>(std::max<int32_t>(static_cast<int32_t>(Now(m) - m->stallSince), 0));
        m->stalledMs += waited;
        // A wait this long is a machine gone quiet, not a delay too short.
        if (waited < OutageMs)
            m->stalledToReport += waited;
        m->stallSince = 0;
    }
    return NetStepRun;
}

// ---------------------------------------------------------------- making and ending machines

static NetMachine* MachineNew(const NetTransport* t, NetEnd* end, int wants, const char* version, const char* build)
{
    NetMachine* m = static_cast<NetMachine*>(calloc(1, sizeof(NetMachine)));
    if (!m)
        abort();
    m->t = t;
    m->end = end;
    m->wants = std::min(std::max(wants, 1), NetMaxSlots);
    CopyText(m->version, version);
    CopyText(m->build, build);
    m->silentMs = NetSilentMs;
    m->startedAt = Now(m);
    m->port = t->port(end);
    for (Link& l : m->links)
        LinkReset(&l);
    for (int s = 0; s < NetMaxSlots; s++)
        m->pendingLeftAt[s] = NetNoFrame;
    CopyText(m->over.ourVersion, version);
    CopyText(m->over.ourBuild, build);
    m->seeds = new std::mt19937(std::random_device{}());
    return m;
}

NetMachine* NetMachineHostOn(const NetTransport* t, void* context, uint16_t port, int wants, const char* version,
                             const char* build, char* error, size_t cap)
{
    NetEnd* end = t->listen(context, port, LinkMax + RefuseRoom, error, cap);
    if (!end)
        return nullptr;
    NetMachine* m = MachineNew(t, end, wants, version, build);
    m->hosting = true;
    m->role = NetRoleHost;
    RefreshAddresses(m, true);
    // The host plays alone until somebody joins.
    HostPlanGame(m, false);
    return m;
}

NetMachine* NetMachineJoinOn(const NetTransport* t, void* context, const char* text, int wants, const char* version,
                             const char* build, char* error, size_t cap)
{
    char name[NetTextMax + 1];
    uint16_t port;
    if (!NetParseAddress(text, name, sizeof name, &port)) {
        snprintf(error, cap, NetAddressIsIpv6(text) ? "IPv6 is not supported: %s" : "Not an address: %s", text);
        return nullptr;
    }
    // On a port of its own that the other members can call.
    NetEnd* end = t->listen(context, 0, LinkMax, error, cap);
    if (!end)
        return nullptr;
    int peer = t->connect(end, name, port, error, cap);
    if (peer < 0) {
        t->close(end);
        return nullptr;
    }
    t->setTimeout(end, peer, TransportSilences * NetSilentMs);
    NetMachine* m = MachineNew(t, end, wants, version, build);
    m->role = NetRoleConnecting;
    CopyText(m->address, text);
    CopyText(m->over.address, text);
    Link& h = m->links[0];
    h.peer = peer;
    h.machine = 0;
    h.hello = true;
    h.lastHeard = Now(m);
    CopyText(h.name, text);
    return m;
}

bool NetAvailable(void)
{
    return NetTransportDefault() != &NetNoneTransport;
}

bool NetRoomsAvailable(void)
{
    return NetTransportRelay() != &NetNoneTransport;
}

NetMachine* NetMachineHost(uint16_t port, int wants, const char* version, const char* build, char* error, size_t cap)
{
    return NetMachineHostOn(NetTransportDefault(), nullptr, port, wants, version, build, error, cap);
}

NetMachine* NetMachineJoin(const char* text, int wants, const char* version, const char* build, char* error, size_t cap)
{
    return NetMachineJoinOn(NetTransportDefault(), nullptr, text, wants, version, build, error, cap);
}

void NetMachineFree(NetMachine* m)
{
    if (!m)
        return;
    if (m->hosting && !m->ended)
        SendEnd(m, NetEndHostQuit, 0, nullptr);
    // After what is queued: a disconnect at once would overtake the last word.
    int open = 0;
    for (Link& l : m->links) {
        if (l.peer >= 0) {
            m->t->disconnect(m->end, l.peer, true);
            open++;
        }
    }
    m->t->flush(m->end);
    // A little while for the goodbyes to be heard; a transport that cannot
    // wait has sent them already.
    uint32_t start = Now(m);
    NetEvent e;
    for (int i = 0; i < 64 && open > 0 && Now(m) - start < GoodbyeMs; i++) {
        m->t->wait(m->end, 10);
        while (m->t->poll(m->end, &e))
            if (e.kind == NetEventDisconnect)
                open--;
    }
    m->t->close(m->end);
    delete m->seeds;
    free(m);
}

// ---------------------------------------------------------------- what the game shows

NetRole NetMachineRole(const NetMachine* m)
{
    return m->ended ? NetRoleOff : m->role;
}

uint16_t NetMachinePort(const NetMachine* m)
{
    return m->port;
}

int NetMachineSlotCount(const NetMachine* m)
{
    int n = 0;
    for (int s = 0; s < NetMaxSlots; s++)
        if (m->game.owner[s] != NetNobody)
            n++;
    // Before the first start packet is applied the owner table has not been filled in, so the
    // count would mean nothing.
    return m->game.on ? n : 0;
}

uint8_t NetMachineOwner(const NetMachine* m, int slot)
{
    return m->game.on && slot >= 0 && slot < NetMaxSlots ? m->game.owner[slot] : NetNobody;
}

int NetMachineMe(const NetMachine* m)
{
    return m->game.me;
}

int NetMachineMachines(const NetMachine* m)
{
    return m->game.on ? m->game.machines : 0;
}

uint32_t NetMachineSeed(const NetMachine* m)
{
    return m->game.seed;
}

int NetMachineDelay(const NetMachine* m)
{
    return m->game.delay;
}

static const Link* LinkOfMachine(const NetMachine* m, int machine)
{
    for (const Link& l : m->links)
        if (l.peer != NoPeer && !l.direct && l.machine == machine)
            return &l;
    return nullptr;
}

const char* NetMachineName(const NetMachine* m, int machine)
{
    if (machine == m->game.me || machine < 0 || machine >= NetMaxMachines)
        return "";
    if (!m->hosting && machine == 0)
        return m->address;
    if (m->hosting) {
        const Link* l = LinkOfMachine(m, machine);
        if (l)
            return l->name;
    }
    return m->names[machine];
}

const char* NetMachineGameName(const NetMachine* m, int machine)
{
    return machine >= 0 && machine < NetMaxMachines ? m->names[machine] : "";
}

double NetMachineRoundTrip(const NetMachine* m, int machine)
{
    if (!m->hosting && machine != 0) {
        const Link* d = DirectTo(m, machine);
        return d ? NetRoundTripsMean(&d->rtt) : -1.0;
    }
    if (!m->hosting)
        return NetRoundTripsMean(&m->links[0].rtt);
    const Link* l = LinkOfMachine(m, machine);
    return l ? NetRoundTripsMean(&l->rtt) : -1.0;
}

NetVia NetMachineVia(const NetMachine* m, int machine)
{
    if (!m->t->via || machine < 0 || machine >= NetMaxMachines)
        return NetViaUnknown;
    if (machine == m->game.me)
        return m->t->via(m->end, -1);
    const Link* l = nullptr;
    if (!m->hosting)
        l = machine == 0 ? &m->links[0] : DirectTo(m, machine);
    else
        l = LinkOfMachine(m, machine);
    return l && l->peer >= 0 ? m->t->via(m->end, l->peer) : NetViaUnknown;
}

int NetMachineWaitingForMachine(const NetMachine* m)
{
    const NetLockstep& g = m->game;
    uint32_t now = Now(m);
    if (m->ended || !g.on || m->stallSince == 0 ||
        static_cast<int32_t>(now - m->stallSince) < static_cast<int32_t>(NetNoticeAfterMs))
        return -1;
    // Nothing at all from the host: it is the one that is silent, whoever's
    // inputs are missing.
    if (!m->hosting && now - m->links[0].lastHeard >= NetNoticeAfterMs)
        return 0;
    uint8_t missing = NetLockstepMissing(&g);
    for (int s = 0; s < NetMaxSlots; s++)
        if (missing & (1u << s))
            return g.owner[s];
    return -1;
}

uint32_t NetMachineWaitingDropInMs(const NetMachine* m)
{
    int k = NetMachineWaitingForMachine(m);
    if (k < 0)
        return 0;
    uint32_t now = Now(m);
    uint32_t since = m->stallSince;
    const Link* l = m->hosting ? LinkOfMachine(m, k) : k == 0 ? &m->links[0] : DirectTo(m, k);
    // Another member heard only through the host: the host drops it a
    // silence after it fell silent, about when the wait began.
    if (l)
        since = l->lastHeard;
    uint32_t silent = now - since;
    if (l && m->hosting)
        silent = std::max(silent, l->owed);
    return silent >= m->silentMs ? 0 : m->silentMs - silent;
}

const char* NetMachineWaitingFor(const NetMachine* m)
{
    int k = NetMachineWaitingForMachine(m);
    return k < 0 ? nullptr : NetMachineName(m, k);
}

NetOver NetMachineOver(const NetMachine* m, NetOverFacts* out)
{
    NetOver why = m->ended ? m->over.why : NetOverNone;
    if (out) {
        *out = m->over;
        out->why = why;
    }
    return why;
}

uint32_t NetMachineRefusals(const NetMachine* m, NetOverFacts* last)
{
    if (last)
        *last = m->refused;
    return m->refusals;
}

void NetMachineFigures(const NetMachine* m, NetFigures* out)
{
    *out = NetFigures{};
    out->delay = m->game.delay;
    out->delayLowest = m->game.on ? m->delayLowest : 0;
    out->delayHighest = m->game.on ? m->delayHighest : 0;
    for (int k = 0; k < NetMaxMachines; k++) {
        out->roundTrip[k] = out->roundTripHigh[k] = -1.0;
        if (!m->game.on || k == m->game.me || k >= m->game.machines)
            continue;
        const Link* l = m->hosting ? LinkOfMachine(m, k) : k == 0 ? &m->links[0] : DirectTo(m, k);
        if (!l)
            continue;
        out->roundTrip[k] = NetRoundTripsMean(&l->rtt);
        out->roundTripHigh[k] = NetRoundTripsHigh(&l->rtt);
    }
    out->stalledMs = m->stalledMs;
    out->stalledFrames = static_cast<uint32_t>(std::lround(m->stalledMs / NetFrameMs));
    out->stalledPasses = m->stalled;
    out->framesRun = m->framesRun;
}

const char* NetMachineAddresses(const NetMachine* m)
{
    return m->ownAddresses;
}

const char* NetMachineAddress(const NetMachine* m)
{
    return m->address;
}

int NetMachineJoining(const NetMachine* m)
{
    int joining = 0;
    for (const Link& l : m->links)
        if (l.peer >= 0 && !l.gone && l.hello && l.machine < 0 && !l.direct)
            joining++;
    return joining;
}

uint32_t NetMachineBadPackets(const NetMachine* m)
{
    return m->bad;
}

uint32_t NetMachineStalledPasses(const NetMachine* m)
{
    // Counts passes, not frames: one late frame adds one for each pass spent waiting on it.
    return m->stalled;
}

uint32_t NetMachineFramesRun(const NetMachine* m)
{
    return m->framesRun;
}

void NetMachineSetDelay(NetMachine* m, int frames)
{
    // Used when a host plans its next game; the current one keeps its delay. A member takes the
    // delay from the start packet, so setting it there changes nothing.
    m->fixedDelay = frames == 0 ? 0 : std::min(std::max(frames, NetDelayMin), NetDelayMax);
}

void NetMachineSetSilentMs(NetMachine* m, uint32_t ms)
{
    m->silentMs = ms;
    for (Link& l : m->links)
        if (l.peer >= 0)
            m->t->setTimeout(m->end, l.peer, TransportSilences * ms);
}

void NetLocalAddresses(char* out, size_t cap)
{
    NetTransportDefault()->localAddresses(nullptr, out, cap);
}
