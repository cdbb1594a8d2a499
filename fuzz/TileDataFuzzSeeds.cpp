// Writes the seed inputs of the tile-data fuzz target: one grid in each mode.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Prefixes the payload with five bytes: mode, then rows and columns, each low byte first. 2 by 3
// in mode 1 gives 01 02 00 03 00.
void write(const std::string& dir, const char* name, int mode, int rows, int columns, const std::string& payload) {
    std::string bytes;
    bytes += char(mode);
    bytes += char(rows & 0xFF);
    bytes += char(rows >> 8);
    bytes += char(columns & 0xFF);
    bytes += char(columns >> 8);
    bytes += payload;
    const std::string path = dir + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::string dir = argv[1];
    std::string raw;
    // Shifting fixes the byte order on any host: 0x80000003 becomes 03 00 00 80. The six cells
    // make 24 bytes.
    for (uint32_t v : {1u, 2u, 0x80000003u, 4u, 5u, 0x20000006u})
        for (int b = 0; b < 4; ++b) raw += char((v >> (8 * b)) & 0xFF);
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    // compress takes size as the buffer's capacity and sets it to the length written, so this
    // drops the unused tail.
    packed.resize(size);
    write(dir, "csv", 0, 2, 3, "1,2,3,\n4,5,6");
    // Decodes to the same 24 bytes as raw.
    write(dir, "base64", 1, 2, 3, "AQAAAAIAAAADAACABAAAAAUAAAAGAAAg");
    write(dir, "raw", 3, 2, 3, raw);
    write(dir, "zlib", 4, 2, 3, packed);
    write(dir, "named", 5, 2, 3, "csv||1 2 3 4 5 6");
    return 0;
}
