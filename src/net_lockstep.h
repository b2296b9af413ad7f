// net_lockstep -- one online game's inputs in delay-based lockstep: every
// slot's inputs frame by frame in a ring, which frames of them are here,
// the runs that carry them to a machine that lacks them, the frames from
// which a slot is gone, and the desync check by state hashes. It neither
// sends nor receives: the machine (net) carries its packets.
#pragma once
#include "net_packet.h"

#include <cstdint>

// Inputs are kept for this many frames per slot: more than any machine can
// be ahead of another (twice the largest delay) plus what is not
// acknowledged yet.
constexpr uint32_t NetInputRing = 256;
constexpr uint32_t NetNoFrame = UINT32_MAX;
constexpr int NetHashRing = 8;
constexpr int NetTheirHashes = NetHashRing * (NetMaxMachines - 1);

// The inputs of one frame for every slot, and the slots whose machine left:
// from this frame on they are empty, and the game takes those players out.
struct NetFrame {
    uint32_t frame;
    NetSlotInput slots[NetMaxSlots];
    bool pause;
    int8_t pausedBy;  // the machine whose pause it is (the last one's, if more pressed it), -1 for none
    // Bit k: machine k's page is hidden at this frame. The round stands still
    // while any is, whatever its pause; a player's pause stays as it was.
    uint8_t hidden;
    uint8_t leaving;  // bit s: slot s leaves at this frame
};

// A hash of a frame kept until the other side's of the same frame comes.
struct NetHashEntry {
    bool used;
    uint32_t frame;
    uint64_t hash;
};

struct NetLockstep {
    bool on;
    uint8_t epoch;
    uint32_t seed;
    // This machine makes its own inputs this many frames ahead; a change
    // agreed for a frame (delayAt) takes effect there.
    int delay;
    int delayNext;
    uint32_t delayAt;
    int me;
    int machines;
    uint8_t owner[NetMaxSlots];
    uint32_t frame;                // the next frame to run
    uint32_t known[NetMaxSlots];   // frames of each slot held from 0 on
    uint32_t leftAt[NetMaxSlots];  // the frame from which the slot is gone, or NetNoFrame
    uint32_t stopAt;               // own inputs are made only for frames below it
    NetSlotInput ring[NetMaxSlots][NetInputRing];
    NetHashEntry mine[NetHashRing];
    NetHashEntry theirs[NetTheirHashes];
};

// A new game from its Start; leftAt: slots already known to leave (or null).
// Nobody can send the first delay frames in time: they are empty everywhere.
void NetLockstepBegin(NetLockstep* g, const NetPacket* start, const uint32_t* leftAt);
// The slots of a machine, as a bit mask.
uint8_t NetLockstepSlotsOf(const NetLockstep* g, int machine);
// Makes this machine's own inputs up to the frame delay ahead from the
// sample taken now (repeated where the delay grew); the pause goes with its
// first slot's first input made, and is then cleared; every input of its
// first slot made while the page is hidden says so. Frames from below
// oldest on are never overwritten.
void NetLockstepMakeOwn(NetLockstep* g, const NetSlotInput* local, bool* pause, bool hidden, uint32_t oldest);
// One frame more of this machine's own inputs than made so far, beyond the
// delay, from the last sample: the frame at which its page is hidden, made
// at the moment it is hidden (the page makes no more). False when no frame
// can be made (the game switches, or its slots left).
bool NetLockstepMakeHidden(NetLockstep* g, const NetSlotInput* local, uint32_t oldest);
// The inputs of the slots in mask that a machine holding ack[] lacks, as runs.
void NetLockstepFillRuns(const NetLockstep* g, uint8_t mask, const uint32_t* ack, NetPacket* p);
// Whether every run of p is of a slot in mask and joins or overlaps what is
// held, within the ring: a run that does not is a malformed or hostile packet.
bool NetLockstepRunsFit(const NetLockstep* g, const NetPacket* p, uint8_t mask);
// Takes what is new in p's runs (never overwriting frames below oldest);
// true when a slot's inputs grew.
bool NetLockstepTakeRuns(NetLockstep* g, const NetPacket* p, uint32_t oldest);
// The machine's slots leave: from frame on (never before the next to run) they are empty.
void NetLockstepLeave(NetLockstep* g, int machine, uint32_t frame);
// Whether the inputs of the next frame are all here.
bool NetLockstepReady(const NetLockstep* g);
// The slots whose input for the next frame is missing.
uint8_t NetLockstepMissing(const NetLockstep* g);
// The next frame's inputs into out, and on to the one after.
void NetLockstepRun(NetLockstep* g, NetFrame* out);
// Whether the next frame is one whose state hash every machine compares.
bool NetLockstepHashDue(const NetLockstep* g);
// This machine's hash of a frame and the other side's: false when a hash of
// the same frame differs (the machines are out of step).
bool NetLockstepOwnHash(NetLockstep* g, uint32_t frame, uint64_t hash);
bool NetLockstepTheirHash(NetLockstep* g, uint32_t frame, uint64_t hash);
