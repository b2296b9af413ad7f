// net -- online play: two to four machines share one game in delay-based
// lockstep over ENet. Every machine runs the whole game; only each frame's
// inputs travel. One machine hosts: it admits the others, hands out the
// slots, chooses the input delay and the seed, and relays every machine's
// inputs to the rest.
//
// A machine (NetMachine) is one end of the online game; the game has one, the
// tests and the benchmark make several in one process. Each pass of the frame
// loop calls NetMachineStep once with this machine's local inputs; it answers
// with the frame to run, a stall, or news (a new game, the end).
#pragma once
#include "net_packet.h"

#include <cstddef>
#include <cstdint>

struct NetMachine;

enum NetRole { NetRoleOff, NetRoleConnecting, NetRoleWaiting, NetRoleHost, NetRoleMember };

enum NetStep {
    NetStepLocal,    // no online game (yet): the game runs on its own inputs
    NetStepRun,      // the frame's inputs from every machine are in the record: run it
    NetStepStall,    // some machine's inputs for the frame are not here yet
    NetStepNewGame,  // a new online game begins: seat its slots, then step again
    NetStepEnded,    // the online game ended: NetMachineEndLine says why
};

// What one pass hands in: this machine's own players in local order (its
// first slot reads local device 0, and so on), the pause pressed since the
// last pass, whether the game could begin a new online game now (the host
// admits and drops machines only then), and the state hash of the game as it
// stands (asked only before every NetHashEvery-th frame).
struct NetLocalInput {
    NetSlotInput local[NetMaxSlots];
    bool pause;
    bool canReseat;
    uint64_t (*stateHash)(void);
};

// The inputs of one frame for every slot, and the slots whose machine left:
// from this frame on they are empty, and the game takes those players out.
struct NetFrame {
    uint32_t frame;
    NetSlotInput slots[NetMaxSlots];
    bool pause;
    uint8_t leaving;  // bit s: slot s leaves at this frame
};

// A machine that hosts on port (0 for any free one: NetMachinePort tells),
// with wants local players, or that joins "HOST[:PORT]". version and build
// are what the handshake compares. Null with a line in *error (cap bytes)
// when the port cannot be had or the address is bad.
NetMachine* NetMachineHost(uint16_t port, int wants, const char* version, const char* build, char* error, size_t cap);
NetMachine* NetMachineJoin(const char* address, int wants, const char* version, const char* build, char* error,
                           size_t cap);
// Whether this build can play online at all (a build without a network
// transport cannot host or join).
bool NetAvailable(void);
// Says goodbye to the other machines (a host ends the game for all) and frees it.
void NetMachineFree(NetMachine* m);

// One pass: takes in every packet that arrived, drops what fails its checks,
// handles joins, leaves, timeouts and the desync check, sends this machine's
// inputs (again, while stalled) and tells what the game does now.
NetStep NetMachineStep(NetMachine* m, const NetLocalInput* in, NetFrame* out);

NetRole NetMachineRole(const NetMachine* m);
uint16_t NetMachinePort(const NetMachine* m);
// The current online game: its slots, seed, input delay, this machine's number
// (the host is 0) and how many machines play.
int NetMachineSlotCount(const NetMachine* m);
uint8_t NetMachineOwner(const NetMachine* m, int slot);
int NetMachineMe(const NetMachine* m);
int NetMachineMachines(const NetMachine* m);
uint32_t NetMachineSeed(const NetMachine* m);
int NetMachineDelay(const NetMachine* m);
// The machine's name as the others know it (its address), "" for oneself.
const char* NetMachineName(const NetMachine* m, int machine);
// The machine's name in the current game's table, the same on every machine
// of the game (the host's own is "").
const char* NetMachineGameName(const NetMachine* m, int machine);
// The mean round trip to the host (member) or to machine (host), ms; -1 unmeasured.
double NetMachineRoundTrip(const NetMachine* m, int machine);
// The machine waited for when the current stall has lasted NetNoticeAfterMs, else null.
const char* NetMachineWaitingFor(const NetMachine* m);
// The status in two short lines: hosting and its port, or joined and where;
// the delay; the other machines (by number, the host is 1) and their round trips.
void NetMachineStatus(const NetMachine* m, char* out, size_t cap);
// Why the online game ended (after NetStepEnded), or why a join was refused.
const char* NetMachineEndLine(const NetMachine* m);

// Counters, for the status, the tests and the benchmark.
uint32_t NetMachineBadPackets(const NetMachine* m);  // dropped as malformed or not allowed
uint32_t NetMachineStalledPasses(const NetMachine* m);
uint32_t NetMachineFramesRun(const NetMachine* m);

// This machine's IPv4 addresses other than loopback, comma-separated, for
// the host to tell its friends ("" when it has none).
void NetLocalAddresses(char* out, size_t cap);

// For the tests: a shorter silence limit (ms), so that a dropped machine
// need not take ten seconds.
void NetMachineSetSilentMs(NetMachine* m, uint32_t ms);
// For the benchmark: the host's later games take this input delay instead
// of one from the measured round trips (0: measured again).
void NetMachineSetDelay(NetMachine* m, int frames);
