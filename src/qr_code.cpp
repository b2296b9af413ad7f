// qr_code -- a link as a QR code, encoded by libqrencode and drawn crisp at any scale.
#include "qr_code.h"

#include "draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <qrencode.h>
#include <vector>

static const Uint32 DarkPixel = 0xFF000000u;   // ARGB: black
static const Uint32 LightPixel = 0xFFFFFFFFu;  // white
// libqrencode's modules: bit 0 of each byte is dark.
constexpr unsigned char DarkBit = 1;

void QrCodeFree(QrCode* qr)
{
    if (qr->texture)
        SDL_DestroyTexture(qr->texture);
    qr->texture = nullptr;
    qr->modules = 0;
    qr->text[0] = '\0';
}

// The smallest code of text at the most correction its size allows: the
// version of the least (L), then each level up from the most (H) until one
// fits that same version. Null when text cannot be encoded.
static QRcode* Encode(const char* text)
{
    QRcode* least = QRcode_encodeString(text, 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!least)
        return nullptr;
    for (QRecLevel level : {QR_ECLEVEL_H, QR_ECLEVEL_Q, QR_ECLEVEL_M}) {
        QRcode* more = QRcode_encodeString(text, least->version, level, QR_MODE_8, 1);
        if (more && more->version == least->version) {
            QRcode_free(least);
            return more;
        }
        if (more)
            QRcode_free(more);
    }
    return least;
}

bool QrCodeMake(QrCode* qr, const char* text)
{
    if (qr->texture && strcmp(qr->text, text) == 0)
        return true;
    QrCodeFree(qr);
    if (!text[0] || strlen(text) > static_cast<size_t>(QrCodeTextMax))
        return false;
    QRcode* code = Encode(text);
    if (!code)
        return false;
    int side = code->width + 2 * QrCodeQuietZone;
    std::vector<Uint32> pixels(static_cast<size_t>(side) * static_cast<size_t>(side), LightPixel);
    for (int y = 0; y < code->width; y++)
        for (int x = 0; x < code->width; x++)
            if (code->data[y * code->width + x] & DarkBit)
                pixels[static_cast<size_t>((y + QrCodeQuietZone) * side + x + QrCodeQuietZone)] = DarkPixel;
    qr->modules = code->width;
    QRcode_free(code);
    qr->texture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, side, side);
    if (!qr->texture || SDL_UpdateTexture(qr->texture, nullptr, pixels.data(), side * 4) != 0) {
        QrCodeFree(qr);
        return false;
    }
    // Each screen pixel takes one module's colour, never a blend of two.
    SDL_SetTextureScaleMode(qr->texture, SDL_ScaleModeNearest);
    snprintf(qr->text, sizeof qr->text, "%s", text);
    return true;
}

// Screen pixels per canvas pixel now: the window's scale, or 1 while the
// canvas is drawn into a texture of its own size.
static float ScreenScale(void)
{
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetScale(Renderer, &sx, &sy);
    return std::max(1.0f, std::min(sx, sy));
}

// The code's square in screen pixels from the canvas's corner: where it
// starts (rounded to a whole pixel) and its side, a whole number of pixels
// per module.
struct ScreenSquare {
    int x, y, side;
};
static ScreenSquare SquareOnScreen(const QrCode* qr, int x, int y, int most, float scale)
{
    int n = qr->modules + 2 * QrCodeQuietZone;
    int perModule = std::max(1, static_cast<int>(std::floor(static_cast<float>(most) * scale / static_cast<float>(n))));
    return ScreenSquare{static_cast<int>(std::lround(static_cast<float>(x) * scale)),
                        static_cast<int>(std::lround(static_cast<float>(y) * scale)), n * perModule};
}

SDL_Rect QrCodeRect(const QrCode* qr, int x, int y, int most)
{
    if (!qr->texture)
        return SDL_Rect{x, y, 0, 0};
    float scale = ScreenScale();
    ScreenSquare s = SquareOnScreen(qr, x, y, most, scale);
    int side = static_cast<int>(std::ceil(static_cast<float>(s.side) / scale));
    return SDL_Rect{x, y, side, side};
}

void QrCodeDraw(const QrCode* qr, int x, int y, int most)
{
    if (!qr->texture)
        return;
    float scale = ScreenScale();
    ScreenSquare s = SquareOnScreen(qr, x, y, most, scale);
    // In canvas units that land on whole screen pixels; the hundredth keeps a
    // renderer that truncates from landing one pixel short.
    const float nudge = 0.01f;
    SDL_FRect dst = {(static_cast<float>(s.x) + nudge) / scale, (static_cast<float>(s.y) + nudge) / scale,
                     (static_cast<float>(s.side) + nudge) / scale, (static_cast<float>(s.side) + nudge) / scale};
    SDL_RenderCopyF(Renderer, qr->texture, nullptr, &dst);
}
