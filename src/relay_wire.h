// relay_wire -- the frames between a machine and a room relay, as bytes: a
// host asks for a room and gets its code, members join with the code, and
// every machine of a room sends opaque frames to the others through the
// relay. Each frame travels as one ENet packet (the relay's own frames and
// reliable ones on channel 0, unsequenced ones on channel 1) or as one
// binary WebSocket message. A browser's page may carry its Sends and
// Delivers over a pair of data channels instead: they end at the channel
// service beside the relay, which speaks to the relay on loopback with the
// service's own kinds (a link number naming the page's machine). Plain code with no system calls: the relay
// program and every build of the game read and write frames with these same
// functions.
#pragma once
#include <cstddef>
#include <cstdint>

// The relay's own layout version: a machine that speaks another is refused.
constexpr uint16_t RelayProtocol = 2;
// A room's machines: the host and up to three members, as in an online game.
constexpr int RelayRoomMax = 4;
// The host of a room is always its peer 0.
constexpr uint8_t RelayHostPeer = 0;
// A room's code: five letters a player reads aloud and types, from an
// alphabet without look-alikes (no I, L or O beside 1 and 0).
constexpr int RelayCodeLength = 5;
constexpr char RelayCodeAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ";
constexpr int RelayCodeLetters = sizeof RelayCodeAlphabet - 1;
// The longest payload a frame carries: the game's longest packet (NetPacketMax).
constexpr size_t RelayPayloadMax = 1024;
// A game frame (Send, Deliver): kind, flags and peers before the payload.
constexpr size_t RelayGameFrameMax = 3 + RelayPayloadMax;
// The longest signalling text (a page's offer, answer or candidate, as JSON):
// printable ASCII only.
constexpr size_t RelaySignalMax = 2048;
// No frame is longer: a service's signal (kind, link, text).
constexpr size_t RelayFrameMax = 1 + 4 + RelaySignalMax;
// Send, Deliver: the payload must arrive and in order (else unsequenced: may
// be lost, the next one counts).
constexpr uint8_t RelayFlagReliable = 1;
// Site: what the relay's HTTP port offers.
constexpr uint8_t RelaySiteTls = 1;     // https and wss
constexpr uint8_t RelaySiteServed = 2;  // the browser build is served at /

enum RelayKind : uint8_t {
    // machine to relay
    RelayKindHost = 1,    // make me a room and its host
    RelayKindJoin = 2,    // put me in the room of this code
    RelayKindSend = 3,    // these bytes to these peers of my room
    RelayKindSignal = 4,  // a page's signalling for its data channels, to the channel service
    // relay to machine
    RelayKindRoom = 16,       // your room is made: its code, you are its host
    RelayKindJoined = 17,     // you are in the room of this code, as this peer
    RelayKindRefused = 18,    // no room for you, and why
    RelayKindDeliver = 19,    // bytes from a peer of your room
    RelayKindArrived = 20,    // to the host: a member came in
    RelayKindLeft = 21,       // to the host: a member went
    RelayKindEnded = 22,      // to members: the room is gone, and why
    RelayKindSignalled = 23,  // to a page: the channel service's signalling
    RelayKindLink = 24,       // to every machine of a room: how this peer reaches the relay
    RelayKindSite = 25,       // to a host after Room: the relay's HTTP port, for the room's link
    // between the relay and its channel service, on loopback only: a machine
    // that sends one of these is sending a malformed frame
    RelayKindServiceHello = 32,    // service to relay: I carry pages' channels
    RelayKindChannelSignal = 33,   // either way: signalling of the page on link
    RelayKindChannelOpen = 34,     // service to relay: link's channels are open
    RelayKindChannelClose = 35,    // either way: link's channels are gone (its machine left, or they closed)
    RelayKindChannelFrame = 36,    // service to relay: a game frame the page on link sent
    RelayKindChannelDeliver = 37,  // relay to service: a game frame for the page on link
};

// How a machine reaches the relay (Link).
enum RelayVia : uint8_t {
    RelayViaUdp = 1,        // ENet over UDP: a native machine
    RelayViaWebSocket = 2,  // a page over its WebSocket (TCP)
    RelayViaChannel = 3,    // a page over its data channels
};

enum RelayReason : uint8_t {
    RelayRefuseVersion = 1,   // the relay speaks another protocol
    RelayRefuseUnknown = 2,   // no room has that code
    RelayRefuseFull = 3,      // the room has all its machines
    RelayRefuseTooMany = 4,   // too many attempts from this address: wait a little
    RelayRefuseBusy = 5,      // the relay holds all the rooms or machines it can
    RelayRefuseInRoom = 6,    // this machine is in a room already
    RelayEndHostLeft = 7,     // Ended: the host left
    RelayEndIdle = 8,         // Ended: nothing was said in the room for too long
    RelayEndRelayClosed = 9,  // Ended: the relay is shutting down
};

struct RelayFrame {
    RelayKind kind;
    uint16_t protocol;               // Host, Join, Room, Joined, Refused
    char code[RelayCodeLength + 1];  // Join, Room, Joined (NUL-terminated)
    uint8_t peer;                    // Room, Joined: the receiver; Deliver: the sender; Arrived, Left: who
    uint8_t to;                      // Send: one bit per peer of the room, never 0
    uint8_t flags;                   // Send, Deliver
    uint8_t reason;                  // Refused, Ended (RelayReason)
    uint8_t via;                     // Link (RelayVia)
    uint16_t port;                   // Site: the relay's HTTP port
    uint8_t site;                    // Site: RelaySiteTls, RelaySiteServed
    uint32_t link;                   // Channel kinds: the page's link at the service
    // Send, Deliver: the game's bytes, 1..RelayPayloadMax. Signal, Signalled,
    // ChannelSignal: the text, 1..RelaySignalMax. ChannelFrame, ChannelDeliver:
    // a whole game frame, 1..RelayGameFrameMax. Points into the bytes read or
    // to be written.
    const uint8_t* payload;
    size_t payloadSize;
};

// Writes the frame into out (cap bytes): its length, or 0 when a field is out
// of range or it does not fit.
size_t RelayFrameWrite(const RelayFrame* f, uint8_t* out, size_t cap);
// Reads one whole frame of exactly n bytes: false unless every field is in
// range and nothing is missing or left over. The payload points into data.
bool RelayFrameRead(const uint8_t* data, size_t n, RelayFrame* f);

// Whether the kind is the relay's and its service's own, which no machine may send.
bool RelayKindIsService(uint8_t kind);

// Whether text is a code of the alphabet, exactly RelayCodeLength letters.
bool RelayCodeValid(const char* text);
// The code of a number (any; it is taken modulo the codes there are).
void RelayCodeFromNumber(uint64_t number, char out[RelayCodeLength + 1]);
// What one typed character stands for in a code, the one rule every field and
// link reads codes by: a letter of the alphabet in either case is itself, and
// a look-alike counts only where it can be taken for exactly one letter (2 Z,
// 5 S, 6 G, 8 B). The letter, or 0 when it stands for none or for more than
// one; then alike (when given) is the letters it may be ("DQ" for 0 and O,
// "JT" for 1, I and L), or "" for none.
char RelayCodeLetter(char typed, const char** alike = nullptr);
// What a player typed as a code, read by RelayCodeLetter with spaces and
// dashes left out. False when it cannot be one, with the line that says why
// in why (cap bytes) when given: a character that stands for no letter, or
// for two, or not five of them.
bool RelayCodeParse(const char* typed, char out[RelayCodeLength + 1], char* why = nullptr, size_t cap = 0);
