// fuzz_replay -- the replay file's reader under libFuzzer: it never reads
// outside the file, a file it takes walks to exactly its steps, and those
// steps written again read back as the same steps.
#include "replay.h"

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

static bool SameStep(const FrameInput& a, const FrameInput& b)
{
    for (int s = 0; s < MaxPlayers; s++)
        if (a.slots[s].steering != b.slots[s].steering || a.slots[s].calling != b.slots[s].calling)
            return false;
    bool sameSeating =
        a.seating.count == b.seating.count && memcmp(a.seating.device, b.seating.device, MaxPlayers) == 0;
    return a.pause == b.pause && a.leaving == b.leaving && a.reseat == b.reseat && (!a.reseat || sameSeating) &&
        a.newGame == b.newGame && (!a.newGame || a.seed == b.seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the size, so that the address sanitizer sees any read past it.
    std::vector<uint8_t> bytes(data, data + size);
    Replay r;
    if (ReplayDecode(bytes.data(), bytes.size(), &r) != ReplayOk)
        return 0;
    Require(r.seating.count >= 1 && r.seating.count <= MaxPlayers, "a replay read seats one to four slots");
    std::vector<FrameInput> steps;
    ReplayCursor c;
    ReplayCursorStart(&c);
    FrameInput f;
    while (ReplayNextStep(&r, &c, &f)) {
        Require(steps.size() < r.steps, "a replay read gives no more steps than it says");
        for (int s = r.seating.count; s < MaxPlayers; s++)
            Require(f.slots[s].steering == 0 && !f.slots[s].calling, "no slot beyond the seating is steered");
        steps.push_back(f);
    }
    Require(steps.size() == r.steps, "a replay read gives all the steps it says");

    Replay again;
    ReplayBegin(&again, r.seed, &r.seating, r.joined);
    memcpy(again.scores, r.scores, sizeof r.scores);
    for (const FrameInput& step : steps)
        Require(ReplayAddStep(&again, &step), "what was read can be written again");
    std::vector<uint8_t> file;
    ReplayEncode(&again, &file);
    Require(file.size() <= bytes.size(), "written again, a replay is never longer");
    Replay back;
    Require(ReplayDecode(file.data(), file.size(), &back) == ReplayOk, "written again, a replay reads");
    ReplayCursorStart(&c);
    for (const FrameInput& step : steps)
        Require(ReplayNextStep(&back, &c, &f) && SameStep(f, step), "written again, the steps read the same");
    return 0;
}
