// 10,000 animated sprites stepped (one logic tick) and drawn per frame through SpriteMgr::update
// and Sprite::render, against frame indices stepped in a plain array and the same source
// rectangles drawn with direct SDL_RenderTexture calls on the sheet's texture. Both run on the
// offscreen software renderer; the kit adds the table lookups, the timing test per sprite, the
// interpolation test and the check that the texture each sprite kept still holds. Each sprite is
// a child with an image of its own, as a game's copies of one animated figure are. Before timing,
// the bench checks that one tick steps every sprite one frame, as the baseline steps its array,
// and that both sides draw the same pixels.

#include <Orvalith/Config.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Sprite.h>
#include <Orvalith/Timer.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "BMPBytes.h"
#include "SameDrawing.h"
#include "SoftwareScreen.h"
#include "core/TimerPrivate.h"

using namespace Orvalith;

namespace {

constexpr int kSprites = 10000;
constexpr int kFrame = 8;
constexpr int kFrames = 4;
constexpr int kSide = 512;

// A sheet of 4 frames of 8x8 in one row, each frame its own colour, as BMP bytes.
std::vector<unsigned char> sheetBytes() {
    SDL_Surface* s = SDL_CreateSurface(kFrame * kFrames, kFrame, SDL_PIXELFORMAT_XRGB8888);
    for (int f = 0; f < kFrames; ++f) {
        const SDL_Rect r{f * kFrame, 0, kFrame, kFrame};
        SDL_FillSurfaceRect(s, &r, SDL_MapSurfaceRGB(s, Uint8(60 * f), Uint8(255 - 60 * f), 90));
    }
    std::vector<unsigned char> bytes = OrvalithBench::bmpBytes(s);
    SDL_DestroySurface(s);
    return bytes;
}

float spot(int i, int axis) { return float((i * (axis ? 37 : 101)) % (kSide - kFrame)); }

// The baseline: frame indices in a plain array, stepped once per tick, and the same source
// rectangles drawn straight on the sheet's texture.
struct Direct {
    Direct() : frames(kSprites, 0), at(kSprites) {
        for (int i = 0; i < kSprites; ++i) at[size_t(i)] = SDL_FPoint{spot(i, 0), spot(i, 1)};
    }
    void step() {
        for (int& f : frames) f = f < kFrames - 1 ? f + 1 : 0;
    }
    void draw(SDL_Renderer* renderer, SDL_Texture* texture) const {
        for (int i = 0; i < kSprites; ++i) {
            const SDL_FRect src{float(kFrame * frames[size_t(i)]), 0.0f, float(kFrame), float(kFrame)};
            const SDL_FRect dst{at[size_t(i)].x, at[size_t(i)].y, float(kFrame), float(kFrame)};
            benchmark::DoNotOptimize(SDL_RenderTexture(renderer, texture, &src, &dst));
        }
    }
    std::vector<int> frames;
    std::vector<SDL_FPoint> at;
};

struct Scene {
    Scene() {
        Screen* screen = OrvalithBench::showSoftwareScreen(kSide, kSide);
        renderer = screen->getRenderer();
        Main* kit = Main::Instance();
        timer = kit->ITimer()->impl();
        timer->running = 1;
        timer->startTicks = 0;
        timer->updateTicks = 1;
        const std::vector<unsigned char> bytes = sheetBytes();
        SpriteMgr* mgr = kit->ISpriteMgr();
        const int root = mgr->loadFromBuffer(bytes.data(), int(bytes.size()), "walker", kFrame, kFrame);
        if (root < 1) std::abort();
        mgr->get(root)->setFrameTime(0, -1, 0);  // a new frame at every logic tick
        for (int i = 0; i < kSprites; ++i) {
            Sprite* s = mgr->get(i == 0 ? root : mgr->child(root));
            if (!s) std::abort();
            s->setPosition(spot(i, 0), spot(i, 1), 0);
            sprites.push_back(s);
        }
        sprites[0]->render(0);
        Image* image = kit->IImageMgr()->get(sprites[0]->getImage());
        int iter = 0, screenId = 0;
        if (image->findTex(iter, texture, screenId) != 0) std::abort();
        SDL_SetTextureAlphaMod(texture, 255);
        SDL_SetTextureBlendMode(texture, static_cast<SDL_BlendMode>(image->getBlendMode()));
        SDL_SetTextureColorMod(texture, 255, 255, 255);

        // After the first tick, which starts every sprite's clock, each tick steps every sprite
        // one frame, as Direct::step steps its array.
        kitStep();
        Direct same;
        for (int i = 0; i < kSprites; ++i) same.frames[size_t(i)] = sprites[size_t(i)]->getFrameCurrent();
        for (int round = 0; round < kFrames + 1; ++round) {
            kitStep();
            same.step();
            for (int i = 0; i < kSprites; ++i)
                if (sprites[size_t(i)]->getFrameCurrent() != same.frames[size_t(i)]) std::abort();
        }
        OrvalithBench::requireSameDrawing(renderer, [&] { kitDraw(); }, [&] { same.draw(renderer, texture); });
    }
    void kitStep() {
        ++timer->updateTicks;
        Main::Instance()->ISpriteMgr()->update();
    }
    void kitDraw() {
        for (Sprite* sprite : sprites) benchmark::DoNotOptimize(sprite->render(0));
    }
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Timer::PIMPL* timer = nullptr;
    std::vector<Sprite*> sprites;
};

Scene& scene() {
    static Scene s;
    return s;
}

void KitSprites(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.kitStep();
        s.kitDraw();
        SDL_FlushRenderer(s.renderer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSprites);
}
BENCHMARK(KitSprites)->Unit(benchmark::kMillisecond);

void DirectSprites(benchmark::State& state) {
    Scene& s = scene();
    Direct direct;
    for (auto _ : state) {
        direct.step();
        direct.draw(s.renderer, s.texture);
        SDL_FlushRenderer(s.renderer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSprites);
}
BENCHMARK(DirectSprites)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
