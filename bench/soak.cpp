// soak -- an hour of play stepped without the clock: title screens, joins, rounds with scripted steering and
// their results, drawn into the game's own window (dummy video driver, the renderer SDL picks for it, with its
// batching), printing the process's resident memory as it goes.
#include "harness.h"

#include "game.h"
#include "high_score.h"
#include "main.h"
#include "particle.h"
#include "player.h"
#include "space.h"
#include "title.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// An hour of 16 ms steps, reported every ten simulated minutes.
constexpr long HourSteps = 225000;
constexpr long ReportSteps = 37500;
constexpr int StepsPerSecond = 62;
// How long the result stays up before the next players step off their blocks.
constexpr int TitleWaitSteps = 2 * StepsPerSecond;

// Resident memory of this process in kB, from /proc/self/status.
long ResidentKb(void)
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0)
            kb = strtol(line + 6, nullptr, 10);
    fclose(f);
    return kb;
}

void Report(const char* when, long step, int rounds)
{
    printf("soak: %-5s minute %3ld  VmRSS %6ld kB  rounds %4d  table %4u  particles %5u  rows %3u\n", when,
           step * 16 / 60000, ResidentKb(), rounds, HighScores.size, Particles.size, space.rows.size);
    fflush(stdout);
}

bool OnTitle(void)
{
    return GatherInput == TitleScreenGatherInput;
}

// The keys that steer slot 0 (arrows) and slot 1 (letters) left or right.
void Hold(int slot, bool right, bool down)
{
    SDL_Scancode key =
        slot == 0 ? (right ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT) : (right ? SDL_SCANCODE_D : SDL_SCANCODE_A);
    HarnessKey(key, down);
}

}  // namespace

int main(void)
{
    HarnessWindowed();
    std::string home = HarnessTempDir();
    if (!HarnessGameStart(0, home.c_str())) {
        fprintf(stderr, "soak: start-up failed\n");
        return 1;
    }
    // The window itself, not the tests' canvas texture.
    HarnessWindowBind();
    // Start-up's own lines are not part of the figures.
    printf("soak: HOME %s\n", home.c_str());
    Report("start", 0, 0);

    int rounds = 0;
    int titleSteps = 0;
    int roundSteps = 0;
    bool wasTitle = true;
    bool joining[2] = {false, false};
    bool steerRight[2] = {true, true};
    for (long step = 1; step <= HourSteps; step++) {
        if (OnTitle()) {
            if (!wasTitle) {
                rounds++;
                titleSteps = 0;
            }
            wasTitle = true;
            titleSteps++;
            // Every round slot 0 joins; every other round slot 1 as well,
            // a second later.
            for (int slot = 0; slot < 2; slot++) {
                bool wants = slot == 0 || rounds % 2 == 1;
                int at = TitleWaitSteps + slot * StepsPerSecond;
                if (wants && titleSteps == at && !joining[slot]) {
                    Hold(slot, true, true);
                    joining[slot] = true;
                }
                if (joining[slot] && playersJoined[slot]) {
                    Hold(slot, true, false);
                    joining[slot] = false;
                }
            }
        } else {
            if (wasTitle) {
                roundSteps = 0;
                for (int slot = 0; slot < 2; slot++) {
                    if (joining[slot])
                        Hold(slot, true, false);
                    joining[slot] = false;
                }
            }
            wasTitle = false;
            // Back and forth, each slot at its own pace.
            for (int slot = 0; slot < 2; slot++) {
                int period = StepsPerSecond + slot * 23;
                if (roundSteps % period == 0) {
                    Hold(slot, steerRight[slot], false);
                    steerRight[slot] = !steerRight[slot];
                    Hold(slot, steerRight[slot], true);
                }
            }
            roundSteps++;
        }
        if (!HarnessRunFrames(1)) {
            fprintf(stderr, "soak: the game stopped at step %ld\n", step);
            return 1;
        }
        if (step % ReportSteps == 0)
            Report(step == HourSteps ? "end" : "at", step, rounds);
    }
    HarnessGameStop();
    return 0;
}
