// fuzz_net_packet -- the online game's packet reader under libFuzzer: it never
// reads outside what arrived, and whatever it takes writes back as exactly
// the same bytes (one way to say each packet, nothing ignored).
#include "net_packet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static void Require(bool holds, const char* property)
{
    if (!holds) {
        fprintf(stderr, "Broken: %s\n", property);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the size, so that the address sanitizer sees any read past it.
    std::vector<uint8_t> bytes(data, data + size);
    NetPacket p;
    if (!NetPacketRead(bytes.data(), bytes.size(), &p))
        return 0;
    Require(size <= NetPacketMax, "nothing longer than a packet is read");
    uint8_t out[NetPacketMax];
    size_t n = NetPacketWrite(&p, out, sizeof out);
    Require(n == size, "a packet read writes back at its length");
    Require(memcmp(out, bytes.data(), size) == 0, "a packet read writes back as the same bytes");
    if (p.kind == NetKindInput) {
        for (int k = 0; k < p.runCount; k++)
            Require(p.runs[k].slot < NetMaxSlots && p.runs[k].count >= 1 && p.runs[k].count <= NetRunMax,
                    "every run read names a slot and a count in range");
    }
    return 0;
}
