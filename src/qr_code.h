// qr_code -- a link as a QR code that a phone's camera reads off the screen:
// the modules from libqrencode, drawn dark on light inside their quiet zone,
// each module a whole number of the screen's own pixels, so that no edge is
// blurred at any size the canvas is scaled to.
#pragma once
#include <SDL.h>

// The light margin readers need around the modules (modules a side).
constexpr int QrCodeQuietZone = 4;
// The longest text a code is made of (bytes): a link to a room with room to spare.
constexpr int QrCodeTextMax = 255;

struct QrCode {
    char text[QrCodeTextMax + 1];  // what it says, "" for no code
    int modules;                   // its modules a side, without the quiet zone; 0 for no code
    SDL_Texture* texture;          // one texel per module, the quiet zone included (owned)
};

// Makes the code of text (replacing what qr held), with the most error
// correction that keeps it as small as the least would: a screen's glare and a
// shaky hand cost it nothing then. The same text again keeps what is there.
// False, leaving no code, when text is empty, too long, or the renderer
// refuses the texture.
bool QrCodeMake(QrCode* qr, const char* text);
// Frees the texture; safe on a code never made.
void QrCodeFree(QrCode* qr);
// The square the code takes when drawn into the square of side most canvas
// pixels at (x, y), the quiet zone included: as many whole screen pixels per
// module as fit, at least one. In canvas pixels, rounded out to whole ones.
SDL_Rect QrCodeRect(const QrCode* qr, int x, int y, int most);
// Draws it there (nothing when there is no code).
void QrCodeDraw(const QrCode* qr, int x, int y, int most);
