// Image cursors: hot spots (stored as given, resolved against the image when built), building the
// SDL cursor, what system cursors refuse, and the hot spot's way through the "OV8_CURSOR" record.
// What every resource kind shares (loading, children, renaming, closing, corrupt records) is in
// ResourceTest.cpp.
#include "support/TestSupport.h"
#include "graphics/GraphicsTestSupport.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "graphics/CursorPrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

// Tests follow a cursor from stored to built, rebuilt, saved and reloaded. They compare the hot
// spot the public call reports with the SDL cursor pointer held in the private part, where null
// means not built yet. A hot spot stays as it was given until a build turns it into pixels, so the
// order of reading and building decides which values a test sees. The fixture shows a screen
// before its test body runs, because builds need SDL's video; the one test without a screen uses
// its own fixture.
constexpr int kPrefix = 0x12000000;

class CursorTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        cursors = kit->ICursorMgr();
        // SDL makes cursors only once its video runs, which showing a screen starts.
        ASSERT_NE(OrvalithTest::showSoftwareScreen(kit, 64, 64), nullptr);
    }
    // The image goes through the manager's BMP loader from memory, so no picture file is needed.
    // The result is an ID, which callers check to be above zero before they use it.
    int imageCursor(const char* name, int w, int h) {
        const std::vector<unsigned char> bmp = OrvalithTest::gradientBmp(w, h);
        return cursors->loadFromBuffer(bmp.data(), int(bmp.size()), name);
    }
    // Starts from -99, which no case expects, so a coordinate left unwritten cannot pass for a
    // right one. The ID must name an open cursor, since the lookup is dereferenced unchecked.
    std::pair<int, int> hotSpot(int id) {
        int x = -99, y = -99;
        EXPECT_TRUE(cursors->get(id)->getHotSpot(&x, &y));
        return {x, y};
    }
    SDL_Cursor* sdlCursor(int id) { return cursors->get(id)->impl()->cursor; }
    CursorMgr* cursors = nullptr;
};

TEST_F(CursorTest, HotSpotsAreResolvedAgainstTheImageWhenBuilt) {
    struct Case {
        const char* name;
        int w, h;
        Position x, y;
        int storedX, storedY;  // before the build
        int builtX, builtY;
    };
    // A build resolves the markers and clamps to the image: at 32 pixels PH_CENTER gives 16,
    // PH_SIZE gives the last pixel, 31, and 40 and -3 end at 31 and 0. Fractions are cut towards
    // zero, so 5.9 is stored as 5 and -0.7 as 0. The huge values are limited already when stored:
    // 3e9 stops 128 short of PH_SIZE, so it is not mistaken for that marker, and -3e9 stops 128
    // above the lowest 32-bit integer.
    const Case cases[] = {
        {"centre-size", 32, 32, {0, PH_CENTER}, {0, PH_SIZE}, PH_CENTER, PH_SIZE, 16, 31},
        {"outside", 32, 32, {40, PH_NONE}, {-3, PH_NONE}, 40, -3, 31, 0},
        {"truncated", 32, 32, {5.9f, PH_NONE}, {-0.7f, PH_NONE}, 5, 0, 5, 0},
        // Not square, so a width used for a height (or the other way round) shows.
        {"wide", 32, 8, {0, PH_SIZE}, {0, PH_CENTER}, PH_SIZE, PH_CENTER, 31, 4},
        {"wide-inside", 32, 8, {20, PH_NONE}, {20, PH_NONE}, 20, 20, 20, 7},
        {"one-pixel", 1, 1, {0, PH_CENTER}, {0, PH_SIZE}, PH_CENTER, PH_SIZE, 0, 0},
        {"huge", 16, 16, {3e9f, PH_NONE}, {-3e9f, PH_NONE}, PH_SIZE - 128, -2147483520, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = imageCursor(c.name, c.w, c.h);
        ASSERT_GT(id, 0);
        Cursor* cursor = cursors->get(id);
        EXPECT_TRUE(cursor->setHotSpot(c.x, c.y));
        // Must be read before the build, which overwrites the stored pair with pixels.
        EXPECT_EQ(hotSpot(id), std::make_pair(c.storedX, c.storedY)) << "kept as given until the build";
        EXPECT_EQ(sdlCursor(id), nullptr) << "nothing is built before it is needed";
        ASSERT_EQ(cursor->build(), 0) << SDL_GetError();
        EXPECT_NE(sdlCursor(id), nullptr);
        EXPECT_EQ(hotSpot(id), std::make_pair(c.builtX, c.builtY));
    }
}

TEST_F(CursorTest, SetHotSpotRefusesWhatItCannotStoreAndRebuildsABuiltCursor) {
    const int id = imageCursor("arrow", 16, 16);
    ASSERT_GT(id, 0);
    Cursor* cursor = cursors->get(id);
    ASSERT_TRUE(cursor->setHotSpot({3, PH_NONE}, {4, PH_NONE}));
    // Each row spoils one coordinate and leaves the other valid, so both are checked separately.
    // The valid value 1 differs from the stored 3 and 4, so a half-applied pair would show.
    const Position refused[][2] = {
        {{1, PH_LEFT}, {1, PH_NONE}},
        {{1, PH_NONE}, {1, PH_BOTTOM}},
        {{NAN, PH_NONE}, {1, PH_NONE}},
        {{1, PH_NONE}, {INFINITY, PH_NONE}},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(cursor->setHotSpot(r[0], r[1]));
        EXPECT_EQ(hotSpot(id), std::make_pair(3, 4)) << "a refusal changes nothing";
    }

    // A built cursor is made again at once, with the new hot spot already in pixels.
    ASSERT_EQ(cursor->build(), 0);
    // Kept only to compare addresses; it is not dereferenced after the rebuild.
    SDL_Cursor* first = sdlCursor(id);
    // 3 and 4 lie inside the 16 x 16 image, so the build left them unchanged and this pair still
    // equals the stored one.
    EXPECT_TRUE(cursor->setHotSpot({3, PH_NONE}, {4, PH_NONE})) << "the same pair";
    EXPECT_EQ(sdlCursor(id), first) << "the same pair builds nothing";
    EXPECT_TRUE(cursor->setHotSpot({0, PH_SIZE}, {0, PH_CENTER}));
    EXPECT_NE(sdlCursor(id), first);
    EXPECT_EQ(hotSpot(id), std::make_pair(15, 8));

    // A rebuild that fails keeps the new hot spot and the SDL cursor it had.
    SDL_Cursor* kept = sdlCursor(id);
    // Takes the image away while the cursor still refers to it, so the next rebuild has nothing to
    // work from.
    ASSERT_TRUE(kit->IImageMgr()->closeEx(cursor->getImage(), kPrefix));
    // False here does not mean that nothing changed, unlike the refusals above: the pair was valid
    // and stored, and only the rebuild failed.
    EXPECT_FALSE(cursor->setHotSpot({1, PH_NONE}, {2, PH_NONE}));
    EXPECT_EQ(hotSpot(id), std::make_pair(1, 2));
    EXPECT_EQ(sdlCursor(id), kept);
    EXPECT_EQ(cursor->build(), -1791) << "its image is gone";
}

TEST_F(CursorTest, BuildCodes) {
    const int bare = cursors->create("bare", 10);
    ASSERT_GT(bare, 0);
    EXPECT_EQ(cursors->get(bare)->build(), -1791) << "no image";
    // Offscreen SDL has no system cursors; under X they are built (see CursorMgrTest's Xvfb group).
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") == 0) {
        EXPECT_EQ(cursors->get(kPrefix + 3)->build(), -255);
        // A failed build leaves the count at -1; a system cursor built under X has 1.
        EXPECT_EQ(cursors->get(kPrefix + 3)->impl()->share, -1);
    }
}

// No screen shown, so SDL's video has not started.
class CursorWithoutVideo : public KitTest {};

TEST_F(CursorWithoutVideo, NoCursorIsMadeBeforeSDLsVideoRuns) {
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    CursorMgr* cursors = kit->ICursorMgr();
    const std::vector<unsigned char> bmp = OrvalithTest::gradientBmp(8, 8);
    const int id = cursors->loadFromBuffer(bmp.data(), int(bmp.size()), "early");
    ASSERT_GT(id, 0);
    EXPECT_EQ(cursors->get(id)->build(), -253);
    // Selecting passes on the build's code and leaves the first system cursor selected.
    EXPECT_EQ(cursors->select(id), -253);
    EXPECT_EQ(cursors->getSelect(), kPrefix);
    EXPECT_EQ(cursors->get(id)->impl()->cursor, nullptr);
}

TEST_F(CursorTest, SystemCursorsRefuseImagesHotSpotsAndSaving) {
    const std::vector<unsigned char> bmp = OrvalithTest::gradientBmp(8, 8);
    // A real, loaded image, so the refusal below cannot come from a missing one.
    const int image = kit->IImageMgr()->loadFromBuffer(bmp.data(), int(bmp.size()), "free");
    ASSERT_GT(image, 0);
    const std::string archive = temp.file("sys.cdc");
    for (int n = 0; n < kSystemCursors; ++n) {
        Cursor* system = cursors->get(kPrefix + n);
        ASSERT_NE(system, nullptr) << n;
        EXPECT_EQ(system->getImage(), -1);
        EXPECT_EQ(system->assignImage(image, false), -247);
        EXPECT_EQ(system->assignImage(999, true), -247) << "before any other check";
        EXPECT_FALSE(system->setHotSpot({1, PH_NONE}, {1, PH_NONE}));
        EXPECT_EQ(system->save(0x02000000, ""), -247);
        EXPECT_EQ(system->save(String(archive.c_str()), ""), -247);
        EXPECT_EQ(system->save(String(), ""), -511) << "the empty path is checked first";
        EXPECT_EQ(cursors->setName(kPrefix + n, "renamed"), -1782) << "no image to rename";
        EXPECT_EQ(cursors->child(kPrefix + n), -255) << "no image to share";
    }
    EXPECT_FALSE(std::ifstream(archive).good()) << "no archive was made for a refused save";
    EXPECT_EQ(cursors->getCount(), kSystemCursors);
    // Only the image loaded above is left: no refused call copied or closed it.
    EXPECT_EQ(kit->IImageMgr()->getCount(), 1);
}

TEST_F(CursorTest, TheRecordKeepsTheHotSpotAsGivenAndChildrenShareIt) {
    const int archive = kit->IArchiveMgr()->create(temp.file("cur.cdc").c_str(), 0);
    ASSERT_GT(archive, 0);
    const int unbuilt = imageCursor("unbuilt", 32, 32);
    const int built = imageCursor("built", 32, 32);
    ASSERT_GT(unbuilt, 0);
    ASSERT_GT(built, 0);
    ASSERT_TRUE(cursors->get(unbuilt)->setHotSpot({0, PH_CENTER}, {7, PH_NONE}));
    ASSERT_TRUE(cursors->get(built)->setHotSpot({0, PH_CENTER}, {0, PH_SIZE}));
    // Built before it is saved, so its record holds pixels where the other one holds the marker.
    ASSERT_EQ(cursors->get(built)->build(), 0);
    ASSERT_EQ(cursors->get(unbuilt)->save(archive, ""), 0);
    ASSERT_EQ(cursors->get(built)->save(archive, ""), 0);

    // The record's bytes, read independently of the kit's reader.
    auto record = [&](const char* name) {
        // Finds the block by name and type and copies its bytes out before the data is released. A
        // failed load gives an empty vector, which the size checks then catch.
        Archive::Block b;
        kit->ITool()->szCopy(b.name, name, sizeof b.name);
        kit->ITool()->szCopy(b.type, "OV8_CURSOR", sizeof b.type);
        std::vector<unsigned char> bytes;
        Archive* a = kit->IArchiveMgr()->get(archive);
        if (a->blockLoad(b) == 0) {
            bytes.assign(static_cast<unsigned char*>(b.data), static_cast<unsigned char*>(b.data) + b.size);
            a->blockLoadReleaseData(b);
        }
        return bytes;
    };
    // Puts four bytes together, lowest first: 00 00 00 61 becomes 0x61000000. The shifts are done
    // unsigned, so a high top byte does not overflow a signed integer.
    auto i32 = [](const std::vector<unsigned char>& r, size_t at) {
        return int32_t(uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 | uint32_t(r[at + 3]) << 24);
    };
    const std::vector<unsigned char> raw = record("unbuilt");
    ASSERT_EQ(raw.size(), 128u);
    // The record starts with the version given as 10, then x at offset 4 and y at 8; the image's
    // name starts at 32.
    EXPECT_EQ(i32(raw, 0), 10);
    EXPECT_EQ(i32(raw, 4), 0x61000000) << "PH_CENTER, not yet resolved";
    EXPECT_EQ(i32(raw, 8), 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.data() + 32)), "#C_unbuilt");
    // Samples the gap between y and the name, and the end of the record, which must be zero.
    for (size_t at : {12u, 13u, 20u, 31u, 96u, 110u, 127u}) EXPECT_EQ(raw[at], 0) << at;
    const std::vector<unsigned char> resolved = record("built");
    ASSERT_EQ(resolved.size(), 128u);
    EXPECT_EQ(i32(resolved, 4), 16);
    EXPECT_EQ(i32(resolved, 8), 31);

    // Closed before loading, so the hot spot read back can come only from the record.
    ASSERT_TRUE(cursors->close(unbuilt));
    const int back = cursors->load(archive, "unbuilt");
    ASSERT_GT(back, 0);
    EXPECT_EQ(hotSpot(back), std::make_pair(int(PH_CENTER), 7));
    EXPECT_EQ(sdlCursor(back), nullptr) << "a loaded cursor is built when it is selected";
    const int child = cursors->child(back);
    ASSERT_GT(child, 0);
    EXPECT_EQ(hotSpot(child), std::make_pair(int(PH_CENTER), 7));
    // Selecting builds the child, which resolves its own copy against the 32-pixel width:
    // PH_CENTER becomes 16 and 7 stays.
    ASSERT_EQ(cursors->select(child), 0);
    EXPECT_EQ(hotSpot(child), std::make_pair(16, 7));
    EXPECT_EQ(hotSpot(back), std::make_pair(int(PH_CENTER), 7)) << "the root keeps its own";
}

TEST_F(CursorTest, DumpsShowTheHotSpotOfImageCursorsOnly) {
    const int id = imageCursor("pointer", 32, 32);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(cursors->get(id)->setHotSpot({0, PH_CENTER}, {0, PH_SIZE}));
    // Without this build the dump would not have the pixel values 16 and 31 to show.
    ASSERT_EQ(cursors->get(id)->build(), 0);
    cursors->info(0);
    const std::string text = logText();
    char line[96];
    std::snprintf(line, sizeof line, "HotX 16 - HotY 31 - Image id  %#6x\n", unsigned(cursors->get(id)->getImage()));
    EXPECT_EQ(countOf(text, line), 1u) << text;
    EXPECT_EQ(countOf(text, "HotX"), 1u) << "system cursors have no hot spot";
    EXPECT_EQ(countOf(text, "- Cursor id 0x12000003 'System-Crosshair':\n"), 1u);
    // The image cursor is the only one not counted here; it appears as stand-alone below.
    EXPECT_EQ(countOf(text, "Version '1.0' - Uninitialized\n"), size_t(kSystemCursors));
    EXPECT_EQ(countOf(text, "Version '1.0' - Stand-alone\n"), 1u);
}

}  // namespace
