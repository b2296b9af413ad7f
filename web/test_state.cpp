// test_state -- what the browser tests read of the running page: the scene, the countdown, the pause, the page hidden,
// the simulation's fingerprint and each slot's state, steering, device and place. Built into the page only, never into
// the desktop game.
#include "game.h"
#include "online.h"
#include "player.h"
#include "replay.h"
#include "scene.h"
#include "title.h"

#include <emscripten.h>

#include <cstdio>

// What the page's browser tests read: the scene, the countdown and each slot's
// state and steering (the penguin's, which a knocked-out one keeps, and
// what its device holds now), as JSON. The text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* WebTestState(void)
{
    static char text[2048];
    int n = snprintf(text, sizeof text,
                     "{\"scene\":\"%s\",\"countdown\":%d,\"pads\":%d,\"touchSlots\":%d,\"paused\":%s,\"pageHidden\":%s,"
                     "\"fingerprint\":\"%016llx\",\"fingerprintMs\":%.2f,\"slots\":[",
                     DoLogic == GameDoLogic ? "game" : "title", static_cast<int>(TitleCountdown()),
                     static_cast<int>(NumJoysticks), static_cast<int>(NumTouchSlots), GameIsPaused() ? "true" : "false",
                     OnlinePageHidden() ? "true" : "false", static_cast<unsigned long long>(ReplayFingerprint()),
                     ReplayFingerprintMs());
    for (int i = 0; i < NumPlayers && n > 0 && n < static_cast<int>(sizeof text); i++)
        n += snprintf(text + n, sizeof text - static_cast<size_t>(n),
                      "%s{\"joined\":%s,\"alive\":%s,\"steering\":%d,\"held\":%d,\"touch\":%s,\"x\":%.3f}",
                      i ? "," : "", playersJoined[i] ? "true" : "false", players[i].alive ? "true" : "false",
                      static_cast<int>(players[i].movement), static_cast<int>(InputReadLocal(i).steering),
                      InputSlotDevice(i) == InputDeviceTouch ? "true" : "false", static_cast<double>(players[i].x));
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
