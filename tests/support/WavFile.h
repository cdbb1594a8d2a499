#pragma once
// WAV files made on the spot for audio tests and benchmarks: 16-bit PCM holding a quiet square
// wave, so every run decodes the same bytes. Header-only and free of the test framework.

#include <cstdint>
#include <string>

namespace OrvalithTest {

inline std::string wavBytes(int frames, int rate = 8000, int channels = 1) {
    const uint32_t dataSize = static_cast<uint32_t>(frames) * 2 * static_cast<uint32_t>(channels);
    std::string out;
    out.reserve(44 + dataSize);
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&out](uint16_t v) {
        out.push_back(static_cast<char>(v));
        out.push_back(static_cast<char>(v >> 8));
    };
    out += "RIFF";
    u32(36 + dataSize);
    out += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    out += "data";
    u32(dataSize);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) u16(static_cast<uint16_t>((i / 20) % 2 ? 2000 : -2000));
    return out;
}

}  // namespace OrvalithTest
