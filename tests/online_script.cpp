// online_script -- one machine of an online game with scripted players.
#include "online_script.h"

#include "harness.h"

#include "c_array.h"
#include "game.h"
#include "general.h"
#include "high_score.h"
#include "main.h"
#include "online.h"
#include "scene.h"
#include "title.h"
#include "touch.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The players of one machine: each local device steers one way for 4 to 63
// frames, then another (hard left, still, hard right, or part way), calls now
// and then and, in a round, taps the pause now and then (and again 40 frames
// later).
struct Script {
    uint32_t state;
    uint32_t left[MaxPlayers];
    SlotInput held[MaxPlayers];
    uint32_t pass;
    uint32_t unpauseAt;
    uint32_t dieAt;
    int dieIn;  // machines of the game it dies in
    uint32_t tapAt;
};

// A finger down and up through SDL's queue, as a touch screen sends them: the
// next input stage takes them.
void ScriptTap(void)
{
    for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = 1;
        e.tfinger.x = 0.5f;
        e.tfinger.y = 0.8f;
        e.tfinger.pressure = 1.0f;
        SDL_PushEvent(&e);
    }
}

Script script;

uint32_t ScriptNext(void)
{
    script.state = script.state * 1103515245u + 12345u;
    return script.state >> 8;
}

bool ScriptedHandOn(const LocalInput* local, FrameInput* step)
{
    LocalInput scripted = *local;
    LocalInput* in = &scripted;
    script.pass++;
    if (script.tapAt != 0 && OnlineFrames() >= script.tapAt) {
        ScriptTap();
        script.tapAt = 0;
    }
    for (int k = 0; k < MaxPlayers; k++) {
        if (script.left[k] == 0) {
            static const int16_t steer[] = {-32768, 0, 32767, 12000, -9000};
            script.held[k].steering = steer[ScriptNext() % 5];
            script.held[k].calling = ScriptNext() % 6 == 0;
            script.left[k] = 4 + ScriptNext() % 60;
        }
        script.left[k]--;
        in->devices[k] = script.held[k];
    }
    bool inRound = GatherInput == GameGatherInput;
    in->pause = false;
    if (inRound && script.unpauseAt == 0 && ScriptNext() % 900 == 0) {
        in->pause = true;
        script.unpauseAt = script.pass + 40;
    } else if (script.unpauseAt != 0 && script.pass >= script.unpauseAt) {
        in->pause = GameIsPaused();
        script.unpauseAt = 0;
    }
    bool run = OnlineHandOn(in, step);
    // Killed: no goodbye, no shutdown.
    if (script.dieAt != 0 && OnlineMachines() == script.dieIn && OnlineFrames() >= script.dieAt)
        _exit(9);
    return run;
}

}  // namespace

int ScriptedMachinePlay(const ScriptedMachine* m)
{
    if (!HarnessGameStart(0, m->home))
        return 3;
    script = Script{};
    script.state = static_cast<uint32_t>(m->seed) * 2654435761u + 1;
    script.dieAt = m->dieAtFrame;
    script.dieIn = m->machines;
    script.tapAt = m->tapAtPass;
    bool seen = m->after == 0;
    if (m->relay)
        OnlineSetRelay(m->relay);
    bool started = m->join ? OnlineJoin(m->join) : m->relay ? OnlineHostRoom() : OnlineHost(m->port);
    if (!started)
        return 3;
    bool codeWritten = false;
    OnlineSetDelay(m->delay);
    InputHandOn = ScriptedHandOn;
    // The rounds of the current online game, each by its result line.
    std::vector<std::string> results;
    bool wasRound = false;
    bool written = false;
    uint32_t writtenAt = 0;
    uint32_t frames = 0;
    uint32_t startedAt = 0;
    uint32_t stallsAtStart = 0;
    uint32_t ms = FrameStepMs;
    int status = 4;
    bool hid = false, heldSeen = false;
    while (running) {
        MainStep(ms);
        bool playing = GatherInput == GameGatherInput && OnlineMachines() == m->machines;
        if (m->hideAtFrame != 0 && !hid && playing && OnlineFrames() >= m->hideAtFrame) {
            OnlineSetHidden(true);
            SDL_Delay(m->hideMs);
            OnlineSetHidden(false);
            hid = true;
            printf("page hidden for %u ms at frame %u\n", m->hideMs, OnlineFrames());
        }
        if (GameIsHeld() && playing && !heldSeen) {
            heldSeen = true;
            printf("held by a hidden page at frame %u\n", OnlineFrames());
        }
        if (!OnlineActive()) {
            printf("ended: %s\n", OnlineLine());
            if (m->expectEnd && !written) {
                FILE* f = fopen(m->result, "wb");
                fprintf(f, "ended %s\nscores %u\n", OnlineLine(), HighScores.size);
                fclose(f);
                status = 0;
            }
            break;
        }
        if (m->relay && m->codeFile && !codeWritten && OnlineRoomCode()[0] && !m->join) {
            // Written whole, then moved into place: a member never reads half a code.
            std::string part = std::string(m->codeFile) + ".part";
            FILE* f = fopen(part.c_str(), "w");
            fprintf(f, "%s", OnlineRoomCode());
            fclose(f);
            rename(part.c_str(), m->codeFile);
            printf("room %s\n", OnlineRoomCode());
            codeWritten = true;
        }
        // A new online game began (rounds played alone before it do not count).
        if (OnlineFrames() < frames || (frames == 0 && OnlineFrames() > 0)) {
            results.clear();
            startedAt = SDL_GetTicks();
            stallsAtStart = OnlineStalls();
        }
        bool ran = OnlineFrames() != frames;
        frames = OnlineFrames();
        if (ran && frames % 500 == 0)
            printf("frame %u of %d machines, %s\n", frames, OnlineMachines(),
                   GatherInput == GameGatherInput ? "in a round" : "on the title screen");
        if (OnlineMachines() == m->after)
            seen = true;
        bool inRound = GatherInput == GameGatherInput;
        if (wasRound && !inRound) {
            std::string prompt = TitlePromptText();
            results.push_back(prompt.substr(0, prompt.find('\n')));
        }
        wasRound = inRound;
        if (!written && seen && !m->expectEnd && OnlineMachines() == m->machines && frames == m->frames + 1) {
            // Binary: LF lines on every system, as the machines' files are compared byte for byte.
            FILE* f = fopen(m->result, "wb");
            fprintf(f, "hash %016llx\nrounds %zu\n", static_cast<unsigned long long>(OnlineHashState()),
                    results.size());
            for (const std::string& r : results)
                fprintf(f, "%s\n", r.c_str());
            fclose(f);
            std::string statsPath = std::string(m->result) + ".stats";
            FILE* stats = fopen(statsPath.c_str(), "w");
            fprintf(stats, "frames %u\nstalled %u\nms %.3f\ndelay %d\nrtt %.1f\n", frames,
                    OnlineStalls() - stallsAtStart, static_cast<double>(SDL_GetTicks() - startedAt) / frames,
                    OnlineDelay(), OnlineRoundTrip());
            fclose(stats);
            written = true;
            status = 0;
            writtenAt = SDL_GetTicks();
            InputHandOn = OnlineHandOn;
        }
        if (written && SDL_GetTicks() - writtenAt > m->lingerMs)
            break;
        if (m->paced)
            ms = ToNextFrame();
        else if (!ran)
            usleep(1000);  // waiting: no need to draw the same frame again at once
    }
    // For a test of the first touch: the tap did reach the input.
    if (TouchSeen())
        printf("a finger touched the screen\n");
    OnlineStop();
    HarnessGameStop();
    return status;
}
