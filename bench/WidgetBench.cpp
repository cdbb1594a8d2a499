// 200 widgets of mixed kinds (labels, buttons, check boxes, progress bars), each updated with one
// motion event and drawn per frame, against the same fills, outlines and texts drawn directly
// through GFX and Font; the same 200 widgets in a panel, routed and drawn by the GUI manager (one
// motion event and one logic tick a frame) against the same direct drawing; that panel loaded from
// an archive by GUIMgr::load against blockLoad of its 202 records; and a long text box. Each pair
// draws the same frame (checked before timing).
#include <Orvalith.h>
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "SameDrawing.h"
#include "SoftwareScreen.h"
#include "gui/WidgetPrivate.h"

#include <unistd.h>

using namespace Orvalith;

namespace {

// The grid in Scene has five columns, so 200 widgets make 40 rows, the last at y = 39 * 14 + 10 =
// 556, inside the 600-pixel screen. The panel scene, the record names and the item counts all
// follow from this number.
constexpr int kWidgets = 200;

// What the baseline draws for one widget, read from it once.
struct Direct {
    // The kind is the widget's index modulo 4: 0 label, 1 button, 2 check box, 3 progress bar. The
    // switch in drawDirect and the kinds array in PanelScene use the same order, so a change to
    // one has to be made in all of them.
    int kind;
    float x, y, w, h;
    String text;
    float textX, textY;
    float cellWidth;
    // Taken from the widget's range and value: a bar draws this many cells and colours the first
    // ones, while a check box uses only whether filled is nonzero.
    int cells, filled;
};

struct Scene {
    Scene() {
        Screen* screen = OrvalithBench::showSoftwareScreen(800, 600);
        renderer = screen->getRenderer();
        kit = Main::Instance();
        font = kit->IFontMgr()->get(kit->IGUIMgr()->getFontWhiteAA());
        if (!font) std::abort();
        SDL_zero(motion);
        motion.type = SDL_EVENT_MOUSE_MOTION;
        // The bottom right corner lies beyond the last column, which starts at x = 610, and the
        // last row, which starts at y = 556. The direct drawing has just one plain look per
        // widget, so the pointer is kept away from them.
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
                    // Check boxes have i = 2, 6, 10 and so on, and i % 8 is 2 for every other one,
                    // so half are drawn with the inner square and half without.
                    w->setValue(i % 8 == 2 ? 1 : 0);
                    break;
                default:
                    w = new (std::nothrow) WidgetProgressBar(id, "bar", nullptr);
                    w->setSize(90, 14);
                    w->setValue(i % 10);
                    break;
            }
            // Column i % 5 and row i / 5: widget 7 goes to x = 2 * 150 + 10 = 310 and y = 1 * 14 +
            // 10 = 24. The row step equals the 14-pixel height of the check boxes and bars, so
            // those rows touch but do not overlap.
            w->setPosition({static_cast<float>((i % 5) * 150 + 10), PH_NONE},
                           {static_cast<float>((i / 5) * 14 + 10), PH_NONE});
            w->setFeatures(WF_EVENTS, true);
            w->show();
            w->update(&motion, 1);
            widgets.emplace_back(w);
            Widget::PIMPL& p = *w->impl();
            // Read only after the widget was sized, placed, shown and updated, so the baseline
            // gets the settled figures. The initialiser fills Direct by position, so it must
            // follow the order of its fields.
            Direct d{i % 4, float(p.screenX), float(p.screenY), float(p.width), float(p.height), p.text,
                     float(p.textScreenX), float(p.textScreenY), 0.0f, p.range, p.value};
            // Width of one cell once both margins are taken off. Only the progress bar case reads
            // it; for the other kinds the value is unused, and the division is in floating point,
            // so a zero range would not trap.
            d.cellWidth = float(p.width - p.marginLeft - p.marginRight) / float(p.range);
            direct.push_back(d);
        }
        gfx = kit->IGFX();
        // Runs last because both lambdas need the finished lists and gfx. A change in how the kit
        // draws one of these widgets has to be repeated in drawDirect for the two frames to match.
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

    // Repeats the fills, outlines and texts of the four kinds with fixed colours. The order inside
    // a case matters where shapes overlap: the button's outline comes after its text, and the
    // check mark after its box.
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
                    // Two one-pixel outlines, the second inset by one on each side, give a border
                    // two pixels thick.
                    for (int i = 0; i < 2; ++i)
                        gfx->rectRound(d.x + i, d.y + i, d.x + d.w - i, d.y + d.h - i, 0, 29, 82, 129, 255, 0);
                    // The mark is inset four pixels on each side: a 14-pixel box at x = 10 gets a
                    // square from 14 to 10 + 4 + 14 - 8 = 20.
                    if (d.filled)
                        gfx->rectFilled(d.x + 4, d.y + 4, d.x + 4 + d.w - 8, d.y + 4 + d.h - 8, 116, 194, 116, 255, 0);
                    break;
                default: {
                    gfx->rectFilledRound(d.x, d.y, d.x + d.w, d.y + d.h, 0, 200, 200, 195, 255, 0);
                    float x = d.x + 3;
                    for (int i = 0; i < d.cells; ++i) {
                        // With a value of 7, cells 0 to 6 are green and the rest grey; a value of
                        // 0 leaves them all grey.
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
    // Built on the first call, which each benchmark makes before its timed loop, so the setup and
    // the drawing check are not measured. PanelScene and LongText call this in their constructors,
    // so the scene is complete before them and is destroyed after them.
    static Scene s;
    return s;
}

void KitWidgets(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.drawKit();
        // SDL queues draw commands, so the flush makes the drawing itself part of the timed
        // iteration. The direct counterpart flushes in the same place, which keeps the pair
        // comparable.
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

// The same widgets as children of one panel that covers the screen and draws no frame of its own,
// so the GUI manager's frame is the direct one.
struct PanelScene {
    PanelScene() {
        Scene& s = scene();
        gui = s.kit->IGUIMgr();
        id = gui->create("bench", 0x42000000);
        Panel* panel = gui->getPanel(id);
        if (!panel) fail("no panel");
        Widget* frame = panel->baseWidget();
        frame->setSize(800, 600);
        frame->setPosition({0, PH_NONE}, {0, PH_NONE});
        frame->setFeatures(WF_BGDISABLE, true);
        frame->setBorderColor(0, 0, 0, 0, -1);
        frame->show();
        // Indexed by i % 4, in the order in which Scene creates its widgets, so child i has the
        // same kind as its model.
        const eWidgetType kinds[] = {WT_LABEL, WT_BUTTON, WT_CHECKBOX, WT_PROGRESSBAR};
        for (int i = 0; i < kWidgets; ++i) {
            const Widget* model = s.widgets[static_cast<size_t>(i)].get();
            const std::string name = "w" + std::to_string(i);
            // Child ids run from 1 to 200, one above the index, and getWidget below looks the
            // child up by the same id.
            if (panel->createWidget(name.c_str(), kinds[i % 4], i + 1) != 0) fail("a child could not be made");
            Widget* w = panel->getWidget(i + 1);
            // Everything that shapes the picture is copied from the model widget, so the panel can
            // be checked against the direct list that Scene has already collected.
            w->setText(model->impl()->text, model->impl()->textPosX, model->impl()->textPosY);
            w->setSize(model->getWidth(), model->getHeight());
            w->setRange(model->getRange());
            w->setValue(model->getValue());
            w->setPosition(model->getPositionX(), model->getPositionY());
        }
        SDL_zero(tick);
        tick.type = OV8_EVENT_TYPE;
        tick.user.code = EC_LOGIC;
        // One whole frame of events, tick and render runs before the comparison, so the children
        // have been updated when gui->render() is checked.
        frameOnce();
        OrvalithBench::requireSameDrawing(s.renderer, [&] { gui->render(); }, [&] { s.drawDirect(); });

        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char dir[] = "/tmp/guibench-XXXXXX";
        if (!mkdtemp(dir)) fail("no directory");
        directory = dir;
        archive = s.kit->IArchiveMgr()->create((directory + "/panel.cdc").c_str(), 1024);
        if (archive <= 0) fail("no archive");
        if (const int rc = panel->save(archive)) fail(("the panel could not be saved: " + std::to_string(rc)).c_str());
        // 201 names stand for 202 records, because the panel's record and its frame's record share
        // the name "bench".
        names.push_back("bench");
        for (int i = 0; i < kWidgets; ++i) names.push_back("w" + std::to_string(i));
    }
    ~PanelScene() {
        Main::Instance()->IArchiveMgr()->close(archive);
        // The file goes before its directory, since rmdir removes only an empty one.
        std::remove((directory + "/panel.cdc").c_str());
        rmdir(directory.c_str());
    }
    [[noreturn]] static void fail(const char* why) {
        std::fprintf(stderr, "GUI bench: %s\n", why);
        std::abort();
    }
    // One frame of the panel: the motion event and the logic tick are passed in separate update
    // calls, then everything is drawn. The constructor and KitPanel share it, so the checked frame
    // is made the same way as the timed one.
    void frameOnce() {
        gui->update(&scene().motion);
        gui->update(&tick);
        gui->render();
    }
    GUIMgr* gui = nullptr;
    int id = 0;
    int archive = 0;
    SDL_Event tick;
    std::string directory;
    std::vector<std::string> names;  // the records: the panel's, then the 200 widgets'
};

PanelScene& panelScene() {
    static PanelScene p;
    return p;
}

void KitPanel(benchmark::State& state) {
    PanelScene& p = panelScene();
    for (auto _ : state) {
        p.frameOnce();
        SDL_FlushRenderer(scene().renderer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidgets);
}
// Has to stay registered ahead of KitPanelLoad, which closes the panel that this benchmark draws.
BENCHMARK(KitPanel)->Unit(benchmark::kMicrosecond);

void DirectPanel(benchmark::State& state) {
    Scene& s = scene();
    panelScene();  // the same state of the world as KitPanel
    for (auto _ : state) {
        s.drawDirect();
        SDL_FlushRenderer(s.renderer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidgets);
}
BENCHMARK(DirectPanel)->Unit(benchmark::kMicrosecond);

// Loading the panel (its 202 records) as a new one: the saved panel is closed first, so the load
// is not shared with it. The close of the loaded panel is not timed.
void KitPanelLoad(benchmark::State& state) {
    PanelScene& p = panelScene();
    // The library may call this function several times while it settles the iteration count, and
    // from the second call on the saved panel is already gone, hence the test.
    if (p.gui->getPanel(p.id)) p.gui->close(p.id);
    for (auto _ : state) {
        const int id = p.gui->load(p.archive, "bench");
        if (id <= 0) PanelScene::fail("the panel could not be loaded");
        state.PauseTiming();
        // Closing the copy in each iteration lets the next load start from the same state, with no
        // "bench" panel left open by this loop.
        p.gui->close(id);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kWidgets + 2));
}
BENCHMARK(KitPanelLoad)->Unit(benchmark::kMicrosecond);

void DirectPanelLoad(benchmark::State& state) {
    PanelScene& p = panelScene();
    Archive* archive = Main::Instance()->IArchiveMgr()->get(p.archive);
    const char* widgetType = "OV8_GUIWIDGET";
    for (auto _ : state) {
        // Runs one past the last index of names on purpose: i = 0 and i = 1 both read names[0], i
        // = 2 reads names[1], which is "w0", and i = 201 reads names[200], which is "w199". That
        // makes 202 reads.
        for (size_t i = 0; i <= p.names.size(); ++i) {
            Archive::Block b;
            // The panel's record, its frame's record under the same name, then the widgets'.
            const bool panelRecord = i == 0;
            SDL_strlcpy(b.name, p.names[i == 0 ? 0 : i - 1].c_str(), sizeof b.name);
            SDL_strlcpy(b.type, panelRecord ? "OV8_GUIPANEL" : widgetType, sizeof b.type);
            if (archive->blockLoad(b) != 0) PanelScene::fail("a record could not be read");
            benchmark::DoNotOptimize(b.data);
            // Each block's data is released before the next read, so memory does not grow with the
            // iterations; the release is part of the measured time.
            archive->blockLoadReleaseData(b);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kWidgets + 2));
}
BENCHMARK(DirectPanelLoad)->Unit(benchmark::kMicrosecond);

// A 10,000-line text box: one key event and one render a frame, against drawing its visible lines
// directly. Nothing an event does may grow with the whole text.
struct LongText {
    static constexpr int kLines = 10000;
    static constexpr int kVisible = 20;
    LongText() {
        Scene& s = scene();  // the screen and the font
        kit = s.kit;
        font = s.font;
        renderer = s.renderer;
        box = new (std::nothrow) WidgetTextBox(0x900, "long", nullptr);
        box->setFeatures(WF_TEXTBOX_MULTILINE | WF_EVENTS, true);
        // Room for 20 lines plus three pixels above and below, the same inset that drawDirect uses
        // for its clip rectangle.
        box->setSize(400, kVisible * font->getHeight() + 6);
        box->setPosition({10, PH_NONE}, {10, PH_NONE});
        box->setText("line 1 of the long text", {0, PH_NONE}, {0, PH_NONE});
        for (int i = 2; i <= kLines; ++i) box->appendLine(("line " + std::to_string(i) + " of the long text").c_str());
        box->show();
        // The point (50, 20) lies inside the box, whose corner is at (10, 10), so the pointer is
        // over it when the key event arrives.
        kit->ICursorMgr()->setPosition(50, 20, kit->IConfigMgr()->get(0)->getID());
        kit->ICursorMgr()->update();
        SDL_zero(key);
        key.type = SDL_EVENT_KEY_DOWN;
        key.key.key = SDLK_DOWN;
        box->update(&key, 1);  // the cursor on line 2, hovered
        OrvalithBench::requireSameDrawing(renderer, [&] { box->render(0, -1); }, [&] { drawDirect(2); });
    }
    void step() {
        // Down and up in turn: the cursor moves, the view stays.
        key.key.key = key.key.key == SDLK_DOWN ? SDLK_UP : SDLK_DOWN;
        box->update(&key, 1);
        box->render(0, -1);
    }
    // cursorLine counts from 1, as getLine does; that line is rendered with 1 as the argument
    // after its text and the others with 0.
    void drawDirect(int cursorLine) {
        Widget::PIMPL& p = *box->impl();
        const float x = float(p.screenX), y = float(p.screenY), w = float(p.width), h = float(p.height);
        GFX* gfx = kit->IGFX();
        gfx->rectFilledRound(x, y, x + w, y + h, 2, 190, 190, 190, 255, 0);
        gfx->rectRound(x, y, x + w, y + h, 2, 29, 82, 129, 255, 0);
        Screen* screen = kit->IConfigMgr()->get(0);
        SDL_Rect clip{p.screenX + 3, p.screenY + 3, p.width - 6, p.height - 6};
        // The clip applies to the lines alone, so it is set after the background and outline are
        // drawn and taken off at the end; otherwise the next frame's box would be cut to the text
        // area.
        screen->setClipRect(&clip);
        float ly = float(clip.y);
        for (int i = 0; i < kVisible; ++i) {
            font->setPosition({float(clip.x), PH_NONE}, {ly, PH_NONE});
            font->render(box->getLine(i + 1), i + 1 == cursorLine ? 1 : 0, 0, 0);
            ly += float(font->getHeight());
        }
        screen->setClipRect(nullptr);
    }
    Main* kit = nullptr;
    Font* font = nullptr;
    SDL_Renderer* renderer = nullptr;
    WidgetTextBox* box = nullptr;
    SDL_Event key;
};

LongText& longText() {
    static LongText t;
    return t;
}

void KitLongTextBox(benchmark::State& state) {
    LongText& t = longText();
    for (auto _ : state) {
        t.step();
        SDL_FlushRenderer(t.renderer);
    }
}
BENCHMARK(KitLongTextBox)->Unit(benchmark::kMicrosecond);

void DirectLongTextBox(benchmark::State& state) {
    LongText& t = longText();
    int line = 1;
    for (auto _ : state) {
        // Switches between 1 and 2 (3 - 1 = 2, 3 - 2 = 1), matching the cursor's moves in
        // LongText::step.
        line = 3 - line;
        t.drawDirect(line);
        SDL_FlushRenderer(t.renderer);
    }
}
BENCHMARK(DirectLongTextBox)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
