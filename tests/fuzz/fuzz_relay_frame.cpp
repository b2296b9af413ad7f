// fuzz_relay_frame -- the relay's frame reader under libFuzzer: it never reads
// outside what arrived, a payload it points to lies inside the bytes, and
// whatever it takes writes back as exactly the same bytes (one way to say
// each frame, nothing ignored).
#include "relay_wire.h"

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
    RelayFrame f;
    if (!RelayFrameRead(bytes.data(), bytes.size(), &f))
        return 0;
    Require(size <= RelayFrameMax, "nothing longer than a frame is read");
    if (f.payload) {
        Require(f.payload >= bytes.data() && f.payload + f.payloadSize == bytes.data() + size,
                "a payload is the frame's own last bytes");
        size_t most = f.kind == RelayKindSend || f.kind == RelayKindDeliver        ? RelayPayloadMax
            : f.kind == RelayKindChannelFrame || f.kind == RelayKindChannelDeliver ? RelayGameFrameMax
                                                                                   : RelaySignalMax;
        Require(f.payloadSize >= 1 && f.payloadSize <= most, "a payload's size is in range");
    }
    if (f.kind == RelayKindJoin || f.kind == RelayKindRoom || f.kind == RelayKindJoined)
        Require(RelayCodeValid(f.code), "a code read is a code");
    uint8_t out[RelayFrameMax];
    size_t n = RelayFrameWrite(&f, out, sizeof out);
    Require(n == size, "a frame read writes back at its length");
    Require(memcmp(out, bytes.data(), size) == 0, "a frame read writes back as the same bytes");
    return 0;
}
