// The scene model: layer slots, layer kinds, features, per-layer settings, overlays, dimensions
// and the state dump.
#include "support/TestSupport.h"

#include <utility>

#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneLayerTilePrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

// Tests the scene model through one Scene that the kit's scene manager creates before every test.
// The tests fill numbered layer slots with createLayer() or addLayer(), change the layers by ID,
// and compare return codes and getters with what the scene should hold. Where the public calls do
// not show enough, they read the private state through impl() or count exact lines in the log
// text. Steps inside one test build on each other: slots, flags and log lines left by an earlier
// step are the starting point of the next, so reordering them changes the expected numbers.
class SceneModel : public KitTest {
protected:
    // The base SetUp() comes first because the kit pointer used on the next line belongs to it. A
    // failed ASSERT here makes GoogleTest skip the test body, so no test runs with a null scene.
    void SetUp() override {
        KitTest::SetUp();
        const int id = kit->ISceneMgr()->create("level", 0);
        ASSERT_GT(id, 0);
        scene = kit->ISceneMgr()->get(id);
    }
    // Borrowed from the scene manager, so the fixture never deletes it.
    Scene* scene = nullptr;
};

// An application's own layer that claims to be a tile layer.
class ImpostorLayer : public SceneLayer {
public:
    explicit ImpostorLayer(int* deleted = nullptr) : SceneLayer("impostor"), deletedCount(deleted) {}
    // Counts destructions, which lets a test prove that the scene deletes an added layer exactly
    // once. The counter may be null.
    ~ImpostorLayer() override {
        if (deletedCount) ++*deletedCount;
    }
    // The claim contradicts the class, which does not derive from SceneLayerTile. Code that
    // trusted this value and cast the layer would treat it as an object it is not.
    eSceneLayerType getType() const override { return SLT_TILE; }
    int update(Scene*, SceneLayerContext&) override { return 0; }
    int render(Scene*, SceneLayerContext&) override { return 0; }
    // Borrowed pointer: the counter must outlive the layer, so a test using it closes the layer
    // before its local variable goes away.
    int* deletedCount;
};

// The cases share one scene and run in order. The gap of 16 creates the slots that "occupied",
// "lowest empty" and "next to the end" rely on, so a case cannot be moved or dropped alone.
TEST_F(SceneModel, LayerSlotsAreChosenAndLimitedAsTheRulesSay) {
    const struct {
        const char* label;
        eSceneLayerType type;
        // IDs start at 1, and -1 asks for the lowest empty slot. Any other ID names the slot
        // itself, and the slots missing below it are added empty, up to the gap limit.
        int layerID;
        // The new layer's ID, or a negative code: -511 for type 0, -510 for an unknown type, -1
        // when the ID is refused.
        int expected;
        // Counts empty slots too. With no slots yet, ID 16 adds 16 of them, 15 empty; ID 17 would
        // need 17 and is refused before any is added, so the count stays 0.
        int slotsAfter;
        const char* logLine;  // expected once; null for no new line of this kind
    } cases[] = {
        {"type 0", SLT_NONE, -1, -511, 0, "[Scene] Error: createLayer() invalid layer type.\n"},
        {"ID 0", SLT_TILE, 0, -1, 0, nullptr},
        {"ID -2", SLT_TILE, -2, -1, 0, nullptr},
        {"gap of 17", SLT_TILE, 17, -1, 0,
         "[Scene] Warning: layer ID 17 exceeds maximum gap limit (17 layers needed, max 16). creation aborted.\n"},
        {"gap of 16", SLT_TILE, 16, 16, 16, "[Scene] Warning: inserted 15 empty layers to reach ID 16.\n"},
        {"occupied", SLT_OBJECT, 16, -1, 16, "[Scene] Error: layer ID 16 is already occupied by 'layer'.\n"},
        {"lowest empty", SLT_OBJECT, -1, 1, 16, "[Scene] Info: created layer 'layer' (type 2) at index 1.\n"},
        {"next to the end", SLT_IMAGE, 17, 17, 17, "[Scene] Info: created layer 'layer' (type 3) at index 17.\n"},
        {"unknown type", static_cast<eSceneLayerType>(7), 20, -510, 17,
         "[Scene] Error: createLayer() unknown layer type 7.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The log grows through the whole test, so each case compares the count with its own
        // starting value instead of expecting exactly one line.
        const size_t before = c.logLine ? countOf(logText(), c.logLine) : 0;
        EXPECT_EQ(scene->createLayer("layer", c.type, c.layerID, 0, 0), c.expected);
        // SLT_NONE asks for the number of slots, not of layers without a type: after the gap of 16
        // the answer is 16 though one layer exists.
        EXPECT_EQ(scene->getLayerCount(SLT_NONE), c.slotsAfter);
        if (c.logLine) {
            EXPECT_EQ(countOf(logText(), c.logLine), before + 1) << logText();
        }
    }
    // Failing ID checks log nothing.
    EXPECT_EQ(countOf(logText(), "layer ID 0"), 0u);
    // Counting by kind skips empty slots. Of the 17 slots, 16 holds the tile layer, 1 the object
    // layer and 17 the image layer; the other 14 are empty.
    EXPECT_EQ(scene->getLayerCount(SLT_TILE), 1);
    EXPECT_EQ(scene->getLayerCount(SLT_OBJECT), 1);
    EXPECT_EQ(scene->getLayerCount(SLT_IMAGE), 1);
}

TEST_F(SceneModel, LayerKindsAndTheirDefaults) {
    ASSERT_EQ(scene->createLayer("tiles", SLT_TILE, -1, 10, 5), 1);
    // Sizes below one are raised to one rather than refused, so 0 x -3 gives a layer of 1 x 1
    // cells.
    ASSERT_EQ(scene->createLayer("zero", SLT_TILE, -1, 0, -3), 2);
    ASSERT_EQ(scene->createLayer("objects", SLT_OBJECT, -1, 0, 0), 3);
    // For an object layer the first number is the cell size of its spatial grid. 32 is kept as
    // given, while 0 selects the default of 64.
    ASSERT_EQ(scene->createLayer("objects32", SLT_OBJECT, -1, 32, 0), 4);
    ASSERT_EQ(scene->createLayer("image", SLT_IMAGE, -1, 0, 0), 5);
    SceneLayerTile* tiles = scene->accessLayerTile(1);
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->getWidth(), 10);
    EXPECT_EQ(tiles->getHeight(), 5);
    // Cells are indexed by row, then column, so [4][9] is the last cell of a layer 10 wide and 5
    // high. New cells hold 0.
    EXPECT_EQ(tiles->cells[4][9], 0u);
    EXPECT_EQ(scene->accessLayerTile(2)->getWidth(), 1);
    EXPECT_EQ(scene->accessLayerTile(2)->getHeight(), 1);
    EXPECT_EQ(scene->accessLayerObject(3)->objectImpl()->grid.cellSize, 64);
    EXPECT_EQ(scene->accessLayerObject(4)->objectImpl()->grid.cellSize, 32);
    EXPECT_NE(scene->accessLayerImage(5), nullptr);
    // An accessor gives null both for a layer of another kind and for an ID past the last slot, so
    // callers need a single check.
    EXPECT_EQ(scene->accessLayerTile(3), nullptr);
    EXPECT_EQ(scene->accessLayerObject(1), nullptr);
    EXPECT_EQ(scene->accessLayerImage(6), nullptr);
    // The defaults belong to the common layer part, so they must be the same for tile, object and
    // image layers.
    for (int id = 1; id <= 5; ++id) {
        SCOPED_TRACE(id);
        const SceneLayer::PIMPL& l = *scene->impl()->layerAt(id)->impl();
        EXPECT_EQ(l.features, 0u);
        EXPECT_EQ(l.alpha, 255);
        EXPECT_EQ(l.parallaxX, 1.0f);
        EXPECT_EQ(l.cellGridColor, 0x00FF00FFu);
        EXPECT_TRUE(l.clamp);
        EXPECT_EQ(l.screenAnchorY, 0.5f);
        EXPECT_EQ(l.targetLayerID, -1);
        EXPECT_EQ(l.shakeDecay, 5.0f);
    }
    EXPECT_EQ(scene->getLayerType(1), SLT_TILE);
    EXPECT_EQ(scene->getLayerType(3), SLT_OBJECT);
    EXPECT_EQ(scene->getLayerType(5), SLT_IMAGE);
    // IDs just outside the range 1 to 5 report no type instead of failing.
    EXPECT_EQ(scene->getLayerType(0), SLT_NONE);
    EXPECT_EQ(scene->getLayerType(6), SLT_NONE);
}

TEST_F(SceneModel, ClosingEmptiesTheSlotAndKeepsTheOtherIds) {
    ASSERT_EQ(scene->createLayer("a", SLT_TILE, -1, 2, 2), 1);
    ASSERT_EQ(scene->createLayer("b", SLT_TILE, -1, 2, 2), 2);
    ASSERT_EQ(scene->createLayer("c", SLT_TILE, 2, 2, 2), -1);
    EXPECT_EQ(countOf(logText(), "[Scene] Error: layer ID 2 is already occupied by 'b'.\n"), 1u);
    EXPECT_TRUE(scene->closeLayer(2));
    // Closing the last slot does not shrink the list; otherwise the number of slots would be 1
    // here.
    EXPECT_EQ(scene->getLayerCount(SLT_NONE), 2);
    // Closing an empty slot succeeds because the slot exists. IDs 0 and 3 fail because they name
    // no slot.
    EXPECT_TRUE(scene->closeLayer(2));   // an empty slot
    EXPECT_FALSE(scene->closeLayer(0));
    EXPECT_FALSE(scene->closeLayer(3));
    // The closed ID can be requested again, and layer 1 keeps its own ID and name meanwhile.
    EXPECT_EQ(scene->createLayer("c", SLT_TILE, 2, 2, 2), 2);
    String name;
    EXPECT_TRUE(scene->getLayerName(1, name));
    EXPECT_EQ(name, "a");
    EXPECT_TRUE(scene->getLayerName(2, name));
    EXPECT_EQ(name, "c");
    // -1 takes the lowest empty slot.
    EXPECT_TRUE(scene->closeLayer(1));
    EXPECT_EQ(scene->createLayer("d", SLT_TILE, -1, 2, 2), 1);
}

TEST_F(SceneModel, AddLayerOwnsTheLayerOnceAndJudgesItsKindByItsClass) {
    int deleted = 0;
    auto* impostor = new (std::nothrow) ImpostorLayer(&deleted);
    EXPECT_EQ(scene->addLayer(nullptr, -1), -511);
    ASSERT_EQ(scene->addLayer(impostor, -1), 1);
    // The log line prints the type the layer claims, while the checks below show that lookups go
    // by its class.
    EXPECT_EQ(countOf(logText(), "[Scene] Info: added layer 'impostor' (type 1) at index 1.\n"), 1u);
    // A second slot for the same layer would delete it twice.
    EXPECT_EQ(scene->addLayer(impostor, -1), -1);
    // Refused for an explicit ID as well as for an automatic one. The slot count of 1 below shows
    // that no slots were added on the way to 5.
    EXPECT_EQ(scene->addLayer(impostor, 5), -1);
    EXPECT_EQ(scene->getLayerCount(SLT_NONE), 1);
    // It says "tile layer" but is none: it is never used as one.
    EXPECT_EQ(scene->accessLayerTile(1), nullptr);
    EXPECT_EQ(scene->getLayerType(1), SLT_NONE);
    EXPECT_EQ(scene->getLayerCount(SLT_TILE), 0);
    EXPECT_EQ(scene->setLayerPosition(1, {10.0f, PH_NONE}, {0.0f, PH_NONE}), -254);
    EXPECT_TRUE(scene->setLayerFeatures(1, SLF_UPDATE, true));  // no tile validation for it
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(scene->getWidth(), 0);
    // A layer of a kit class added by the application is of its kind.
    auto* tiles = new (std::nothrow) SceneLayerTile("own tiles", 2, 3);
    ASSERT_EQ(scene->addLayer(tiles, 4), 4);
    // The same pointer comes back: the scene stores the object it was given, not a copy.
    EXPECT_EQ(scene->accessLayerTile(4), tiles);
    EXPECT_TRUE(scene->closeLayer(1));
    // Exactly one deletion, made by closing slot 1. The two refused adds neither deleted the layer
    // nor recorded it again.
    EXPECT_EQ(deleted, 1);
}

TEST_F(SceneModel, FeaturesReportOnlyChangesThatTookPlace) {
    ASSERT_EQ(scene->createLayer("tiles", SLT_TILE, -1, 4, 4), 1);
    const std::string disabled = "[Scene] Info: layer 'tiles' with ID '1' disabled.\n";
    EXPECT_FALSE(scene->setLayerFeatures(0, SLF_UPDATE, true));
    EXPECT_FALSE(scene->setLayerFeatures(2, SLF_UPDATE, true));
    // Asking for Update and Render on a layer without Update: Update is taken by the implied
    // step, so the request counts as not all taken, although both are set.
    EXPECT_FALSE(scene->setLayerFeatures(1, static_cast<eSceneLayerFeature>(SLF_UPDATE | SLF_RENDER), true));
    // 0x28 is 0x20 plus 0x08, the two requested flags. A false result therefore does not mean that
    // nothing was set.
    EXPECT_EQ(scene->getLayerFeatures(1), 0x28u);
    // Taken before a request that changes nothing, to prove that such a request writes no line.
    const size_t lines = countOf(logText(), "[Scene] Info:");
    EXPECT_FALSE(scene->setLayerFeatures(1, SLF_UPDATE, true));
    EXPECT_EQ(countOf(logText(), "[Scene] Info:"), lines);
    EXPECT_TRUE(scene->setLayerFeatures(1, SLF_SMOOTHSCROLL, true));
    EXPECT_TRUE(scene->setLayerFeatures(1, SLF_SMOOTHSCROLL, false));
    EXPECT_FALSE(scene->setLayerFeatures(1, SLF_SMOOTHSCROLL, false));
    EXPECT_EQ(countOf(logText(), "[Scene] Info: set SmoothScroll flag for layer 'tiles' with ID '1'.\n"), 1u);
    EXPECT_EQ(countOf(logText(), "[Scene] Info: unset SmoothScroll flag for layer 'tiles' with ID '1'.\n"), 1u);
    // A feature value of 0 means "disable the layer" and clears every flag, even with true as the
    // last argument. Repeating it still succeeds but writes no second line, hence the single
    // "disabled" line expected below.
    EXPECT_TRUE(scene->setLayerFeatures(1, static_cast<eSceneLayerFeature>(0), true));
    EXPECT_EQ(scene->getLayerFeatures(1), 0u);
    EXPECT_TRUE(scene->setLayerFeatures(1, static_cast<eSceneLayerFeature>(0), true));
    EXPECT_EQ(countOf(logText(), disabled), 1u);
    // Bits without meaning are ignored.
    EXPECT_TRUE(scene->setLayerFeatures(1, static_cast<eSceneLayerFeature>(SLF_PAUSE | 0x4000), true));
    // Only the Pause bit is stored; 0x4000 is dropped without making the call fail.
    EXPECT_EQ(scene->getLayerFeatures(1), static_cast<unsigned int>(SLF_PAUSE));
}

TEST_F(SceneModel, RenderOnATileLayerWithUnknownTilesFailsValidation) {
    ASSERT_EQ(scene->createLayer("ground", SLT_TILE, -1, 3, 2), 1);
    // The arguments are row, then column: (1, 2) is the last cell of a layer 3 wide and 2 high.
    // The value is tile 5 with the top bit set as a flip flag.
    scene->accessLayerTile(1)->setCellValue(1, 2, 0x80000005u);
    EXPECT_FALSE(scene->setLayerFeatures(1, SLF_RENDER, true));
    // Render needs Update, so the refused Update leaves neither flag behind.
    EXPECT_EQ(scene->getLayerFeatures(1), 0u);
    EXPECT_EQ(scene->impl()->layerAt(1)->impl()->tileSetsReady, 0);
    // Validation runs for the implied Update and again for Render.
    EXPECT_EQ(countOf(logText(), "\nError: tile '5' in layer 'ground' not found in loaded TileSets.\n"), 2u);
    EXPECT_EQ(countOf(logText(), "[Scene] Warning: attempt to set Update flag for layer 'ground' with ID '1' failed "
                                 "(TileSets not loaded).\n"),
              1u);
    EXPECT_EQ(countOf(logText(), "[Scene] Warning: attempt to set Render flag for layer 'ground' with ID '1' failed "
                                 "(TileSets not loaded).\n"),
              1u);
    // A tileset covering GID 5 makes it valid (mask drops the flip flag).
    auto* set = new (std::nothrow) Scene::PIMPL::TileSet();
    set->firstGID = 1;
    set->tileCount = 8;
    scene->impl()->tileSets.push_back(set);
    // The earlier refusal is not remembered: the tiles are validated again and pass now that a
    // tileset covers them.
    EXPECT_TRUE(scene->setLayerFeatures(1, SLF_UPDATE, true));
    EXPECT_EQ(scene->impl()->layerAt(1)->impl()->tileSetsReady, 1);
    // Loop flags need no tiles and are never refused for them.
    EXPECT_TRUE(scene->setLayerFeatures(1, SLF_LOOPX, true));
}

// The view is cut by the drawn layers that are there: one closed cuts it no more, whether it was
// the smallest or not, and the view stays whole once no drawn layer is left.
TEST_F(SceneModel, ClosingALayerRecomputesTheEffectiveViewport) {
    SDL_Rect view = {0, 0, 640, 480};
    ASSERT_TRUE(scene->setViewport(&view));
    // 100 x 100, 200 x 150 and 50 x 40 pixels; the last one is never drawn.
    const struct {
        // The pixel size of a layer is its cells times the cell size, so 20 x 15 cells of 10 give
        // 200 x 150.
        int cols, rows, cell;
        bool drawn;
    } layers[] = {{10, 10, 10, true}, {20, 15, 10, true}, {5, 4, 10, false}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(scene->createLayer("layer", SLT_TILE, i + 1, layers[i].cols, layers[i].rows), i + 1);
        // The cell size is set before Render is switched on, so the layer already has its pixel
        // size when it starts to cut the view.
        scene->accessLayerTile(i + 1)->setCellWidth(layers[i].cell);
        scene->accessLayerTile(i + 1)->setCellHeight(layers[i].cell);
        if (layers[i].drawn) {
            ASSERT_TRUE(scene->setLayerFeatures(i + 1, SLF_RENDER, true));
        }
    }
    // Uses EXPECT because the lambda returns a value, and ASSERT only works in functions returning
    // void.
    auto effective = [this] {
        SDL_Rect e{};
        EXPECT_TRUE(scene->getViewport(&e));
        return std::make_pair(e.w, e.h);
    };
    // The smallest drawn extent wins on each axis: min(640, 100, 200) is 100 and min(480, 100,
    // 150) is 100. The layer of 50 x 40 would give a smaller view if undrawn layers counted.
    EXPECT_EQ(effective(), std::make_pair(100, 100));
    // The order matters: the undrawn layer goes first and changes nothing, then the smallest drawn
    // one, which hands the limit to 200 x 150, and finally the last drawn one.
    const struct {
        int layerID;
        std::pair<int, int> after;
    } closes[] = {{3, {100, 100}}, {1, {200, 150}}, {2, {640, 480}}};
    for (const auto& c : closes) {
        SCOPED_TRACE(c.layerID);
        ASSERT_TRUE(scene->closeLayer(c.layerID));
        EXPECT_EQ(effective(), c.after);
    }
}

TEST_F(SceneModel, LoopFlagsRecomputeTheEffectiveViewportFromThatLayer) {
    SDL_Rect view = {10, 20, 640, 480};
    ASSERT_EQ(scene->createLayer("small", SLT_TILE, -1, 10, 5), 1);  // 320 x 160 pixels
    scene->accessLayerTile(1)->setCellWidth(32);
    scene->accessLayerTile(1)->setCellHeight(32);
    // A layer that is not drawn does not cut the view; drawn, it does.
    ASSERT_TRUE(scene->setViewport(&view));
    SDL_Rect e;
    ASSERT_TRUE(scene->getViewport(&e));
    EXPECT_EQ(e.w, 640);
    EXPECT_EQ(e.h, 480);
    // Drawing the layer recomputes the view at once, with no new setViewport() call: 10 x 32 = 320
    // and 5 x 32 = 160.
    ASSERT_TRUE(scene->setLayerFeatures(1, SLF_RENDER, true));
    ASSERT_TRUE(scene->getViewport(&e));
    EXPECT_EQ(e.w, 320);
    EXPECT_EQ(e.h, 160);
    // Set again while the layer is drawn, so that the log line carries the reduced size. The first
    // call reported 640x480 as effective, which is why the expected line occurs once.
    ASSERT_TRUE(scene->setViewport(&view));
    ASSERT_TRUE(scene->getViewport(&e));
    // Only the size is cut; the position stays as requested.
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.y, 20);
    EXPECT_EQ(e.w, 320);
    EXPECT_EQ(e.h, 160);
    EXPECT_EQ(countOf(logText(), "[Scene] Info: viewport set at (10,20) with size 640x480 (Effective: 320x160).\n"), 1u);
    EXPECT_TRUE(scene->setLayerFeatures(1, SLF_LOOPX, true));
    scene->getViewport(&e);
    // A layer repeating along x no longer limits the width, which returns to 640. The height stays
    // at 160 because y does not repeat.
    EXPECT_EQ(e.w, 640);
    EXPECT_EQ(e.h, 160);
    EXPECT_FALSE(scene->getViewport(nullptr));
    EXPECT_FALSE(scene->setViewport(nullptr));
}

TEST_F(SceneModel, PerLayerSettings) {
    // Placing the layer at ID 2 leaves slot 1 empty, so the test covers an occupied slot (2), an
    // empty one (1) and IDs outside the list (0 and 3).
    ASSERT_EQ(scene->createLayer("a", SLT_OBJECT, 2, 0, 0), 2);
    // Alpha runs from 0 to 255, so failures are negative and cannot be mistaken for a value: -1791
    // for an ID outside the list, -1790 for an empty slot.
    EXPECT_EQ(scene->getLayerAlphaMod(0), -1791);
    EXPECT_EQ(scene->getLayerAlphaMod(3), -1791);
    EXPECT_EQ(scene->getLayerAlphaMod(1), -1790);
    const struct {
        // Values out of range are clamped, not refused: 300 becomes 255 and -5 becomes 0.
        int requested, stored;
    } alphas[] = {{300, 255}, {-5, 0}, {128, 128}};
    for (const auto& a : alphas) {
        EXPECT_TRUE(scene->setLayerAlphaMod(2, a.requested));
        EXPECT_EQ(scene->getLayerAlphaMod(2), a.stored);
    }
    // The line is written although 255 is also the default, unlike the parallax setter below,
    // which stays silent when nothing changes.
    EXPECT_EQ(countOf(logText(), "[Scene] Info: layer 'a' with ID '2' changed alpha modulation to '255'\n"), 1u);
    EXPECT_FALSE(scene->setLayerAlphaMod(1, 10));

    float x = -1.0f, y = -1.0f;
    EXPECT_EQ(scene->getLayerParallaxRatio(1, &x, &y), -1);
    EXPECT_TRUE(scene->setLayerParallaxRatio(2, 1.0f, 1.0f));  // unchanged: no line
    EXPECT_TRUE(scene->setLayerParallaxRatio(2, 0.5f, 0.25f));
    EXPECT_TRUE(scene->setLayerParallaxRatio(2, 0.5f, 0.25f));
    EXPECT_EQ(countOf(logText(), "changed parallax ratio"), 1u);
    EXPECT_EQ(countOf(logText(), "[Scene] Info: layer 'a' with ID '2' changed parallax ratio to (0.50, 0.25).\n"), 1u);
    // Either output can be left out when only one ratio is wanted; here y is null.
    EXPECT_EQ(scene->getLayerParallaxRatio(2, &x, nullptr), 0);
    EXPECT_EQ(x, 0.5f);

    String name;
    EXPECT_FALSE(scene->setLayerName(2, ""));
    EXPECT_TRUE(scene->setLayerName(2, "renamed"));
    EXPECT_FALSE(scene->getLayerName(1, name));
    EXPECT_TRUE(scene->getLayerName(2, name));
    EXPECT_EQ(name, "renamed");

    // A lambda without captures converts to a plain function pointer, so the getter's result can
    // be compared with it.
    auto hook = [](const SceneLayerContext&) {};
    EXPECT_FALSE(scene->setLayerOnUpdateEnd(1, hook));
    EXPECT_TRUE(scene->setLayerOnUpdateEnd(2, hook));
    EXPECT_TRUE(scene->setLayerOnRenderEnd(2, hook));
    EXPECT_EQ(scene->getLayerOnUpdateEnd(2), static_cast<SceneLayerCallback>(hook));
    // Null removes the callback.
    EXPECT_TRUE(scene->setLayerOnRenderEnd(2, nullptr));
    EXPECT_EQ(scene->getLayerOnRenderEnd(2), nullptr);
    EXPECT_EQ(scene->getLayerOnUpdateEnd(1), nullptr);
}

TEST_F(SceneModel, DebugOverlaysAndTheirColours) {
    // With no overlay on, asking for SDO_NONE gives true; any overlay switched on makes it false.
    EXPECT_TRUE(scene->isDebugOverlayEnabled(SDO_NONE));
    // The value is a bit mask: 3 switches on overlays 1 and 2 in one call.
    EXPECT_TRUE(scene->setDebugOverlay(static_cast<eSceneDebugOverlay>(3), true));
    EXPECT_FALSE(scene->isDebugOverlayEnabled(SDO_NONE));
    EXPECT_TRUE(scene->isDebugOverlayEnabled(SDO_OBJECT_AABB));
    EXPECT_TRUE(scene->isDebugOverlayEnabled(static_cast<eSceneDebugOverlay>(3)));
    EXPECT_FALSE(scene->isDebugOverlayEnabled(SDO_TRIGGER_AABB));
    // A combined query needs all of its bits. 5 is 1 plus 4, and 4 is off, so the answer is false
    // although 1 is on.
    EXPECT_FALSE(scene->isDebugOverlayEnabled(static_cast<eSceneDebugOverlay>(5)));
    EXPECT_TRUE(scene->setDebugOverlay(SDO_OBJECT_AABB, false));
    EXPECT_FALSE(scene->isDebugOverlayEnabled(SDO_OBJECT_AABB));
    EXPECT_TRUE(scene->isDebugOverlayEnabled(SDO_TILE_GRID));
    // A colour belongs to one overlay bit. The combination 3, the unknown bit 16 and 0 have none
    // and read as 0; the setter refuses 3 and 0 for the same reason.
    const struct {
        unsigned int bit;
        unsigned int colour;
    } defaults[] = {{1, 0x00FF00FF}, {2, 0xFF400060}, {4, 0x00FFFFFF}, {8, 0x00FFFF80}, {3, 0}, {16, 0}, {0, 0}};
    for (const auto& d : defaults) EXPECT_EQ(scene->getDebugOverlayColor(static_cast<eSceneDebugOverlay>(d.bit)), d.colour);
    EXPECT_FALSE(scene->setDebugOverlayColor(static_cast<eSceneDebugOverlay>(3), 1));
    EXPECT_FALSE(scene->setDebugOverlayColor(static_cast<eSceneDebugOverlay>(0), 1));
    EXPECT_TRUE(scene->setDebugOverlayColor(SDO_CAMERA_DEADZONE, 0x11223344));
    EXPECT_EQ(scene->getDebugOverlayColor(SDO_CAMERA_DEADZONE), 0x11223344u);
}

TEST_F(SceneModel, MapDimensionsTakeTheLargestLayerAndTheBestTileSize) {
    // One getWidth() call logs the warnings for both width and height, since all dimensions are
    // worked out together.
    EXPECT_EQ(scene->getWidth(), 0);
    EXPECT_EQ(countOf(logText(), "\n[Scene] Warning: No valid tile width found, using default of 32.\n"), 1u);
    EXPECT_EQ(countOf(logText(), "\n[Scene] Warning: No valid tile height found, using default of 32.\n"), 1u);
    ASSERT_EQ(scene->createLayer("objects", SLT_OBJECT, -1, 48, 0), 1);
    scene->accessLayerObject(1)->setSize(2000.7f, 100.0f);
    ASSERT_EQ(scene->createLayer("tiles", SLT_TILE, -1, 10, 20), 2);
    SceneLayerTile* tiles = scene->accessLayerTile(2);
    int w, h, tw, th;
    // Fills all four outputs, which is why the variables may start uninitialised.
    scene->impl()->getMapDimensions(w, h, tw, th);
    EXPECT_EQ(w, 2000);  // the object layer's width, truncated
    EXPECT_EQ(h, 100);
    EXPECT_EQ(tw, 48);   // no tile layer with cells sized yet: the grid's cell size
    tiles->setCellWidth(16);
    tiles->setCellHeight(8);
    // Each axis takes its largest layer separately: the width stays at the object layer's 2000
    // against 10 x 16 = 160, while the height becomes 20 x 8 = 160 against 100. The cell size of a
    // tile layer replaces that of the grid.
    scene->impl()->getMapDimensions(w, h, tw, th);
    EXPECT_EQ(w, 2000);
    EXPECT_EQ(h, 160);
    EXPECT_EQ(tw, 16);
    EXPECT_EQ(th, 8);
    EXPECT_EQ(scene->getHeight(), 160);
}

TEST_F(SceneModel, PauseAndResumeFreezeTheInterpolation) {
    ASSERT_EQ(scene->createLayer("o", SLT_OBJECT, -1, 0, 0), 1);
    ASSERT_EQ(scene->createLayer("off", SLT_OBJECT, -1, 0, 0), 2);
    scene->accessLayerObject(1)->setSize(1000, 1000);
    // False is expected: Update is taken by the implied step, so the request counts as not fully
    // taken, yet both flags are set.
    ASSERT_FALSE(scene->setLayerFeatures(1, static_cast<eSceneLayerFeature>(SLF_UPDATE | SLF_RENDER), true));
    EXPECT_EQ(scene->setLayerPosition(1, {40.0f, PH_NONE}, {30.0f, PH_NONE}), 1);
    SceneLayer::PIMPL& l = *scene->impl()->layerAt(1)->impl();
    EXPECT_TRUE(scene->pause());
    // Pausing brings the logic, previous and render positions to the same value, so interpolation
    // has nothing left to blend and the layer stands still.
    EXPECT_EQ(l.logicX, 40.0f);
    EXPECT_EQ(l.prevY, 30.0f);
    EXPECT_EQ(l.renderX, 40.0f);
    EXPECT_EQ(scene->getLayerFeatures(2), 0u);  // disabled layers are left alone
    // A paused layer refuses a new position with 0; the same call gives 1 after resume().
    EXPECT_EQ(scene->setLayerPosition(1, {90.0f, PH_NONE}, {0.0f, PH_NONE}), 0);
    EXPECT_TRUE(scene->pause());  // nothing needed
    EXPECT_TRUE(scene->resume());
    EXPECT_FALSE(scene->impl()->layerAt(1)->impl()->has(SLF_PAUSE));
    EXPECT_EQ(scene->setLayerPosition(1, {90.0f, PH_NONE}, {0.0f, PH_NONE}), 1);
}

TEST_F(SceneModel, ClearKeepsSlotsAndSettings) {
    ASSERT_EQ(scene->createLayer("a", SLT_TILE, -1, 2, 2), 1);
    // ID 3 leaves slot 2 empty, so clear() has three slots to keep, two of them with layers to
    // delete.
    ASSERT_EQ(scene->createLayer("b", SLT_OBJECT, 3, 0, 0), 3);
    scene->setBackgroundColor(0x102030FF);
    scene->impl()->clampWarnings.insert(7);
    scene->impl()->tileSets.push_back(new (std::nothrow) Scene::PIMPL::TileSet());
    // Makes sure the date is filled beforehand; otherwise the check for an empty one after clear()
    // would prove nothing.
    EXPECT_FALSE(scene->getCreationDate().empty());
    EXPECT_TRUE(scene->clear());
    EXPECT_EQ(scene->getLayerCount(SLT_NONE), 3);
    EXPECT_EQ(scene->getLayerCount(SLT_TILE), 0);
    EXPECT_TRUE(scene->impl()->tileSets.empty());
    EXPECT_TRUE(scene->impl()->clampWarnings.empty());
    EXPECT_TRUE(scene->getCreationDate().empty());
    EXPECT_TRUE(scene->getModificationDate().empty());
    EXPECT_EQ(scene->getBackgroundColor(), 0x102030FFu);
    EXPECT_EQ(scene->getName(), "level");
}

TEST_F(SceneModel, StateDump) {
    ASSERT_EQ(scene->createLayer("ground", SLT_TILE, -1, 10, 5), 1);
    scene->accessLayerTile(1)->setCellWidth(32);
    scene->accessLayerTile(1)->setCellHeight(16);
    ASSERT_EQ(scene->createLayer("things", SLT_OBJECT, 3, 0, 0), 3);
    // Only Render and LoopX are requested, yet the dump also shows "update", because Render brings
    // Update along. Validation passes without a tileset since all cells are 0, hence "TileSet
    // ready: yes" with 0 TileSets.
    scene->setLayerFeatures(1, static_cast<eSceneLayerFeature>(SLF_RENDER | SLF_LOOPX), true);
    // A ratio of 0 on both axes is printed as "Independent" instead of as numbers.
    scene->setLayerParallaxRatio(3, 0.0f, 0.0f);
    // A mode value outside the known ones appears as "manual" in the dump.
    scene->setCameraMode(3, static_cast<eSceneCameraMode>(-4));
    scene->setCameraMode(1, SCM_DEADZONE);
    scene->setLayerOnRenderEnd(3, [](const SceneLayerContext&) {});
    scene->setBackgroundColor(0x11223344);
    // The dates are overwritten with fixed words, so that the expected text does not depend on
    // when the test runs.
    scene->impl()->creationDate = "then";
    scene->impl()->modificationDate = "now";
    // The exact text, spaces included. The effective viewport is 320x80 because the layer is 5 x
    // 16 = 80 pixels high. Slot 2 counts among the 3 allocated layers but gets no block of its
    // own, since it is empty.
    const std::string expected =
        "|  - Scene id 0x60000000 - Level name 'level':\n"
        "|    Version '3.0' - Allocated layers 3 - Number of TileSets 0\n"
        "|    Viewport: (0, 0) 320x200 (Effective: 320x80)\n"
        "|    Background color: '0x11223344' (RGBA)\n"
        "|    Created: 'then' - Last modified: 'now'\n"
        "|    \n"
        "|    - Layer ID '1' name 'ground' (Parallax: 1.00, 1.00)\n"
        "|      Flags: update render repeat-x - Alpha: 255\n"
        "|      Pos: (0.00, 0.00) - MaxOffset: (0, 0)\n"
        "|      Camera mode: deadzone\n"
        "|        Target: layer '-1' objectID '-1' - Damping: '0.000'\n"
        "|        Deadzone: (0.0, 0.0, 0.0, 0.0) - TargetAnchor: (0.50, 0.50) - ScreenAnchor: (0.50, 0.50)\n"
        "|        Clamp: 'yes' - Bounds: automatic (layer/world) - Offset callback: 'none'\n"
        "|      Type: LayerTile - Map size 10x5 - Cell size 32x16 - TileSet ready: yes\n"
        "|      Callbacks: Update(no) Render(no)\n"
        "|    \n"
        "|    - Layer ID '3' name 'things' (Independent)\n"
        "|      Flags: disabled - Alpha: 255\n"
        "|      Pos: (0.00, 0.00) - MaxOffset: (0, 0)\n"
        "|      Camera mode: manual\n"
        "|        Target: layer '-1' objectID '-1' - Damping: '0.000'\n";
    // The dump is written inside the manager's prefix; write one directly with the same prefix.
    log->setPrefix("|");
    // The expected lines include this indent, so changing it breaks the comparison.
    log->pushIndent(2);
    scene->info(0);
    log->popIndent();
    log->clearPrefix();
    const std::string text = logText();
    // Searches instead of comparing the whole log, which also holds the lines written while the
    // scene was set up.
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // The end of layer 3's block is looked up separately, since the text above stops after its
    // target line. Only Render shows YES, as that is the one callback set.
    EXPECT_NE(text.find("|      Type: LayerObject - Draw order: topdown - Spatial Grid cell size 64 - Number of object: 0 "
                        "objects\n"
                        "|      Callbacks: Update(no) Render(YES)\n"),
              std::string::npos)
        << text;
}

}  // namespace
