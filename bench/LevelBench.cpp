// Loading levels through the kit against the least a program must do to read the same files:
//   - a 256 x 256 map with 4 tile layers in base64 + zlib, an external tileset file and 2,000
//     objects, loaded from disk, against tinyxml2 parsing it and its layers decoded from base64 and
//     inflated directly;
//   - the same map in csv, against tinyxml2 and strtoul;
//   - 2,000 objects of which 1,000 come from 4 templates, against the same objects written inline;
//   - the first map from an archive (LevelFromArchive), against from disk (LevelZlibKit).
// Every file is written into a temporary directory before the first benchmark runs.

#include <Orvalith/Archive.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Scene.h>
#include <Orvalith/XML.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <tinyxml2.h>
#include <zlib.h>

#include <unistd.h>

#include "../tests/support/Base64.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvalith;

namespace {

// mapText writes the map's width and height as the plain text 256, so a change of kSide has to be
// made in those strings too. kTemplates must match the number of cases in inlineObject and of
// texts in kTemplateFiles, because i % kTemplates picks from both.
constexpr int kSide = 256, kLayers = 4, kObjects = 2000, kTemplated = 1000, kTemplates = 4;
// The count is repeated as tilecount in sheet.tsx, and its 8 columns and 4 rows give the 128 x 64
// surface painted in makeLevels.
constexpr int kSheetTiles = 32;  // 8 x 4 tiles of 16 x 16

std::string dir;  // where the level files are

bool writeFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition, so the file is closed even after a short write. Its
    // result counts as well, because buffered bytes may only be written out at that point.
    return std::fclose(f) == 0 && written;
}

// The cells of layer l: every tile of the sheet and empty cells in a pattern.
uint32_t cell(int l, int r, int c) { return uint32_t((r * 7 + c * 3 + l * 5) % (kSheetTiles + 1)); }

std::string layerData(int l, bool csv) {
    std::string text;
    if (csv) {
        // Values run from 0 to 32, so a cell takes at most two digits and a comma. The one-digit
        // cells leave more than enough room for the 256 line ends, and the string does not grow
        // while it is filled.
        text.reserve(size_t(kSide) * kSide * 3);
        char number[16];
        for (int r = 0; r < kSide; ++r) {
            for (int c = 0; c < kSide; ++c) {
                // Every number but the very last has a comma, also at the end of a row: cell (0,
                // 255) gives a comma and then the line end, cell (255, 255) gives the bare number.
                std::snprintf(number, sizeof number, c + 1 < kSide || r + 1 < kSide ? "%u," : "%u", cell(l, r, c));
                text += number;
            }
            text += '\n';
        }
        return text;
    }
    std::vector<uint32_t> cells(size_t(kSide) * kSide);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) cells[size_t(r) * kSide + c] = cell(l, r, c);  // little-endian host
    // compressBound is the worst case for 65,536 cells of 4 bytes, 262,144 bytes in all, so
    // compress2 cannot run out of room. size goes in as the capacity and comes back as the packed
    // length, which is why base64 is given size and not packed.size().
    uLongf size = compressBound(uLong(cells.size() * 4));
    std::vector<unsigned char> packed(size);
    compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(cells.data()), uLong(cells.size() * 4), 6);
    return OrvalithTest::base64(packed.data(), size);
}

// Object i as a map writes it inline: a crate, a pool, a tree from the sheet or a zone, by i.
std::string inlineObject(int i, int x, int y) {
    char text[512];
    // The case number is also the template number: kTemplateFiles[i % 4] must describe the same
    // object as the case here, or the templated and the inline map would no longer hold the same
    // level.
    switch (i % kTemplates) {
        case 0:
            std::snprintf(text, sizeof text,
                          "  <object id=\"%d\" name=\"crate\" type=\"Crate\" x=\"%d\" y=\"%d\" width=\"16\" height=\"16\">"
                          "<properties><property name=\"hp\" value=\"10\"/></properties></object>\n",
                          i + 1, x, y);
            break;
        case 1:
            std::snprintf(text, sizeof text,
                          "  <object id=\"%d\" name=\"pool\" type=\"Pool\" x=\"%d\" y=\"%d\" width=\"32\" height=\"16\">"
                          "<ellipse/></object>\n",
                          i + 1, x, y);
            break;
        case 2:
            // A tile object in a TMX map is placed by its bottom left corner, the other kinds by
            // their top left one, hence y + 16 for a tile 16 high. Object 6 is a tree at x 222
            // with a computed y of 318, written as 334. Its gid 5 is the fifth tile of the sheet,
            // since firstgid is 1.
            std::snprintf(text, sizeof text,
                          "  <object id=\"%d\" name=\"tree\" type=\"Tree\" gid=\"5\" x=\"%d\" y=\"%d\" width=\"16\" "
                          "height=\"16\"/>\n",
                          i + 1, x, y + 16);
            break;
        default:
            std::snprintf(text, sizeof text,
                          "  <object id=\"%d\" name=\"zone\" type=\"Zone\" x=\"%d\" y=\"%d\"><polygon points=\"0,0 "
                          "24,0 12,18\"/><properties><property name=\"enter\" value=\"warn\"/><property "
                          "name=\"speed\" value=\"1.5\"/></properties></object>\n",
                          i + 1, x, y);
    }
    return text;
}

// In the order of the cases of inlineObject, without id and position, which each object in the map
// gives itself. The tree's template names the sheet again with firstgid 1, so gid 5 means the same
// tile there as in the map.
const char* const kTemplateFiles[kTemplates] = {
    "<template><object name=\"crate\" type=\"Crate\" width=\"16\" height=\"16\"><properties><property name=\"hp\" "
    "value=\"10\"/></properties></object></template>\n",
    "<template><object name=\"pool\" type=\"Pool\" width=\"32\" height=\"16\"><ellipse/></object></template>\n",
    "<template><tileset firstgid=\"1\" source=\"sheet.tsx\"/><object name=\"tree\" type=\"Tree\" gid=\"5\" "
    "width=\"16\" height=\"16\"/></template>\n",
    "<template><object name=\"zone\" type=\"Zone\"><polygon points=\"0,0 24,0 12,18\"/><properties><property "
    "name=\"enter\" value=\"warn\"/><property name=\"speed\" value=\"1.5\"/></properties></object></template>\n",
};

// A map: the external sheet, then (withLayers) the 4 tile layers, then the 2,000 objects, of
// which the first 1,000 name their template when templated.
std::string mapText(bool withLayers, bool csv, bool templated) {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" orientation=\"orthogonal\" "
                    "renderorder=\"right-down\" width=\"256\" height=\"256\" tilewidth=\"16\" tileheight=\"16\" "
                    "infinite=\"0\">\n <tileset firstgid=\"1\" source=\"sheet.tsx\"/>\n";
    // Layers and the object group draw from one counter: the group gets id 5 after four tile
    // layers and id 1 in the maps without them.
    int id = 1;
    for (int l = 0; withLayers && l < kLayers; ++l) {
        t += " <layer id=\"" + std::to_string(id++) + "\" name=\"l" + std::to_string(l) +
             "\" width=\"256\" height=\"256\">\n  <data encoding=\"" + (csv ? "csv\">\n" : "base64\" compression=\"zlib\">\n") +
             layerData(l, csv) + "\n  </data>\n </layer>\n";
    }
    t += " <objectgroup id=\"" + std::to_string(id) + "\" name=\"things\">\n";
    for (int i = 0; i < kObjects; ++i) {
        // Both steps wrap at 4,096 pixels, the side of the map. Object 1000 lands at x = 37000 %
        // 4096 = 136 and y = 53000 % 4096 = 3848.
        const int x = (i * 37) % (kSide * 16), y = (i * 53) % (kSide * 16);
        if (templated && i < kTemplated) {
            char text[160];
            // Only the id, the template and the position are written here; the rest comes from the
            // file t0.tx to t3.tx. The tree's y gets the same 16 pixels as in inlineObject.
            std::snprintf(text, sizeof text, "  <object id=\"%d\" template=\"t%d.tx\" x=\"%d\" y=\"%d\"/>\n", i + 1,
                          i % kTemplates, x, i % kTemplates == 2 ? y + 16 : y);
            t += text;
        } else {
            t += inlineObject(i, x, y);
        }
    }
    return t + " </objectgroup>\n</map>\n";
}

// Writes every file of the benchmarks, and the archive holding the first map with its tileset.
bool makeLevels() {
    // mkdtemp replaces the X characters in place, so the name has to be a writable array and not a
    // pointer to a literal.
    char made[] = "/tmp/levelbench-XXXXXX";
    if (!mkdtemp(made)) return false;
    dir = made;
    Main* kit = Main::Instance();
    SDL_Surface* s = SDL_CreateSurface(128, 64, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) SDL_WriteSurfacePixel(s, x, y, Uint8(x * 2), Uint8(y * 4), Uint8(x ^ y), 255);
    const int image = kit->IImageMgr()->loadFromSurface(s, "sheet");
    SDL_DestroySurface(s);
    // From here on ok carries the first failure along: each later step is skipped through the
    // short circuit, yet control still reaches the closing calls at the end.
    bool ok = image > 0 && kit->IImageMgr()->get(image)->saveToPNG((dir + "/sheet.png").c_str());
    ok = ok && writeFile(dir + "/sheet.tsx",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tileset version=\"1.8\" name=\"sheet\" "
                         "tilewidth=\"16\" tileheight=\"16\" tilecount=\"32\" columns=\"8\">\n <image "
                         "source=\"sheet.png\" width=\"128\" height=\"64\"/>\n</tileset>\n");
    for (int t = 0; t < kTemplates; ++t) ok = ok && writeFile(dir + "/t" + std::to_string(t) + ".tx", kTemplateFiles[t]);
    // Only the first two maps have tile layers. The other two hold nothing but the objects, so
    // that the cost of templates is not buried under the decoding of cells.
    ok = ok && writeFile(dir + "/zlib.tmx", mapText(true, false, false)) &&
         writeFile(dir + "/csv.tmx", mapText(true, true, false)) &&
         writeFile(dir + "/templated.tmx", mapText(false, false, true)) &&
         writeFile(dir + "/inline.tmx", mapText(false, false, false));
    // An id above 0 means success, so -1 stands for an archive that was never created and keeps
    // the close below from running.
    const int archive = ok ? kit->IArchiveMgr()->create((dir + "/level.cdc").c_str(), 0) : -1;
    ok = ok && archive > 0 && kit->IImageMgr()->get(image)->save(archive, "sheet.png") >= 0;
    // Both documents are stored under the names by which they are referred to: the map names
    // sheet.tsx, and that names sheet.png, stored just above. The templates are left out because
    // zlib.tmx writes all its objects inline.
    for (const char* name : {"zlib.tmx", "sheet.tsx"}) {
        const int doc = ok ? kit->IXMLMgr()->loadFromFile((dir + "/" + name).c_str(), "") : -1;
        ok = ok && doc > 0 && kit->IXMLMgr()->get(doc)->save(archive, name) == 0;
        // Closed whether or not the save worked; otherwise a failure would leave the document open
        // in the manager.
        if (doc > 0) kit->IXMLMgr()->close(doc);
    }
    if (archive > 0) kit->IArchiveMgr()->close(archive);
    if (image > 0) kit->IImageMgr()->close(image);
    return ok;
}

void removeLevels() {
    // The list must name every file makeLevels writes, since rmdir only removes an empty
    // directory. Results are ignored, so it also serves after a makeLevels that stopped halfway.
    for (const char* name : {"sheet.png", "sheet.tsx", "t0.tx", "t1.tx", "t2.tx", "t3.tx", "zlib.tmx", "csv.tmx",
                             "templated.tmx", "inline.tmx", "level.cdc"})
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

// Loads and closes the level once per iteration; the run fails when it does not load.
template <typename Load>
void loadLevels(benchmark::State& state, Load load) {
    SceneMgr* scenes = Main::Instance()->ISceneMgr();
    for (auto _ : state) {
        const int id = load(scenes);
        if (id <= 0) {
            // SkipWithError only marks the run as failed and does not leave the loop, so the break
            // is needed.
            state.SkipWithError("the level did not load");
            break;
        }
        // The close is part of the measured time, and it keeps levels from piling up in the
        // manager over the iterations.
        scenes->close(id);
    }
}

void LevelZlibKit(benchmark::State& state) {
    // The lambda needs no capture: dir is a namespace variable, read at each call and thus after
    // makeLevels has set it.
    loadLevels(state, [](SceneMgr* s) { return s->loadFromFile((dir + "/zlib.tmx").c_str(), nullptr); });
}
BENCHMARK(LevelZlibKit)->Unit(benchmark::kMillisecond);

// Gives the 6-bit value of a base64 character: 'A' is 0, 'a' is 26, '0' is 52. Line ends, spaces
// and the padding '=' give -1, which inflateCells skips.
int8_t base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return int8_t(c - 'A');
    if (c >= 'a' && c <= 'z') return int8_t(c - 'a' + 26);
    if (c >= '0' && c <= '9') return int8_t(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The cells of a data element's base64 + zlib text, decoded and inflated.
bool inflateCells(const char* text, std::vector<unsigned char>& packed, std::vector<uint32_t>& cells) {
    static int8_t table[256];
    // The initialiser of a static runs once, at the first call, so later calls find the table
    // filled and decode with one lookup per character.
    static const bool filled = [] {
        for (int c = 0; c < 256; ++c) table[c] = base64Value(char(c));
        return true;
    }();
    (void)filled;
    // clear keeps the capacity, so after the first layer the caller's buffer is normally reused
    // without a new allocation.
    packed.clear();
    uint32_t bits = 0;
    int count = 0;
    for (const char* p = text; *p; ++p) {
        const int8_t v = table[static_cast<unsigned char>(*p)];
        if (v < 0) continue;
        // Characters enter 6 bits at a time and a byte leaves as soon as 8 are waiting. For
        // "TWFu", T (19) and W (22) make 19 * 64 + 22 = 1238 with 12 bits waiting; 1238 >> 4 is
        // 77, the byte 'M', and 4 bits remain. Bits already used stay in the upper part, are cut
        // off by the cast and finally fall out of the unsigned value.
        bits = (bits << 6) | uint32_t(v);
        if ((count += 6) >= 8) {
            count -= 8;
            packed.push_back(static_cast<unsigned char>(bits >> count));
        }
    }
    // uncompress takes size as the room in cells and sets it to the bytes produced. A stream that
    // is too long fails for lack of room; one that is too short is caught by the comparison
    // afterwards.
    uLongf size = uLongf(cells.size() * 4);
    return uncompress(reinterpret_cast<Bytef*>(cells.data()), &size, packed.data(), uLong(packed.size())) == Z_OK &&
           size == cells.size() * 4;
}

// tinyxml2 parses the map file; each layer's cells are decoded with cells (how) into one grid.
template <typename Decode>
void directLoad(benchmark::State& state, const char* file, Decode decode) {
    const std::string path = dir + "/" + file;
    std::vector<uint32_t> cells(size_t(kSide) * kSide);
    for (auto _ : state) {
        // Created anew in each iteration, so parsing and freeing the tree are both timed, as
        // loading and closing are on the kit's side.
        tinyxml2::XMLDocument doc;
        if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
            state.SkipWithError("the map did not parse");
            break;
        }
        uint64_t sum = 0;
        for (auto* layer = doc.RootElement()->FirstChildElement("layer"); layer;
             layer = layer->NextSiblingElement("layer")) {
            // Relies on the form mapText gives a layer: a data element with text in it, followed
            // by nothing else.
            if (!decode(layer->FirstChildElement("data")->GetText(), cells)) {
                state.SkipWithError("a layer did not decode");
                return;
            }
            // One cell of each layer is read so that the decoded grid is used. Index 32768 is row
            // 128, column 0, with the values 5, 10, 15 and 20 in layers 0 to 3, so sum ends at 50.
            sum += cells[cells.size() / 2];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void LevelZlibDirect(benchmark::State& state) {
    std::vector<unsigned char> packed;
    directLoad(state, "zlib.tmx", [&packed](const char* text, std::vector<uint32_t>& cells) {
        return inflateCells(text, packed, cells);
    });
}
BENCHMARK(LevelZlibDirect)->Unit(benchmark::kMillisecond);

void LevelCsvKit(benchmark::State& state) {
    loadLevels(state, [](SceneMgr* s) { return s->loadFromFile((dir + "/csv.tmx").c_str(), nullptr); });
}
BENCHMARK(LevelCsvKit)->Unit(benchmark::kMillisecond);

void LevelCsvDirect(benchmark::State& state) {
    directLoad(state, "csv.tmx", [](const char* text, std::vector<uint32_t>& cells) {
        char* end = const_cast<char*>(text);
        for (uint32_t& value : cells) {
            // strtoul skips white space but stops at a comma, where it would return 0 without
            // moving on. The loop after it therefore steps over the separators. The cast in the
            // line above only suits the type of strtoul's end pointer; the text is not written to.
            value = uint32_t(std::strtoul(end, &end, 10));
            while (*end == ',' || *end == '\n' || *end == ' ') ++end;
        }
        return true;
    });
}
BENCHMARK(LevelCsvDirect)->Unit(benchmark::kMillisecond);

void ObjectsTemplated(benchmark::State& state) {
    // This map and inline.tmx have the same ids and positions and no tile layers. They differ in
    // objects 0 to 999, 250 for each template.
    loadLevels(state, [](SceneMgr* s) { return s->loadFromFile((dir + "/templated.tmx").c_str(), nullptr); });
}
BENCHMARK(ObjectsTemplated)->Unit(benchmark::kMillisecond);

void ObjectsInline(benchmark::State& state) {
    loadLevels(state, [](SceneMgr* s) { return s->loadFromFile((dir + "/inline.tmx").c_str(), nullptr); });
}
BENCHMARK(ObjectsInline)->Unit(benchmark::kMillisecond);

void LevelFromArchive(benchmark::State& state) {
    // The first argument is the archive, the second the name under which makeLevels stored the map
    // in it.
    loadLevels(state, [](SceneMgr* s) { return s->load((dir + "/level.cdc").c_str(), "zlib.tmx", nullptr); });
}
BENCHMARK(LevelFromArchive)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Main::Instance();  // the log stays silent: it was never started
    // All files are made before the benchmarks run, so none of this work enters a timing.
    if (!makeLevels()) {
        std::fprintf(stderr, "LevelBench: the level files could not be written in %s\n", dir.c_str());
        removeLevels();
        Main::Terminate();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeLevels();
    Main::Terminate();
    return 0;
}
