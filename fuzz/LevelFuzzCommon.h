#pragma once
// What LevelFuzz and its seed writer agree on: how an input is cut into the documents of a level
// and the names they are written under.
//
// Input: the map, a NUL byte, the tileset file (TSX), a NUL byte, the object template; a missing
// part is an empty file. Each is written into the target's directory beside the two pictures
// (kSheet, a 32 x 16 sheet of 8 x 8 tiles, and kSpaced, the same tiles with a margin of 1 and a
// spacing of 2), and into the archive kArchive there as blocks of the same names.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzFiles.h"

namespace LevelFuzz {

constexpr const char* kMap = "level.tmx";
constexpr const char* kTileSet = "set.tsx";
constexpr const char* kTemplate = "thing.tx";
constexpr const char* kSheet = "sheet.png";
constexpr const char* kSpaced = "spaced.png";
constexpr const char* kArchive = "level.cdc";

// The three documents of an input, cut at its first two NUL bytes.
inline void split(const uint8_t* data, size_t size, std::string parts[3]) {
    size_t part = 0, start = 0;
    for (size_t i = 0; i < size && part < 2; ++i)
        if (data[i] == 0) {
            parts[part++].assign(reinterpret_cast<const char*>(data) + start, i - start);
            start = i + 1;
        }
    parts[part].assign(reinterpret_cast<const char*>(data) + start, size - start);
}

// The whole file into out; false when it cannot be read or is empty.
inline bool readFile(const std::string& path, std::string& out) {
    out.clear();
    return FuzzSupport::readFile(path.c_str(), out);
}

}  // namespace LevelFuzz
