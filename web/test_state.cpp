// test_state -- what the browser tests read of the running page: the scene, the countdown, the pause, the page hidden,
// the simulation's fingerprint, each slot's state, steering, device and place, and the online game: its room, how each
// machine reaches the relay, its frames and the game's state at a frame, the room it set out for and its line. Built
// into the page only, never into the desktop game.
#include "game.h"
#include "input.h"
#include "online.h"
#include "player.h"
#include "replay.h"
#include "scene.h"
#include "title.h"

#include <emscripten.h>

#include <cstdio>

// The state hash after the online game's frame watchFrame has run, as the
// scripted machines of the native tests write theirs (tests/online_script),
// and for the benchmark (bench/net_web_rooms.sh) the time the frames took
// from the first one seen.
static uint32_t watchFrame;
static int watchMachines;
static bool watched;
static unsigned long long watchedHash;
static int watchedMachines;
static uint32_t watchFrom;
static double watchFromMs;
static double watchedMsPerFrame;

static bool WatchHandOn(const LocalInput* local, FrameInput* step)
{
    bool inGame = OnlineMachines() == watchMachines && OnlineFrames() > 0;
    if (!watched && inGame && watchFrom == 0) {
        watchFrom = OnlineFrames();
        watchFromMs = emscripten_get_now();
    }
    if (!watched && inGame && OnlineFrames() == watchFrame + 1) {
        watched = true;
        watchedHash = static_cast<unsigned long long>(OnlineHashState());
        watchedMachines = OnlineMachines();
        if (OnlineFrames() > watchFrom)
            watchedMsPerFrame = (emscripten_get_now() - watchFromMs) / (OnlineFrames() - watchFrom);
    }
    return OnlineHandOn(local, step);
}

// Watches the online game of machines this page is in (false when it is in none).
extern "C" EMSCRIPTEN_KEEPALIVE int WebTestWatchFrame(unsigned frame, int machines)
{
    if (!OnlineActive())
        return 0;
    watchFrame = frame;
    watchMachines = machines;
    watched = false;
    watchFrom = 0;
    InputHandOn = WatchHandOn;
    return 1;
}

// What the page's browser tests read: the scene, the countdown and each slot's
// state and steering (the penguin's, which a knocked-out one keeps, and
// what its device holds now), as JSON. The text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* WebTestState(void)
{
    static char text[3072];
    int n = snprintf(
        text, sizeof text,
        "{\"scene\":\"%s\",\"countdown\":%d,\"pads\":%d,\"touchSlots\":%d,\"paused\":%s,\"held\":%s,\"pageHidden\":%s,"
        "\"fingerprint\":\"%016llx\",\"fingerprintMs\":%.2f,\"online\":%s,\"room\":\"%s\","
        "\"ways\":\"%s\",\"machines\":%d,\"frames\":%u,\"watched\":%s,\"hash\":\"%016llx\","
        "\"hashMachines\":%d,\"msPerFrame\":%.3f,\"slots\":[",
        DoLogic == GameDoLogic ? "game" : "title", static_cast<int>(TitleCountdown()), static_cast<int>(NumJoysticks),
        static_cast<int>(NumTouchSlots), GameIsPaused() ? "true" : "false", OnlineHoldShown() ? "true" : "false",
        OnlinePageHidden() ? "true" : "false", static_cast<unsigned long long>(ReplayFingerprint()),
        ReplayFingerprintMs(), OnlineActive() ? "true" : "false", OnlineRoomCode(), OnlineWays(), OnlineMachines(),
        static_cast<unsigned>(OnlineFrames()), watched ? "true" : "false", watchedHash, watchedMachines,
        watchedMsPerFrame);
    for (int i = 0; i < NumPlayers && n > 0 && n < static_cast<int>(sizeof text); i++)
        n += snprintf(text + n, sizeof text - static_cast<size_t>(n),
                      "%s{\"joined\":%s,\"alive\":%s,\"steering\":%d,\"held\":%d,\"touch\":%s,\"local\":%s,"
                      "\"x\":%.3f}",
                      i ? "," : "", playersJoined[i] ? "true" : "false", players[i].alive ? "true" : "false",
                      static_cast<int>(players[i].movement), static_cast<int>(InputReadLocal(i).steering),
                      InputSlotDevice(i) == InputDeviceTouch ? "true" : "false",
                      OnlineActive() && OnlineLocalDevice(i) < 0 ? "false" : "true", static_cast<double>(players[i].x));
    // The room this page set out to join, and the online line, which may
    // quote what was typed (escaped for JSON).
    char said[512];
    size_t k = 0;
    for (const char* c = OnlineLine(); *c && k + 7 < sizeof said; c++) {
        if (*c == '"' || *c == '\\')
            said[k++] = '\\';
        if (static_cast<unsigned char>(*c) < ' ')
            k += static_cast<size_t>(snprintf(said + k, sizeof said - k, "\\u%04x", *c));
        else
            said[k++] = *c;
    }
    said[k] = '\0';
    if (n > 0 && n < static_cast<int>(sizeof text))
        snprintf(text + n, sizeof text - static_cast<size_t>(n),
                 "],\"roomAsked\":\"%s\",\"relay\":\"%s\",\"line\":\"%s\"}", OnlineRoomAsked(), OnlineRelay(), said);
    return text;
}
