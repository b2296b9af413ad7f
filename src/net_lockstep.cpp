// net_lockstep -- one online game's inputs in delay-based lockstep.
#include "net_lockstep.h"

#include <algorithm>
#include <cstring>

// Callers store a slot's frames without gaps, from known[s] up: known becomes frame + 1, so a
// skipped frame would count as held. Frame 300 lands on entry 44 and overwrites frame 44, hence
// the callers' bound of oldest + NetInputRing.
static void Store(NetLockstep* g, int s, uint32_t frame, const NetSlotInput& in)
{
    g->ring[s][frame % NetInputRing] = in;
    g->known[s] = frame + 1;
}

void NetLockstepBegin(NetLockstep* g, const NetPacket* p, const uint32_t* leftAt)
{
    g->on = true;
    g->epoch = p->epoch;
    g->seed = p->seed;
    g->delay = p->delay;
    g->delayNext = p->delay;
    g->delayAt = NetNoFrame;
    g->me = p->you;
    g->machines = p->machines;
    memcpy(g->owner, p->owner, sizeof g->owner);
    g->frame = 0;
    g->stopAt = NetNoFrame;
    memset(g->ring, 0, sizeof g->ring);
    memset(g->mine, 0, sizeof g->mine);
    memset(g->theirs, 0, sizeof g->theirs);
    for (int s = 0; s < NetMaxSlots; s++) {
        // With a delay of 3, frames 0 to 2 count as held and read as empty from the zeroed ring;
        // the first input made is for frame 3.
        g->known[s] = g->owner[s] == NetNobody ? 0 : static_cast<uint32_t>(g->delay);
        g->leftAt[s] = leftAt ? leftAt[s] : NetNoFrame;
    }
}

uint8_t NetLockstepSlotsOf(const NetLockstep* g, int machine)
{
    uint8_t mask = 0;
    for (int s = 0; s < NetMaxSlots; s++)
        if (g->owner[s] != NetNobody && g->owner[s] == machine)
            mask |= static_cast<uint8_t>(1u << s);
    return mask;
}

// local holds one sample per own slot, packed in slot order, so k counts own slots while s walks
// all of them.
void NetLockstepMakeOwn(NetLockstep* g, const NetSlotInput* local, bool* pause, bool hidden, uint32_t oldest)
{
    if (g->delayAt != NetNoFrame && g->frame >= g->delayAt) {
        g->delay = g->delayNext;
        g->delayAt = NetNoFrame;
    }
    int k = 0;
    bool first = true;
    for (int s = 0; s < NetMaxSlots; s++) {
        if (g->owner[s] != g->me)
            continue;
        // With known at 10, frame 7 and delay 3 this makes frame 10 alone; had the delay grown to
        // 5, frames 10 to 12 would repeat the sample. After the delay shrinks, nothing is made
        // until frame + delay reaches known again.
        for (uint32_t f = g->known[s]; f <= g->frame + static_cast<uint32_t>(g->delay) && f < g->stopAt &&
             f < oldest + NetInputRing && f < g->leftAt[s];
             f++) {
            NetSlotInput v = local[k];
            // The pause is used up by an input really made. When the loop makes none, it stays set
            // for a later call.
            v.pause = first && *pause;
            v.hidden = first && hidden;
            if (first)
                *pause = false;
            Store(g, s, f, v);
        }
        first = false;
        k++;
    }
}

bool NetLockstepMakeHidden(NetLockstep* g, const NetSlotInput* local, uint32_t oldest)
{
    // All own slots are checked before any is stored, so either each of them gains one frame or
    // none does.
    uint8_t own = NetLockstepSlotsOf(g, g->me);
    for (int s = 0; s < NetMaxSlots; s++) {
        uint32_t f = g->known[s];
        if ((own & (1u << s)) && (f >= g->stopAt || f >= g->leftAt[s] || f >= oldest + NetInputRing))
            return false;
    }
    int k = 0;
    for (int s = 0; s < NetMaxSlots; s++) {
        if (!(own & (1u << s)))
            continue;
        NetSlotInput v = local[k];
        v.pause = false;
        v.hidden = k == 0;
        Store(g, s, g->known[s], v);
        k++;
    }
    // A machine without slots passes the check above with nothing to make, so it must still answer
    // false.
    return own != 0;
}

// ack[s] counts the frames the receiver holds, which makes it the first frame to send. With ack 40
// and 45 frames held, the run starts at 40 and carries 5 inputs.
void NetLockstepFillRuns(const NetLockstep* g, uint8_t mask, const uint32_t* ack, NetPacket* p)
{
    p->runCount = 0;
    for (int s = 0; s < NetMaxSlots; s++) {
        if (!(mask & (1u << s)) || g->owner[s] == NetNobody)
            continue;
        uint32_t end = std::min(g->known[s], g->leftAt[s]);
        // What the ring no longer holds cannot be sent: the one that lacks
        // it hears it from the host.
        if (ack[s] >= end || end - ack[s] > NetInputRing)
            continue;
        NetRun& run = p->runs[p->runCount++];
        run.slot = static_cast<uint8_t>(s);
        run.first = ack[s];
        // A longer gap is cut to NetRunMax inputs; the rest can follow once the receiver's ack has
        // moved on.
        run.count = static_cast<uint8_t>(std::min<uint32_t>(end - ack[s], NetRunMax));
        for (int i = 0; i < run.count; i++)
            run.inputs[i] = g->ring[s][(run.first + i) % NetInputRing];
    }
}

bool NetLockstepRunsFit(const NetLockstep* g, const NetPacket* p, uint8_t mask)
{
    for (int k = 0; k < p->runCount; k++) {
        const NetRun& run = p->runs[k];
        // A run starting above known would leave a gap that Store then hides. The end is summed in
        // 64 bits because a first frame near the top of 32 bits would wrap to a small number and
        // pass.
        if (!(mask & (1u << run.slot)) || g->owner[run.slot] == NetNobody || run.first > g->known[run.slot] ||
            static_cast<uint64_t>(run.first) + run.count > static_cast<uint64_t>(g->frame) + NetInputRing)
            return false;
    }
    return true;
}

bool NetLockstepTakeRuns(NetLockstep* g, const NetPacket* p, uint32_t oldest)
{
    bool grew = false;
    for (int k = 0; k < p->runCount; k++) {
        const NetRun& run = p->runs[k];
        // Starting at known skips what is already held: with 22 frames known, a run of 5 from
        // frame 20 gives its inputs 2 to 4. The index f - run.first needs run.first at or below
        // known, which NetLockstepRunsFit checks.
        for (uint32_t f = g->known[run.slot]; f < run.first + run.count; f++) {
            if (f >= g->leftAt[run.slot] || f >= oldest + NetInputRing)
                break;
            Store(g, run.slot, f, run.inputs[f - run.first]);
            grew = true;
        }
    }
    return grew;
}

// The first leave frame set for a slot stands, and a later call does not move it. A frame already
// run is raised to the next one to run, since past frames cannot change.
void NetLockstepLeave(NetLockstep* g, int machine, uint32_t frame)
{
    for (int s = 0; s < NetMaxSlots; s++)
        if (g->owner[s] == machine && g->leftAt[s] == NetNoFrame)
            g->leftAt[s] = std::max(frame, g->frame);
}

// A slot already gone at this frame holds nobody up. With known at 5, frames 0 to 4 are held, so
// frame 5 is missing.
uint8_t NetLockstepMissing(const NetLockstep* g)
{
    uint8_t mask = 0;
    for (int s = 0; s < NetMaxSlots; s++)
        if (g->owner[s] != NetNobody && g->leftAt[s] > g->frame && g->known[s] <= g->frame)
            mask |= static_cast<uint8_t>(1u << s);
    return mask;
}

bool NetLockstepReady(const NetLockstep* g)
{
    return NetLockstepMissing(g) == 0;
}

// Call it once NetLockstepReady says yes: readiness is not checked here, and a missing input would
// be read as whatever the ring entry last held.
void NetLockstepRun(NetLockstep* g, NetFrame* out)
{
    out->frame = g->frame;
    out->pause = false;
    out->pausedBy = -1;
    out->hidden = 0;
    out->leaving = 0;
    for (int s = 0; s < NetMaxSlots; s++) {
        bool empty = g->owner[s] == NetNobody || g->frame >= g->leftAt[s];
        out->slots[s] = empty ? NetSlotInput{} : g->ring[s][g->frame % NetInputRing];
        out->pause = out->pause || out->slots[s].pause;
        if (out->slots[s].pause)
            out->pausedBy = static_cast<int8_t>(g->owner[s]);
        if (out->slots[s].hidden)
            out->hidden |= static_cast<uint8_t>(1u << g->owner[s]);
        // The flags are gathered for the whole frame above, then cleared so that the slots carry
        // plain inputs.
        out->slots[s].pause = false;
        out->slots[s].hidden = false;
        // Equality, not at or above, reports the leaving in a single frame, as frame then moves
        // on.
        if (g->leftAt[s] == g->frame)
            out->leaving |= static_cast<uint8_t>(1u << s);
    }
    g->frame++;
}

bool NetLockstepHashDue(const NetLockstep* g)
{
    return g->frame != 0 && g->frame % NetHashEvery == 0;
}

// Compares a hash of a frame with the other side's of the same frame, and
// keeps it until that comes. The host keeps its own for every member's.
static bool TakeHash(NetLockstep* g, uint32_t frame, uint64_t hash, bool own)
{
    // An own hash is compared with those received, a received one with those made here.
    NetHashEntry* other = own ? g->theirs : g->mine;
    int otherCount = own ? NetTheirHashes : NetHashRing;
    bool met = false;
    for (int i = 0; i < otherCount; i++) {
        if (!other[i].used || other[i].frame != frame)
            continue;
        met = true;
        if (other[i].hash != hash)
            return false;
        // A received hash is done with once matched. An own one stays, as other members may still
        // send theirs for that frame.
        if (own)
            other[i].used = false;
    }
    if (own) {
        // Dividing by NetHashEvery gives successive hashed frames successive entries, so the ring
        // holds the last NetHashRing of them.
        g->mine[(frame / NetHashEvery) % NetHashRing] = NetHashEntry{true, frame, hash};
        return true;
    }
    if (met)
        return true;
    // Without a free entry, the one with the lowest frame gives way.
    NetHashEntry* keep = &g->theirs[0];
    for (NetHashEntry& e : g->theirs) {
        if (!e.used) {
            keep = &e;
            break;
        }
        if (e.frame < keep->frame)
            keep = &e;
    }
    *keep = NetHashEntry{true, frame, hash};
    return true;
}

bool NetLockstepOwnHash(NetLockstep* g, uint32_t frame, uint64_t hash)
{
    return TakeHash(g, frame, hash, true);
}

bool NetLockstepTheirHash(NetLockstep* g, uint32_t frame, uint64_t hash)
{
    return TakeHash(g, frame, hash, false);
}
