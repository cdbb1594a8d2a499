// Pixel filters applied in place to an image's surface.
#include <cmath>
#include <cstdlib>

#include "graphics/ImagePrivate.h"
#include "graphics/PixelAccess.h"

namespace Orvalith {

namespace {

// A colour split into 8-bit channels, so the filters do their arithmetic without knowing the
// surface's pixel format.
struct Rgba {
    Uint8 r, g, b, a;
};

// Per-pixel access in the surface's format, with the format details looked up once.
class PixelAccess {
public:
    // Borrows the surface, which must outlive this object. The palette is null for formats without
    // one.
    explicit PixelAccess(SDL_Surface* s)
        : surface(s), details(SDL_GetPixelFormatDetails(s->format)), palette(SDL_GetSurfacePalette(s)) {}

    Rgba get(int x, int y) const {
        Rgba c{0, 0, 0, 0};
        SDL_GetRGBA(Internal::getSurfacePixel(static_cast<float>(x), static_cast<float>(y), surface), details, palette,
                    &c.r, &c.g, &c.b, &c.a);
        return c;
    }
    // On a palette format SDL_MapRGBA picks the closest palette entry, so the stored colour can
    // differ from the one asked for.
    void set(int x, int y, Rgba c) const {
        Internal::setSurfacePixel(static_cast<float>(x), static_cast<float>(y),
                                  SDL_MapRGBA(details, palette, c.r, c.g, c.b, c.a), surface);
    }

    SDL_Surface* surface;
    const SDL_PixelFormatDetails* details;
    SDL_Palette* palette;
};

// Applies change(colour) to every pixel that is not fully transparent.
template <class Change>
void eachVisiblePixel(const PixelAccess& px, Change change) {
    for (int y = 0; y < px.surface->h; ++y)
        for (int x = 0; x < px.surface->w; ++x) {
            Rgba c = px.get(x, y);
            // Formats without alpha read back as 255, so nothing is skipped there.
            if (c.a == 0) continue;
            change(c);
            px.set(x, y, c);
        }
}

Uint8 clampChannel(int v) { return static_cast<Uint8>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

void noise(const PixelAccess& px, int v) {
    // A range of zero leaves every channel as it is.
    if (v <= 0) return;
    // Centres the random offset on zero: v = 10 gives half = 5 and offsets from -5 to 4.
    const int half = v >> 1;
    auto shake = [v, half](Uint8& c) {
        // Channels below 31 or above 219 stay as they are. The clamp is still needed: at v = 100
        // the offset runs from -50 to 49, so 31 could fall to -19 and 219 rise to 268.
        if (c >= 31 && c <= 219) c = clampChannel(c + std::rand() % v - half);
    };
    eachVisiblePixel(px, [&](Rgba& c) {
        shake(c.r);
        shake(c.g);
        shake(c.b);
    });
}

void blur(const PixelAccess& px, int v) {
    const int w = px.surface->w, h = px.surface->h;
    // The eight neighbours weigh v / 8 each, rounded down, and the centre 100 - v. The total never
    // exceeds 100, so the results fit a byte. With v = 40, a neighbour sum of 800 and a centre of
    // 200 give (800 * 5 + 200 * 60) / 100 = 160.
    const unsigned neighbourWeight = static_cast<unsigned>(v >> 3), centreWeight = static_cast<unsigned>(100 - v);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned sum[3] = {0, 0, 0}, centre[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Coordinates past an edge are clamped to it, so border pixels still get eight
                    // neighbour samples, some of them repeated.
                    const Rgba c = px.get(SDL_clamp(x + dx, 0, w - 1), SDL_clamp(y + dy, 0, h - 1));
                    // Chosen by offset and not by position, so a clamped sample that lands on the
                    // centre pixel still counts as a neighbour.
                    unsigned* into = (dx == 0 && dy == 0) ? centre : sum;
                    into[0] += c.r;
                    into[1] += c.g;
                    into[2] += c.b;
                }
            const Rgba old = px.get(x, y);
            Rgba out;
            out.r = static_cast<Uint8>((sum[0] * neighbourWeight + centre[0] * centreWeight) / 100);
            out.g = static_cast<Uint8>((sum[1] * neighbourWeight + centre[1] * centreWeight) / 100);
            out.b = static_cast<Uint8>((sum[2] * neighbourWeight + centre[2] * centreWeight) / 100);
            out.a = old.a;
            px.set(x, y, out);
        }
}

// False when no temporary surface could be had (the image then stays as it was).
bool wave(SDL_Surface* s, int value) {
    SDL_Surface* temp = SDL_CreateSurface(s->w, s->h, s->format);
    if (!temp) return false;
    // On a palette format both surfaces need the same palette for an index to mean the same colour
    // in each.
    if (SDL_Palette* palette = SDL_GetSurfacePalette(s)) SDL_SetSurfacePalette(temp, palette);
    SDL_FillSurfaceRect(temp, nullptr, 0);
    for (int y = 0; y < s->h; ++y) {
        // One wave spans 180 rows and each step of value moves it by 4 rows, so value 45 looks
        // like value 0. At value 0, row 0 shifts by 20 pixels, row 45 by 0 and row 90 by -20.
        const float phase = 2.0f * static_cast<float>(y + 4 * value) / 180.0f * 3.1415927f;
        const int shift = static_cast<int>(20.0f * std::cos(phase));
        SDL_Rect from{0, y, s->w, 1};
        SDL_Rect to{shift, y, s->w, 1};
        Internal::blitPlain(s, &from, temp, &to);
    }
    SDL_BlitSurface(temp, nullptr, s, nullptr);
    SDL_DestroySurface(temp);
    return true;
}

void pixelate(SDL_Surface* s, int value) {
    // A block size below 1 would keep the loops from advancing.
    const int b = value < 1 ? 1 : value;
    for (int by = 0; by < s->h; by += b)
        for (int bx = 0; bx < s->w; bx += b) {
            // The block's top left pixel is copied raw, alpha included, over the whole block.
            const uint32_t pixel = Internal::getSurfacePixel(static_cast<float>(bx), static_cast<float>(by), s);
            // Blocks at the right and bottom edges are cut: with b = 8 and a width of 20, the last
            // one covers columns 16 to 19.
            const int endY = SDL_min(by + b, s->h), endX = SDL_min(bx + b, s->w);
            for (int y = by; y < endY; ++y)
                for (int x = bx; x < endX; ++x) Internal::putPixel(s, x, y, pixel);
        }
}

}  // namespace

int Image::applyFilter(eImageFilter filter, int value) {
    PIMPL& p = *pImpl;
    if (!p.surface) return ImageCode::kNoSurface;
    // A child (0) is refused because its surface belongs to its root. Parents may be filtered, and
    // their children see the change.
    if (p.shareState < 1) return ImageCode::kWrongKind;
    // Relies on the enum's order: a filter added after IF_PIXELATE must move this bound.
    if (filter <= IF_NONE || filter > IF_PIXELATE) return 0;
    SDL_Surface* s = p.surface;
    // Keeps blur's centre weight from going negative. Wave and pixelate get the unclamped value,
    // as a phase and a block size.
    const int v = SDL_clamp(value, 0, 100);

    // Wave works by blitting, which SDL does not allow on a locked surface, so it stays outside
    // the lock below.
    if (filter == IF_WAVE) {
        if (!wave(s, value)) return 0;
    } else {
        // True only when the lock was both needed and obtained, so the unlock below stays paired
        // with it.
        const bool locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s);
        const PixelAccess px(s);
        switch (filter) {
            case IF_NOISE: noise(px, v); break;
            case IF_BLUR: blur(px, v); break;
            case IF_INVERT:
                eachVisiblePixel(px, [](Rgba& c) {
                    c.r = static_cast<Uint8>(255 - c.r);
                    c.g = static_cast<Uint8>(255 - c.g);
                    c.b = static_cast<Uint8>(255 - c.b);
                });
                break;
            case IF_GREY:
                eachVisiblePixel(px, [](Rgba& c) {
                    // The weights add up to 256, so the shift divides by their total: white stays
                    // 255 and pure green becomes 44370 >> 8 = 173.
                    c.r = c.g = c.b = static_cast<Uint8>((61 * c.r + 174 * c.g + 21 * c.b) >> 8);
                });
                break;
            case IF_BLACKWHITE:
                // 384 is three times 128, so an average of 128 or more turns white and anything
                // below turns black.
                eachVisiblePixel(px, [](Rgba& c) { c.r = c.g = c.b = (c.r + c.g + c.b >= 384) ? 255 : 0; });
                break;
            case IF_PIXELATE: pixelate(s, value); break;
            default: break;
        }
        if (locked) SDL_UnlockSurface(s);
    }
    // The earlier returns skip this, since they leave the pixels unchanged.
    rebuild();
    return 0;
}

}  // namespace Orvalith
