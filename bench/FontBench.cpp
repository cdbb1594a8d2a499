// A 2,000-character text measured (Font::getWidth) and drawn (Font::render) in a bitmap font,
// against the same glyph rectangles computed from a plain table and drawn with direct
// SDL_RenderTexture calls on the strip's texture. Both run on the offscreen software renderer.
// Before timing, the bench checks that both sides measure the same width and draw the same pixels.

#include <Orvalith/Config.h>
#include <Orvalith/Font.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "BMPBytes.h"
#include "SameDrawing.h"
#include "SoftwareScreen.h"

using namespace Orvalith;

namespace {

constexpr int kLength = 2000;
constexpr int kGlyph = 5, kSeparator = 2, kHeight = 8;

// A strip of 94 glyphs 5 wide between separators 2 wide, each glyph its own colour, as BMP bytes.
std::vector<unsigned char> stripBytes() {
    const int width = kSeparator + 94 * (kGlyph + kSeparator);
    SDL_Surface* s = SDL_CreateSurface(width, kHeight, SDL_PIXELFORMAT_ARGB8888);
    SDL_ClearSurface(s, 0, 0, 0, 0);
    for (int g = 0; g < 94; ++g) {
        const SDL_Rect r{kSeparator + g * (kGlyph + kSeparator), 0, kGlyph, kHeight};
        SDL_FillSurfaceRect(s, &r, SDL_MapSurfaceRGBA(s, Uint8(g * 2), 200, Uint8(255 - g * 2), 255));
    }
    std::vector<unsigned char> bytes = OrvalithBench::bmpBytes(s);
    SDL_DestroySurface(s);
    return bytes;
}

// The baseline: the measures the font keeps (advance 6; the source from the middle of one
// separator to the middle of the next, 7 wide, starting at 1 + 7 g) in plain constants.
constexpr int kAdvance = kGlyph + 1, kKerning = 1, kSpace = kAdvance;

// The width Font::getWidth gives: a kerning between glyphs, none after the last.
int directWidth(const String& text) {
    int width = 0;
    for (char ch : text) width += ch == ' ' ? kSpace : kAdvance + kKerning;
    return text.empty() || text.back() == ' ' ? width : width - kKerning;
}

void directDraw(SDL_Renderer* renderer, SDL_Texture* texture, const String& text) {
    float pen = 0.0f;
    for (char ch : text) {
        if (ch == ' ') {
            pen += float(kSpace);
            continue;
        }
        const int g = ch - 33;
        const SDL_FRect src{float(1 + g * (kGlyph + kSeparator)), 0.0f, float(kGlyph + kSeparator), float(kHeight)};
        const SDL_FRect dst{pen, 0.0f, src.w, float(kHeight)};
        benchmark::DoNotOptimize(SDL_RenderTexture(renderer, texture, &src, &dst));
        pen += float(kAdvance + kKerning);
    }
}

struct Scene {
    Scene() {
        Screen* screen = OrvalithBench::showSoftwareScreen(640, 480);
        renderer = screen->getRenderer();
        Main* kit = Main::Instance();
        const std::vector<unsigned char> bytes = stripBytes();
        font = kit->IFontMgr()->get(kit->IFontMgr()->loadFromBuffer(bytes.data(), int(bytes.size()), "bench"));
        if (!font) std::abort();
        font->setKerning(kKerning);
        // Printable characters and spaces, as in running text.
        for (int i = 0; i < kLength; ++i) text += (i % 7 == 6) ? ' ' : char(33 + (i * 13) % 94);
        font->render("!", 0, 0, 0);
        Image* image = kit->IImageMgr()->get(font->getImage());
        int iter = 0, screenId = 0;
        if (image->findTex(iter, texture, screenId) != 0) std::abort();
        SDL_SetTextureAlphaMod(texture, 255);
        SDL_SetTextureBlendMode(texture, static_cast<SDL_BlendMode>(image->getBlendMode()));
        SDL_SetTextureColorMod(texture, 255, 255, 255);
        if (font->getWidth(text, -1) != directWidth(text)) std::abort();
        OrvalithBench::requireSameDrawing(renderer, [&] { font->render(text, 0, 0, 0); },
                                          [&] { directDraw(renderer, texture, text); });
    }
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Font* font = nullptr;
    String text;
};

Scene& scene() {
    static Scene s;
    return s;
}

void KitText(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.font->getWidth(s.text, -1));
        benchmark::DoNotOptimize(s.font->render(s.text, 0, 0, 0));
        SDL_FlushRenderer(s.renderer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLength);
}
BENCHMARK(KitText)->Unit(benchmark::kMicrosecond);

void DirectText(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(directWidth(s.text));
        directDraw(s.renderer, s.texture, s.text);
        SDL_FlushRenderer(s.renderer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLength);
}
BENCHMARK(DirectText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
