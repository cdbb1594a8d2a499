// Image costs against doing the same with SDL and libpng by hand.
//
// Drawing: one frame of 10,000 draws of a 16 x 16 image through Image::render, against the same
// 10,000 SDL_RenderTexture calls with a texture of that image on the same renderer (offscreen,
// software). "Frame" includes SDL_FlushRenderer, which rasterises the draws; "Calls" only queues
// them, so it shows the kit's own cost per draw. Target: the frame within 1.1x of the direct one.
//
// Loading: ImageMgr::loadFromFile of a 2048 x 2048 RGBA PNG (and closing the image), against
// reading the same file with libpng straight into an SDL surface. Target: within 1.15x.

#include <Orvalith/Config.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orvalith;

namespace {

constexpr int kDraws = 10000;
constexpr int kSide = 2048;

struct Fixture {
    Screen* screen = nullptr;
    int imageId = 0;
    SDL_Texture* direct = nullptr;
    std::string png;

    Fixture() {
        Main* kit = Main::Instance();
        screen = kit->IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(640, 480);
        if (!screen->show()) std::abort();
        SDL_Surface* sprite = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_ARGB8888);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) SDL_WriteSurfacePixel(sprite, x, y, Uint8(x * 16), Uint8(y * 16), 128, 255);
        imageId = kit->IImageMgr()->loadFromSurface(sprite, "sprite");
        direct = SDL_CreateTextureFromSurface(screen->getRenderer(), sprite);
        SDL_DestroySurface(sprite);
        if (imageId <= 0 || !direct) std::abort();

        // A picture with smooth areas and detail, like game art.
        SDL_Surface* big = SDL_CreateSurface(kSide, kSide, SDL_PIXELFORMAT_ABGR8888);
        Uint32 seed = 7;
        for (int y = 0; y < kSide; ++y) {
            Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(big->pixels) + y * big->pitch);
            for (int x = 0; x < kSide; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const Uint32 noise = (x / 64 + y / 64) % 3 == 0 ? (seed >> 28) : 0;
                row[x] = 0xFF000000u | Uint32((x / 8 + noise) & 0xFF) << 16 | Uint32((y / 8) & 0xFF) << 8 |
                         Uint32((x ^ y) / 16 & 0xFF);
            }
        }
        char dir[] = "/tmp/orvalith-imagebench-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        png = std::string(dir) + "/big.png";
        if (SavePNG(big, png.c_str()) != 0) std::abort();
        SDL_DestroySurface(big);
    }
    ~Fixture() {
        std::remove(png.c_str());
        std::remove(png.substr(0, png.rfind('/')).c_str());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void positions(int i, SDL_FRect& dst) {
    dst.x = float((i * 37) % 624);
    dst.y = float((i * 53) % 464);
    dst.w = dst.h = 16;
}

// 10,000 draws through draw(i, dst); with rasterise the queue is flushed inside the timing (a
// frame), otherwise outside it (the calls only).
template <class Draw>
void drawFrames(benchmark::State& state, bool rasterise, Draw draw) {
    SDL_Renderer* renderer = fixture().screen->getRenderer();
    SDL_FRect dst;
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            positions(i, dst);
            draw(dst);
        }
        if (!rasterise) state.PauseTiming();
        SDL_FlushRenderer(renderer);
        if (!rasterise) state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void imageDraws(benchmark::State& state, bool rasterise) {
    Image* image = Main::Instance()->IImageMgr()->get(fixture().imageId);
    drawFrames(state, rasterise, [image](SDL_FRect& dst) { image->render(0, nullptr, &dst); });
}

void directDraws(benchmark::State& state, bool rasterise) {
    SDL_Renderer* renderer = fixture().screen->getRenderer();
    SDL_Texture* texture = fixture().direct;
    drawFrames(state, rasterise, [renderer, texture](SDL_FRect& dst) { SDL_RenderTexture(renderer, texture, nullptr, &dst); });
}

BENCHMARK_CAPTURE(imageDraws, Frame_ImageRender, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(directDraws, Frame_DirectRenderTexture, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(imageDraws, Calls_ImageRender, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(directDraws, Calls_DirectRenderTexture, false)->Unit(benchmark::kMillisecond);

void Load_KitLoadFromFile(benchmark::State& state) {
    Fixture& f = fixture();
    ImageMgr* images = Main::Instance()->IImageMgr();
    for (auto _ : state) {
        const int id = images->loadFromFile(f.png.c_str(), "big");
        if (id <= 0) state.SkipWithError("load failed");
        images->close(id);
    }
}
BENCHMARK(Load_KitLoadFromFile)->Unit(benchmark::kMillisecond);

// libpng by hand into a surface, as an application without the kit would.
void Load_DirectLibpng(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        FILE* file = std::fopen(f.png.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        SDL_Surface* s = nullptr;
        png_bytep* rows = nullptr;
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            break;
        }
        png_init_io(png, file);
        png_read_info(png, info);
        const int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
        png_read_update_info(png, info);
        s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888);
        rows = static_cast<png_bytep*>(SDL_malloc(sizeof(png_bytep) * size_t(h)));
        for (int y = 0; y < h; ++y) rows[y] = static_cast<png_bytep>(s->pixels) + size_t(y) * s->pitch;
        png_read_image(png, rows);
        png_destroy_read_struct(&png, &info, nullptr);
        SDL_free(rows);
        std::fclose(file);
        benchmark::DoNotOptimize(s->pixels);
        SDL_DestroySurface(s);
    }
}
BENCHMARK(Load_DirectLibpng)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Main::Terminate();
    return 0;
}
