#pragma once
// The "OV8_AUDIOTRACK" archive block: a 1024-byte little-endian header followed by the undecoded
// bytes of the source audio file.
//
//   0 version u32 (10) | 4 zero[28] | 32 format text[8] | 40 source path text[255] | 295 name
//   text[64] | 359 zero | 360 size i32, type, frequency, channels, duration, bitrate (AudioInfo) |
//   384 load mode u32 | 388 tag u32 | 392 zero[632] | 1024 the source bytes (size of them)

#include <Orvalith/Archive.h>
#include <Orvalith/Audio.h>

#include <cstddef>
#include <cstdint>

namespace Orvalith {

inline constexpr const char* kAudioTrackBlockType = "OV8_AUDIOTRACK";
inline constexpr size_t kAudioTrackHeaderSize = 1024;

struct AudioTrackBlock {
    String format;      // at most 7 characters stored
    String sourcePath;  // at most 254
    String name;        // at most 63
    AudioInfo info;     // info.size: the source bytes after the header
    uint32_t loadMode = 1;
    uint32_t tag = ATT_SFX;

    // Sets the descriptor's name and type to those of the audio block named name.
    static void describe(Archive::Block& b, const String& name);
    // One buffer of the kit's allocator holding the header and then size bytes of source; null when
    // memory ran out. The caller frees it with CMem::free.
    unsigned char* build(const unsigned char* source, int32_t size) const;
    // Reads the header of a block of size bytes (untrusted): false unless the block holds the whole
    // header, a size above 0 and that many source bytes after the header.
    bool parse(const void* block, size_t size);
};

}  // namespace Orvalith
