// signs -- what the screens tell the players over the scene they draw: the start countdown and "Go!", the pause
// card, the speaker-off sign, the score bar's backdrop and marks, arrows for penguins below the view, the ranked
// scores of a round and the tally of round wins.
#include "signs.h"

#include "general.h"
#include "hs_display.h"
#include "input.h"
#include "player.h"
#include "sound.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

TTF_Font* signFont = nullptr;

static Tex muteSign;
static Tex arrow;
static Tex pauseCard;
static Tex barBackdrop;
static Tex outIcons;  // one greyed cell per slot, in slot order

// Each penguin's colour, as its sheet has it; the black penguin's sheen and
// the lit sides of the blue and red ones, which read on the night sky.
static const SDL_Color SlotInks[MaxPlayers] = {
    {0xFF, 0xC0, 0x00, 255},
    {0xD8, 0xCC, 0xBE, 255},
    {0x6C, 0xC0, 0xFF, 255},
    {0xFF, 0x5A, 0x64, 255},
};
static const SDL_Color SignWhite = {255, 255, 255, 255};
static const SDL_Color ShadowInk = {10, 8, 32, 255};
static const SDL_Color HintGrey = {177, 177, 177, 255};  // the title screen's prompt
static const SDL_Color DoubledRed = {255, 84, 84, 255};  // the red sparks of a doubled score
// The large signs stand in the middle of the canvas; their shadow falls this
// far down and right (pixels).
constexpr int SignCentreX = CanvasWidthPx / 2;
constexpr int SignCentreY = CanvasHeightPx / 2;
constexpr int ShadowOffset = 2;
// A large sign shows at full strength for this share of its time, then fades out.
constexpr int32_t SignSecondMs = 1000;
constexpr int32_t SignFadeFromMs = 600;
// The round under the pause card: this much black over it.
constexpr Uint8 PauseDimAlpha = 150;
constexpr int PauseCardTitleTop = 6;  // "Paused" below the card's top edge
constexpr int PauseKeysTop = 50;      // the keys' lines below the card's top edge
constexpr int JoinHintTop = 4;
// The ranked row: a mini icon, gaps within and between entries (pixels).
constexpr int RankIconSize = 18;
constexpr int RankInnerGap = 2;
constexpr int RankEntryGap = 12;
static const SDL_Rect IconSource = {0, 0, PlayerCellSize, PlayerCellSize};

bool SignsLoad(void)
{
    struct {
        Tex* tex;
        const char* path;
    } pictures[] = {
        {&muteSign, "data/graphics/mute.png"},      {&arrow, "data/graphics/arrow.png"},
        {&pauseCard, "data/graphics/card.png"},     {&barBackdrop, "data/graphics/backdrop.png"},
        {&outIcons, "data/graphics/icons_out.png"},
    };
    for (const auto& picture : pictures) {
        *picture.tex = LoadTex(picture.path);
        if (!picture.tex->texture)
            return false;
    }
    return true;
}

void SignsFree(void)
{
    for (Tex* t : {&muteSign, &arrow, &pauseCard, &barBackdrop, &outIcons})
        FreeTex(t);
}

SDL_Color SignsSlotInk(int slot)
{
    return SlotInks[slot];
}

// Full strength for the first part of a second, then fading to nothing.
static Uint8 SignFade(int32_t msIntoSecond)
{
    if (msIntoSecond < SignFadeFromMs)
        return 255;
    int32_t left = SignSecondMs - msIntoSecond;
    return static_cast<Uint8>(std::max(0, 255 * left / (SignSecondMs - SignFadeFromMs)));
}

// One line centred on (cx, cy) at the given strength (255 opaque), over a
// dark shadow when shadowed. A line that cannot be rendered is left out.
static void SignLine(TTF_Font* face, const char* text, int cx, int cy, SDL_Color colour, Uint8 alpha, bool shadowed)
{
    if (alpha == 0)
        return;
    if (shadowed) {
        Tex s = LoadText(text, face, ShadowInk);
        if (s.texture) {
            SDL_SetTextureAlphaMod(s.texture, alpha);
            SDL_Rect dst = {cx - s.w / 2 + ShadowOffset, cy - s.h / 2 + ShadowOffset, s.w, s.h};
            RenderTex(s.texture, nullptr, &dst);
            SDL_DestroyTexture(s.texture);
        }
    }
    Tex t = LoadText(text, face, colour);
    if (!t.texture)
        return;
    SDL_SetTextureAlphaMod(t.texture, alpha);
    SDL_Rect dst = {cx - t.w / 2, cy - t.h / 2, t.w, t.h};
    RenderTex(t.texture, nullptr, &dst);
    SDL_DestroyTexture(t.texture);
}

const char* SignsCountdownText(int32_t countdownMs)
{
    // The beeps come as the countdown passes below 3000, 2000 and 1000; the
    // join's own sound opens the first second, which shows "3" from its start.
    static const char* const Digits[] = {"1", "2", "3"};
    if (countdownMs < 0)
        return "";
    return Digits[std::min(countdownMs / SignSecondMs, 2)];
}

void SignsDrawCountdown(int32_t countdownMs)
{
    const char* text = SignsCountdownText(countdownMs);
    if (!*text)
        return;
    // The countdown runs down: the second starts at its beep, 999 ms to go.
    // Before the first beep "3" stands at full strength from the join on.
    int32_t into = countdownMs >= 3 * SignSecondMs ? 0 : SignSecondMs - 1 - countdownMs % SignSecondMs;
    SignLine(signFont, text, SignCentreX, SignCentreY, SignWhite, SignFade(into), true);
}

void SignsDrawGo(int32_t roundMs)
{
    if (roundMs < 0 || roundMs >= GoSignMs)
        return;
    SignLine(signFont, "Go!", SignCentreX, SignCentreY, SignWhite, SignFade(roundMs), true);
}

void SignsDrawPaused(bool onlyHeld)
{
    SDL_SetRenderDrawBlendMode(Renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, PauseDimAlpha);
    SDL_RenderFillRect(Renderer, nullptr);
    SDL_SetRenderDrawBlendMode(Renderer, SDL_BLENDMODE_NONE);
    SDL_Rect card = {(CanvasWidthPx - PauseCardW) / 2, (CanvasHeightPx - PauseCardH) / 2, PauseCardW, PauseCardH};
    RenderTex(pauseCard.texture, nullptr, &card);
    SignLine(signFont, "Paused", SignCentreX, card.y + PauseCardTitleTop + TTF_FontHeight(signFont) / 2, SignWhite, 255,
             true);
    char keys[96];
    // A round held for a hidden page goes on when the page is back, never at a key.
    if (onlyHeld)
        snprintf(keys, sizeof keys, "It goes on when\nthe page is back");
    else if (InputTouchOnly())
        snprintf(keys, sizeof keys, "Tap || to resume");
    else
        snprintf(keys, sizeof keys, "%s or Start to resume\n%s to quit", GetPausePrompt(), GetExitGamePrompt());
    TextRenderCentered(hsFont, keys, card.y + PauseKeysTop, HintGrey);
}

SDL_Rect SignsPauseCardRect(void)
{
    return SDL_Rect{(CanvasWidthPx - PauseCardW) / 2, (CanvasHeightPx - PauseCardH) / 2, PauseCardW, PauseCardH};
}

const char* SignsTouchPauseLine(void)
{
    return "Tap || in a round to pause";
}

void SignsDrawGoal(void)
{
    // Between the hint and the title's lettering.
    TextRenderCentered(hsFont, "Roll into the gaps, away from the top", JoinHintTop + TTF_FontHeight(font) + 1,
                       SignWhite);
}

void SignsDrawMuted(void)
{
    if (!SoundIsMuted())
        return;
    SDL_Rect dst = {CanvasWidthPx - MuteSignMargin - MuteSignW, MuteSignMargin, MuteSignW, MuteSignH};
    RenderTex(muteSign.texture, nullptr, &dst);
}

void SignsDrawBarBackdrop(void)
{
    SDL_Rect dst = {0, 0, CanvasWidthPx, BarBackdropH};
    RenderTex(barBackdrop.texture, nullptr, &dst);
}

void SignsDrawOutIcon(int slot, const SDL_Rect* dst)
{
    SDL_Rect src = {slot * PlayerCellSize, 0, PlayerCellSize, PlayerCellSize};
    RenderTex(outIcons.texture, &src, dst);
}

void SignsDrawDoubled(int x, int top)
{
    Tex t = LoadText("x2", hsFont, DoubledRed);
    if (!t.texture)
        return;
    SDL_Rect dst = {x, top, t.w, t.h};
    RenderTex(t.texture, nullptr, &dst);
    SDL_DestroyTexture(t.texture);
}

// The score bar's looks, largest first: icon size and the score's face.
struct ScoreBarLook {
    int iconSize;
    TTF_Font** face;
};
static const ScoreBarLook ScoreBarLooks[] = {
    {PlayerCellSize, &font},
    {RankIconSize, &font},
    {RankIconSize, &hsFont},
};

static ScoreBarPlace ScoreBarPlaceIn(const ScoreBarLook& look, int score, int count, int entry)
{
    char text[16];
    snprintf(text, sizeof text, "%d", score);
    TTF_Font* face = *look.face;
    int scoreW = TextWidth(face, text), scoreH = TTF_FontHeight(face);
    int doubledW = TextWidth(hsFont, "x2"), doubledH = TTF_FontHeight(hsFont);
    // The bar's row is centred on the full-size icon's middle; the icon and
    // the score are centred on the entry's share, "x2" hangs under the score.
    const int middle = PlayerCellSize / 2;
    int centre = (entry + 1) * CanvasWidthPx / (count + 1);
    int left = centre - (look.iconSize + scoreW) / 2;
    ScoreBarPlace at;
    at.face = face;
    at.icon = SDL_Rect{left, middle - look.iconSize / 2, look.iconSize, look.iconSize};
    at.score = SDL_Rect{left + look.iconSize, middle - scoreH / 2, scoreW, scoreH};
    // Up to the digits' foot: the face's height has room below them.
    at.doubled = SDL_Rect{at.score.x, at.score.y + scoreH - scoreH / 4, doubledW, doubledH};
    return at;
}

ScoreBarPlace SignsScoreBarPlace(const int* scores, int count, int entry)
{
    // Each entry keeps a pixel clear of its share's edges: two between neighbours.
    int share = CanvasWidthPx / (count + 1);
    for (const ScoreBarLook& look : ScoreBarLooks) {
        bool fits = true;
        for (int k = 0; k < count && fits; k++) {
            ScoreBarPlace at = ScoreBarPlaceIn(look, scores[k], count, k);
            int centre = (k + 1) * CanvasWidthPx / (count + 1);
            int right = std::max(at.score.x + at.score.w, at.doubled.x + at.doubled.w);
            fits = at.icon.x >= centre - share / 2 + 1 && right <= centre + share / 2 - 1;
        }
        if (fits)
            return ScoreBarPlaceIn(look, scores[entry], count, entry);
    }
    return ScoreBarPlaceIn(ScoreBarLooks[sizeof ScoreBarLooks / sizeof ScoreBarLooks[0] - 1], scores[entry], count,
                           entry);
}

SDL_Rect SignsArrowRect(int x, int pixelsBelow)
{
    // Full size just below the edge, half the size a view or more away.
    float far = static_cast<float>(std::min(std::max(pixelsBelow, 0), ArrowFarPx)) / ArrowFarPx;
    float scale = 1.0f - 0.5f * far;
    int w = static_cast<int>(lroundf(ArrowW * scale));
    int h = static_cast<int>(lroundf(ArrowH * scale));
    int left = std::min(std::max(x - w / 2, 0), CanvasWidthPx - w);
    return SDL_Rect{left, CanvasHeightPx - h, w, h};
}

void SignsDrawArrow(int slot, int x, int pixelsBelow)
{
    SDL_Rect dst = SignsArrowRect(x, pixelsBelow);
    SDL_Color ink = SignsSlotInk(slot);
    SDL_SetTextureColorMod(arrow.texture, ink.r, ink.g, ink.b);
    RenderTex(arrow.texture, nullptr, &dst);
    SDL_SetTextureColorMod(arrow.texture, 255, 255, 255);
}

void SignsDrawJoinHint(void)
{
    TextRenderCentered(font, "Roll off your block to join", JoinHintTop, HintGrey);
}

void SignsDrawRanking(const RankedScore* ranking, int count, int top)
{
    Tex places[MaxPlayers], scores[MaxPlayers];
    int width = 0;
    for (int k = 0; k < count; k++) {
        char text[16];
        snprintf(text, sizeof text, "%d.", ranking[k].place);
        places[k] = LoadText(text, hsFont, HintGrey);
        snprintf(text, sizeof text, "%d", ranking[k].score);
        scores[k] = LoadText(text, font, SignsSlotInk(ranking[k].slot));
        width += places[k].w + RankInnerGap + RankIconSize + RankInnerGap + scores[k].w;
    }
    width += RankEntryGap * std::max(count - 1, 0);
    int rowH = TTF_FontHeight(font);
    int x = (CanvasWidthPx - width) / 2;
    for (int k = 0; k < count; k++) {
        SDL_Rect place = {x, top + (rowH - places[k].h) / 2, places[k].w, places[k].h};
        RenderTex(places[k].texture, nullptr, &place);
        x += places[k].w + RankInnerGap;
        SDL_Rect icon = {x, top + (rowH - RankIconSize) / 2, RankIconSize, RankIconSize};
        RenderTex(PlayerSpritesheets[ranking[k].slot].texture, &IconSource, &icon);
        x += RankIconSize + RankInnerGap;
        SDL_Rect score = {x, top, scores[k].w, scores[k].h};
        RenderTex(scores[k].texture, nullptr, &score);
        x += scores[k].w + RankEntryGap;
        SDL_DestroyTexture(places[k].texture);
        SDL_DestroyTexture(scores[k].texture);
    }
}

void SignsDrawWins(int slot, int wins, int centreX, int top)
{
    char text[32];
    snprintf(text, sizeof text, wins == 1 ? "%d win" : "%d wins", wins);
    Tex t = LoadText(text, hsFont, SignsSlotInk(slot));
    if (!t.texture)
        return;
    SDL_Rect dst = {centreX - t.w / 2, top, t.w, t.h};
    RenderTex(t.texture, nullptr, &dst);
    SDL_DestroyTexture(t.texture);
}
