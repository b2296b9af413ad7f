// relay_wire -- the frames between a machine and a room relay, as bytes: a
// host asks for a room and gets its code, members join with the code, and
// every machine of a room sends opaque frames to the others through the
// relay. Each frame travels as one ENet packet (the relay's own frames and
// reliable ones on channel 0, unsequenced ones on channel 1) or as one
// binary WebSocket message. Plain code with no system calls: the relay
// program and every build of the game read and write frames with these same
// functions.
#pragma once
#include <cstddef>
#include <cstdint>

// The relay's own layout version: a machine that speaks another is refused.
constexpr uint16_t RelayProtocol = 1;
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
// No frame is longer: the Send header (kind, flags, peers) before the payload.
constexpr size_t RelayFrameMax = 3 + RelayPayloadMax;
// Send, Deliver: the payload must arrive and in order (else unsequenced: may
// be lost, the next one counts).
constexpr uint8_t RelayFlagReliable = 1;

enum RelayKind : uint8_t {
    // machine to relay
    RelayKindHost = 1,  // make me a room and its host
    RelayKindJoin = 2,  // put me in the room of this code
    RelayKindSend = 3,  // these bytes to these peers of my room
    // relay to machine
    RelayKindRoom = 16,     // your room is made: its code, you are its host
    RelayKindJoined = 17,   // you are in the room of this code, as this peer
    RelayKindRefused = 18,  // no room for you, and why
    RelayKindDeliver = 19,  // bytes from a peer of your room
    RelayKindArrived = 20,  // to the host: a member came in
    RelayKindLeft = 21,     // to the host: a member went
    RelayKindEnded = 22,    // to members: the room is gone, and why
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
    const uint8_t* payload;          // Send, Deliver: points into the bytes read or to be written
    size_t payloadSize;              // Send, Deliver: 1..RelayPayloadMax
};

// Writes the frame into out (cap bytes): its length, or 0 when a field is out
// of range or it does not fit.
size_t RelayFrameWrite(const RelayFrame* f, uint8_t* out, size_t cap);
// Reads one whole frame of exactly n bytes: false unless every field is in
// range and nothing is missing or left over. The payload points into data.
bool RelayFrameRead(const uint8_t* data, size_t n, RelayFrame* f);

// Whether text is a code of the alphabet, exactly RelayCodeLength letters.
bool RelayCodeValid(const char* text);
// The code of a number (any; it is taken modulo the codes there are).
void RelayCodeFromNumber(uint64_t number, char out[RelayCodeLength + 1]);
// What a player typed as a code: capitals, spaces and dashes gone; false
// when it cannot be one (a look-alike, a digit, too short or long).
bool RelayCodeParse(const char* typed, char out[RelayCodeLength + 1]);
