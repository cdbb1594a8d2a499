// Writes the starting corpus of LevelFuzz: the map editor's fixture maps, each with each fixture
// tileset file and the fixture template, their references renamed to the files the target
// writes; and a level in the kit's own dialect (its ov8te_ properties, archive references, a
// keyed image layer, a collection, every object shape).
//
//   LevelFuzzSeeds <corpus directory>

#include "LevelFuzzCommon.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifndef ORVALITH_LEVEL_FIXTURES
#error "ORVALITH_LEVEL_FIXTURES names the level fixtures' directory"
#endif

namespace {

using LevelFuzz::readFile;

// Every reference of the fixtures, as the target names its files.
std::string renamed(std::string text) {
    // The quotes are part of each search text, so only a whole attribute value matches:
    // source="props.tsx" becomes source="set.tsx". Several fixtures share one target name because
    // an input carries a single tileset file and the target has just two pictures.
    const std::pair<const char*, const char*> names[] = {
        {"\"terrain.tsx\"", LevelFuzz::kTileSet}, {"\"props.tsx\"", LevelFuzz::kTileSet},
        {"\"crate.tx\"", LevelFuzz::kTemplate},   {"\"img/spaced8.png\"", LevelFuzz::kSpaced},
        {"\"tiles8.png\"", LevelFuzz::kSheet},    {"\"img/back.png\"", LevelFuzz::kSheet},
        {"\"img/rock.png\"", LevelFuzz::kSheet},  {"\"img/bush.png\"", LevelFuzz::kSpaced},
        {"\"img/tree.png\"", LevelFuzz::kSheet},
    };
    for (const auto& [from, to] : names) {
        const std::string quoted = std::string("\"") + to + "\"";
        // The search goes on behind the inserted text, so a replacement is not scanned again for
        // the same name. No target name is itself searched for, so the order of the table does not
        // matter.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + quoted.size()))
            text.replace(at, std::string(from).size(), quoted);
    }
    return text;
}

// The csv data has 24 cells for the 6 x 4 map. A cell belongs to the tileset with the highest
// firstgid not above it: 10 is tile 1 of "sheet", 22 is tile 5 of "things", whose ids leave a gap
// between 0 and 5. The top bits are flips: 2147483650 is cell 2 flipped horizontally, 1073741833
// is 9 flipped vertically and 536870922 is 10 flipped diagonally. Other edge cases are the
// property without a value, the colour keys with and without "#", the uneven white space in the
// polyline and the object id 7 used twice.
const char* const kNativeMap = R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="6" height="4" tilewidth="8" tileheight="8" backgroundcolor="#ff203040">
 <properties>
  <property name="ov8te_version" value="30"/>
  <property name="ov8te_name" value="native"/>
  <property name="ov8te_creation_date" value="2026-12-13"/>
  <property name="ov8te_viewport_width" value="48"/>
  <property name="ov8te_viewport_height" value="32"/>
 </properties>
 <tileset firstgid="1" source="set.tsx"/>
 <tileset firstgid="9" name="sheet" tilewidth="8" tileheight="8">
  <properties><property name="ov8te_alphamod" value="128"/></properties>
  <image source="cdc://level.cdc/sheet.png" trans="ff00ff"/>
  <tile id="2"><animation><frame tileid="2" duration="50"/><frame tileid="3" duration="70"/></animation></tile>
 </tileset>
 <tileset firstgid="17" name="things">
  <tile id="0"><image source="sheet.png" width="32" height="16"/></tile>
  <tile id="5"><image source="spaced.png"/></tile>
 </tileset>
 <layer id="1" name="ground" width="6" height="4" opacity="0.5" repeatx="1">
  <properties>
   <property name="ov8te_update" value="1"/>
   <property name="ov8te_position_x" value="-4.5"/>
   <property name="ov8te_speed_y" value="2"/>
   <property name="ov8te_cellgridcolor" value="-16776961"/>
   <property name="ov8te_pause"/>
  </properties>
  <data encoding="csv">1,2,3,4,9,10,2147483650,1073741833,536870922,11,12,0,17,22,0,0,5,6,13,14,15,16,7,8</data>
 </layer>
 <imagelayer id="2" name="sky" parallaxx="0.5" parallaxy="0.25" repeaty="1">
  <properties><property name="ov8te_autoscroll" value="1"/><property name="ov8te_smoothscroll" value="1"/></properties>
  <image source="cdc://level.cdc/sheet.png" trans="#ff00ff"/>
 </imagelayer>
 <objectgroup id="3" name="things" draworder="topdown">
  <properties>
   <property name="ov8te_spatialgridcellsize" value="16"/>
   <property name="ov8te_draworder_mode" value="z_feet"/>
  </properties>
  <object id="1" name="box" type="Crate" x="1" y="2" width="8" height="8" rotation="45"/>
  <object id="2" name="round" class="ball" x="8" y="8" width="8" height="4"><ellipse/></object>
  <object id="3" name="spot" x="4" y="4"><point/></object>
  <object id="4" name="zone" x="16" y="0"><polygon points="0,0 16,0 8,12"/></object>
  <object id="5" name="path" x="0" y="24" visible="0"><polyline points="0,0  8.5,2	24,6"/></object>
  <object id="6" name="tile" gid="2147483657" x="24" y="32"/>
  <object id="7" template="thing.tx" x="40" y="16">
   <properties><property name="ov8te_shape_color" value="#FF000080"/><property name="ov8te_z" value="3"/></properties>
  </object>
  <object id="7" name="twice" x="1" y="1"/>
 </objectgroup>
</map>
)";

}  // namespace

// Collects all seeds in memory, then writes them. A fixture that cannot be read is counted but
// does not stop the others, so the corpus may be partly filled when this returns 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1], fixtures = ORVALITH_LEVEL_FIXTURES;
    std::string crate, tileSets[2];
    // The || stops at the first file that is unreadable or empty, so these three count as one
    // failure at most. The texts not read stay empty and the seeds below then carry an empty part.
    int failures = !readFile(fixtures + "/crate.tx", crate) || !readFile(fixtures + "/terrain.tsx", tileSets[0]) ||
                   !readFile(fixtures + "/props.tsx", tileSets[1]);
    std::vector<std::pair<std::string, std::string>> seeds;
    // Built by count, because a "\0" literal would append as an empty string. The target cuts an
    // input at its first two NUL bytes, so two of these separate the three documents.
    const std::string nul(1, '\0');
    for (const char* encoding : {"csv", "base64", "zlib", "gzip"}) {
        std::string map;
        if (!readFile(fixtures + "/world-" + encoding + ".tmx", map)) {
            ++failures;
            continue;
        }
        // Tileset 0 is terrain and 1 is props, so the csv map gives "csv-0" and "csv-1". Four
        // readable maps make eight seeds.
        for (int t = 0; t < 2; ++t)
            seeds.emplace_back(std::string(encoding) + "-" + std::to_string(t),
                               renamed(map) + nul + renamed(tileSets[t]) + nul + renamed(crate));
    }
    // This map needs no renaming, as it already refers to the target's own file names.
    seeds.emplace_back("native", std::string(kNativeMap) + nul + renamed(tileSets[0]) + nul + renamed(crate));
    for (const auto& [name, bytes] : seeds) {
        // The corpus directory must exist already: fopen creates the file but not its directory.
        FILE* f = std::fopen((corpus + "/" + name + ".level").c_str(), "wb");
        const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // A null f is never closed, while an opened file is closed even when the write fell short.
        failures += !(f && std::fclose(f) == 0 && written);
    }
    if (failures) std::fprintf(stderr, "%d level seeds could not be written\n", failures);
    return failures ? 1 : 0;
}
