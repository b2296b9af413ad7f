// online_player -- one machine of an online game with scripted players, as a
// program of its own: the network tests and the benchmark start one in each
// network namespace.
//
//   online_player (--host PORT | --join ADDRESS:PORT | --relay HOST:PORT (--code-file FILE | --join CODE))
//                 --machines N [--after N] --seed S --frames F
//                 --home DIR --result FILE [--linger MS] [--paced] [--die-at FRAME] [--expect-end]
//                 [--delay D] [--tap-at FRAME] [--hide-at FRAME --hide-ms MS]
#include "harness.h"
#include "online_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    HarnessHeadless();
    ScriptedMachine m = {};
    m.machines = 2;
    m.seed = 1;
    m.frames = 2000;
    m.lingerMs = 3000;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool flag = strcmp(a, "--paced") == 0 || strcmp(a, "--expect-end") == 0;
        if (!flag && !v) {
            fprintf(stderr, "online_player: %s needs a value\n", a);
            return 2;
        }
        if (strcmp(a, "--host") == 0)
            m.port = static_cast<uint16_t>(atoi(v));
        else if (strcmp(a, "--join") == 0)
            m.join = v;
        else if (strcmp(a, "--relay") == 0)
            m.relay = v;
        else if (strcmp(a, "--code-file") == 0)
            m.codeFile = v;
        else if (strcmp(a, "--machines") == 0)
            m.machines = atoi(v);
        else if (strcmp(a, "--seed") == 0)
            m.seed = atoi(v);
        else if (strcmp(a, "--delay") == 0)
            m.delay = atoi(v);
        else if (strcmp(a, "--after") == 0)
            m.after = atoi(v);
        else if (strcmp(a, "--frames") == 0)
            m.frames = static_cast<uint32_t>(atol(v));
        else if (strcmp(a, "--linger") == 0)
            m.lingerMs = static_cast<uint32_t>(atol(v));
        else if (strcmp(a, "--die-at") == 0)
            m.dieAtFrame = static_cast<uint32_t>(atol(v));
        else if (strcmp(a, "--tap-at") == 0)
            m.tapAtPass = static_cast<uint32_t>(atol(v));
        else if (strcmp(a, "--hide-at") == 0)
            m.hideAtFrame = static_cast<uint32_t>(atol(v));
        else if (strcmp(a, "--hide-ms") == 0)
            m.hideMs = static_cast<uint32_t>(atol(v));
        else if (strcmp(a, "--home") == 0)
            m.home = v;
        else if (strcmp(a, "--result") == 0)
            m.result = v;
        else if (strcmp(a, "--paced") == 0)
            m.paced = true;
        else if (strcmp(a, "--expect-end") == 0)
            m.expectEnd = true;
        else {
            fprintf(stderr, "online_player: unknown option %s\n", a);
            return 2;
        }
        if (!flag)
            i++;
    }
    if (!m.home || !m.result || (!m.join && m.port == 0 && !m.relay)) {
        fprintf(stderr, "online_player: needs --host, --join or --relay, --home and --result\n");
        return 2;
    }
    return ScriptedMachinePlay(&m);
}
