// relay_rooms -- the relay's rooms, machines and limits, with no sockets: the
// transports hand in what arrived (a machine connected, its bytes, its
// leaving, the clock) and get back the frames to send and the machines to
// close through RelayOut. The relay never reads the game's packets: it only
// carries them between the machines of one room. A page's data channels end
// at the channel service, which the transports hand in as one more source of
// frames: its pages' Sends come in as theirs, and their Delivers go out to it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "relay_wire.h"

struct RelayLimits {
    int silentMs = 10000;         // a machine in no room is closed after this
    int idleMs = 600000;          // a room where nothing was said or sent ends after this
    int roomsMax = 2000;          // rooms at once
    int machinesMax = 4000;       // machines at once (ENet holds at most 4095 peers)
    int machinesPerAddress = 16;  // machines at once from one address (a household behind a router)
    int joinBurst = 10;           // Host and Join frames from one address before the rate applies
    int joinRefillMs = 3000;      // then one more every this long (guessing codes stays slow)
    int framesPerSecond = 3000;   // Send frames from one address (four machines at 60 Hz to three peers, twice over)
    int bytesPerSecond = 3000 * 1100;  // and their bytes
    int signalsPerMachine = 64;        // a page's offer and candidates, and a few tries again
};

// Why a frame or a machine was dropped, as counted.
enum RelayDrop {
    RelayDropMalformed,  // not a frame a machine may send
    RelayDropOversize,   // longer than any frame
    RelayDropRate,       // over its address's rate
    RelayDropNoRoom,     // a Send from a machine in no room
    RelayDropNoPeer,     // addressed to itself or to a peer the room does not have
    RelayDropBacklog,    // the receiving machine's queue was full (a stalled browser)
    RelayDropSignals,    // a machine's signals past its allowance
    RelayDropCount
};

enum RelayClose {
    RelayCloseSilent,   // said nothing of use in time
    RelayCloseAddress,  // too many machines from its address
    RelayCloseFull,     // the relay holds all the machines it can
    RelayCloseCount
};

struct RelayCounters {
    uint64_t roomsMade = 0;
    uint64_t roomsEnded[3] = {};  // host left, idle, relay closed
    uint64_t joins = 0;
    uint64_t refused[7] = {};  // by RelayReason 1..6
    uint64_t framesForwarded = 0;
    uint64_t bytesForwarded = 0;  // payload bytes, once per receiver
    uint64_t framesDropped[RelayDropCount] = {};
    uint64_t machinesConnected = 0;
    uint64_t machinesClosed[RelayCloseCount] = {};
    // The channel service.
    uint64_t servicesConnected = 0;
    uint64_t servicesRefused = 0;     // a second one while one was there
    uint64_t signalsToService = 0;    // a page's signals passed on
    uint64_t signalsToPages = 0;      // the service's signals passed on
    uint64_t signalsUnavailable = 0;  // a page's signals answered "unavailable": no service
    uint64_t channelsOpened = 0;
    uint64_t channelFramesIn = 0;     // a page's frames that came over its channels
    uint64_t channelFramesOut = 0;    // Delivers that went to a page over its channels
    uint64_t serviceDropped[2] = {};  // the service's frames dropped: malformed, for no link the relay has
};

// What the transports do for the rooms. machine is what RelayRoomsConnect gave.
struct RelayOut {
    void* context;
    void (*send)(void* context, int machine, const uint8_t* frame, size_t n, bool reliable);
    // Ends the machine's connection; the rooms have forgotten it already, so
    // the transport must not report its leaving.
    void (*close)(void* context, int machine);
    // A frame to the channel service, which is connected; always in order.
    void (*toService)(void* context, const uint8_t* frame, size_t n);
    // Ends the service's connection, forgotten already as a machine's is.
    void (*closeService)(void* context);
};

struct RelayAddress {
    int machines = 0;
    double joinTokens = 0;
    double frameTokens = 0;
    double byteTokens = 0;
    int64_t refilledMs = 0;
};

struct RelayMachine {
    bool used = false;
    bool web = false;  // a browser over a WebSocket (else ENet over UDP)
    std::string address;
    int room = -1;
    uint8_t peer = 0;
    int64_t sinceMs = 0;   // connected, or left its last room
    uint32_t link = 0;     // its number at the channel service, from its first signal (0: none)
    bool channel = false;  // its Delivers go over its data channels, through the service
    int signals = 0;
};

struct RelayRoom {
    bool used = false;
    char code[RelayCodeLength + 1] = {};
    int machines[RelayRoomMax] = {-1, -1, -1, -1};  // by peer; the host is peer 0
    int64_t activeMs = 0;
};

struct RelayRooms {
    RelayLimits limits;
    RelayOut out;
    uint64_t codeState = 0;
    std::vector<RelayMachine> machines;
    std::vector<int> freeMachines;
    std::vector<RelayRoom> rooms;
    std::vector<int> freeRooms;
    std::unordered_map<std::string, int> roomByCode;
    std::unordered_map<std::string, RelayAddress> addresses;
    int machineCount[2] = {};  // UDP, web
    int roomCount = 0;
    // The channel service: none, connected but not yet said hello, ready.
    enum { ServiceNone, ServiceHello, ServiceReady } service = ServiceNone;
    uint32_t nextLink = 1;
    std::unordered_map<uint32_t, int> machineByLink;
    // What a host is told of the HTTP port after its Room (Site); 0: nothing.
    uint16_t sitePort = 0;
    uint8_t siteFlags = 0;  // RelaySiteTls, RelaySiteServed
    RelayCounters counters;
};

// seed: where room codes start (any; the server draws it from the system).
void RelayRoomsInit(RelayRooms* r, const RelayLimits* limits, RelayOut out, uint64_t seed);
// Every room ends (its machines told), every machine is closed.
void RelayRoomsFree(RelayRooms* r);

// A machine connected from address (any text naming it: an IP). Its number,
// or -1 when it may not stay, with *refusal the reason to tell it before the
// transport closes it (nothing else to do).
int RelayRoomsConnect(RelayRooms* r, const char* address, bool web, int64_t nowMs, uint8_t* refusal);
// A whole frame arrived from the machine (n may exceed RelayFrameMax).
void RelayRoomsReceive(RelayRooms* r, int machine, const uint8_t* data, size_t n, int64_t nowMs);
// The transport dropped a frame of the machine before it was whole.
void RelayRoomsCountDrop(RelayRooms* r, RelayDrop why);
// The machine's connection is gone: its room hears of it.
void RelayRoomsDisconnect(RelayRooms* r, int machine, int64_t nowMs);
// The channel service connected on the loopback port: false when one is
// there already (the transport closes the newcomer, and nothing else).
bool RelayRoomsServiceConnect(RelayRooms* r);
// A whole frame arrived from the service (n may exceed RelayFrameMax).
void RelayRoomsServiceReceive(RelayRooms* r, const uint8_t* data, size_t n, int64_t nowMs);
// The service's connection is gone: its pages go back to their WebSockets.
void RelayRoomsServiceDisconnect(RelayRooms* r);

// Closes silent machines and ends idle rooms; call it a few times a second.
void RelayRoomsTick(RelayRooms* r, int64_t nowMs);

// The counters in the Prometheus text exposition format.
std::string RelayRoomsMetrics(const RelayRooms* r);
