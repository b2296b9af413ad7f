// relay_wire -- the relay's frames as bytes, written and read field by field.
#include "relay_wire.h"

#include <cstdio>
#include <cstring>

// Bytes of each fixed-size kind, after its kind byte.
constexpr size_t ProtocolSize = 2;
// The code travels without its terminator, and the one byte more is the peer's number.
constexpr size_t RoomBody = ProtocolSize + RelayCodeLength + 1;
// The longest head RelayFrameWrite gathers in its local buffer. The 5 is a channel delivery's four
// link bytes and its flags byte, so a new kind with a longer head has to raise this first.
constexpr size_t HeadMax = RoomBody > 5 ? RoomBody : 5;

static bool PeerValid(uint8_t peer)
{
    return peer < RelayRoomMax;
}

// Refusals and endings have separate ranges of reasons, and each kind other than RelayKindRefused
// is measured against the endings. The test is by range, so it leans on the order in which the
// reasons are numbered.
static bool ReasonValid(RelayKind kind, uint8_t reason)
{
    if (kind == RelayKindRefused)
        return reason >= RelayRefuseVersion && reason <= RelayRefuseInRoom;
    return reason >= RelayEndHostLeft && reason <= RelayEndRelayClosed;
}

// The writer and the reader both ask this, so they agree on the limits: at least one byte, and no
// flag bit but RelayFlagReliable.
static bool PayloadValid(const RelayFrame* f)
{
    return f->payloadSize >= 1 && f->payloadSize <= RelayPayloadMax && f->payload != nullptr &&
        (f->flags & ~RelayFlagReliable) == 0;
}

// Signalling is JSON the page and the service write: printable ASCII, so it
// can never carry a control character into a log or a terminal.
static bool SignalValid(const RelayFrame* f)
{
    if (f->payload == nullptr || f->payloadSize < 1 || f->payloadSize > RelaySignalMax)
        return false;
    for (size_t k = 0; k < f->payloadSize; k++) {
        if (f->payload[k] < 0x20 || f->payload[k] > 0x7e)
            return false;
    }
    return true;
}

// The rule of PayloadValid with a limit of its own, RelayGameFrameMax, for the game frames wrapped
// in channel kinds.
static bool InnerValid(const RelayFrame* f)
{
    return f->payload != nullptr && f->payloadSize >= 1 && f->payloadSize <= RelayGameFrameMax &&
        (f->flags & ~RelayFlagReliable) == 0;
}

static bool ViaValid(uint8_t via)
{
    return via >= RelayViaUdp && via <= RelayViaChannel;
}

// Highest byte first by shifts, so the bytes do not depend on the machine's own order: 0x01020304
// goes out as 01 02 03 04.
static void PutLink(uint8_t* out, uint32_t link)
{
    out[0] = uint8_t(link >> 24);
    out[1] = uint8_t(link >> 16);
    out[2] = uint8_t(link >> 8);
    out[3] = uint8_t(link);
}

static uint32_t GetLink(const uint8_t* in)
{
    // The casts come before the shifts because a byte would otherwise promote to a signed int,
    // which 0x80 shifted up by 24 does not fit.
    return uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
}

// Writes the kind, head bytes of a fixed size and a payload of its own size.
static size_t WriteWithPayload(const RelayFrame* f, const uint8_t* head, size_t headSize, uint8_t* out, size_t cap)
{
    // Room is tested before the first byte is written, so a result of 0 leaves out untouched.
    // Callers have already bounded payloadSize, which keeps this sum from wrapping.
    if (cap < 1 + headSize + f->payloadSize)
        return 0;
    out[0] = f->kind;
    // Signal kinds have no head and pass null here, which memcpy must not be given.
    if (headSize > 0)
        memcpy(out + 1, head, headSize);
    memcpy(out + 1 + headSize, f->payload, f->payloadSize);
    return 1 + headSize + f->payloadSize;
}

// A range test: it holds only while the service's kinds stay numbered together between these two.
bool RelayKindIsService(uint8_t kind)
{
    return kind >= RelayKindServiceHello && kind <= RelayKindChannelDeliver;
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
        // The terminator is tested first, so a text that is too short ends the loop here and
        // nothing past its end is read.
        if (text[k] == '\0' || !memchr(RelayCodeAlphabet, text[k], RelayCodeLetters))
            return false;
    }
    return text[RelayCodeLength] == '\0';
}

// Writes number in base RelayCodeLetters, lowest digit first, so 0 gives the alphabet's first
// letter throughout. What is left of number after the last letter is dropped, so large numbers can
// share a code.
void RelayCodeFromNumber(uint64_t number, char out[RelayCodeLength + 1])
{
    for (int k = 0; k < RelayCodeLength; k++) {
        out[k] = RelayCodeAlphabet[number % RelayCodeLetters];
        number /= RelayCodeLetters;
    }
    out[RelayCodeLength] = '\0';
}

// Look-alikes of the code's letters in its lettering: each with the letters
// of the alphabet it may be taken for. One letter forgives it; two refuse it
// with a line that names both, rather than guess a room.
struct LookAlike {
    char typed;
    const char* letters;
};
// The typed side is in capitals because RelayCodeLetter raises a small letter before it searches
// here. Each entry names one or two letters, as many as the message in RelayCodeParse has places
// for.
static const LookAlike LookAlikes[] = {
    {'2', "Z"},  {'5', "S"},  {'6', "G"},  {'8', "B"},  {'0', "DQ"},
    {'O', "DQ"}, {'1', "JT"}, {'I', "JT"}, {'L', "JT"}, {'|', "JT"},
};

char RelayCodeLetter(char typed, const char** alike)
{
    char up = (typed >= 'a' && typed <= 'z') ? char(typed - 'a' + 'A') : typed;
    if (alike)
        *alike = "";
    // The alphabet goes before the table, so a letter that codes really use is never taken for a
    // look-alike.
    if (up != '\0' && memchr(RelayCodeAlphabet, up, RelayCodeLetters))
        return up;
    for (const LookAlike& a : LookAlikes) {
        if (a.typed != up)
            continue;
        // A typed 5 has only "S" and becomes S. A typed 0 has "DQ", so the result is 0 and alike
        // points at both letters for the caller's message.
        if (a.letters[1] == '\0')
            return a.letters[0];
        if (alike)
            *alike = a.letters;
        return 0;
    }
    return 0;
}

// True means out holds a full code and why is empty. On false, out still holds the good letters
// found so far, terminated, and why says what is wrong.
bool RelayCodeParse(const char* typed, char out[RelayCodeLength + 1], char* why, size_t cap)
{
    char line[96];
    int n = 0, letters = 0;
    line[0] = '\0';
    for (const char* c = typed; *c; c++) {
        if (*c == ' ' || *c == '-')
            continue;
        // Counts refused characters and those past the code's length too, so the message about
        // length gives what was really typed.
        letters++;
        const char* alike;
        char letter = RelayCodeLetter(*c, &alike);
        // An empty line means no fault yet, so the first bad character is the one reported and
        // later ones do not replace it.
        if (letter == 0 && !line[0]) {
            // Printable or not, the character is named as the player can find it.
            char shown[8];
            // Holds whether char is signed or not: a byte above 0x7f is either negative, so below
            // the space, or greater than the tilde.
            if (*c > ' ' && *c <= '~')
                snprintf(shown, sizeof shown, "%c", *c);
            else
                snprintf(shown, sizeof shown, "?");
            if (alike[0])
                snprintf(line, sizeof line, "A room's code has no %s: is it %c or %c?", shown, alike[0], alike[1]);
            else
                snprintf(line, sizeof line, "A room's code has no %s, only letters", shown);
        }
        // Surplus letters are counted but not stored, which keeps out within its bounds.
        if (letter && n < RelayCodeLength)
            out[n++] = letter;
    }
    out[n] = '\0';
    if (!line[0] && letters != RelayCodeLength)
        snprintf(line, sizeof line, "A room's code has %d letters, not %d", RelayCodeLength, letters);
    if (why && cap > 0)
        snprintf(why, cap, "%s", line);
    return !line[0];
}

// Returns the bytes written, or 0 when a field breaks its kind's rule or cap is too small. Kinds
// of fixed size fill body and share the ending below the switch; those with a payload return from
// their own case.
size_t RelayFrameWrite(const RelayFrame* f, uint8_t* out, size_t cap)
{
    size_t n = 0;
    uint8_t body[HeadMax];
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
        // The last comparison ties kind to peer: a Room frame must name RelayHostPeer, and a
        // Joined frame must name some other peer.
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
    case RelayKindLink:
        if (!PeerValid(f->peer) || !ViaValid(f->via))
            return 0;
        body[0] = f->peer;
        body[1] = f->via;
        n = 2;
        break;
    case RelayKindSite:
        if ((f->site & ~(RelaySiteTls | RelaySiteServed)) != 0 || f->port == 0)
            return 0;
        body[0] = uint8_t(f->port >> 8);
        body[1] = uint8_t(f->port);
        body[2] = f->site;
        n = 3;
        break;
    case RelayKindServiceHello:
        PutProtocol(body, f->protocol);
        n = ProtocolSize;
        break;
    case RelayKindChannelOpen:
    case RelayKindChannelClose:
        PutLink(body, f->link);
        n = 4;
        break;
    case RelayKindSignal:
    case RelayKindSignalled:
        return SignalValid(f) ? WriteWithPayload(f, nullptr, 0, out, cap) : 0;
    case RelayKindChannelSignal:
        PutLink(body, f->link);
        return SignalValid(f) ? WriteWithPayload(f, body, 4, out, cap) : 0;
    case RelayKindChannelFrame:
        PutLink(body, f->link);
        // This kind has no byte for flags, so a frame with one set is refused rather than sent
        // without it.
        return InnerValid(f) && f->flags == 0 ? WriteWithPayload(f, body, 4, out, cap) : 0;
    case RelayKindChannelDeliver:
        PutLink(body, f->link);
        body[4] = f->flags;
        return InnerValid(f) ? WriteWithPayload(f, body, 5, out, cap) : 0;
    case RelayKindSend:
    case RelayKindDeliver: {
        bool send = f->kind == RelayKindSend;
        // Here to is a mask of RelayRoomMax bits: it needs at least one set and none above them. A
        // delivery carries a single peer number in the same place.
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

// On true, payload points into data rather than at a copy, so data must outlive the use of f. On
// false, f may be half filled and is not to be used.
bool RelayFrameRead(const uint8_t* data, size_t n, RelayFrame* f)
{
    if (n < 1 || n > RelayFrameMax)
        return false;
    // Fields that a kind does not carry read as zero, and the code copied in later finds its
    // terminator already there.
    memset(f, 0, sizeof *f);
    f->kind = RelayKind(data[0]);
    const uint8_t* body = data + 1;
    size_t size = n - 1;
    switch (f->kind) {
    case RelayKindHost:
        // Sizes must match exactly, so a frame with extra bytes at its end is refused as well as a
        // short one.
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
        // Flags, the to or peer byte, and at least one byte of payload: a size of 3 leaves a
        // payload of 1.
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
    case RelayKindLink:
        if (size != 2)
            return false;
        f->peer = body[0];
        f->via = body[1];
        return PeerValid(f->peer) && ViaValid(f->via);
    case RelayKindSite:
        if (size != 3)
            return false;
        f->port = uint16_t(body[0] << 8 | body[1]);
        f->site = body[2];
        return f->port != 0 && (f->site & ~(RelaySiteTls | RelaySiteServed)) == 0;
    case RelayKindServiceHello:
        if (size != ProtocolSize)
            return false;
        f->protocol = GetProtocol(body);
        return true;
    case RelayKindChannelOpen:
    case RelayKindChannelClose:
        if (size != 4)
            return false;
        f->link = GetLink(body);
        return true;
    case RelayKindSignal:
    case RelayKindSignalled:
        f->payload = body;
        f->payloadSize = size;
        return SignalValid(f);
    case RelayKindChannelSignal:
    case RelayKindChannelFrame:
        // Keeps the unsigned subtraction below from wrapping. A size of exactly 4 gets through
        // with an empty payload, which both validators then refuse.
        if (size < 4)
            return false;
        f->link = GetLink(body);
        f->payload = body + 4;
        f->payloadSize = size - 4;
        return f->kind == RelayKindChannelSignal ? SignalValid(f) : InnerValid(f);
    case RelayKindChannelDeliver:
        if (size < 5)
            return false;
        f->link = GetLink(body);
        f->flags = body[4];
        f->payload = body + 5;
        f->payloadSize = size - 5;
        return InnerValid(f);
    }
    // Reached by a kind byte that matches no case above.
    return false;
}
