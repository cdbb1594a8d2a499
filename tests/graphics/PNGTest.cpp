// The PNG reader against the PngSuite reference pixels and libpng-made fixtures, and the writer:
// chunks, pixels back, and failures that leave no file behind.
#include <SDL3/SDL.h>
#include <png.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <zlib.h>

#include "graphics/GraphicsTestSupport.h"
#include "graphics/PNGPrivate.h"
#include "graphics/PixelAccess.h"
#include "support/TestSupport.h"

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

// The path ends in a slash because file names are appended to it directly.
const std::string kSuite = std::string(ORVALITH_TESTDATA) + "/pngsuite/";

// The stream reads straight from bytes, so the string has to outlive the call, and the stream is
// closed before the surface is returned. The result is null when the reader refuses the data;
// otherwise the caller destroys it with SDL_DestroySurface.
SDL_Surface* decodeBytes(const std::string& bytes) {
    SDL_IOStream* io = SDL_IOFromConstMem(bytes.data(), bytes.size());
    SDL_Surface* s = LoadPNG_IO(io);
    SDL_CloseIO(io);
    return s;
}

// Reads records of a name, a width and a height, and keeps the name. The two numbers are read just
// to step over them. Reading stops at the first record that does not parse, so a missing manifest
// gives an empty list, which the caller must check or its loop would pass without testing
// anything.
std::vector<std::string> suiteNames() {
    std::vector<std::string> names;
    std::ifstream manifest(kSuite + "MANIFEST.txt");
    std::string name;
    int w, h;
    while (manifest >> name >> w >> h) names.push_back(name);
    return names;
}

}  // namespace

// Every basic PngSuite image decodes to its reference pixels: palette and grey through the
// surface's palette, a colour key standing exactly for the reference's transparent pixels.
TEST(PNGReader, PngSuiteImagesMatchTheirReferencePixels) {
    const std::vector<std::string> names = suiteNames();
    ASSERT_GE(names.size(), 30u) << "PngSuite manifest not found under " << kSuite;
    int keyed = 0, indexed = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Dropping the four characters of ".png" turns basn2c08.png into basn2c08.rgba, a
        // headerless run of four bytes per pixel in the order red, green, blue, alpha.
        const std::string reference = readFile(kSuite + name.substr(0, name.size() - 4) + ".rgba");
        SDL_Surface* s = decodeBytes(readFile(kSuite + name));
        ASSERT_NE(s, nullptr) << SDL_GetError();
        // This has to hold before the pixel loop, which indexes the reference by the surface's
        // size. A 32 x 32 image needs 32 * 32 * 4 = 4096 bytes.
        ASSERT_EQ(reference.size(), static_cast<size_t>(s->w) * s->h * 4);
        if (s->format == SDL_PIXELFORMAT_INDEX8) ++indexed;
        Uint32 key = 0;
        // The return value tells whether a key exists. The value of key cannot, since 0 is also a
        // valid palette index.
        const bool hasKey = SDL_GetSurfaceColorKey(s, &key);
        keyed += hasKey;
        int mismatches = 0;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                const size_t at = (static_cast<size_t>(y) * s->w + x) * 4;
                const Rgba want{Uint8(reference[at]), Uint8(reference[at + 1]), Uint8(reference[at + 2]),
                                Uint8(reference[at + 3])};
                // The key is matched against the stored pixel value, not the colour, because two
                // palette entries may hold the same colour while one of them is the key.
                const bool isKey = hasKey && Internal::getSurfacePixel(float(x), float(y), s) == key;
                Rgba got = readPixel(s, x, y);
                if (isKey) got.a = 0;
                // A key pixel just needs alpha 0 in the reference; its colour is not compared.
                // Other pixels must match in all four channels, so a transparent reference pixel
                // that the key misses is a mismatch too.
                const bool same = isKey ? want.a == 0 : got == want;
                if (!same && mismatches++ < 3) ADD_FAILURE() << "pixel " << x << "," << y << " " << got << " want " << want;
            }
        EXPECT_EQ(mismatches, 0);
        SDL_DestroySurface(s);
    }
    // The suite has grey and palette images (indexed surfaces) and tRNS colours (keys).
    EXPECT_GE(indexed, 8);
    EXPECT_GE(keyed, 5);
}

// The single row is {0, 1, 2}, so the pixel at x shows palette entry x. One entry of alpha 0 among
// opaque ones keeps the surface indexed with that entry as the key, and fully opaque alphas keep
// it indexed without a key. Two clear entries or a partial alpha cannot be expressed by one key,
// so those images come back as ABGR8888.
TEST(PNGReader, PaletteTransparencyGivesAKeyOnlyForOneClearEntry) {
    struct Case {
        const char* what;
        std::vector<Uint8> alpha;
        SDL_PixelFormat format;
        int keyIndex;  // -1 no key
    } cases[] = {
        {"one zero entry, others opaque", {255, 0, 255}, SDL_PIXELFORMAT_INDEX8, 1},
        {"short table, zero first", {0}, SDL_PIXELFORMAT_INDEX8, 0},
        {"every entry opaque", {255, 255, 255}, SDL_PIXELFORMAT_INDEX8, -1},
        {"two zero entries", {0, 0, 255}, SDL_PIXELFORMAT_ABGR8888, -1},
        {"a half transparent entry", {255, 128, 255}, SDL_PIXELFORMAT_ABGR8888, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PngSpec spec;
        spec.width = 3;
        spec.height = 1;
        spec.colorType = PNG_COLOR_TYPE_PALETTE;
        spec.palette = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}};
        // The table may be shorter than the palette: PNG treats the entries it does not reach as
        // opaque. With {0}, entry 0 is clear and entries 1 and 2 have alpha 255.
        spec.trnsAlpha = c.alpha;
        spec.rows = {{0, 1, 2}};
        SDL_Surface* s = decodeBytes(encodeWithLibpng(spec));
        ASSERT_NE(s, nullptr) << SDL_GetError();
        EXPECT_EQ(s->format, c.format);
        Uint32 key = 0;
        EXPECT_EQ(SDL_GetSurfaceColorKey(s, &key), c.keyIndex >= 0);
        if (c.keyIndex >= 0) {
            EXPECT_EQ(key, Uint32(c.keyIndex));
            ASSERT_NE(SDL_GetSurfacePalette(s), nullptr);
            EXPECT_EQ(SDL_GetSurfacePalette(s)->ncolors, 3);
        } else if (c.format == SDL_PIXELFORMAT_ABGR8888) {
            // Entry 1 keeps its colour whatever its alpha: {0, 0, 255} gives 10, 200, 10 with
            // alpha 0, and {255, 128, 255} gives the same colour with alpha 128.
            EXPECT_EQ(readPixel(s, 1, 0), (Rgba{10, 200, 10, c.alpha[1]}));
        }
        EXPECT_EQ(readPixel(s, 2, 0).b, 200);
        SDL_DestroySurface(s);
    }
}

// A tRNS colour is compared with the pixels after their own reduction to 8 bits.
TEST(PNGReader, TransparentColoursAreReducedLikeThePixels) {
    struct Case {
        const char* what;
        int colorType, bitDepth;
        std::vector<Uint8> row;  // two pixels, packed
        // The fields of png_color_16 are index, red, green, blue, grey, so the grey cases set the
        // last one. Values are given at the file's own depth. 16-bit samples keep their high byte,
        // 0x1234 becoming 0x12. The 2-bit row 0x90 is binary 10 01 00 00, pixels 2 and 1, and 2
        // scales to 2 * 85 = 170.
        png_color_16 trns;
        Rgba keyColour;
    } cases[] = {
        {"16-bit RGB", PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1, 2, 3, 4, 5, 6},
         png_color_16{0, 0x1234, 0x5678, 0x9ABC, 0}, Rgba{0x12, 0x56, 0x9A, 255}},
        {"16-bit grey", PNG_COLOR_TYPE_GRAY, 16, {0xAB, 0xCD, 0x01, 0x02}, png_color_16{0, 0, 0, 0, 0xABCD},
         Rgba{0xAB, 0xAB, 0xAB, 255}},
        {"2-bit grey", PNG_COLOR_TYPE_GRAY, 2, {0x90}, png_color_16{0, 0, 0, 0, 2}, Rgba{170, 170, 170, 255}},
        {"8-bit RGB", PNG_COLOR_TYPE_RGB, 8, {7, 8, 9, 1, 2, 3}, png_color_16{0, 7, 8, 9, 0}, Rgba{7, 8, 9, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PngSpec spec;
        spec.width = 2;
        spec.height = 1;
        spec.colorType = c.colorType;
        spec.bitDepth = c.bitDepth;
        spec.rows = {c.row};
        spec.hasTrnsColor = true;
        spec.trnsColor = c.trns;
        SDL_Surface* s = decodeBytes(encodeWithLibpng(spec));
        ASSERT_NE(s, nullptr) << SDL_GetError();
        Uint32 key = 0;
        ASSERT_TRUE(SDL_GetSurfaceColorKey(s, &key));
        // The first pixel is the transparent colour, the second is not.
        EXPECT_EQ(Internal::getSurfacePixel(0, 0, s), key);
        EXPECT_NE(Internal::getSurfacePixel(1, 0, s), key);
        // Alpha is expected as 255 although this is the transparent pixel: transparency lives in
        // the surface's key, not in the pixel that readPixel returns.
        EXPECT_EQ(readPixel(s, 0, 0), c.keyColour);
        SDL_DestroySurface(s);
    }
}

TEST(PNGReader, BrokenDataFailsAndPutsTheStreamBack) {
    std::string good = readFile(kSuite + "basn2c08.png");
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"garbage after the signature", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x')},
        {"cut in the image data", good.substr(0, good.size() / 2)},
        {"header only", good.substr(0, 33)},
        {"huge size in the header", [] {
             PngSpec spec;
             spec.width = 1;
             spec.height = 1;
             spec.rows = {{1, 2, 3}};
             std::string b = encodeWithLibpng(spec);
             // IHDR size 30000 x 30000 with a valid CRC: refused before any pixel memory is taken.
             const unsigned char side[4] = {0, 0, 0x75, 0x30};
             // Width sits at offset 16, after the 8-byte signature and the chunk's length and
             // type, and height follows at 20. Both are big-endian, and 0x7530 is 30000.
             for (int i = 0; i < 4; ++i) b[16 + i] = b[20 + i] = char(side[i]);
             // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from
             // offset 12. It has to be recomputed, or the reader could refuse the file for a bad
             // CRC and the size check would go untested.
             const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(b.data() + 12), 17);
             for (int i = 0; i < 4; ++i) b[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three bytes in front put the PNG at offset 3, so that returning to where reading began
        // can be told from rewinding to the start of the stream.
        std::string framed = "pre" + c.bytes;
        SDL_IOStream* io = SDL_IOFromConstMem(framed.data(), framed.size());
        ASSERT_EQ(SDL_SeekIO(io, 3, SDL_IO_SEEK_SET), 3);
        EXPECT_EQ(LoadPNG_IO(io), nullptr);
        EXPECT_EQ(SDL_TellIO(io), 3);
        EXPECT_STRNE(SDL_GetError(), "");
        SDL_CloseIO(io);
    }
    EXPECT_EQ(LoadPNG_IO(nullptr), nullptr);
}

// ---- Writer -----------------------------------------------------------------------------------------

namespace {

// Chunk types in file order with repeats kept, and the keyword and text of the tEXt chunks in the
// same order.
struct ChunkList {
    std::vector<std::string> types;
    std::vector<std::pair<std::string, std::string>> texts;
};

// Walks the chunks without checking the signature or any CRC. A chunk is a 4-byte big-endian
// length, a 4-byte type, the data and a 4-byte CRC, so the step is 12 + len: IHDR with 13 data
// bytes moves from 8 to 33. Input too short for one chunk head after the signature gives empty
// lists.
ChunkList chunksOf(const std::string& png) {
    ChunkList list;
    size_t at = 8;
    while (at + 8 <= png.size()) {
        // The cast to Uint8 comes before the widening because char may be signed; a byte of 0x80
        // or more would otherwise spread ones into the higher bits of the length.
        const uint32_t len = (uint32_t(Uint8(png[at])) << 24) | (uint32_t(Uint8(png[at + 1])) << 16) |
                             (uint32_t(Uint8(png[at + 2])) << 8) | uint32_t(Uint8(png[at + 3]));
        const std::string type = png.substr(at + 4, 4);
        list.types.push_back(type);
        if (type == "tEXt") {
            const std::string body = png.substr(at + 8, len);
            // A tEXt body is the keyword, one zero byte, then the text.
            const size_t nul = body.find('\0');
            list.texts.emplace_back(body.substr(0, nul), body.substr(nul + 1));
        }
        at += 12 + len;
    }
    return list;
}

class PNGWriter : public KitTest {};

}  // namespace

TEST_F(PNGWriter, WritesTextChunksAndPixelsThatReadBack) {
    SDL_Surface* s = SDL_CreateSurface(5, 3, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    // The products stay within a byte (at most 200 and 160), and alpha runs from 255 down to 95
    // without reaching 0. All 15 pixels differ, so a swapped row, column or channel shows up.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) SDL_WriteSurfacePixel(s, x, y, Uint8(x * 50), Uint8(y * 80), 7, Uint8(255 - x * 40));
    const std::string file = temp.file("out.png");
    ASSERT_EQ(SavePNG(s, file.c_str()), 0);

    const std::string bytes = readFile(file);
    const ChunkList chunks = chunksOf(bytes);
    ASSERT_GE(chunks.types.size(), 4u);
    EXPECT_EQ(chunks.types.front(), "IHDR");
    EXPECT_EQ(chunks.types.back(), "IEND");
    const std::vector<std::string> keys = {"Title", "Author", "Description", "Copyright", "E-mail", "URL"};
    ASSERT_EQ(chunks.texts.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(chunks.texts[i].first, keys[i]);
        EXPECT_FALSE(chunks.texts[i].second.empty());
    }
    EXPECT_EQ(chunks.texts[0].second, "Orvalith VEZ");
    EXPECT_EQ(std::count(chunks.types.begin(), chunks.types.end(), "PLTE"), 0);
    // Byte 25 is the colour type in IHDR: 8 of signature, 8 of chunk head, 4 each for width and
    // height, and 1 for the bit depth come before it.
    EXPECT_EQ(bytes[25], PNG_COLOR_TYPE_RGBA);

    SDL_Surface* back = decodeBytes(bytes);
    ASSERT_NE(back, nullptr) << SDL_GetError();
    EXPECT_EQ(back->format, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(readPixel(back, x, y), readPixel(s, x, y)) << x << "," << y;
    SDL_DestroySurface(back);
    SDL_DestroySurface(s);
}

TEST_F(PNGWriter, PaletteSurfacesKeepTheirPaletteAndOthersBecomeRGBA) {
    SDL_Surface* indexed = indexedSurface(3, 2, {{1, 2, 3, 255}, {200, 100, 50, 255}}, {0, 1, 0, 1, 1, 0});
    ASSERT_NE(indexed, nullptr);
    const std::string file = temp.file("pal.png");
    ASSERT_EQ(SavePNG(indexed, file.c_str()), 0);
    const std::string bytes = readFile(file);
    EXPECT_EQ(bytes[25], PNG_COLOR_TYPE_PALETTE);
    const ChunkList chunks = chunksOf(bytes);
    EXPECT_EQ(std::count(chunks.types.begin(), chunks.types.end(), "PLTE"), 1);
    SDL_Surface* back = decodeBytes(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->format, SDL_PIXELFORMAT_INDEX8);
    EXPECT_EQ(SDL_GetSurfacePalette(back)->ncolors, 2);
    EXPECT_EQ(readPixel(back, 1, 0), (Rgba{200, 100, 50, 255}));
    EXPECT_EQ(readPixel(back, 2, 1), (Rgba{1, 2, 3, 255}));
    SDL_DestroySurface(back);
    SDL_DestroySurface(indexed);

    // Surfaces that a palette PNG cannot hold as they are go through an RGBA copy.
    for (SDL_PixelFormat format :
         {SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_INDEX4MSB, SDL_PIXELFORMAT_XRGB8888}) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        SDL_Surface* s = SDL_CreateSurface(4, 2, format);
        ASSERT_NE(s, nullptr);
        if (SDL_ISPIXELFORMAT_INDEXED(format)) {
            // Red has to be in the palette, since mapping 255, 0, 0 on an indexed surface picks
            // the nearest entry it holds.
            const SDL_Color colours[2] = {{0, 0, 0, 255}, {255, 0, 0, 255}};
            SDL_SetPaletteColors(SDL_CreateSurfacePalette(s), colours, 0, 2);
        }
        SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGB(s, 255, 0, 0));
        ASSERT_EQ(SavePNG(s, file.c_str()), 0);
        SDL_Surface* rgba = decodeBytes(readFile(file));
        ASSERT_NE(rgba, nullptr);
        EXPECT_EQ(rgba->format, SDL_PIXELFORMAT_ABGR8888);
        EXPECT_EQ(readPixel(rgba, 3, 1), (Rgba{255, 0, 0, 255}));
        SDL_DestroySurface(rgba);
        SDL_DestroySurface(s);
    }
    // Indices without colours cannot be written at all.
    SDL_Surface* bare = SDL_CreateSurface(4, 2, SDL_PIXELFORMAT_INDEX8);
    ASSERT_NE(bare, nullptr);
    // The surface is refused with the same code as a null one, and no file appears under the name.
    EXPECT_EQ(SavePNG(bare, temp.file("bare.png").c_str()), -4);
    EXPECT_FALSE(std::filesystem::exists(temp.file("bare.png")));
    SDL_DestroySurface(bare);
}

TEST_F(PNGWriter, AFailedWriteLeavesNoFileAndKeepsTheOldOne) {
    SDL_Surface* s = SDL_CreateSurface(256, 256, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    // Noise does not compress, so the encoded file is large.
    Uint32 seed = 12345;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The pitch counts bytes and may include padding, so it is divided by 4 to step rows
            // in 32-bit pixels.
            static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x] = seed;
        }
    EXPECT_EQ(SavePNG(s, temp.file("no/such/dir/x.png").c_str()), -1);
    EXPECT_EQ(SavePNG(nullptr, temp.file("null.png").c_str()), -4);
    EXPECT_FALSE(std::filesystem::exists(temp.file("null.png")));

    // A file size limit makes the disk look full part way through.
    const std::string file = temp.file("full.png");
    writeFile(file, "old contents");
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Ignored, the write past the limit fails with
    // an error that the writer can report. The signal has to be ignored before the limit is set,
    // and the limit lifted before the handler returns.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowering the soft limit alone lets the test raise it again without privileges. 4096 bytes is
    // far below the 256 * 256 * 4 = 262144 bytes of noise.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int rc = SavePNG(s, file.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(readFile(file), "old contents");
    int entries = 0;
    // The kit's own log lives in the same directory and is left out, so the one entry expected is
    // full.png.
    for (const auto& e : std::filesystem::directory_iterator(temp.path())) entries += e.path().filename() != "kit.log";
    EXPECT_EQ(entries, 1) << "a partial file was left behind";

    // A stream that takes only part of the data: the encoder stops with -4.
    std::vector<char> room(1000);
    SDL_IOStream* io = SDL_IOFromMem(room.data(), room.size());
    EXPECT_EQ(Internal::SavePNG_IO(s, io), -4);
    SDL_CloseIO(io);
    SDL_DestroySurface(s);
}

namespace {

// A global because the callback receives nothing but the text of a line.
std::vector<std::string> g_report;
void keepLine(const char* text) { g_report.emplace_back(text); }

// Allocations and releases booked to the module "libpng" in the memory report.
std::pair<int, int> libpngCounts() {
    g_report.clear();
    CMem::setLogCallback(keepLine, 0, nullptr);
    CMem::info(0);
    for (const std::string& line : g_report) {
        // The %63s below leaves room for the terminator. Report lines that do not consist of a
        // word followed by two numbers fail the count of 3 and are skipped.
        char module[64];
        int allocs = 0, deallocs = 0;
        if (std::sscanf(line.c_str(), "%63s %d %d", module, &allocs, &deallocs) == 3 && std::string(module) == "libpng")
            return {allocs, deallocs};
    }
    // No line for the module. The two values are equal, so a check for equality alone would accept
    // this; the tests also demand a minimum count.
    return {-1, -1};
}

}  // namespace

// The reader and the writer give libpng the kit's allocator: its memory shows under "libpng",
// all of it returned.
TEST(PNGMemory, LibpngAllocatesThroughTheKit) {
    CMem::setLogLevel(CMem::MSL_HIGH);
    SDL_Surface* s = decodeBytes(readFile(kSuite + "basn6a08.png"));
    ASSERT_NE(s, nullptr);
    const std::pair<int, int> read = libpngCounts();
    EXPECT_GE(read.first, 2);  // the read structures and their buffers
    // The surface is still open here, so equal counts also show that its pixels are not held in
    // libpng's memory.
    EXPECT_EQ(read.first, read.second);
    std::vector<char> room(64 * 1024);
    SDL_IOStream* io = SDL_IOFromMem(room.data(), room.size());
    EXPECT_EQ(Internal::SavePNG_IO(s, io), 0);
    SDL_CloseIO(io);
    SDL_DestroySurface(s);
    // The report adds up over the run, so the writer's share is what comes on top of the reader's
    // count.
    const std::pair<int, int> written = libpngCounts();
    EXPECT_GE(written.first, read.first + 2);  // the write structures too
    EXPECT_EQ(written.first, written.second);
}
