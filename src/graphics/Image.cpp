// The image object: its surface and render settings, its textures per screen, and drawing on
// screens and into other images.
#include "graphics/ImagePrivate.h"

#include <Orvalith/Config.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Orvalith {

using namespace ImageCode;

namespace {

// The top byte of a target id tells its kind, and 0 counts as a screen too. The cast to unsigned
// keeps the shift from dragging a sign bit along: 0x04000001 is a screen, 0x10000001 an image.
bool isScreenTarget(int target) { return target == 0 || (static_cast<uint32_t>(target) >> 24) == 0x04; }
bool isImageTarget(int target) { return (static_cast<uint32_t>(target) >> 24) == 0x10; }

Screen* findScreen(int id) { return Main::Instance()->IConfigMgr()->get(id); }

// Kept draws rely on an image's settings being the ones its texture has: a setter whose change
// reaches them notes it when it returns.
class SettingsChange {
public:
    // The old state is packed here, so a setter must declare this object before its first write;
    // declared later, it would compare the new values with themselves.
    explicit SettingsChange(const IMG_Features& f) : features(f), before(f.packed()) {}
    ~SettingsChange() {
        // Writing the values a record already holds leaves kept draws valid, as only a net
        // difference is noted.
        if (features.packed() != before) Internal::noteDrawChange();
    }
    SettingsChange(const SettingsChange&) = delete;
    SettingsChange& operator=(const SettingsChange&) = delete;

private:
    const IMG_Features& features;
    const uint64_t before;
};

SDL_PixelFormat textureFormatOf(SDL_Texture* texture) {
    // A texture without the property yields 0, which is SDL_PIXELFORMAT_UNKNOWN; refreshTextures
    // tests for that value.
    return static_cast<SDL_PixelFormat>(
        SDL_GetNumberProperty(SDL_GetTextureProperties(texture), SDL_PROP_TEXTURE_FORMAT_NUMBER, 0));
}

// Mirrors every row of a locked surface.
void flipHorizontally(SDL_Surface* s) {
    const int bytes = SDL_BYTESPERPIXEL(s->format);
    // The upper bound of 4 bytes protects the swap buffer below, which holds one pixel.
    if (s->w < 2 || bytes < 1 || bytes > 4) return;
    for (int y = 0; y < s->h; ++y) {
        unsigned char* row = static_cast<unsigned char*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch;
        // Half the width is enough, and an odd middle column stays put: width 5 swaps columns 0
        // with 4 and 1 with 3.
        for (int j = 0; j < s->w / 2; ++j) {
            unsigned char* a = row + j * bytes;
            unsigned char* b = row + (s->w - 1 - j) * bytes;
            unsigned char t[4];
            std::memcpy(t, a, static_cast<size_t>(bytes));
            std::memcpy(a, b, static_cast<size_t>(bytes));
            std::memcpy(b, t, static_cast<size_t>(bytes));
        }
    }
}

// Swaps rows top to bottom through one row of the kit's memory; unchanged when that is not had.
void flipVertically(SDL_Surface* s) {
    // Whole rows are moved by pitch, padding included, so the pixel format does not matter here.
    const size_t pitch = static_cast<size_t>(s->pitch);
    unsigned char* buffer = static_cast<unsigned char*>(CMem::alloc(pitch, MM_OV8));
    if (!buffer) return;
    unsigned char* pixels = static_cast<unsigned char*>(s->pixels);
    for (int i = 0; i < s->h / 2; ++i) {
        unsigned char* top = pixels + static_cast<size_t>(i) * pitch;
        unsigned char* bottom = pixels + static_cast<size_t>(s->h - 1 - i) * pitch;
        std::memcpy(buffer, top, pitch);
        std::memcpy(top, bottom, pitch);
        std::memcpy(bottom, buffer, pitch);
    }
    CMem::free(buffer);
}

// Whole pixels of a caller's rectangle, truncated toward zero; values out of int range saturate.
int toPixels(float v) {
    // Only NaN differs from itself; it must leave before the cast, which is undefined for it.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31. INT32_MAX itself has no float form and would
    // round up to 2^31, so the limit is written as a value that compares exactly.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483520.0f) return INT32_MIN;
    return static_cast<int>(v);
}
SDL_Rect toRect(const SDL_FRect& r) { return SDL_Rect{toPixels(r.x), toPixels(r.y), toPixels(r.w), toPixels(r.h)}; }

// Whether a destination rectangle can reach into a surface of w x h. SDL clips in int, so a
// rectangle whose far edge passes the int range would wrap round; one beside the surface draws
// nothing anyway.
bool reachesInto(const SDL_Rect& r, int w, int h) {
    // The sums are taken in 64 bits so that the test itself cannot wrap: x = 2147483647 with w =
    // 10 is seen as past the int range and refused.
    const int64_t right = int64_t{r.x} + r.w, bottom = int64_t{r.y} + r.h;
    return right > 0 && bottom > 0 && right <= INT32_MAX && bottom <= INT32_MAX && r.x < w && r.y < h;
}

// Cuts the source rectangle to the part inside a w x h image and the destination alike, mirrored
// where the draw flips: what SDL's clipping does for a plain draw, so that a turned copy costs no
// more than the image however far the source reaches. False when no pixel of the source is inside.
bool clipSource(SDL_Rect& from, SDL_Rect& to, int w, int h, SDL_FlipMode flip) {
    // Example: source {-10, 0, 30, 20} in a 100 x 100 image, drawn to {50, 50, 60, 40}, is scaled
    // by 2. The source becomes {0, 0, 20, 20} and the destination {70, 50, 40, 40}; with a
    // horizontal flip the missing strip falls on the right and the destination keeps x = 50.
    const int64_t x0 = SDL_max(from.x, 0), y0 = SDL_max(from.y, 0);
    const int64_t x1 = SDL_min(int64_t{from.x} + from.w, int64_t{w}), y1 = SDL_min(int64_t{from.y} + from.h, int64_t{h});
    // An empty or negative source size also ends here, so the divisions below never see a zero
    // width or height.
    if (x0 >= x1 || y0 >= y1) return false;
    // Nothing was cut, so the destination keeps its exact integers instead of passing through
    // floating point.
    if (x0 == from.x && y0 == from.y && x1 - x0 == from.w && y1 - y0 == from.h) return true;
    const double sx = static_cast<double>(to.w) / from.w, sy = static_cast<double>(to.h) / from.h;
    // The cut-off part before the visible one, in source pixels. A flip puts what was cut from the
    // far edge in front, so the distance is measured from the other end.
    const int64_t left = flip & SDL_FLIP_HORIZONTAL ? int64_t{from.x} + from.w - x1 : x0 - from.x;
    const int64_t top = flip & SDL_FLIP_VERTICAL ? int64_t{from.y} + from.h - y1 : y0 - from.y;
    const auto pixels = [](double v) { return toPixels(static_cast<float>(v)); };
    to = SDL_Rect{pixels(to.x + static_cast<double>(left) * sx), pixels(to.y + static_cast<double>(top) * sy),
                  pixels(static_cast<double>(x1 - x0) * sx), pixels(static_cast<double>(y1 - y0) * sy)};
    from = SDL_Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
    return true;
}

// A surface of the size and format of the source rectangle holding it flipped, with the source's
// palette and colour key; null when it could not be had.
SDL_Surface* flippedCopy(SDL_Surface* source, const SDL_Rect& rect, SDL_FlipMode flip) {
    SDL_Surface* copy = SDL_CreateSurface(rect.w, rect.h, source->format);
    if (!copy) return nullptr;
    // The palette is given before the blit, so that on indexed formats the copy's indices stand
    // for the same colours as the source's.
    if (SDL_Palette* palette = SDL_GetSurfacePalette(source)) SDL_SetSurfacePalette(copy, palette);
    const bool copied = Internal::blitPlain(source, &rect, copy, nullptr);
    Uint32 key = 0;
    // blitPlain copies keyed pixels like the others, so the copy needs the key itself to leave
    // them out when it is drawn.
    if (SDL_GetSurfaceColorKey(source, &key)) SDL_SetSurfaceColorKey(copy, true, key);
    if (!copied || !SDL_LockSurface(copy)) {
        SDL_DestroySurface(copy);
        return nullptr;
    }
    if (flip & SDL_FLIP_HORIZONTAL) flipHorizontally(copy);
    if (flip & SDL_FLIP_VERTICAL) flipVertically(copy);
    SDL_UnlockSurface(copy);
    return copy;
}

// The quarter turns (clockwise) an angle in degrees is, or -1 when it is no whole quarter.
int quarterTurns(double angle) {
    const double quarters = angle / 90.0;
    // The negated comparison also turns away NaN and infinity, and the bound keeps the quotient
    // moderate before its remainder is taken.
    if (!(std::fabs(quarters) < 1e9) || quarters != std::floor(quarters)) return -1;
    // Adding 4 before the last remainder brings negative turns into 0..3: -90 degrees gives -1 + 4
    // = 3, and 450 gives 1 + 4 = 5, then 1.
    return static_cast<int>(std::fmod(quarters, 4.0) + 4.0) % 4;
}

// A copy of a locked surface with rows and columns swapped (pixel x, y moves to y, x), with its
// palette and colour key; null when it could not be had.
SDL_Surface* transposedCopy(SDL_Surface* s) {
    const int bytes = SDL_BYTESPERPIXEL(s->format);
    if (bytes < 1 || bytes > 4) return nullptr;
    // Width and height change places. The caller must hold the lock on the source, whose pixels
    // are read directly below.
    SDL_Surface* copy = SDL_CreateSurface(s->h, s->w, s->format);
    if (!copy) return nullptr;
    if (SDL_Palette* palette = SDL_GetSurfacePalette(s)) SDL_SetSurfacePalette(copy, palette);
    Uint32 key = 0;
    if (SDL_GetSurfaceColorKey(s, &key)) SDL_SetSurfaceColorKey(copy, true, key);
    if (!SDL_LockSurface(copy)) {
        SDL_DestroySurface(copy);
        return nullptr;
    }
    const unsigned char* from = static_cast<const unsigned char*>(s->pixels);
    unsigned char* to = static_cast<unsigned char*>(copy->pixels);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            std::memcpy(to + static_cast<ptrdiff_t>(x) * copy->pitch + y * bytes,
                        from + static_cast<ptrdiff_t>(y) * s->pitch + x * bytes, static_cast<size_t>(bytes));
    // The copy is handed back still locked: turnedCopy goes on to mirror its pixels and then
    // unlocks it.
    return copy;
}

// The source rectangle flipped and then turned by a quarter (1) or three (3) clockwise; null when
// it could not be had.
SDL_Surface* turnedCopy(SDL_Surface* source, const SDL_Rect& rect, SDL_FlipMode flip, int turns) {
    // The flip comes before the turn, the order in which the arguments are meant; exchanging them
    // would give another picture for a quarter turn. With 0 turns the flipped copy is the result.
    // The caller destroys whatever it gets.
    SDL_Surface* flipped = flippedCopy(source, rect, flip);
    if (!flipped || turns == 0) return flipped;
    SDL_Surface* turned = nullptr;
    if (SDL_LockSurface(flipped)) {
        turned = transposedCopy(flipped);
        SDL_UnlockSurface(flipped);
    }
    // The intermediate copy goes whether or not the transpose succeeded, so a failure leaks
    // nothing.
    SDL_DestroySurface(flipped);
    if (!turned) return nullptr;
    // A transpose is a clockwise quarter turn mirrored left to right, or a counter-clockwise one
    // mirrored top to bottom.
    if (turns == 1) flipHorizontally(turned);
    else flipVertically(turned);
    SDL_UnlockSurface(turned);
    return turned;
}

// Where a rectangle lands turned by quarter turns clockwise about the point (px, py).
SDL_Rect turnedRect(const SDL_Rect& r, int turns, double px, double py) {
    // Corners are taken relative to the pivot, turned, and moved back, with y pointing down. {10,
    // 20, 30, 10} about its centre (25, 25) has corners at -15..15 and -5..5; one turn gives {20,
    // 10, 10, 30}. Odd turns swap width and height.
    const double x0 = r.x - px, x1 = x0 + r.w, y0 = r.y - py, y1 = y0 + r.h;
    const auto at = [](double v) { return toPixels(static_cast<float>(std::floor(v + 0.5))); };
    switch (turns) {
        case 1: return SDL_Rect{at(px - y1), at(py + x0), r.h, r.w};
        case 2: return SDL_Rect{at(px - x1), at(py - y1), r.w, r.h};
        case 3: return SDL_Rect{at(px + y0), at(py - x1), r.h, r.w};
        default: return r;
    }
}

// A copy with the same pixels, palette colours, colour key and settings. SDL_DuplicateSurface
// would turn a key into alpha on formats with an alpha channel, changing the pixels.
SDL_Surface* exactCopy(SDL_Surface* s) {
    // FOURCC formats need not store their pixels as plain rows, so the row copy below cannot serve
    // them.
    if (SDL_ISPIXELFORMAT_FOURCC(s->format)) return SDL_DuplicateSurface(s);
    SDL_Surface* copy = SDL_CreateSurface(s->w, s->h, s->format);
    if (!copy) return nullptr;
    if (const SDL_Palette* palette = SDL_GetSurfacePalette(s)) {
        // A palette of its own, not a shared reference, so that recolouring the source's palette
        // later does not change the copy.
        SDL_Palette* own = SDL_CreatePalette(palette->ncolors);
        const bool given = own && SDL_SetPaletteColors(own, palette->colors, 0, palette->ncolors) &&
                           SDL_SetSurfacePalette(copy, own);
        if (own) SDL_DestroyPalette(own);  // the copy holds its own reference
        if (!given) {
            SDL_DestroySurface(copy);
            return nullptr;
        }
    }
    const bool locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s);
    // The two pitches may differ in padding; the smaller one keeps the copy inside both rows.
    const size_t row = static_cast<size_t>(SDL_min(s->pitch, copy->pitch));
    for (int y = 0; y < s->h; ++y)
        std::memcpy(static_cast<unsigned char*>(copy->pixels) + static_cast<size_t>(y) * copy->pitch,
                    static_cast<const unsigned char*>(s->pixels) + static_cast<size_t>(y) * s->pitch, row);
    if (locked) SDL_UnlockSurface(s);
    Uint32 key = 0;
    if (SDL_GetSurfaceColorKey(s, &key)) SDL_SetSurfaceColorKey(copy, true, key);
    return copy;
}

}  // namespace

// Null means the owner kind has no name prefix, which setOwner takes as no rename being needed.
const char* ownerNamePrefix(uint32_t owner) {
    switch (owner) {
        case 0x12000000: return "#C_";
        case 0x13000000: return "#T_";
        case 0x14000000: return "#S_";
        case 0x18000000: return "#F_";
        default: return nullptr;
    }
}

std::atomic<uint64_t> Internal::imagesDestroyed{0};
// Starts at 1 because drawStamp returns 0 for "no stamp"; a count of 0 could not be told from
// that.
std::atomic<uint64_t> Internal::drawChanges{1};

Image* Internal::findImage(int id) { return Main::Instance()->IImageMgr()->get(id); }

// Copies raw pixels: blending, modulation and colour key are switched off on the source, then put
// back whatever the blit returned. The source is altered meanwhile, so nothing else may draw from
// it during the call.
bool Internal::blitPlain(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst, SDL_Rect* dstRect) {
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    Uint8 a = 255, r = 255, g = 255, b = 255;
    Uint32 key = 0;
    SDL_GetSurfaceBlendMode(src, &mode);
    SDL_GetSurfaceAlphaMod(src, &a);
    SDL_GetSurfaceColorMod(src, &r, &g, &b);
    const bool keyed = SDL_GetSurfaceColorKey(src, &key);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_SetSurfaceAlphaMod(src, 255);
    SDL_SetSurfaceColorMod(src, 255, 255, 255);
    // With the key left on, SDL would skip the keyed pixels and leave holes in the destination.
    if (keyed) SDL_SetSurfaceColorKey(src, false, 0);
    const bool done = SDL_BlitSurface(src, srcRect, dst, dstRect);
    if (keyed) SDL_SetSurfaceColorKey(src, true, key);
    SDL_SetSurfaceColorMod(src, r, g, b);
    SDL_SetSurfaceAlphaMod(src, a);
    SDL_SetSurfaceBlendMode(src, mode);
    return done;
}

// ---- Settings records ---------------------------------------------------------------------------

void IMG_Features::fetch(SDL_Surface* s) {
    Uint8 a = 255, r = 255, g = 255, b = 255;
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetSurfaceAlphaMod(s, &a);
    SDL_GetSurfaceBlendMode(s, &mode);
    SDL_GetSurfaceColorMod(s, &r, &g, &b);
    alphaMod = a;
    blendMode = static_cast<uint8_t>(mode);
    colorModR = r;
    colorModG = g;
    colorModB = b;
    // Bits are only added here, never cleared, so a record fetched into a second time keeps the
    // flags it already had.
    if (alphaMod != 255) flags |= kAlphaActive;
    if (blendMode != 0) flags |= kBlendSet;
    if (SDL_SurfaceHasColorKey(s)) flags |= kKeyActive;
}

// The colour key is not among what is applied; assignSurface and setColorKey put it on the surface
// directly.
void IMG_Features::apply(SDL_Surface* s) const {
    SDL_SetSurfaceColorMod(s, colorModR, colorModG, colorModB);
    SDL_SetSurfaceAlphaMod(s, alphaMod);
    SDL_SetSurfaceBlendMode(s, static_cast<SDL_BlendMode>(blendMode));
}

// The pointer leads into the entry list and is good only until an entry is added or removed;
// drawImage searches again after optimize for that reason.
TextureSet::PixelData* TextureSet::find(uint32_t screenId) {
    for (PixelData& e : entries)
        if (e.screenId == screenId) return &e;
    return nullptr;
}

// Screen id 0 stands for every screen. The iterator advances either through erase or by itself,
// never both, so no entry is skipped.
void TextureSet::drop(uint32_t screenId) {
    for (auto it = entries.begin(); it != entries.end();) {
        if (screenId == 0 || it->screenId == screenId) {
            if (it->texture) SDL_DestroyTexture(it->texture);
            it = entries.erase(it);
            changed();
        } else {
            ++it;
        }
    }
}

void TextureSet::changed() {
    // A new generation makes drawImage look its texture up again instead of using a cached pointer
    // that may be destroyed; the call below does the same for kept draws.
    ++generation;
    Internal::noteDrawChange();
}

// ---- Image::PIMPL ---------------------------------------------------------------------------------

Image::PIMPL::PIMPL(uint32_t newId, const String& newName) {
    id = newId;
    name = newName;
}

Image::PIMPL::~PIMPL() {
    Internal::imagesDestroyed.fetch_add(1, std::memory_order_relaxed);
    Internal::noteDrawChange();
    freeScreens(0);
    // Only a stand-alone image or a parent, with a share state above 0, destroys the surface. A
    // child merely borrows it, and destroying it there would pull it from under the others.
    if (shareState > 0 && surface) {
        SDL_DestroySurface(surface);
        surface = nullptr;
    }
}

uint32_t Image::PIMPL::drawStamp(int target) const {
    // Read before the test, so that a change between the two cannot hide behind the stamp.
    const uint64_t now = Internal::drawChanges.load(std::memory_order_relaxed);
    // A stamp exists only for target 0 with a draw ready, and only while the 64-bit count fits the
    // 32-bit result. Beyond that 0 is returned rather than a truncated count that could match an
    // old stamp.
    return target == 0 && now <= UINT32_MAX && readyFor(0) ? static_cast<uint32_t>(now) : 0;
}

void Image::PIMPL::freeScreens(uint32_t screenId) {
    // A child uses its parent's set, so dropping entries through it would take textures away from
    // the other sharers.
    if (shareState <= 0) return;
    textures->drop(screenId);
}

SDL_PixelFormat Image::PIMPL::textureFormat(const Screen* screen) const {
    // The surface must be set. The window's own format is chosen only for the software renderer
    // and for images with neither a colour key nor an alpha channel; the others need ARGB8888 to
    // carry their transparency. A failed lookup falls back to it as well.
    if (screen->getDriverInUse() != CRD_SOFTWARE || colorKey != kNoColorKey) return SDL_PIXELFORMAT_ARGB8888;
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(surface->format);
    if (!details || details->Amask != 0) return SDL_PIXELFORMAT_ARGB8888;
    SDL_Surface* windowSurface = SDL_GetWindowSurface(screen->getWindow());
    if (!windowSurface || !SDL_GetPixelFormatDetails(windowSurface->format)) return SDL_PIXELFORMAT_ARGB8888;
    return windowSurface->format;
}

SDL_Texture* Image::PIMPL::createTex(SDL_PixelFormat format, SDL_Renderer* renderer) const {
    if (!surface || !renderer) return nullptr;
    // Target access lets drawing operations render into the texture later, not just copy from it.
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!texture) return nullptr;
    // Merely a starting value: drawImage sets the blend mode of the image's settings before it
    // uses the texture.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    if (!upload(texture, format)) {
        SDL_DestroyTexture(texture);
        return nullptr;
    }
    return texture;
}

bool Image::PIMPL::upload(SDL_Texture* texture, SDL_PixelFormat format) const {
    const SDL_PixelFormat own = surface->format;
    // Plain means the rows can be read directly and converted pixel by pixel: no key to resolve,
    // no palette, no FOURCC layout on either side and no lock needed.
    const bool plain = !SDL_SurfaceHasColorKey(surface) && !SDL_ISPIXELFORMAT_INDEXED(own) &&
                       !SDL_ISPIXELFORMAT_FOURCC(own) && !SDL_ISPIXELFORMAT_FOURCC(format) && !SDL_MUSTLOCK(surface);
    if (plain && own == format) return SDL_UpdateTexture(texture, nullptr, surface->pixels, surface->pitch);
    // Plain pixels are converted a band of rows at a time through a buffer small enough to stay
    // in the cache, instead of into a whole converted copy that is allocated, cleared and dropped
    // for every texture made.
    constexpr size_t kBandBytes = size_t{64} << 10;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(SDL_BYTESPERPIXEL(format));
    // As many rows as fit 64 KiB: 800 pixels of 4 bytes make 3200 bytes a row and 20 rows a band.
    // A row longer than the buffer gives 0 and goes to the whole conversion below.
    const int bandRows = rowBytes > 0 && rowBytes <= kBandBytes ? static_cast<int>(kBandBytes / rowBytes) : 0;
    if (plain && bandRows > 0) {
        std::unique_ptr<unsigned char[]> band(new (std::nothrow) unsigned char[kBandBytes]);
        // Without memory for the band the code falls through to the converted copy instead of
        // failing.
        if (band) {
            const int pitch = static_cast<int>(rowBytes);
            for (int y = 0; y < height; y += bandRows) {
                // The last band is usually shorter: at height 90 and 20 rows a band, the one at y
                // = 80 takes 10.
                const int rows = SDL_min(bandRows, height - y);
                const unsigned char* from = static_cast<const unsigned char*>(surface->pixels) +
                                            static_cast<size_t>(y) * static_cast<size_t>(surface->pitch);
                const SDL_Rect rect{0, y, width, rows};
                if (!SDL_ConvertPixels(width, rows, own, from, surface->pitch, format, band.get(), pitch) ||
                    !SDL_UpdateTexture(texture, &rect, band.get(), pitch))
                    return false;
            }
            return true;
        }
    }
    // Surfaces with a key or palette come this way, since SDL resolves both while converting a
    // whole surface.
    SDL_Surface* converted = SDL_ConvertSurface(surface, format);
    if (!converted) return false;
    const bool done = SDL_UpdateTexture(texture, nullptr, converted->pixels, converted->pitch);
    SDL_DestroySurface(converted);
    return done;
}

// Rewrites the pixels inside the existing textures, so cached texture pointers stay valid and the
// generation need not change. Call it after the surface has been drawn on, or screens go on
// showing the old picture.
void Image::PIMPL::refreshTextures() {
    for (TextureSet::PixelData& e : textures->entries) {
        if (!e.texture) continue;
        const SDL_PixelFormat format = textureFormatOf(e.texture);
        if (format != SDL_PIXELFORMAT_UNKNOWN && format != surface->format)
            upload(e.texture, format);
        else
            SDL_UpdateTexture(e.texture, nullptr, surface->pixels, surface->pitch);
    }
}

// ---- Image ----------------------------------------------------------------------------------------

Image::Image(uint32_t id, const String& name) : pImpl(new (std::nothrow) PIMPL(id, name)) {
    if (!pImpl) Internal::fatalError("Out of memory for Image allocation.");
}

Image::~Image() { delete pImpl; }

const String& Image::getName() const { return pImpl->name; }
int Image::getID() const { return static_cast<int>(pImpl->id); }
int Image::getWidth() const { return pImpl->width; }
int Image::getHeight() const { return pImpl->height; }

SDL_Surface* Image::getSurface() const {
    if (!pImpl->surface) return nullptr;
    // The setters write only to the settings record; the surface catches up here, each time it is
    // asked for, so this getter does change the surface's SDL state.
    pImpl->features.apply(pImpl->surface);
    return pImpl->surface;
}

// An image takes a surface once; later calls return false. With take nonzero the surface passes to
// the image and the caller must not destroy it; on false, or with take 0, it stays the caller's.
bool Image::assignSurface(SDL_Surface* s, int take) {
    PIMPL& p = *pImpl;
    if (!s || p.surface) return false;
    SDL_Surface* kept = take ? s : exactCopy(s);
    if (!kept) return false;
    p.surface = kept;
    p.shareState = 1;
    // Read from the surface passed in, because a copy made by exactCopy may be a fresh surface
    // with SDL's default settings; the next line hands them on to the kept one.
    p.features.fetch(s);
    p.features.apply(kept);
    // One encoding for the key whatever the surface: 0x00RRGGBB through its format and palette.
    Uint32 raw = 0;
    if (SDL_GetSurfaceColorKey(s, &raw)) {
        Uint8 r = 0, g = 0, b = 0;
        SDL_GetRGB(raw, SDL_GetPixelFormatDetails(s->format), SDL_GetSurfacePalette(s), &r, &g, &b);
        // Red 255, green 0, blue 255 becomes 0x00FF00FF. On an indexed surface the raw key is a
        // palette index, resolved to its colour by the call above.
        p.colorKey = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    } else {
        p.colorKey = kNoColorKey;
    }
    p.width = kept->w;
    p.height = kept->h;
    return true;
}

int Image::setOwner(int owner) {
    PIMPL& p = *pImpl;
    const uint32_t wanted = static_cast<uint32_t>(owner);
    if (wanted == p.owner) return 0;
    // Ownership moves only from the neutral prefix to an owner. An owned image refuses another
    // one, and also the neutral value, so this method cannot release it.
    if (p.owner != kImagePrefix) return kAlreadyOwned;
    p.owner = wanted;
    if (!ownerNamePrefix(wanted)) return 0;
    // A copy, so that the rename does not receive a reference to the very field it is to replace.
    const String current = p.name;
    if (Main::Instance()->IImageMgr()->setName(getID(), current) != 0) {
        // Both steps succeed or neither: a refused rename gives the image back its neutral owner,
        // and a later call can try again.
        p.owner = kImagePrefix;
        return kOwnerRenameFailed;
    }
    return 0;
}

int Image::getOwner() const { return static_cast<int>(pImpl->owner); }

bool Image::setBlendMode(unsigned int mode) {
    IMG_Features& f = pImpl->features;
    const SettingsChange change(f);
    if (mode == 0) {
        f.blendMode = 0;
        // Turning blending off clears the alpha and key flags as well, while the alpha value and
        // the key stay stored.
        f.flags = 0;
    } else {
        f.blendMode = static_cast<uint8_t>(mode);
        f.flags |= IMG_Features::kBlendSet;
    }
    return true;
}

unsigned int Image::getBlendMode() const { return pImpl->features.blendMode; }

// Values are limited to 0..255. Alpha has no effect without blending, so 128 on an image without a
// mode switches to BLEND. Going back to 255 switches blending off again unless another flag, such
// as one from setBlendMode, still holds it.
bool Image::setAlphaMod(int alpha) {
    IMG_Features& f = pImpl->features;
    const SettingsChange change(f);
    if (alpha < 0) alpha = 0;
    if (alpha < 255) {
        f.alphaMod = static_cast<uint8_t>(alpha);
        if (f.blendMode == 0) f.blendMode = SDL_BLENDMODE_BLEND;
        f.flags |= IMG_Features::kAlphaActive;
    } else {
        f.flags &= static_cast<uint8_t>(~IMG_Features::kAlphaActive);
        // Runs after the alpha flag is cleared, so that only the remaining reasons for blending
        // are counted.
        if (f.flags == 0) f.blendMode = 0;
        f.alphaMod = 255;
    }
    return true;
}

int Image::getAlphaMod() const { return pImpl->features.alphaMod; }

bool Image::setColorMod(unsigned char r, unsigned char g, unsigned char b) {
    IMG_Features& f = pImpl->features;
    const SettingsChange change(f);
    f.colorModR = r;
    f.colorModG = g;
    f.colorModB = b;
    return true;
}

int Image::getColorMod(unsigned char& r, unsigned char& g, unsigned char& b) const {
    const IMG_Features& f = pImpl->features;
    r = f.colorModR;
    g = f.colorModG;
    b = f.colorModB;
    return 0;
}

int Image::setColorKey(short r, short g, short b) {
    PIMPL& p = *pImpl;
    IMG_Features& f = p.features;
    if (!p.surface) return kNoSurface;
    // Only a stand-alone image may change its key, because the key sits on the surface, which
    // parents and children share.
    if (p.shareState != 1) return kWrongKind;
    // Tested before the negative check, so (-1, 300, 0) is out of range and does not remove the
    // key.
    if (r > 255 || g > 255 || b > 255) return kOutOfRange;
    // One negative component is enough to remove the key; getColorKey reports "no key" as three
    // times -1, which can be passed back here.
    if (r < 0 || g < 0 || b < 0) {
        if (p.colorKey == kNoColorKey) return 0;
        f.flags &= static_cast<uint8_t>(~IMG_Features::kKeyActive);
        if (f.flags == 0) f.blendMode = 0;
        p.colorKey = kNoColorKey;
        SDL_SetSurfaceColorKey(p.surface, false, 0);
        rebuild();
        return 0;
    }
    const uint32_t key = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
    // An unchanged key returns early and spares the rebuilding of every texture.
    if (key == p.colorKey) return 0;
    if (f.blendMode == 0) f.blendMode = SDL_BLENDMODE_BLEND;
    f.flags |= IMG_Features::kKeyActive;
    p.colorKey = key;
    // On an indexed surface SDL maps to the closest palette entry, so the surface may key a
    // slightly different colour than the one stored above.
    SDL_SetSurfaceColorKey(p.surface, true,
                           SDL_MapRGB(SDL_GetPixelFormatDetails(p.surface->format), SDL_GetSurfacePalette(p.surface),
                                      static_cast<Uint8>(r), static_cast<Uint8>(g), static_cast<Uint8>(b)));
    // Textures hold the key as transparency in their pixels, and their format depends on it too,
    // so changing a setting would not be enough: they are made anew.
    rebuild();
    return 0;
}

int Image::getColorKey(short& r, short& g, short& b) const {
    const PIMPL& p = *pImpl;
    if (!p.surface) return kNoSurface;
    if (p.colorKey == kNoColorKey) {
        r = g = b = -1;
    } else {
        r = static_cast<short>((p.colorKey >> 16) & 0xFF);
        g = static_cast<short>((p.colorKey >> 8) & 0xFF);
        b = static_cast<short>(p.colorKey & 0xFF);
    }
    return 0;
}

// Makes the screen's texture ahead of the first draw. A second call for the same screen finds it
// and returns 0 without work.
int Image::optimize(int screenTarget) {
    PIMPL& p = *pImpl;
    if (!p.surface) return kNoSurface;
    Screen* screen = findScreen(screenTarget);
    if (!screen) return kNotFound;
    if (!screen->getWindow()) return kNoWindow;
    // The screen's own id is the key, not the target passed in: target 0 also leads to a screen,
    // and one screen must not get two textures.
    const uint32_t screenId = static_cast<uint32_t>(screen->getID());
    if (p.textures->find(screenId)) return 0;
    SDL_Texture* texture = p.createTex(p.textureFormat(screen), screen->getRenderer());
    if (!texture)
        return fail(kTextureFailed, LL_ERROR,
                    "\n[ImageMgr] Error: unable to create a texture for image id %#6x '%s' (%s).\n", p.id,
                    p.name.c_str(), SDL_GetError());
    TextureSet::PixelData entry;
    entry.screenId = screenId;
    entry.texture = texture;
    entry.offline = 1;
    // Appending leaves the generation alone: existing entries keep their index and texture, so
    // cached draws that use them remain good.
    p.textures->entries.push_back(entry);
    return 0;
}

bool Image::rebuild() {
    PIMPL& p = *pImpl;
    TextureSet& set = *p.textures;
    if (set.entries.empty()) return true;
    for (TextureSet::PixelData& e : set.entries) {
        ++e.online;
        Screen* screen = findScreen(static_cast<int>(e.screenId));
        // The new texture is made before the old one is destroyed. If that fails, this entry and
        // those after it keep their old textures, while earlier ones are already replaced.
        SDL_Texture* texture =
            screen ? p.createTex(p.textureFormat(screen), screen->getRenderer()) : nullptr;
        if (!texture)
            return fail(false, LL_ERROR,
                        "\n[ImageMgr] Error: unable to rebuild a texture for image id %#6x '%s' (%s).\n", p.id,
                        p.name.c_str(), screen ? SDL_GetError() : "no such screen");
        if (e.texture) SDL_DestroyTexture(e.texture);
        e.texture = texture;
        // The new texture carries none of the image's settings; the reset makes the next draw send
        // them again.
        e.settings = TextureSet::kNoSettings;
        set.changed();
        // The cache may still hold the texture destroyed just above, so it has to be emptied
        // before the next draw.
        p.resetCache();
    }
    return true;
}

int Image::findTex(int& iter, SDL_Texture*& tex, int& screen) {
    const TextureSet& set = *pImpl->textures;
    // Start with iter at 0 and call until -1 comes back. An entry without a texture ends the walk
    // too, even when others follow.
    if (iter >= 0 && static_cast<size_t>(iter) < set.entries.size() && set.entries[static_cast<size_t>(iter)].texture) {
        const TextureSet::PixelData& e = set.entries[static_cast<size_t>(iter)];
        tex = e.texture;
        screen = static_cast<int>(e.screenId);
        ++iter;
        return 0;
    }
    tex = nullptr;
    screen = -1;
    return -1;
}

int Image::render(int target, SDL_FRect* src, SDL_FRect* dst) {
    // Drawing again on the screen of the last draw with unchanged settings is the common case of
    // every frame: straight to the renderer.
    const PIMPL& p = *pImpl;
    // A missing destination takes the long way, because the default rectangle is worked out there.
    // SDL's own result is not passed on.
    if (dst && p.readyFor(target)) {
        SDL_RenderTexture(p.cacheRenderer, p.cacheTexture, src, dst);
        return 0;
    }
    return renderEx(0.0, nullptr, SDL_FLIP_NONE, target, src, dst);
}

namespace {

// Image::renderEx, which into an image turns by whole quarter turns only when asked.
int drawImage(Image& self, double angle, const SDL_FPoint* centre, SDL_FlipMode flip, int target, SDL_FRect* src,
              SDL_FRect* dst, bool quarterTurnsIntoImages) {
    Image::PIMPL& p = *self.impl();
    SDL_FRect whole;
    // Without a destination the source rectangle is used for both, so a part is drawn at its own
    // position and size; without either, the whole image goes to the top left corner.
    if (!dst) {
        if (src) {
            dst = src;
        } else {
            whole = SDL_FRect{0.0f, 0.0f, static_cast<float>(p.width), static_cast<float>(p.height)};
            dst = &whole;
        }
    }

    if (isScreenTarget(target)) {
        // The lookup is skipped only when the target is the same and the texture set has not
        // changed since; either difference could mean another or a destroyed texture.
        if (target != p.cacheTarget || p.cacheGeneration != p.textures->generation) {
            Screen* screen = findScreen(target);
            if (!screen) return kNotFound;
            const uint32_t screenId = static_cast<uint32_t>(screen->getID());
            TextureSet::PixelData* entry = p.textures->find(screenId);
            if (!entry) {
                // A first draw on a screen makes the texture on demand. Whatever code optimize
                // fails with, the caller gets this one.
                if (self.optimize(target) != 0) return kNoSurface;
                entry = p.textures->find(screenId);
                // optimize booked the texture as offline; made during a draw it counts as online
                // instead, so 0/1 becomes 1/0 in the order online/offline.
                ++entry->online;
                --entry->offline;
            }
            p.cacheTarget = target;
            p.cacheTexture = entry->texture;
            p.cacheRenderer = screen->getRenderer();
            p.cacheGeneration = p.textures->generation;
            // An index rather than a pointer, because adding a texture for another screen may move
            // the entries in memory.
            p.cacheEntry = static_cast<uint32_t>(entry - p.textures->entries.data());
        }
        const IMG_Features& f = p.features;
        SDL_Texture* texture = p.cacheTexture;
        // Sharers of a texture set may differ in settings; each draw gives the texture its own.
        TextureSet::PixelData& used = p.textures->entries[p.cacheEntry];
        const uint64_t settings = f.packed();
        // The packed comparison saves three SDL calls per draw when the texture already carries
        // these settings.
        if (used.settings != settings) {
            SDL_SetTextureAlphaMod(texture, f.alphaMod);
            SDL_SetTextureBlendMode(texture, static_cast<SDL_BlendMode>(f.blendMode));
            SDL_SetTextureColorMod(texture, f.colorModR, f.colorModG, f.colorModB);
            used.settings = settings;
            // The texture now looks different to the other images sharing it, so draws they kept
            // can no longer be repeated as they are.
            Internal::noteDrawChange();
        }
        if (angle != 0.0 || flip != SDL_FLIP_NONE)
            SDL_RenderTextureRotated(p.cacheRenderer, texture, src, dst, angle, centre, flip);
        else
            SDL_RenderTexture(p.cacheRenderer, texture, src, dst);
        return 0;
    }
    if (!isImageTarget(target)) return kWrongKind;

    Image* destination = Internal::findImage(target);
    if (!destination) return kNoWindow;
    if (!p.surface) return kNoSurface;
    p.resetCache();
    SDL_Rect from = src ? toRect(*src) : SDL_Rect{0, 0, p.surface->w, p.surface->h};
    SDL_Rect to = toRect(*dst);
    // Quarter turns are exact on pixels; a half turn is both flips.
    int turns = quarterTurnsIntoImages ? std::max(quarterTurns(angle), 0) : 0;
    // Taken before clipping changes the destination; the turn has to be about the centre of the
    // whole rectangle, not of its visible part. A given centre counts from the rectangle's top
    // left corner.
    const double pivotX = to.x + (centre ? centre->x : to.w / 2.0), pivotY = to.y + (centre ? centre->y : to.h / 2.0);
    // A source without pixels has nothing to draw (nor to turn: its copy would have no memory).
    if (from.w < 1 || from.h < 1 || !clipSource(from, to, p.surface->w, p.surface->h, flip)) return 0;
    if (turns > 0) to = turnedRect(to, turns, pivotX, pivotY);
    if (turns == 2) {
        // A half turn toggles both flips, so a horizontal flip with a half turn is left as a
        // vertical one. The rectangle was already turned above.
        flip = static_cast<SDL_FlipMode>(flip ^ (SDL_FLIP_HORIZONTAL | SDL_FLIP_VERTICAL));
        turns = 0;
    }
    if (const SDL_Surface* t = destination->getSurface(); t && !reachesInto(to, t->w, t->h)) return 0;

    SDL_BlendMode saved = SDL_BLENDMODE_NONE;
    SDL_GetSurfaceBlendMode(p.surface, &saved);
    SDL_Surface* flipped = flip != SDL_FLIP_NONE || turns > 0 ? turnedCopy(p.surface, from, flip, turns) : nullptr;
    // When no copy was needed, or none could be made, the image's own surface is the source and
    // the clipped rectangle applies; a copy already holds just that part and is drawn whole.
    SDL_Surface* source = flipped ? flipped : p.surface;
    SDL_Rect* sourceRect = flipped ? nullptr : &from;
    // A copy starts with SDL's default modulation and blending, so it needs the image's settings
    // as much as the surface itself does.
    p.features.apply(source);

    SDL_Surface* target_surface = destination->getSurface();
    if (!target_surface) {
        if (flipped) SDL_DestroySurface(flipped);
        else SDL_SetSurfaceBlendMode(p.surface, saved);
        return kNoDestinationSurface;
    }
    // Sizes are compared after the turn: a 20 x 10 part turned once is 10 x 20, and so is its
    // unscaled destination, which therefore gets the exact blit and no filtering.
    const int sourceW = flipped ? flipped->w : from.w, sourceH = flipped ? flipped->h : from.h;
    if (sourceW == to.w && sourceH == to.h)
        SDL_BlitSurface(source, sourceRect, target_surface, &to);
    else
        SDL_BlitSurfaceScaled(source, sourceRect, target_surface, &to, SDL_SCALEMODE_LINEAR);
    if (flipped) SDL_DestroySurface(flipped);
    else SDL_SetSurfaceBlendMode(p.surface, saved);
    // The drawing went only into the destination's surface; its textures must follow, or screens
    // would show it without the new content.
    destination->impl()->refreshTextures();
    return 0;
}

}  // namespace

int Image::renderEx(double angle, const SDL_FPoint* centre, SDL_FlipMode flip, int target, SDL_FRect* src,
                    SDL_FRect* dst) {
    // The last argument decides what angles do in images: here they are ignored and only flips
    // count, while on screens the angle applies in full. Internal::renderTurned passes true and
    // gets quarter turns there too.
    return drawImage(*this, angle, centre, flip, target, src, dst, false);
}

int Internal::renderTurned(Image& image, double angle, const SDL_FPoint* centre, SDL_FlipMode flip, int target,
                           SDL_FRect* src, SDL_FRect* dst) {
    return drawImage(image, angle, centre, flip, target, src, dst, true);
}

// ---- State dump -----------------------------------------------------------------------------------

namespace {

const char* blendText(uint8_t mode) {
    switch (mode) {
        case SDL_BLENDMODE_BLEND: return "alpha blending";
        case SDL_BLENDMODE_ADD: return "additive blending";
        case SDL_BLENDMODE_MOD: return "color modulate";
        default: return "no";
    }
}

}  // namespace

// Returns 1 on every path and ignores its argument. Each pushed indent is popped before leaving,
// the early return included, or later log lines would stay shifted.
int Image::info(int) {
    Log* log = defaultLog();
    if (!log) return 1;
    const PIMPL& p = *pImpl;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Image id %#6x '%s':\n", p.id, p.name.c_str());
    log->pushIndent(2);
    char share[48];
    // The share state counts the image itself, so 3 prints as a parent with 2 children. The last
    // branch covers children.
    if (p.shareState == 1) SDL_snprintf(share, sizeof share, "Stand-alone");
    else if (p.shareState == -1) SDL_snprintf(share, sizeof share, "Uninitialized");
    else if (p.shareState > 1) SDL_snprintf(share, sizeof share, "Parent(%d children)", p.shareState - 1);
    else SDL_snprintf(share, sizeof share, "Child(parent id %#6x)", static_cast<unsigned>(p.parentId));
    log->msg(LL_INFO, "Version '%.1f' - Owner '%#6x' - %s\n", p.version / 10.0, p.owner, share);
    if (!p.surface) {
        log->msg(LL_INFO, "No source surface loaded yet.\n");
        log->popIndent();
        return 1;
    }
    const IMG_Features& f = p.features;
    log->msg(LL_INFO, "Source:\n");
    log->pushIndent(2);
    log->msg(LL_INFO, "Size %dx%d - '%s'\n", p.width, p.height, SDL_GetPixelFormatName(p.surface->format));
    char key[64];
    const int kr = static_cast<int>((p.colorKey >> 16) & 0xFF), kg = static_cast<int>((p.colorKey >> 8) & 0xFF),
              kb = static_cast<int>(p.colorKey & 0xFF);
    if (p.colorKey == kNoColorKey) {
        SDL_snprintf(key, sizeof key, "'no'");
    } else if (SDL_Palette* palette = SDL_GetSurfacePalette(p.surface)) {
        // The first matching entry wins when the palette repeats a colour. Index 0 is also what is
        // printed when none matches exactly.
        int index = 0;
        for (int i = 0; i < palette->ncolors; ++i) {
            const SDL_Color& c = palette->colors[i];
            if (c.r == kr && c.g == kg && c.b == kb) {
                index = i;
                break;
            }
        }
        SDL_snprintf(key, sizeof key, "%d (palette index) with RGB(%d,%d,%d)", index, kr, kg, kb);
    } else {
        SDL_snprintf(key, sizeof key, "RGB(%d,%d,%d)", kr, kg, kb);
    }
    log->msg(LL_INFO, "Blend mode '%s' - Alpha modulation %d - Colorkey %s\n", blendText(f.blendMode), f.alphaMod,
             key);
    log->msg(LL_INFO, "Color modulation RGB(%d,%d,%d) - BCtrl %d\n", f.colorModR, f.colorModG, f.colorModB, f.flags);
    log->popIndent();
    // A child's textures are in its parent's set and are listed there, not repeated here.
    if (p.shareState > 0) {
        for (const TextureSet::PixelData& e : p.textures->entries) {
            if (!e.texture) {
                log->msg(LL_INFO, "Texture error!\n");
                continue;
            }
            log->msg(LL_INFO, "Texture for Screen id %#6x - '%s' - Opt(offline/online) %d/%d\n", e.screenId,
                     SDL_GetPixelFormatName(textureFormatOf(e.texture)), e.offline, e.online);
        }
    }
    log->popIndent();
    return 1;
}

}  // namespace Orvalith
