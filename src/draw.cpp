// draw -- textures that know their size, made from image files or text lines.
#include "draw.h"

#include "data_file.h"

#include <SDL_image.h>
#include <cstdio>

SDL_Window* Window = nullptr;
SDL_Renderer* Renderer = nullptr;

// The common tail of both loaders; the surface is consumed.
static Tex TexFromSurface(SDL_Surface* surface)
{
    Tex t = {nullptr, 0, 0};
    t.texture = SDL_CreateTextureFromSurface(Renderer, surface);
    SDL_FreeSurface(surface);
    // A texture that could not be made fails the query too, so this one
    // check reports both.
    if (SDL_QueryTexture(t.texture, nullptr, nullptr, &t.w, &t.h) != 0) {
        printf("Failed to query texture: %s\n", SDL_GetError());
        SDL_ClearError();
        t.w = 0;
        t.h = 0;
    }
    return t;
}

Tex LoadTex(const char* path)
{
    SDL_Surface* surface = DataFileCheck(path) ? IMG_Load(path) : nullptr;
    if (!surface) {
        DataFileNameInError(path);
        printf("Failed to IMG_Load: %s\n", SDL_GetError());
        SDL_ClearError();
        return Tex{nullptr, 0, 0};
    }
    return TexFromSurface(surface);
}

void FreeTex(Tex* t)
{
    if (t->texture)
        SDL_DestroyTexture(t->texture);
    *t = Tex{nullptr, 0, 0};
}

Tex LoadText(const char* text, TTF_Font* font, SDL_Color color)
{
    SDL_Surface* surface = TTF_RenderText_Blended(font, text, color);
    if (!surface) {
        printf("Failed to render text: %s\n", SDL_GetError());
        SDL_ClearError();
        return Tex{nullptr, 0, 0};
    }
    return TexFromSurface(surface);
}

void RenderTex(SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst)
{
    if (SDL_RenderCopy(Renderer, texture, src, dst) != 0) {
        printf("Failed to render texture: %s\n", SDL_GetError());
        SDL_ClearError();
    }
}
