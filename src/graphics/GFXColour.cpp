// Colour-space conversions of the drawing service.
#include <Orvalith/GFX.h>

#include <algorithm>
#include <cmath>

namespace Orvalith {

namespace {

// The step between 1.0f and the next float; differences below it count as equal and saturations
// below it as grey.
constexpr float kEpsilon = 1.1920929e-7f;

// A component truncated toward zero into 0..255 (out-of-range input saturates, NaN gives 0).
uint8_t truncByte(double v) {
    // Written as a negation because comparisons with NaN are false, so NaN leaves here and never
    // reaches the integer cast.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(static_cast<int>(v));
}

uint8_t clampInt(int v, int lo, int hi) { return static_cast<uint8_t>(std::clamp(v, lo, hi)); }

}  // namespace

// Hue comes out in degrees, saturation and value in 0..1. Greys have no hue and report -1 with
// saturation 0. Null outputs are skipped.
bool GFX::RGBtoHSV(uint8_t r, uint8_t g, uint8_t b, float* h, float* s, float* v) {
    const float fr = r / 255.0f, fg = g / 255.0f, fb = b / 255.0f;
    const float max = std::max({fr, fg, fb});
    const float min = std::min({fr, fg, fb});
    float hue = -1.0f, sat = 0.0f;
    if (max >= kEpsilon && max != min) {
        const float chroma = max - min;
        // Red is tested first and wins ties: (255, 0, 255) gives (0 - 1) / 1 = -1, then -60
        // degrees, which the wrap below turns into 300.
        if (std::fabs(fr - max) < kEpsilon) hue = (fg - fb) / chroma;
        else if (std::fabs(fg - max) < kEpsilon) hue = (fb - fr) / chroma + 2.0f;
        else hue = (fr - fg) / chroma + 4.0f;
        hue *= 60.0f;
        if (hue < 0.0f) hue += 360.0f;
        sat = chroma / max;
    }
    if (h) *h = hue;
    if (s) *s = sat;
    if (v) *v = max;
    return true;
}

bool GFX::HSVtoRGB(float h, float s, float v, uint8_t* r, uint8_t* g, uint8_t* b) {
    float cr = v, cg = v, cb = v;
    // Without saturation the hue is not read, so the -1 that RGBtoHSV gives for greys converts
    // back to the same grey.
    if (!(std::fabs(s) < kEpsilon)) {
        const float hh = h / 60.0f;
        const float i = std::floor(hh);
        const float f = hh - i;
        const float p = (1.0f - s) * v;
        const float q = (1.0f - s * f) * v;
        const float t = (1.0f - s * (1.0f - f)) * v;
        // NaN and far-off sectors become -1 before the cast, which would be undefined for values
        // outside int. They share the default branch with sector 5.
        const int sector = std::isnan(i) || std::fabs(i) > 8.0f ? -1 : static_cast<int>(i);
        switch (sector) {
            case 0: cr = v, cg = t, cb = p; break;
            case 1: cr = q, cg = v, cb = p; break;
            case 2: cr = p, cg = v, cb = t; break;
            case 3: cr = p, cg = q, cb = v; break;
            case 4: cr = t, cg = p, cb = v; break;
            default: cr = v, cg = p, cb = q; break;
        }
    }
    if (r) *r = truncByte(cr * 255.0f);
    if (g) *g = truncByte(cg * 255.0f);
    if (b) *b = truncByte(cb * 255.0f);
    return true;
}

// Fixed point with 16 fraction bits; 32768 is the half that rounds. White gives 219 + 16 = 235 and
// black 16, and the chroma sums stay within 16..240, so no clamp is needed.
bool GFX::RGBtoYUV(uint8_t r, uint8_t g, uint8_t b, uint8_t* y, uint8_t* u, uint8_t* v) {
    const int R = r, G = g, B = b;
    if (y) *y = static_cast<uint8_t>(((16829 * R + 33039 * G + 6416 * B + 32768) >> 16) + 16);
    if (u) *u = static_cast<uint8_t>(((-9714 * R - 19071 * G + 28784 * B + 32768) >> 16) + 128);
    if (v) *v = static_cast<uint8_t>(((28784 * R - 24103 * G - 4681 * B + 32768) >> 16) + 128);
    return true;
}

// The clamps matter because many YUV triples lie outside RGB: y = 255 with neutral chroma reaches
// 278 before it is cut to 255.
bool GFX::YUVtoRGB(uint8_t y, uint8_t u, uint8_t v, uint8_t* r, uint8_t* g, uint8_t* b) {
    const int C = (static_cast<int>(y) - 16) * 76309, D = static_cast<int>(u) - 128, E = static_cast<int>(v) - 128;
    if (r) *r = clampInt((C + 104597 * E + 32768) >> 16, 0, 255);
    if (g) *g = clampInt((C - 25675 * D - 53279 * E + 32768) >> 16, 0, 255);
    if (b) *b = clampInt((C + 132201 * D + 32768) >> 16, 0, 255);
    return true;
}

// Inks are percentages, rounded to nearest: (255, 128, 0) gives 0, 50, 100 and black 0.
bool GFX::RGBtoCMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k) {
    const double cc = 1.0 - r / 255.0, mm = 1.0 - g / 255.0, yy = 1.0 - b / 255.0;
    const double kk = std::min({cc, mm, yy});
    // Pure black has no ink left for the other three (and would divide by zero).
    const double rest = 1.0 - kk;
    const auto ink = [&](double x) { return rest > 0.0 ? static_cast<uint8_t>((x - kk) / rest * 100.0 + 0.5) : 0; };
    if (c) *c = ink(cc);
    if (m) *m = ink(mm);
    if (y) *y = ink(yy);
    if (k) *k = static_cast<uint8_t>(kk * 100.0 + 0.5);
    return true;
}

// Inks are read on a 0..255 scale, so k = 255 yields black whatever the others are.
bool GFX::CMYKtoRGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r, uint8_t* g, uint8_t* b) {
    const double kk = k / 255.0;
    const auto channel = [&](uint8_t ink) {
        return static_cast<uint8_t>((1.0 - (ink / 255.0 * (1.0 - kk) + kk)) * 255.0 + 0.5);
    };
    if (r) *r = channel(c);
    if (g) *g = channel(m);
    if (b) *b = channel(y);
    return true;
}

// The casts truncate toward zero before the offset is added: pure red has Cb -37.8, hence -37 +
// 128 = 91, where RGBtoYUV rounds to 90.
bool GFX::RGBtoYCC(uint8_t r, uint8_t g, uint8_t b, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    const float R = r, G = g, B = b;
    const int Y = static_cast<int>((65.738f * R + 129.057f * G + 25.0064f * B) / 256.0f) + 16;
    const int Cb = static_cast<int>((-37.945f * R - 74.494f * G + 112.439f * B) / 256.0f) + 128;
    const int Cr = static_cast<int>((112.439f * R - 94.154f * G - 18.285f * B) / 256.0f) + 128;
    if (y) *y = clampInt(Y, 16, 235);
    if (cb) *cb = clampInt(Cb, 16, 240);
    if (cr) *cr = clampInt(Cr, 16, 240);
    return true;
}

// The offsets 16 and 128 are folded into the trailing constants; for red, 298.082 * 16 / 256 +
// 408.583 * 128 / 256 is about 222.92.
bool GFX::YCCtoRGB(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* r, uint8_t* g, uint8_t* b) {
    const float Y = y, Cb = cb, Cr = cr;
    if (r) *r = clampInt(static_cast<int>((298.082f * Y + 408.583f * Cr) / 256.0f - 222.921f), 0, 255);
    if (g) *g = clampInt(static_cast<int>((298.082f * Y - 100.291f * Cb - 208.12f * Cr) / 256.0f + 135.576f), 0, 255);
    if (b) *b = clampInt(static_cast<int>((298.082f * Y + 516.412f * Cb) / 256.0f - 276.836f), 0, 255);
    return true;
}

}  // namespace Orvalith
