/*
 * Converts a track's data to and from its archive block, a header of fixed size followed by the
 * source bytes. build and parse walk the same fields in the same order and widths, so a change to
 * one needs the same change in the other.
 */
#include "audio/AudioTrackBlock.h"

#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <cstring>

#include "storage/Record.h"

namespace Orvalith {

namespace {

constexpr uint32_t kBlockVersion = 10;

// A fixed text field that must end inside itself; a field without its zero is damage, not a
// longer text.
bool readText(Internal::RecordReader& r, String& out, size_t n) {
    // As large as the widest field read here, so n must not exceed 255. An 8-byte field holds at
    // most 7 characters.
    char field[255];
    if (!r.bytes(field, n) || !std::memchr(field, 0, n)) return false;
    out = field;
    return true;
}

}  // namespace

void AudioTrackBlock::describe(Archive::Block& b, const String& blockName) {
    Tool* tool = Main::Instance()->ITool();
    tool->szCopy(b.name, blockName.c_str(), sizeof b.name);
    tool->szCopy(b.type, kAudioTrackBlockType, sizeof b.type);
}

// Returns a buffer that the caller releases with CMem::free, or null without memory. source must
// hold size bytes.
unsigned char* AudioTrackBlock::build(const unsigned char* source, int32_t size) const {
    Vector<unsigned char> header;
    header.reserve(kAudioTrackHeaderSize);
    Internal::RecordWriter w(header);
    w.u32(kBlockVersion);
    w.zeros(28);
    w.text(format.c_str(), 8);
    w.text(sourcePath.c_str(), 255);
    w.text(name.c_str(), 64);
    w.zeros(1);
    w.i32(size);
    w.i32(info.type);
    w.i32(info.frequency);
    w.i32(info.channels);
    w.i32(info.duration);
    w.i32(info.bitrate);
    w.u32(loadMode);
    w.u32(tag);
    w.zeros(kAudioTrackHeaderSize - w.size());

    unsigned char* data = static_cast<unsigned char*>(CMem::alloc(kAudioTrackHeaderSize + size, MM_OV8));
    if (!data) return nullptr;
    std::memcpy(data, header.data(), kAudioTrackHeaderSize);
    std::memcpy(data + kAudioTrackHeaderSize, source, static_cast<size_t>(size));
    return data;
}

bool AudioTrackBlock::parse(const void* block, size_t size) {
    if (!block || size < kAudioTrackHeaderSize) return false;
    Internal::RecordReader r(block, size);
    String formatText, pathText, nameText;
    uint32_t version = 0;
    AudioInfo read;
    r.u32(version);  // not examined: every version so far has this layout
    r.skip(28);
    if (!readText(r, formatText, 8) || !readText(r, pathText, 255) || !readText(r, nameText, 64)) return false;
    // The skipped byte ends the texts at offset 4 + 28 + 8 + 255 + 64 + 1 = 360, where the numbers
    // begin.
    r.skip(1);
    r.i32(read.size);
    r.i32(read.type);
    r.i32(read.frequency);
    r.i32(read.channels);
    r.i32(read.duration);
    r.i32(read.bitrate);
    uint32_t mode = 0;
    uint32_t category = 0;
    r.u32(mode);
    r.u32(category);
    // One check covers all the reads above. Rejecting a negative size here also keeps it from
    // turning into a huge unsigned value below.
    if (!r.ok() || read.size <= 0) return false;
    // Added in 64 bits so the sum cannot wrap; extra bytes after the data are accepted.
    if (kAudioTrackHeaderSize + static_cast<uint64_t>(read.size) > size) return false;
    // Members change only after every check has passed, so a failed parse leaves the object as it
    // was.
    format = formatText;
    sourcePath = pathText;
    name = nameText;
    info = read;
    loadMode = mode;
    tag = category;
    return true;
}

}  // namespace Orvalith
