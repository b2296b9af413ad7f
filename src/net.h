// net -- online play: two to four machines share one game in delay-based
// lockstep over a transport (net_transport). Every machine runs the whole
// game; only each frame's inputs travel. One machine hosts: it admits the
// others, hands out the slots, chooses the input delay (and chooses it again
// as the link changes) and the seed, and relays every machine's inputs to
// the rest; members that reach each other also send theirs directly.
//
// The machine is the script over the other net modules: the lockstep
// (net_lockstep) keeps the inputs, the lobby (net_lobby) makes the host's
// decisions, and the packets (net_packet) go over the transport's table.
//
// A machine (NetMachine) is one end of the online game; the game has one, the
// tests and the benchmark make several in one process. Each pass of the frame
// loop calls NetMachineStep once with this machine's local inputs; it answers
// with the frame to run, a stall, or news (a new game, the end).
#pragma once
#include "net_lockstep.h"
#include "net_packet.h"
#include "net_transport.h"

#include <cstddef>
#include <cstdint>

struct NetMachine;

enum NetRole { NetRoleOff, NetRoleConnecting, NetRoleWaiting, NetRoleHost, NetRoleMember };

enum NetStep {
    NetStepLocal,    // no online game (yet): the game runs on its own inputs
    NetStepRun,      // the frame's inputs from every machine are in the record: run it
    NetStepStall,    // some machine's inputs for the frame are not here yet
    NetStepNewGame,  // a new online game begins: seat its slots, then step again
    NetStepEnded,    // the online game ended: NetMachineOver says why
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
    // How long this pass may wait for a frame's missing inputs (ms), taking
    // them in as they come: a stall then costs the time until they are
    // here, not a whole frame. 0: never wait (a page must not block).
    uint32_t waitMs;
};

// A machine that hosts on port (0 for any free one: NetMachinePort tells),
// with wants local players, or that joins "HOST[:PORT]". version and build
// are what the handshake compares. Null with a line in *error (cap bytes)
// when the port cannot be had or the address is bad.
NetMachine* NetMachineHost(uint16_t port, int wants, const char* version, const char* build, char* error, size_t cap);
NetMachine* NetMachineJoin(const char* address, int wants, const char* version, const char* build, char* error,
                           size_t cap);
// The same over another transport (context is its own: the loopback's network).
NetMachine* NetMachineHostOn(const NetTransport* t, void* context, uint16_t port, int wants, const char* version,
                             const char* build, char* error, size_t cap);
NetMachine* NetMachineJoinOn(const NetTransport* t, void* context, const char* address, int wants, const char* version,
                             const char* build, char* error, size_t cap);
// Whether this build can play online at all (a build whose transport of
// real play opens nothing cannot host or join).
bool NetAvailable(void);
// Whether this build can play in a room of a relay (a page can, with no UDP).
bool NetRoomsAvailable(void);
// Says goodbye to the other machines (a host ends the game for all) and frees it.
void NetMachineFree(NetMachine* m);

// One pass: takes in every packet that arrived, drops what fails its checks,
// handles joins, leaves, timeouts and the desync check, sends this machine's
// inputs (again, while stalled) and tells what the game does now.
NetStep NetMachineStep(NetMachine* m, const NetLocalInput* in, NetFrame* out);
// Takes in what arrives for up to ms, returning as soon as the next frame's
// inputs are all here (true) or the time is up (false): for a game that
// would rather wait within its frame than skip it (the next NetMachineStep
// then runs the frame). NetLocalInput's waitMs does the same inside a pass.
bool NetMachineWait(NetMachine* m, uint32_t ms);
// The page is hidden (or shown again): a browser's page stops its frames
// almost at once when hidden, so the word goes out from here, reliably and
// flushed, with a frame of this machine's inputs that says so: at that frame
// the round stands still on every machine (NetFrame's hidden), and the others
// count the usual silence down. Shown again within the limit, its next inputs
// say it is back and the round goes on at their first frame everywhere;
// shown later, the others have given it up and it is out (NetOverHidden).
// Only a page calls it: a desktop's window that is covered plays on.
void NetMachineSetHidden(NetMachine* m, bool hidden);
bool NetMachineHidden(const NetMachine* m);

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
// How the machine's datagrams travel (this machine's own too): UDP, a
// page's WebSocket or its data channels; NetViaUnknown when not told.
NetVia NetMachineVia(const NetMachine* m, int machine);
// The machine waited for when the current stall has lasted NetNoticeAfterMs, else null.
const char* NetMachineWaitingFor(const NetMachine* m);
// The same by number (-1: none): the machine that is really silent, so the
// host when nothing comes from the host, else the one whose inputs are
// missing; and how long until it is dropped (or, for the host, until this
// machine gives the game up), ms.
int NetMachineWaitingForMachine(const NetMachine* m);
uint32_t NetMachineWaitingDropInMs(const NetMachine* m);

// Why an online game ended or a join failed, with the facts the game's line
// for it names (the game writes the lines).
enum NetOver {
    NetOverNone,
    NetOverDesync,          // the state hashes differed at frame
    NetOverHostQuit,        // the host ended the online game
    NetOverHostLost,        // nothing came from the host for the silence limit
    NetOverUnreachable,     // the host never answered
    NetOverRefusedVersion,  // another version or build: theirs and ours
    NetOverRefusedFull,     // no room left
    NetOverDropped,         // the host dropped this machine as silent
    NetOverHidden,          // this machine's page was hidden past the silence limit: the others gave it up
};
struct NetOverFacts {
    NetOver why;
    uint32_t frame;
    char address[NetTextMax + 1];  // the host's, as typed
    char theirVersion[NetTextMax + 1];
    char theirBuild[NetTextMax + 1];
    char ourVersion[NetTextMax + 1];
    char ourBuild[NetTextMax + 1];
    uint32_t silentMs;  // the silence limit the machines keep
    uint32_t hiddenMs;  // Hidden: how long the page was hidden
};
NetOver NetMachineOver(const NetMachine* m, NetOverFacts* out);
// The host's refusals so far, and the last one's facts (its address in
// address, its version and build as theirs).
uint32_t NetMachineRefusals(const NetMachine* m, NetOverFacts* last);

// The figures of the online game so far, for its closing line: the delay
// (now and its range), the round trips, the time spent waiting and the
// frames run.
struct NetFigures {
    int delay;
    int delayLowest;
    int delayHighest;
    double roundTrip[NetMaxMachines];      // mean to each machine (ms), -1 unmeasured or oneself
    double roundTripHigh[NetMaxMachines];  // the high percentile the delay covers
    uint32_t stalledMs;
    uint32_t stalledFrames;  // stalledMs in frames, rounded
    uint32_t stalledPasses;
    uint32_t framesRun;
};
void NetMachineFigures(const NetMachine* m, NetFigures* out);
// This machine's own addresses as the status shows them: read when hosting
// starts and again every few seconds, not at each drawing.
const char* NetMachineAddresses(const NetMachine* m);
// The address a member was asked to join, as typed.
const char* NetMachineAddress(const NetMachine* m);
// The machines the host has heard say hello that wait for the next game.
int NetMachineJoining(const NetMachine* m);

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
