// page_room -- what the browser's page calls into the game for rooms: its
// code field (what it shows as typed, what it submits), a #join=CODE link,
// and which of the title screen's touch buttons a tap lands on (the page opens
// its field within the tap itself, where a phone lets it open its keyboard).
// Built into the page only (web/web.cmake); the rule it reads codes by is
// relay_wire's.
#include "draw.h"
#include "online.h"
#include "relay_wire.h"

#include <emscripten.h>

#include <cstdio>

// The field's text as it is shown while typed: each character as the code's
// letter it stands for, else in capitals (so the player sees what the line
// below the field names). The text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* WebCodeShown(const char* typed)
{
    static char shown[64];
    size_t n = 0;
    for (const char* c = typed; *c && n + 1 < sizeof shown; c++) {
        char letter = RelayCodeLetter(*c);
        shown[n++] = letter ? letter : (*c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c);
    }
    shown[n] = '\0';
    return shown;
}

// Enter or the field's button: "" when the join was set out on (the field
// closes; the title screen says how it goes), else the line that says why the
// text is no code (the field stays open).
extern "C" EMSCRIPTEN_KEEPALIVE const char* WebCodeFieldSubmit(const char* typed)
{
    static char why[128];
    OnlineCodeFieldSubmit(typed, why, sizeof why);
    return why;
}

// The page's #join=CODE, at start and whenever it changes.
extern "C" EMSCRIPTEN_KEEPALIVE int WebJoinLink(const char* code)
{
    return OnlineJoinLink(code) ? 1 : 0;
}

// The title screen's touch button at a point of the canvas (0..1 each way):
// 2 for Join a room (OnlineButtonJoinRoom), 0 for none or another.
extern "C" EMSCRIPTEN_KEEPALIVE int WebTitleButtonAt(float x, float y)
{
    return OnlineTouchButtonAt(SDL_FPoint{x * CanvasWidthPx, y * CanvasHeightPx}) == OnlineButtonJoinRoom ? 2 : 0;
}
