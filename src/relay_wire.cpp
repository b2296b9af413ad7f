// relay_wire -- the relay's frames as bytes, written and read field by field.
#include "relay_wire.h"

#include <cstring>

// Bytes of each fixed-size kind, after its kind byte.
constexpr size_t ProtocolSize = 2;
constexpr size_t RoomBody = ProtocolSize + RelayCodeLength + 1;

static bool PeerValid(uint8_t peer)
{
    return peer < RelayRoomMax;
}

static bool ReasonValid(RelayKind kind, uint8_t reason)
{
    if (kind == RelayKindRefused)
        return reason >= RelayRefuseVersion && reason <= RelayRefuseInRoom;
    return reason >= RelayEndHostLeft && reason <= RelayEndRelayClosed;
}

static bool PayloadValid(const RelayFrame* f)
{
    return f->payloadSize >= 1 && f->payloadSize <= RelayPayloadMax && f->payload != nullptr &&
        (f->flags & ~RelayFlagReliable) == 0;
}

static void PutProtocol(uint8_t* out, uint16_t protocol)
{
    out[0] = uint8_t(protocol >> 8);
    out[1] = uint8_t(protocol);
}

static uint16_t GetProtocol(const uint8_t* in)
{
    return uint16_t(in[0] << 8 | in[1]);
}

bool RelayCodeValid(const char* text)
{
    for (int k = 0; k < RelayCodeLength; k++) {
        if (text[k] == '\0' || !memchr(RelayCodeAlphabet, text[k], RelayCodeLetters))
            return false;
    }
    return text[RelayCodeLength] == '\0';
}

void RelayCodeFromNumber(uint64_t number, char out[RelayCodeLength + 1])
{
    for (int k = 0; k < RelayCodeLength; k++) {
        out[k] = RelayCodeAlphabet[number % RelayCodeLetters];
        number /= RelayCodeLetters;
    }
    out[RelayCodeLength] = '\0';
}

bool RelayCodeParse(const char* typed, char out[RelayCodeLength + 1])
{
    int n = 0;
    for (const char* c = typed; *c; c++) {
        if (*c == ' ' || *c == '-')
            continue;
        char up = (*c >= 'a' && *c <= 'z') ? char(*c - 'a' + 'A') : *c;
        if (n == RelayCodeLength || !memchr(RelayCodeAlphabet, up, RelayCodeLetters))
            return false;
        out[n++] = up;
    }
    out[n] = '\0';
    return n == RelayCodeLength;
}

size_t RelayFrameWrite(const RelayFrame* f, uint8_t* out, size_t cap)
{
    size_t n = 0;
    uint8_t body[RoomBody];
    switch (f->kind) {
    case RelayKindHost:
        PutProtocol(body, f->protocol);
        n = ProtocolSize;
        break;
    case RelayKindJoin:
        if (!RelayCodeValid(f->code))
            return 0;
        PutProtocol(body, f->protocol);
        memcpy(body + ProtocolSize, f->code, RelayCodeLength);
        n = ProtocolSize + RelayCodeLength;
        break;
    case RelayKindRoom:
    case RelayKindJoined:
        if (!RelayCodeValid(f->code) || !PeerValid(f->peer) || (f->kind == RelayKindRoom) != (f->peer == RelayHostPeer))
            return 0;
        PutProtocol(body, f->protocol);
        memcpy(body + ProtocolSize, f->code, RelayCodeLength);
        body[ProtocolSize + RelayCodeLength] = f->peer;
        n = RoomBody;
        break;
    case RelayKindRefused:
        if (!ReasonValid(f->kind, f->reason))
            return 0;
        PutProtocol(body, f->protocol);
        body[ProtocolSize] = f->reason;
        n = ProtocolSize + 1;
        break;
    case RelayKindArrived:
    case RelayKindLeft:
        if (!PeerValid(f->peer) || f->peer == RelayHostPeer)
            return 0;
        body[0] = f->peer;
        n = 1;
        break;
    case RelayKindEnded:
        if (!ReasonValid(f->kind, f->reason))
            return 0;
        body[0] = f->reason;
        n = 1;
        break;
    case RelayKindSend:
    case RelayKindDeliver: {
        bool send = f->kind == RelayKindSend;
        if (!PayloadValid(f) || (send ? (f->to == 0 || f->to >= 1u << RelayRoomMax) : !PeerValid(f->peer)))
            return 0;
        if (cap < 3 + f->payloadSize)
            return 0;
        out[0] = f->kind;
        out[1] = f->flags;
        out[2] = send ? f->to : f->peer;
        memcpy(out + 3, f->payload, f->payloadSize);
        return 3 + f->payloadSize;
    }
    default:
        return 0;
    }
    if (cap < 1 + n)
        return 0;
    out[0] = f->kind;
    memcpy(out + 1, body, n);
    return 1 + n;
}

bool RelayFrameRead(const uint8_t* data, size_t n, RelayFrame* f)
{
    if (n < 1 || n > RelayFrameMax)
        return false;
    memset(f, 0, sizeof *f);
    f->kind = RelayKind(data[0]);
    const uint8_t* body = data + 1;
    size_t size = n - 1;
    switch (f->kind) {
    case RelayKindHost:
        if (size != ProtocolSize)
            return false;
        f->protocol = GetProtocol(body);
        return true;
    case RelayKindJoin:
        if (size != ProtocolSize + RelayCodeLength)
            return false;
        f->protocol = GetProtocol(body);
        memcpy(f->code, body + ProtocolSize, RelayCodeLength);
        return RelayCodeValid(f->code);
    case RelayKindRoom:
    case RelayKindJoined:
        if (size != RoomBody)
            return false;
        f->protocol = GetProtocol(body);
        memcpy(f->code, body + ProtocolSize, RelayCodeLength);
        f->peer = body[ProtocolSize + RelayCodeLength];
        return RelayCodeValid(f->code) && PeerValid(f->peer) &&
            (f->kind == RelayKindRoom) == (f->peer == RelayHostPeer);
    case RelayKindRefused:
        if (size != ProtocolSize + 1)
            return false;
        f->protocol = GetProtocol(body);
        f->reason = body[ProtocolSize];
        return ReasonValid(f->kind, f->reason);
    case RelayKindArrived:
    case RelayKindLeft:
        if (size != 1)
            return false;
        f->peer = body[0];
        return PeerValid(f->peer) && f->peer != RelayHostPeer;
    case RelayKindEnded:
        if (size != 1)
            return false;
        f->reason = body[0];
        return ReasonValid(f->kind, f->reason);
    case RelayKindSend:
    case RelayKindDeliver:
        if (size < 3)
            return false;
        f->flags = body[0];
        if (f->kind == RelayKindSend)
            f->to = body[1];
        else
            f->peer = body[1];
        f->payload = body + 2;
        f->payloadSize = size - 2;
        return PayloadValid(f) &&
            (f->kind == RelayKindSend ? f->to != 0 && f->to < 1u << RelayRoomMax : PeerValid(f->peer));
    }
    return false;
}
