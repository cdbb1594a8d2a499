// 200 widgets of mixed kinds (labels, buttons, check boxes, progress bars), each updated with one
// motion event and drawn per frame, against the same fills, outlines and texts drawn directly
// through GFX and Font. Both draw the same frame (checked before timing).
#include <Orvalith.h>
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "SameDrawing.h"
#include "gui/WidgetPrivate.h"

using namespace Orvalith;

namespace {

constexpr int kWidgets = 200;

// What the baseline draws for one widget, read from it once.
struct Direct {
    int kind;
    float x, y, w, h;
    String text;
    float textX, textY;
    float cellWidth;
    int cells, filled;
};

struct Scene {
    Scene() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        kit = Main::Instance();
        Screen* screen = kit->IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(800, 600);
        if (!screen->show()) std::abort();
        renderer = screen->getRenderer();
        font = kit->IFontMgr()->get(kit->IGUIMgr()->getFontWhiteAA());
        if (!font) std::abort();
        SDL_zero(motion);
        motion.type = SDL_EVENT_MOUSE_MOTION;
        motion.motion.x = 799;
        motion.motion.y = 599;
        for (int i = 0; i < kWidgets; ++i) {
            Widget* w = nullptr;
            const unsigned id = static_cast<unsigned>(i + 1);
            switch (i % 4) {
                case 0: w = new (std::nothrow) WidgetLabel(id, "label", nullptr); break;
                case 1: w = new (std::nothrow) WidgetButton(id, "button", nullptr); break;
                case 2:
                    w = new (std::nothrow) WidgetCheckBox(id, "check", nullptr);
                    w->setSize(14, 14);
                    w->setValue(i % 8 == 2 ? 1 : 0);
                    break;
                default:
                    w = new (std::nothrow) WidgetProgressBar(id, "bar", nullptr);
                    w->setSize(90, 14);
                    w->setValue(i % 10);
                    break;
            }
            w->setPosition({static_cast<float>((i % 5) * 150 + 10), PH_NONE},
                           {static_cast<float>((i / 5) * 14 + 10), PH_NONE});
            w->setFeatures(WF_EVENTS, true);
            w->show();
            w->update(&motion, 1);
            widgets.emplace_back(w);
            Widget::PIMPL& p = *w->impl();
            Direct d{i % 4, float(p.screenX), float(p.screenY), float(p.width), float(p.height), p.text,
                     float(p.textScreenX), float(p.textScreenY), 0.0f, p.range, p.value};
            d.cellWidth = float(p.width - p.marginLeft - p.marginRight) / float(p.range);
            direct.push_back(d);
        }
        gfx = kit->IGFX();
        OrvalithBench::requireSameDrawing(renderer, [&] { drawKit(); }, [&] { drawDirect(); });
    }
    ~Scene() = default;

    void drawKit() {
        for (auto& w : widgets) {
            w->update(&motion, 1);
            w->render(0, -1);
        }
    }

    void text(const Direct& d) {
        font->setPosition({d.textX, PH_NONE}, {d.textY, PH_NONE});
        font->render(d.text, 0, 0, 0);
    }

    void drawDirect() {
        for (const Direct& d : direct) {
            switch (d.kind) {
                case 0: text(d); break;
                case 1:
                    gfx->rectFilledRound(d.x, d.y, d.x + d.w, d.y + d.h, 2, 200, 200, 195, 255, 0);
                    text(d);
                    gfx->rectRound(d.x, d.y, d.x + d.w, d.y + d.h, 2, 29, 82, 129, 255, 0);
                    break;
                case 2:
                    gfx->rectFilledRound(d.x, d.y, d.x + d.w, d.y + d.h, 0, 200, 200, 195, 255, 0);
                    for (int i = 0; i < 2; ++i)
                        gfx->rectRound(d.x + i, d.y + i, d.x + d.w - i, d.y + d.h - i, 0, 29, 82, 129, 255, 0);
                    if (d.filled)
                        gfx->rectFilled(d.x + 4, d.y + 4, d.x + 4 + d.w - 8, d.y + 4 + d.h - 8, 116, 194, 116, 255, 0);
                    break;
                default: {
                    gfx->rectFilledRound(d.x, d.y, d.x + d.w, d.y + d.h, 0, 200, 200, 195, 255, 0);
                    float x = d.x + 3;
                    for (int i = 0; i < d.cells; ++i) {
                        const bool full = d.filled > i;
                        gfx->rectFilled(x, d.y + 3, x + d.cellWidth, d.y + d.h - 3, full ? 123 : 213, full ? 235 : 213,
                                        full ? 125 : 213, 255, 0);
                        x += d.cellWidth;
                    }
                }
            }
        }
    }

    Main* kit = nullptr;
    GFX* gfx = nullptr;
    Font* font = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Event motion;
    std::vector<std::unique_ptr<Widget>> widgets;
    std::vector<Direct> direct;
};

Scene& scene() {
    static Scene s;
    return s;
}

void KitWidgets(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.drawKit();
        SDL_FlushRenderer(s.renderer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidgets);
}
BENCHMARK(KitWidgets)->Unit(benchmark::kMicrosecond);

void DirectWidgets(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.drawDirect();
        SDL_FlushRenderer(s.renderer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidgets);
}
BENCHMARK(DirectWidgets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
