// Images in CDC archives: the "OV8_IMAGE" record's bytes, round trips of every kind of surface,
// owners, sharing on load, removal, and damaged records refused without a crash.
#include <SDL3/SDL.h>

#include <cstring>
#include <filesystem>

#include "graphics/GraphicsTestSupport.h"
#include "graphics/ImagePrivate.h"
#include "graphics/ImageRecord.h"
#include "support/TestSupport.h"

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

// Builds the number from four bytes, lowest first, so the checks hold on any host byte order. The
// Uint8 casts matter where char is signed: a plain 0xFF byte would widen to 0xFFFFFFFF and fill
// the upper bits. The string must reach at + 3.
uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(Uint8(b[at])) | uint32_t(Uint8(b[at + 1])) << 8 | uint32_t(Uint8(b[at + 2])) << 16 |
           uint32_t(Uint8(b[at + 3])) << 24;
}
// The inverse of le32. It overwrites bytes in place and never grows the string: 0x00FF0000 at 40
// leaves 00 00 FF 00 in bytes 40 to 43.
void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Gives each test a new archive, open under archiveId. rawBlock and putBlock work on the archive
// directly, past the image manager, so a test can look at the bytes Image::save wrote and can
// store records that no save would write.
class ImageArchiveTest : public KitTest {
protected:
    // The base set-up runs first because kit and temp are used right after it. When the archive
    // cannot be created the assertion ends the set-up, so get is not called with an error code and
    // the test body does not run.
    void SetUp() override {
        KitTest::SetUp();
        images = kit->IImageMgr();
        archives = kit->IArchiveMgr();
        archiveId = archives->create(temp.file("pics.cdc").c_str(), 0);
        ASSERT_GT(archiveId, 0);
        archive = archives->get(archiveId);
    }
    // The raw bytes of a block, or "" when it cannot be loaded.
    std::string rawBlock(const char* name) {
        Archive::Block b;
        std::strcpy(b.name, name);
        std::strcpy(b.type, "OV8_IMAGE");
        if (archive->blockLoad(b) < 0) return std::string();
        std::string bytes(static_cast<const char*>(b.data), b.size);
        // The string already holds its own copy here. Released any earlier, b.data could no longer
        // be read.
        archive->blockLoadReleaseData(b);
        return bytes;
    }
    // Stores the bytes as they are, under the type the image manager looks for. The cast is there
    // because the block's data pointer is not const; the bytes still belong to the caller's
    // string. The result is blockAdd's code, 0 in the calls below.
    int putBlock(const char* name, const std::string& bytes) {
        Archive::Block b;
        std::strcpy(b.name, name);
        std::strcpy(b.type, "OV8_IMAGE");
        b.store = ABS_RAW;
        b.data = const_cast<char*>(bytes.data());
        b.size = unsigned(bytes.size());
        return archive->blockAdd(b);
    }
    ImageMgr* images = nullptr;
    ArchiveMgr* archives = nullptr;
    Archive* archive = nullptr;
    // SetUp insists on a value above 0, so 0 can mean that no archive is open.
    int archiveId = 0;
};

}  // namespace

TEST_F(ImageArchiveTest, TheRecordHoldsHeaderPaletteKeySettingsAndRows) {
    // The second row is the first one reversed, so swapped rows would show in the stored bytes.
    SDL_Surface* s = indexedSurface(3, 2, {{10, 20, 30, 255}, {40, 50, 60, 128}, {255, 0, 255, 255}}, {0, 1, 2, 2, 1, 0});
    // The key is given to the surface as palette index 2, before loading. The record holds it as
    // that entry's colour, 255, 0, 255, and not as the index.
    SDL_SetSurfaceColorKey(s, true, 2);
    const int id = images->loadFromSurface(s, "pal");
    SDL_DestroySurface(s);
    Image* image = images->get(id);
    image->setAlphaMod(99);
    image->setColorMod(1, 2, 3);
    image->setBlendMode(SDL_BLENDMODE_ADD);
    // An empty block name stores the image under its own name, which is why "pal" is read back
    // below.
    ASSERT_EQ(image->save(archiveId, ""), 0);

    const std::string b = rawBlock("pal");
    // SDL may pad rows, so a row of three one-byte pixels can take more than 3 bytes. The record
    // keeps whole rows, padding included: 1280 header bytes, then pitch bytes for each of the two
    // rows.
    const int pitch = image->getSurface()->pitch;
    ASSERT_EQ(b.size(), size_t(1280 + pitch * 2));
    EXPECT_EQ(le32(b, 0), 10u);
    // The owner field. No owner was set, so it holds 0x10000000, the value of a free image.
    EXPECT_EQ(le32(b, 4), 0x10000000u);
    EXPECT_EQ(le32(b, 8), 3u);
    EXPECT_EQ(le32(b, 12), 2u);
    EXPECT_EQ(b.substr(16, 16), std::string(16, '\0'));
    EXPECT_EQ(le32(b, 32), 8u);
    EXPECT_EQ(le32(b, 36), uint32_t(pitch));
    EXPECT_EQ(b.substr(40, 16), std::string(16, '\0'));  // no masks for indexed pixels
    // The palette's colour count, in two bytes with the low one first.
    EXPECT_EQ(Uint8(b[56]) | Uint8(b[57]) << 8, 3);
    EXPECT_EQ(b.substr(58, 12), std::string("\x0a\x14\x1e\xff\x28\x32\x3c\x80\xff\x00\xff\xff", 12));
    // The header has room for 256 colours of four bytes. Three are used, and the other 253 fill
    // 253 * 4 = 1012 bytes, from 70 up to 1082, with 0xFF.
    EXPECT_EQ(b.substr(70, 1082 - 70), std::string(1082 - 70, '\xff'));
    // In order: key present, key colour 255, 0, 255, alpha modulation 0x63 = 99, blend mode 2
    // (SDL_BLENDMODE_ADD), colour modulation 1, 2, 3.
    EXPECT_EQ(b.substr(1082, 9), std::string("\x01\xff\x00\xff\x63\x02\x01\x02\x03", 9));
    // Zeros fill the header up to its fixed length: 1091 + 189 = 1280, where the rows begin.
    EXPECT_EQ(b.substr(1091, 189), std::string(189, '\0'));
    EXPECT_EQ(b.substr(1280, 3), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(b.substr(1280 + pitch, 3), std::string("\x02\x01\x00", 3));
}

TEST_F(ImageArchiveTest, EveryKindOfSurfaceComesBackAsItWent) {
    // Covers palette, 16, 24 and 32 bit pixels, with and without alpha and key. The 24 bit case is
    // 3 pixels wide, so its rows hold 9 bytes, which is not a multiple of four and brings row
    // padding into play.
    struct Case {
        const char* name;
        SDL_PixelFormat format;
        int width;
        bool keyed;
    } cases[] = {
        {"indexed", SDL_PIXELFORMAT_INDEX8, 5, true}, {"rgb24-odd", SDL_PIXELFORMAT_RGB24, 3, true},
        {"abgr", SDL_PIXELFORMAT_ABGR8888, 4, false}, {"xrgb", SDL_PIXELFORMAT_XRGB8888, 2, true},
        {"argb", SDL_PIXELFORMAT_ARGB8888, 3, false}, {"rgb565", SDL_PIXELFORMAT_RGB565, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Surface* s = SDL_CreateSurface(c.width, 3, c.format);
        ASSERT_NE(s, nullptr);
        if (c.format == SDL_PIXELFORMAT_INDEX8) {
            const SDL_Color colours[4] = {{0, 0, 0, 255}, {200, 10, 10, 255}, {10, 200, 10, 255}, {8, 8, 248, 255}};
            // Four colours only, so the count itself has to survive the trip. The surface keeps
            // its own reference to the palette, which lets the test drop its own at once.
            SDL_Palette* four = SDL_CreatePalette(4);
            SDL_SetPaletteColors(four, colours, 0, 4);
            SDL_SetSurfacePalette(s, four);
            SDL_DestroyPalette(four);
        }
        // The surface's format decides what is really stored: RGB565 drops low bits and an indexed
        // surface takes a near palette colour. The checks therefore compare with pixels read back
        // from s, not with these formulas.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < c.width; ++x)
                SDL_WriteSurfacePixel(s, x, y, Uint8(x * 60 % 256), Uint8(y * 100), Uint8(8 + x * 8 * (x % 2)),
                                      Uint8(255 - 30 * x));
        // Read back after the write, so the key is a colour the surface really holds. Pixel (1, 0)
        // was written as (60, 0, 16), which RGB565 cannot keep exactly.
        const Rgba keyColour = readPixel(s, 1, 0);
        const int id = images->loadFromSurface(s, c.name);
        ASSERT_GT(id, 0);
        Image* image = images->get(id);
        if (c.keyed) {
            ASSERT_EQ(image->setColorKey(keyColour.r, keyColour.g, keyColour.b), 0);
        }
        image->setAlphaMod(201);
        image->setColorMod(9, 8, 7);
        ASSERT_EQ(image->save(archiveId, ""), 0);
        // The name must be free before the load. With the image still open, load would share it
        // and the stored record would go unread.
        ASSERT_TRUE(images->close(id));

        const int back = images->load(archiveId, c.name);
        ASSERT_GT(back, 0);
        Image* loaded = images->get(back);
        SDL_Surface* l = loaded->getSurface();
        EXPECT_EQ(l->format, c.format);
        EXPECT_EQ(loaded->getWidth(), c.width);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < c.width; ++x) EXPECT_EQ(readPixel(l, x, y), readPixel(s, x, y)) << x << "," << y;
        if (c.format == SDL_PIXELFORMAT_INDEX8) {
            ASSERT_NE(SDL_GetSurfacePalette(l), nullptr);
            // The record has 256 colour slots, but the loaded palette must have only the four that
            // were in use.
            EXPECT_EQ(SDL_GetSurfacePalette(l)->ncolors, 4);
        }
        short r = 0, g = 0, b = 0;
        loaded->getColorKey(r, g, b);
        if (c.keyed) {
            EXPECT_EQ((Rgba{Uint8(r), Uint8(g), Uint8(b), 255}), (Rgba{keyColour.r, keyColour.g, keyColour.b, 255}));
        } else {
            // An image without a key reports -1 instead of a colour part.
            EXPECT_EQ(r, -1);
        }
        EXPECT_EQ(loaded->getAlphaMod(), 201);
        EXPECT_EQ(loaded->getBlendMode(), unsigned(SDL_BLENDMODE_BLEND));
        unsigned char mr, mg, mb;
        loaded->getColorMod(mr, mg, mb);
        // Packs the three bytes into one number, so a single comparison covers them all and none
        // can hide another's error.
        EXPECT_EQ(mr * 65536 + mg * 256 + mb, 9 * 65536 + 8 * 256 + 7);
        SDL_DestroySurface(s);
    }
}

TEST_F(ImageArchiveTest, OwnersNamesSharingAndRemoval) {
    SDL_Surface* s = filledSurface(2, 2, SDL_PIXELFORMAT_ARGB8888, Rgba{1, 2, 3, 255});
    const int sprite = images->loadFromSurface(s, "hero");
    SDL_DestroySurface(s);
    // This owner puts "#S_" before the name. Saved under that name the record keeps the owner;
    // saved as "plain" it says 0x10000000, so that copy loads as a free image.
    ASSERT_EQ(images->get(sprite)->setOwner(0x14000000), 0);
    ASSERT_EQ(images->get(sprite)->getName(), "#S_hero");
    ASSERT_EQ(images->get(sprite)->save(archiveId, ""), 0);
    ASSERT_EQ(images->get(sprite)->save(archiveId, "plain"), 0);
    EXPECT_EQ(le32(rawBlock("#S_hero"), 4), 0x14000000u);
    EXPECT_EQ(le32(rawBlock("plain"), 4), 0x10000000u);
    // A child stores its root.
    const int kid = images->child(sprite);
    ASSERT_EQ(images->get(kid)->save(archiveId, "from-child"), 0);
    // The comparison starts at the width, past the version and owner fields.
    EXPECT_EQ(rawBlock("from-child").substr(8), rawBlock("plain").substr(8));
    // The child goes first, since a parent with children cannot be closed. Both need closeEx with
    // the owner, as close refuses owned images.
    ASSERT_TRUE(images->closeEx(kid, 0x14000000));
    ASSERT_TRUE(images->closeEx(sprite, 0x14000000));

    const int owned = images->load(archiveId, "#S_hero");
    ASSERT_GT(owned, 0);
    // The owner comes from the record and the stored name already has its prefix, so the prefix is
    // not added a second time.
    EXPECT_EQ(images->get(owned)->getOwner(), 0x14000000);
    EXPECT_EQ(images->get(owned)->getName(), "#S_hero");
    EXPECT_FALSE(images->close(owned));
    // A name already open is shared, without reading the archive (no archive is even needed).
    const int shared = images->load(0x02FFFFFF, "#S_hero");
    ASSERT_GT(shared, 0);
    // The second load made a child of the open image, not another copy of its pixels.
    EXPECT_EQ(images->get(shared)->impl()->parentId, owned);

    EXPECT_TRUE(images->exist(archiveId, "plain"));
    EXPECT_FALSE(images->exist(archiveId, "nothing"));
    // Refused although the block is there, because the name begins with '#'.
    EXPECT_EQ(images->remove(archiveId, "#S_hero"), -502);
    const int plain = images->load(archiveId, "plain");
    ASSERT_GT(plain, 0);
    // The block cannot go while an image of that name is open. Once it is closed, the same call
    // returns 0.
    EXPECT_EQ(images->remove(archiveId, "plain"), -246);
    ASSERT_TRUE(images->close(plain));
    EXPECT_EQ(images->remove(0x02FFFFFF, "plain"), -1782);
    EXPECT_EQ(images->remove(archiveId, "plain"), 0);
    EXPECT_FALSE(images->exist(archiveId, "plain"));
    EXPECT_EQ(images->remove(archiveId, "plain"), -1791);
    // The search below starts at this length, so only text logged by the failing load can match.
    const std::string before = logText();
    EXPECT_EQ(images->load(archiveId, "plain"), -1791);
    EXPECT_NE(logText().find("\n[ImageMgr] Warning: couldn't load '" + temp.file("pics.cdc") + "|plain' image.\n",
                             before.size()),
              std::string::npos);

    Image* image = images->get(owned);
    EXPECT_EQ(image->save(0x02FFFFFF, "x"), -1782);
    // "bare" was created but never given a surface, so there is nothing to save.
    EXPECT_EQ(images->get(images->create("bare", 10))->save(archiveId, "x"), -246);
    EXPECT_EQ(images->load(archiveId, ""), -502);
}

TEST_F(ImageArchiveTest, ArchiveFilesAreOpenedOrCreatedForTheCall) {
    SDL_Surface* s = filledSurface(3, 1, SDL_PIXELFORMAT_RGB24, Rgba{5, 6, 7, 255});
    const int id = images->loadFromSurface(s, "pic");
    SDL_DestroySurface(s);
    const std::string path = temp.file("store");  // ".cdc" is added when the archive is made
    EXPECT_EQ(images->get(id)->save(path.c_str(), "one"), 0);
    // The first save made the archive, and this one must open it again and add to it. Both blocks
    // are looked up afterwards, so starting a new file here would lose "one".
    EXPECT_EQ(images->get(id)->save(path.c_str(), "two"), 0);
    EXPECT_TRUE(std::filesystem::exists(path + ".cdc"));
    EXPECT_EQ(archives->getCount(), 1);  // only the test's own archive stays open
    EXPECT_TRUE(images->exist(path.c_str(), "two"));
    EXPECT_TRUE(images->exist((path + ".cdc").c_str(), "one"));
    const int back = images->load(path.c_str(), "two");
    ASSERT_GT(back, 0);
    EXPECT_EQ(readPixel(images->get(back)->getSurface(), 2, 0), (Rgba{5, 6, 7, 255}));
    EXPECT_EQ(images->get(id)->save("", "x"), -502);
    EXPECT_EQ(images->load("", "x"), -502);
    // Loading does not create an archive as saving does. Any negative code will do here.
    EXPECT_LT(images->load(temp.file("missing").c_str(), "x"), 0);
    EXPECT_FALSE(images->exist("", "x"));
}

// A save over an image's earlier block that runs out of disk, before any byte or part-way, keeps
// the earlier image readable and takes no room; with room it replaces it.
TEST_F(ImageArchiveTest, ASaveOnAFullDiskKeepsTheEarlierImage) {
    const std::string path = temp.file("pics.cdc");
    // The image holds its own copy of the pixels, so the helper can destroy the surface it was
    // handed.
    auto imageOf = [this](SDL_Surface* s, const char* name) {
        const int id = images->loadFromSurface(s, name);
        SDL_DestroySurface(s);
        return id;
    };
    const int earlier = imageOf(noiseSurface(16, 16, 1), "earlier");
    ASSERT_EQ(images->get(earlier)->save(archiveId, "pic"), 0);
    const std::string stored = rawBlock("pic");
    ASSERT_FALSE(stored.empty());
    const int later = imageOf(noiseSurface(64, 64, 2), "later");  // about 17 KB stored
    ASSERT_GT(later, 0);

    const uint64_t length = std::filesystem::file_size(path);
    // Noise hardly compresses, so the larger image needs more than the biggest of these
    // allowances. Room 0 stops the write at once; 4000 and 12000 stop it at different points
    // inside the block.
    for (uint64_t room : {uint64_t(0), uint64_t(4000), uint64_t(12000)}) {
        SCOPED_TRACE(room);
        int rc;
        {
            // The limit lives only in the inner scope, so the checks that follow and the next
            // round's set-up run without it. That is why rc is declared outside.
            FileSizeLimit limit(length + room);
            ASSERT_TRUE(limit.ok());
            rc = images->get(later)->save(archiveId, "pic");
        }
        EXPECT_EQ(rc, -48);  // the zlib write failed
        // Bytes written before the failure must not stay behind, or each failed save would make
        // the file longer.
        EXPECT_LE(std::filesystem::file_size(path), length);
        EXPECT_EQ(rawBlock("pic"), stored);
    }
    // Opens the file afresh, so the image is read from what is on disk and not from what the open
    // archive remembers. The archive pointer has to be fetched again too.
    archives->close(archiveId);
    archiveId = archives->load(path.c_str(), nullptr, 0);
    ASSERT_GT(archiveId, 0);
    archive = archives->get(archiveId);
    const int back = images->load(archiveId, "pic");
    ASSERT_GT(back, 0);
    SDL_Surface* kept = images->get(back)->getSurface();
    ASSERT_EQ(kept->w, 16);
    EXPECT_EQ(readPixel(kept, 7, 9), readPixel(images->get(earlier)->getSurface(), 7, 9));
    // Without this close, loading "pic" below would share the 16 pixel wide image, and the
    // replacement would not be seen.
    ASSERT_TRUE(images->close(back));

    ASSERT_EQ(images->get(later)->save(archiveId, "pic"), 0);
    const int replaced = images->load(archiveId, "pic");
    ASSERT_GT(replaced, 0);
    EXPECT_EQ(images->get(replaced)->getSurface()->w, 64);
    // The archive is closed before defrag is given its path. A result of 0 shows that the file is
    // still well formed after three failed saves and one that replaced the block.
    archives->close(archiveId);
    archiveId = 0;
    EXPECT_EQ(archives->defrag(path.c_str(), 0), 0);
}

namespace {

// A well-formed record of a 2x2 ARGB8888 image whose rows are pitch bytes.
std::string record(int pitch = 8) {
    // Starting from zeros leaves the palette count, the colour key and the blend mode unset. Only
    // the fields written below differ.
    std::string b(1280 + size_t(pitch) * 2, '\0');
    put32(b, 0, 10);
    put32(b, 4, 0x10000000);
    put32(b, 8, 2);
    put32(b, 12, 2);
    put32(b, 32, 32);
    put32(b, 36, uint32_t(pitch));
    // The red, green, blue and alpha masks. Together with the 32 bits per pixel they identify
    // ARGB8888, as the record has no field naming the format.
    put32(b, 40, 0x00FF0000);
    put32(b, 44, 0x0000FF00);
    put32(b, 48, 0x000000FF);
    put32(b, 52, 0xFF000000);
    // Alpha modulation at 1086 and colour modulation at 1088 to 1090, all at 255, which leaves the
    // pixels unchanged.
    b[1086] = char(255);
    b[1088] = b[1089] = b[1090] = char(255);
    // Four opaque blues, so each pixel can be told apart: (1, 1) gets (2 + 1 + 1) * 0x10 = 0x40.
    // Rows are pitch bytes apart, not 8.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) put32(b, 1280 + size_t(y) * pitch + size_t(x) * 4, 0xFF000000u | uint32_t(y * 2 + x + 1) * 0x10);
    return b;
}

}  // namespace

TEST_F(ImageArchiveTest, DamagedRecordsAreRefusedWithoutACrash) {
    // Rows longer than SDL's are read row by row.
    ASSERT_EQ(putBlock("wide-rows", record(13)), 0);
    const int wide = images->load(archiveId, "wide-rows");
    ASSERT_GT(wide, 0);
    // With 13 byte rows this pixel lies at 1280 + 13 + 4 = 1297. Taking rows as 8 bytes long would
    // read padding at 1292 instead.
    EXPECT_EQ(readPixel(images->get(wide)->getSurface(), 1, 1), (Rgba{0, 0, 0x40, 255}));

    // Each case spoils a good record. In "overflowing-size" the row length times the height is
    // 0x10000 * 0x10000, which is 0 in 32 bits, so the size has to be worked out in a wider type.
    // "palette-300" exceeds the 256 slots, and "rows-cut" ends 4 bytes before the 1296 it needs. A
    // palette on 32 bit pixels and an unknown version have codes of their own.
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"negative-pitch", [] { std::string b = record(); put32(b, 36, uint32_t(-8)); return b; }(), -246},
        {"zero-width", [] { std::string b = record(); put32(b, 8, 0); return b; }(), -246},
        {"negative-height", [] { std::string b = record(); put32(b, 12, 0x80000000u); return b; }(), -246},
        {"overflowing-size", [] { std::string b = record(); put32(b, 36, 0x10000); put32(b, 12, 0x10000); return b; }(), -246},
        {"huge-width", [] { std::string b = record(); put32(b, 8, 0x7FFFFFFF); return b; }(), -246},
        {"palette-300", [] { std::string b = record(); b[56] = char(300 & 0xFF); b[57] = char(300 >> 8); return b; }(), -246},
        {"palette-negative", [] { std::string b = record(); b[56] = b[57] = char(0xFF); return b; }(), -246},
        {"unknown-masks", [] { std::string b = record(); put32(b, 40, 0x1); put32(b, 44, 0x2); return b; }(), -246},
        {"header-cut", record().substr(0, 700), -246},
        {"rows-cut", record().substr(0, 1280 + 12), -246},
        {"palette-on-rgb", [] { std::string b = record(); b[56] = 2; return b; }(), -1525},
        {"version-11", [] { std::string b = record(); put32(b, 0, 11); return b; }(), -96},
    };
    // Counted after "wide-rows" was loaded, as that image stays open through the loop.
    const int before = images->getCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(putBlock(c.name, c.bytes), 0);
        const std::string logBefore = logText();
        EXPECT_EQ(images->load(archiveId, c.name), c.code);
        EXPECT_EQ(images->getCount(), before);  // no half-loaded image stays
        if (c.code == -246) {
            EXPECT_NE(logText().find("\n[ImageMgr] Warning: '" + temp.file("pics.cdc") + "|" + c.name + "' image block is damaged (",
                                     logBefore.size()),
                      std::string::npos);
        }
    }

    // The record reader also refuses a name that does not end inside its field.
    const std::string good = record();
    // Filled to the last byte, so there is no terminator. With one put in the last place below,
    // the same record and a 63 character name are accepted.
    char name[64];
    std::memset(name, 'n', sizeof name);
    Internal::ImageRecord r;
    const char* problem = nullptr;
    EXPECT_FALSE(Internal::readImageRecord(good.data(), good.size(), name, r, problem));
    EXPECT_STREQ(problem, "name without end");
    name[63] = '\0';
    EXPECT_TRUE(Internal::readImageRecord(good.data(), good.size(), name, r, problem)) << problem;
    // The format is worked out from the depth and the four masks.
    EXPECT_EQ(r.format, SDL_PIXELFORMAT_ARGB8888);
}
