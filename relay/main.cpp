// norvane-relay -- rooms with a code for online games of Norvane: machines
// that cannot reach each other meet here, and the relay carries their
// packets. Reads its options and runs the loop (relay_server).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "relay_server.h"

// Takes the command line as pairs of name and value and stores each over the defaults in
// RelayOptions, so a repeated option keeps its last value. Help and version end with 0 and a bad
// option with 2, all before the server starts; otherwise the result of RelayServerRun becomes the
// exit status. The usage text goes to the stream it is given: stdout when asked for, stderr after
// a mistake.
static void Usage(FILE* to)
{
    fprintf(to,
            "usage: norvane-relay [--udp PORT] [--ws PORT] [--bind ADDRESS] [--cert FILE --key FILE]\n"
            "                     [--site DIR] [--channels PORT] [--silent-ms MS] [--idle-ms MS] [--rooms N]\n"
            "                     [--machines N] [--per-address N] [--rate N]\n"
            "defaults: UDP 27316 (ENet), WebSocket and HTTP 8080 (/metrics), every address;\n"
            "          the channel service (pages' data channels) on 127.0.0.1 port 27317, 0 for none\n");
}

// A whole number in [low, high], or false.
static bool Number(const char* text, long low, long high, int* out)
{
    // strtol stops at the first character it cannot use, so 80x is refused by *end and an empty
    // text by *text. A number too big for a long comes back as the type's limit and fails the
    // range. On false, out keeps its old value.
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high)
        return false;
    *out = int(v);
    return true;
}

int main(int argc, char** argv)
{
    RelayOptions o;
    for (int k = 1; k < argc; k++) {
        const char* a = argv[k];
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            Usage(stdout);
            return 0;
        }
        if (!strcmp(a, "--version")) {
            printf("norvane-relay %s (protocol %d)\n", NORVANE_VERSION, RelayProtocol);
            return 0;
        }
        const char* v = k + 1 < argc ? argv[k + 1] : nullptr;
        bool ok = v != nullptr;
        // With no value left the chain ends here, so no branch below sees a null v.
        if (!ok) {
        } else if (!strcmp(a, "--udp")) {
            ok = Number(v, 1, 65535, &o.udpPort);
        } else if (!strcmp(a, "--ws")) {
            ok = Number(v, 1, 65535, &o.wsPort);
        } else if (!strcmp(a, "--bind")) {
            o.bind = v;
        } else if (!strcmp(a, "--cert")) {
            o.cert = v;
        } else if (!strcmp(a, "--key")) {
            o.key = v;
        } else if (!strcmp(a, "--site")) {
            o.site = v;
        } else if (!strcmp(a, "--channels")) {
            // Of the ports only this one may be 0, which turns the channel service off.
            ok = Number(v, 0, 65535, &o.channelsPort);
        } else if (!strcmp(a, "--silent-ms")) {
            ok = Number(v, 1, 86400000, &o.limits.silentMs);
        } else if (!strcmp(a, "--idle-ms")) {
            ok = Number(v, 1, 86400000, &o.limits.idleMs);
        } else if (!strcmp(a, "--rooms")) {
            ok = Number(v, 1, 1000000, &o.limits.roomsMax);
        } else if (!strcmp(a, "--machines")) {
            ok = Number(v, 1, 4000, &o.limits.machinesMax);
        } else if (!strcmp(a, "--per-address")) {
            ok = Number(v, 1, 60000, &o.limits.machinesPerAddress);
        } else if (!strcmp(a, "--rate")) {
            // A LAN party's relay sees every machine from one address.
            ok = Number(v, 1, 1000000, &o.limits.framesPerSecond);
            // The byte limit follows the frame limit at 1100 bytes a frame: 60 frames give 66000
            // bytes a second, and the highest rate allowed, 1000000, gives 1100000000, which still
            // fits a 32-bit int.
            o.limits.bytesPerSecond = o.limits.framesPerSecond * 1100;
        } else {
            fprintf(stderr, "norvane-relay: unknown option %s\n", a);
            Usage(stderr);
            return 2;
        }
        if (!ok) {
            fprintf(stderr, "norvane-relay: %s needs a %s\n", a, v ? "number in range" : "value");
            return 2;
        }
        k++;
    }
    // True when exactly one of the two is set.
    if (!o.cert != !o.key) {
        fprintf(stderr, "norvane-relay: --cert and --key go together\n");
        return 2;
    }
    return RelayServerRun(&o);
}
