// net_packet -- the online game's packets as bytes: every kind written, and read
// back only when each field is in range.
#include "net_packet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Little-endian fields into a buffer of fixed size; a write past its end
// marks the whole packet as failed instead of writing.
struct Writer {
    uint8_t* data;
    size_t size;
    size_t cap;
    // Once false it stays false and later writes do nothing, so a whole packet can be written in a
    // row and checked once at the end.
    bool ok;
};

// The way back from bytes: at moves only forward and never passes size. After the first failure
// each Get gives 0, so fields can be read in a row and ok tested later, but before a count read
// this way is used as an index.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool ok;
};

static void Put(Writer* w, uint64_t v, int bytes)
{
    // size never passes cap, so the subtraction cannot wrap. A field goes in whole or not at all:
    // with 2 bytes left, a 4-byte field writes nothing and fails the packet.
    if (!w->ok || w->cap - w->size < static_cast<size_t>(bytes)) {
        w->ok = false;
        return;
    }
    // Shifting makes the order the same on any processor: 0x1234 in two bytes goes out as 0x34,
    // 0x12.
    for (int i = 0; i < bytes; i++)
        w->data[w->size++] = static_cast<uint8_t>(v >> (8 * i));
}

static uint64_t Get(Reader* r, int bytes)
{
    if (!r->ok || r->size - r->at < static_cast<size_t>(bytes)) {
        r->ok = false;
        return 0;
    }
    uint64_t v = 0;
    // Each byte is widened before the shift; as a plain int it could not be shifted by the 56 bits
    // that the last byte of a hash needs.
    for (int i = 0; i < bytes; i++)
        v |= static_cast<uint64_t>(r->data[r->at++]) << (8 * i);
    return v;
}

// Works whether char is signed or not: a byte from 0x80 up is either negative and below 0x20, or
// above 0x7e. An empty text is valid.
static bool TextValid(const char* s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (s[i] < 0x20 || s[i] > 0x7e)
            return false;
    return true;
}

// A length byte and the characters, no terminator.
static void PutText(Writer* w, const char* s)
{
    // The search stops after NetTextMax + 1 characters, so an array of that size with no
    // terminator is not read past its end; finding 64 characters means the text is too long.
    size_t n = strnlen(s, NetTextMax + 1);
    if (n > static_cast<size_t>(NetTextMax) || !TextValid(s, n)) {
        w->ok = false;
        return;
    }
    Put(w, n, 1);
    for (size_t i = 0; i < n; i++)
        Put(w, static_cast<uint8_t>(s[i]), 1);
}

// out must have room for NetTextMax + 1 bytes. It is terminated on every path, also when the read
// fails.
static void GetText(Reader* r, char* out)
{
    size_t n = static_cast<size_t>(Get(r, 1));
    out[0] = '\0';
    // The length comes from the wire, so it is held against both the room in out and the bytes
    // left before anything is copied.
    if (!r->ok || n > static_cast<size_t>(NetTextMax) || r->size - r->at < n) {
        r->ok = false;
        return;
    }
    memcpy(out, r->data + r->at, n);
    out[n] = '\0';
    r->at += n;
    if (!TextValid(out, n))
        r->ok = false;
}

constexpr uint8_t FlagCalling = 1;
constexpr uint8_t FlagPause = 2;
constexpr uint8_t FlagHidden = 4;

static void PutInput(Writer* w, const NetSlotInput& in)
{
    // Steering travels as its 16-bit pattern: -2 becomes 0xfffe here, and the two casts in
    // GetInput turn that back into -2.
    Put(w, static_cast<uint16_t>(in.steering), 2);
    Put(w, (in.calling ? FlagCalling : 0) | (in.pause ? FlagPause : 0) | (in.hidden ? FlagHidden : 0), 1);
}

static void GetInput(Reader* r, NetSlotInput* in)
{
    in->steering = static_cast<int16_t>(static_cast<uint16_t>(Get(r, 2)));
    uint8_t flags = static_cast<uint8_t>(Get(r, 1));
    // An unknown bit fails the packet instead of being ignored: a flags byte of 8 is refused, 5
    // means calling and hidden.
    if (flags & ~(FlagCalling | FlagPause | FlagHidden))
        r->ok = false;
    in->calling = (flags & FlagCalling) != 0;
    in->pause = (flags & FlagPause) != 0;
    in->hidden = (flags & FlagHidden) != 0;
}

// What a Start and an Input may say whatever the game: the counts in range,
// each owner a machine of the table, each slot in at most one run.
static bool StartValid(const NetPacket* p)
{
    if (p->machines < 1 || p->machines > NetMaxMachines || p->you >= p->machines || p->delay < 1)
        return false;
    // NetNobody is tested first because 0xff would otherwise count as a machine number out of
    // range.
    for (int s = 0; s < NetMaxSlots; s++)
        if (p->owner[s] != NetNobody && p->owner[s] >= p->machines)
            return false;
    return true;
}

static bool RunsValid(const NetPacket* p)
{
    if (p->runCount > NetMaxSlots)
        return false;
    bool seen[NetMaxSlots] = {};
    for (int k = 0; k < p->runCount; k++) {
        const NetRun& run = p->runs[k];
        // The slot's range is tested before seen is indexed with it, so the order of these
        // conditions matters. A count of 0 is refused too.
        if (run.slot >= NetMaxSlots || seen[run.slot] || run.count < 1 || run.count > NetRunMax)
            return false;
        // A run that would pass the frame counter's end is nothing a game sends.
        if (run.first > UINT32_MAX - run.count)
            return false;
        seen[run.slot] = true;
    }
    return true;
}

// Returns 0 on failure, but out may already hold part of the packet by then; only the returned
// length says whether the bytes may be used.
size_t NetPacketWrite(const NetPacket* p, uint8_t* out, size_t cap)
{
    // The limit is the smaller of cap and NetPacketMax, since NetPacketRead refuses anything
    // longer, however big the caller's buffer is.
    Writer w = {out, 0, cap < NetPacketMax ? cap : NetPacketMax, true};
    Put(&w, p->kind, 1);
    switch (p->kind) {
    case NetKindHello:
        if (p->wants < 1 || p->wants > NetMaxSlots)
            return 0;
        Put(&w, p->protocol, 2);
        PutText(&w, p->version);
        PutText(&w, p->build);
        Put(&w, p->wants, 1);
        break;
    case NetKindRefuse:
        Put(&w, p->reason, 1);
        PutText(&w, p->version);
        PutText(&w, p->build);
        break;
    case NetKindStart:
        // Tested before the loops below, which use machines as the bound for names and addresses.
        if (!StartValid(p))
            return 0;
        Put(&w, p->epoch, 1);
        Put(&w, p->switchAfter, 4);
        Put(&w, p->seed, 4);
        Put(&w, p->startIn, 2);
        Put(&w, p->delay, 1);
        Put(&w, p->you, 1);
        Put(&w, p->machines, 1);
        // All four owner entries are written whatever the number of machines, while names and
        // addresses follow only for machines in the game. NetPacketRead relies on the same layout.
        for (int s = 0; s < NetMaxSlots; s++)
            Put(&w, p->owner[s], 1);
        for (int m = 0; m < p->machines; m++) {
            PutText(&w, p->names[m]);
            PutText(&w, p->addresses[m]);
        }
        break;
    case NetKindInput:
    case NetKindHidden:
        if (!RunsValid(p))
            return 0;
        // The largest packet of this kind has 19 bytes of head and four runs of 6 + 64 * 3 = 198
        // bytes, 811 in all, which stays below NetPacketMax.
        Put(&w, p->epoch, 1);
        for (int s = 0; s < NetMaxSlots; s++)
            Put(&w, p->ack[s], 4);
        Put(&w, p->runCount, 1);
        for (int k = 0; k < p->runCount; k++) {
            const NetRun& run = p->runs[k];
            Put(&w, run.slot, 1);
            Put(&w, run.first, 4);
            Put(&w, run.count, 1);
            for (int i = 0; i < run.count; i++)
                PutInput(&w, run.inputs[i]);
        }
        break;
    case NetKindPing:
    case NetKindPong:
        Put(&w, p->stamp, 4);
        break;
    case NetKindHash:
        Put(&w, p->epoch, 1);
        Put(&w, p->frame, 4);
        Put(&w, p->hash, 8);
        break;
    case NetKindDrop:
        if (p->machine >= NetMaxMachines)
            return 0;
        Put(&w, p->epoch, 1);
        Put(&w, p->machine, 1);
        Put(&w, p->frame, 4);
        break;
    case NetKindEnd:
        if (p->reason < NetEndDesync || p->reason > NetEndDropped)
            return 0;
        Put(&w, p->reason, 1);
        Put(&w, p->frame, 4);
        break;
    case NetKindMeet:
        if (p->machine >= NetMaxMachines)
            return 0;
        Put(&w, p->epoch, 1);
        Put(&w, p->machine, 1);
        Put(&w, p->seed, 4);
        break;
    case NetKindDelay:
        if (p->delay < NetDelayMin || p->delay > NetDelayMax)
            return 0;
        Put(&w, p->epoch, 1);
        Put(&w, p->frame, 4);
        Put(&w, p->delay, 1);
        break;
    case NetKindReport:
        Put(&w, p->epoch, 1);
        Put(&w, p->stalledMs, 2);
        for (int m = 0; m < NetMaxMachines; m++)
            Put(&w, p->roundTrip[m], 2);
        break;
    default:
        return 0;
    }
    // A text that was not valid or a field that did not fit shows up only here, through ok.
    return w.ok ? w.size : 0;
}

bool NetPacketRead(const uint8_t* data, size_t size, NetPacket* p)
{
    if (size > NetPacketMax)
        return false;
    Reader r = {data, size, 0, true};
    // Fields that the kind does not carry are left zero. When the result is false, p may be partly
    // filled and must not be used.
    memset(p, 0, sizeof *p);
    // The enum has a fixed one-byte type, so it can hold any byte; unknown values end in the
    // default case. An empty datagram gives kind 0 and goes there as well.
    p->kind = static_cast<NetKind>(Get(&r, 1));
    switch (p->kind) {
    case NetKindHello:
        p->protocol = static_cast<uint16_t>(Get(&r, 2));
        GetText(&r, p->version);
        GetText(&r, p->build);
        p->wants = static_cast<uint8_t>(Get(&r, 1));
        if (p->wants < 1 || p->wants > NetMaxSlots)
            return false;
        break;
    case NetKindRefuse:
        p->reason = static_cast<uint8_t>(Get(&r, 1));
        GetText(&r, p->version);
        GetText(&r, p->build);
        if (p->reason != NetRefuseVersion && p->reason != NetRefuseFull)
            return false;
        break;
    case NetKindStart:
        p->epoch = static_cast<uint8_t>(Get(&r, 1));
        p->switchAfter = static_cast<uint32_t>(Get(&r, 4));
        p->seed = static_cast<uint32_t>(Get(&r, 4));
        p->startIn = static_cast<uint16_t>(Get(&r, 2));
        p->delay = static_cast<uint8_t>(Get(&r, 1));
        p->you = static_cast<uint8_t>(Get(&r, 1));
        p->machines = static_cast<uint8_t>(Get(&r, 1));
        for (int s = 0; s < NetMaxSlots; s++)
            p->owner[s] = static_cast<uint8_t>(Get(&r, 1));
        // Must come before the loop: machines is a byte from the wire and would otherwise index
        // past the four names and addresses.
        if (!r.ok || !StartValid(p))
            return false;
        for (int m = 0; m < p->machines; m++) {
            GetText(&r, p->names[m]);
            GetText(&r, p->addresses[m]);
        }
        break;
    case NetKindInput:
    case NetKindHidden:
        p->epoch = static_cast<uint8_t>(Get(&r, 1));
        for (int s = 0; s < NetMaxSlots; s++)
            p->ack[s] = static_cast<uint32_t>(Get(&r, 4));
        p->runCount = static_cast<uint8_t>(Get(&r, 1));
        // runCount bounds the index into runs, so it is tested before the first run is read;
        // RunsValid would be too late.
        if (!r.ok || p->runCount > NetMaxSlots)
            return false;
        for (int k = 0; k < p->runCount && r.ok; k++) {
            NetRun& run = p->runs[k];
            run.slot = static_cast<uint8_t>(Get(&r, 1));
            run.first = static_cast<uint32_t>(Get(&r, 4));
            run.count = static_cast<uint8_t>(Get(&r, 1));
            // Tested here because the next loop writes into inputs, which has NetRunMax entries.
            // The slot, repeated slots and a count of 0 can wait for RunsValid, as they index
            // nothing yet.
            if (run.count > NetRunMax)
                return false;
            for (int i = 0; i < run.count; i++)
                GetInput(&r, &run.inputs[i]);
        }
        if (!r.ok || !RunsValid(p))
            return false;
        break;
    case NetKindPing:
    case NetKindPong:
        // Any stamp is allowed. A datagram too short for it gives 0 here and is refused by the
        // length test at the end.
        p->stamp = static_cast<uint32_t>(Get(&r, 4));
        break;
    case NetKindHash:
        p->epoch = static_cast<uint8_t>(Get(&r, 1));
        p->frame = static_cast<uint32_t>(Get(&r, 4));
        p->hash = Get(&r, 8);
        break;
    case NetKindDrop:
        p->epoch = static_cast<uint8_t>(Get(&r, 1));
        p->machine = static_cast<uint8_t>(Get(&r, 1));
        p->frame = static_cast<uint32_t>(Get(&r, 4));
        if (p->machine >= NetMaxMachines)
            return false;
        break;
    case NetKindEnd:
        p->reason = static_cast<uint8_t>(Get(&r, 1));
        p->frame = static_cast<uint32_t>(Get(&r, 4));
        if (p->reason < NetEndDesync || p->reason > NetEndDropped)
            return false;
        break;
    case NetKindMeet:
        p->epoch = static_cast<uint8_t>(Get(&r, 1));
        p->machine = static_cast<uint8_t>(Get(&r, 1));
        p->seed = static_cast<uint32_t>(Get(&r, 4));
        if (p->machine >= NetMaxMachines)
            return false;
        break;
    case NetKindDelay:
        p->epoch = static_cast<uint8_t>(Get(&r, 1));
        p->frame = static_cast<uint32_t>(Get(&r, 4));
        p->delay = static_cast<uint8_t>(Get(&r, 1));
        if (p->delay < NetDelayMin || p->delay > NetDelayMax)
            return false;
        break;
    case NetKindReport:
        p->epoch = static_cast<uint8_t>(Get(&r, 1));
        p->stalledMs = static_cast<uint16_t>(Get(&r, 2));
        for (int m = 0; m < NetMaxMachines; m++)
            p->roundTrip[m] = static_cast<uint16_t>(Get(&r, 2));
        break;
    default:
        return false;
    }
    // Exactly its length: trailing bytes are as wrong as missing ones.
    return r.ok && r.at == size;
}

// ---------------------------------------------------------------- rules every machine shares

int NetDelayFor(double rttMs, double jitterMs)
{
    // Written as a negated comparison so that NaN, which fails every comparison, becomes 0 along
    // with negative values.
    if (!(rttMs >= 0.0))
        rttMs = 0.0;
    if (!(jitterMs >= 0.0))
        jitterMs = 0.0;
    // A round trip of 160 ms with 20 ms of jitter gives 100 / 16 + 0.5 = 6.75, so 7 frames. Zero
    // for both gives 1, which the range raises to 2.
    double frames = std::ceil((rttMs / 2.0 + jitterMs) / NetFrameMs + 0.5);
    // The range is applied while the value is still a double, because casting an infinite or huge
    // one to int would be undefined.
    if (frames < NetDelayMin)
        return NetDelayMin;
    if (frames > NetDelayMax)
        return NetDelayMax;
    return static_cast<int>(frames);
}

// wants must have an entry for each machine. owner is filled with NetNobody before the machine
// count is tested, so it is defined even when the result is false.
bool NetSlotsShare(const uint8_t* wants, int machines, uint8_t owner[NetMaxSlots])
{
    for (int s = 0; s < NetMaxSlots; s++)
        owner[s] = NetNobody;
    if (machines < 1 || machines > NetMaxSlots)
        return false;
    int given[NetMaxMachines] = {};
    int total = 0;
    // Each pass offers every machine one more slot while any are left, and a pass that gives none
    // ends the loop. Wants of 3, 1, 2 give one each, then the fourth slot to machine 0. Wants of
    // 1, 1 stop at two slots, and the other two stay NetNobody.
    for (bool more = true; more && total < NetMaxSlots;) {
        more = false;
        for (int m = 0; m < machines && total < NetMaxSlots; m++) {
            // A want of 0 counts as 1. As there are no more machines than slots, the first pass
            // serves them all.
            if (given[m] < std::max<int>(wants[m], 1)) {
                given[m]++;
                total++;
                more = true;
            }
        }
    }
    // Machine by machine, so each one's slots are neighbours: shares of 2, 1, 1 give the owners 0,
    // 0, 1, 2.
    int s = 0;
    for (int m = 0; m < machines; m++)
        for (int k = 0; k < given[m]; k++)
            owner[s++] = static_cast<uint8_t>(m);
    return true;
}

bool NetAddressIsIpv6(const char* text)
{
    if (text[0] == '[')
        return true;
    // Two colons or more, and only what an IPv6 address is written with
    // (up to its zone, "%eth0").
    const char* colon = strchr(text, ':');
    // The allowed characters must reach exactly to the zone or the end. For "fe80::1%eth0" both
    // lengths are 7, so it counts; "host:1:2" stops at the first letter and does not.
    size_t n = strcspn(text, "%");
    return colon && strchr(colon + 1, ':') && strspn(text, "0123456789abcdefABCDEF:.") == n;
}

// host is written only on success, but the port may be set before a later test fails, so neither
// is to be used when the result is false.
bool NetParseAddress(const char* text, char* host, size_t hostCap, uint16_t* port)
{
    if (NetAddressIsIpv6(text))
        return false;
    const char* colon = strrchr(text, ':');
    size_t hostLength = colon ? static_cast<size_t>(colon - text) : strlen(text);
    *port = NetDefaultPort;
    if (colon) {
        const char* digits = colon + 1;
        size_t n = strlen(digits);
        // strtol would also take a sign or leading spaces, so only digits are let through. At most
        // five of them keep the value well inside a long.
        if (n < 1 || n > 5 || strspn(digits, "0123456789") != n)
            return false;
        long value = strtol(digits, nullptr, 10);
        if (value < 1 || value > 65535)
            return false;
        *port = static_cast<uint16_t>(value);
    }
    // A host as long as hostCap is refused too, since its terminator would not fit.
    if (hostLength == 0 || hostLength >= hostCap)
        return false;
    // The text was split at its last colon, so one still inside the host means there were several,
    // as in "a:b:80", and the text is refused.
    for (size_t i = 0; i < hostLength; i++)
        if (text[i] <= ' ' || text[i] > '~' || text[i] == ':')
            return false;
    memcpy(host, text, hostLength);
    host[hostLength] = '\0';
    return true;
}

void NetDescribeBuild(const char* version, const char* build, char* out, size_t cap)
{
    // A text too long for out is cut to fit and still terminated, as long as cap is not 0.
    snprintf(out, cap, "Norvane %s (%s)", version, build);
}
