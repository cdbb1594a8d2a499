#pragma once
// The private parts of Image and ImageMgr, shared by the image sources (model and textures,
// rendering, filters, files and archive blocks).

#include <Orvalith/Image.h>
#include <Orvalith/Memory.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdint>

#include "core/ObjectModel.h"

namespace Orvalith {

constexpr uint32_t kImagePrefix = 0x10000000;   // also the owner value of a free image
constexpr uint32_t kImageVersion = 10;          // the only image format version
constexpr uint32_t kNoColorKey = 0xFFFFFFFFu;

// The images' result codes. Several serve more than one failure, as each operation documents.
namespace ImageCode {
constexpr int kNotTaken = -5;            // the new image did not take the surface
constexpr int kBadVersion = -96;
constexpr int kTextureFailed = -226;     // also: ID present, surface copy failed
constexpr int kWrongKind = -236;         // share state or target kind; name in use when renaming
constexpr int kNoSurface = -246;         // also: name in use when creating, unusable record
constexpr int kRootGone = -254;
constexpr int kInvalidName = -511;
constexpr int kBadLoaderName = -492;
constexpr int kOutOfRange = -502;        // also: empty path, null surface, invalid name of a loader
constexpr int kAlreadyOwned = -1000;
constexpr int kOwnerRenameFailed = -2000;
constexpr int kNotPNG = -1250;
constexpr int kNotOpened = -1260;
constexpr int kNotBMP = -1270;
constexpr int kNoDestinationSurface = -1771;
constexpr int kNoWindow = -1772;         // also: destination image missing
constexpr int kNotFound = -1782;
}  // namespace ImageCode

// Owners that give an image a name prefix, and that prefix.
const char* ownerNamePrefix(uint32_t owner);

// Render settings of an image (six bytes, in this order).
struct IMG_Features {
    enum : uint8_t { kBlendSet = 1, kAlphaActive = 2, kKeyActive = 4 };
    uint8_t alphaMod = 255;
    uint8_t blendMode = 0;
    uint8_t colorModR = 255, colorModG = 255, colorModB = 255;
    uint8_t flags = 0;  // "BCtrl": why blending is on

    // Reads the surface's own settings and ORs the flags they imply.
    void fetch(SDL_Surface* surface);
    // Pushes alpha mod, colour mod and blend mode into the surface.
    void apply(SDL_Surface* surface) const;
    // Alpha mod, blend mode and colour mod in one value, to tell whether a texture has them.
    uint64_t packed() const {
        return alphaMod | uint64_t(blendMode) << 8 | uint64_t(colorModR) << 16 | uint64_t(colorModG) << 24 |
               uint64_t(colorModB) << 32;
    }
};

// The textures of one surface, one per screen. A root and its children share one set; generation
// changes whenever a texture is remade or dropped, so every sharer's render cache notices.
struct TextureSet {
    struct PixelData {
        uint32_t screenId = 0;
        SDL_Texture* texture = nullptr;
        int32_t online = 0;   // made or remade while rendering
        int32_t offline = 0;  // made by optimize before any draw
        // The settings (IMG_Features::packed) last given to the texture; the kit is the only one
        // to set them, so a draw with the same settings skips three renderer calls.
        uint64_t settings = kNoSettings;
    };
    static constexpr uint64_t kNoSettings = ~uint64_t(0);
    Vector<PixelData> entries;
    uint32_t generation = 0;

    PixelData* find(uint32_t screenId);
    // Destroys the texture of one screen, or of every screen for 0.
    void drop(uint32_t screenId);
    // After textures were remade or dropped: every sharer's render cache and every kept draw
    // notice it.
    void changed();
};

class Image::PIMPL : public PIMPL_O {
public:
    PIMPL(uint32_t id, const String& name);
    ~PIMPL() override;

    uint32_t version = 0;
    uint32_t owner = 0;
    int32_t shareState = -1;  // -1 no surface; 1 alone; n > 1 parent of n - 1 children; 0 child
    int32_t parentId = 0;
    SDL_Surface* surface = nullptr;  // a child's is its root's
    int32_t width = 0, height = 0;
    uint32_t colorKey = kNoColorKey;  // 0x00RRGGBB

    // Last screen draw: the target as passed, its texture and renderer, and the texture set's
    // generation then.
    int32_t cacheTarget = -1;
    SDL_Texture* cacheTexture = nullptr;
    SDL_Renderer* cacheRenderer = nullptr;
    uint32_t cacheGeneration = 0;
    uint32_t cacheEntry = 0;  // the texture's index in the set

    IMG_Features features;
    // Before the set itself, next to the cache fields: a draw reads the pointer, not the set.
    TextureSet* textures = &ownTextures;  // a child's points at its root's
    TextureSet ownTextures;

    void resetCache() {
        cacheTarget = -1;
        cacheTexture = nullptr;
    }
    // Whether a draw on target may go straight to cacheRenderer and cacheTexture: the same screen
    // as the last draw, its textures not remade since, and this image's settings already on the
    // texture. Inline, as sprites and fonts ask it once per draw or text.
    bool readyFor(int target) const {
        return cacheTexture && target == cacheTarget && cacheGeneration == textures->generation &&
               textures->entries[cacheEntry].settings == features.packed();
    }
    // For a drawer that keeps cacheTexture and cacheRenderer between its draws on the default
    // screen (target 0): the stamp to keep with them (see Internal::drawStampHolds), or 0 when
    // they may not be kept now.
    uint32_t drawStamp(int target) const;
    // Makes a texture of the surface in format for the renderer; null on failure (SDL's error set).
    SDL_Texture* createTex(SDL_PixelFormat format, SDL_Renderer* renderer) const;
    // Puts the surface's pixels into a whole texture of format; false on failure (SDL's error set).
    // A key or palette goes through SDL's surface conversion, which turns the key into alpha.
    bool upload(SDL_Texture* texture, SDL_PixelFormat format) const;
    // The texture format for a screen: ARGB8888, or the window's own on the software renderer for
    // a surface without key and alpha.
    SDL_PixelFormat textureFormat(const class Screen* screen) const;
    // Drops the textures of one screen (0: all), unless this image does not own its set.
    void freeScreens(uint32_t screenId);
    // Updates every texture from the surface after the pixels changed.
    void refreshTextures();
};

class ImageMgr::PIMPL : public PIMPL_M {
public:
    PIMPL();

    Image* find(int id) const { return static_cast<Image*>(PIMPL_M::find(id)); }
    // Creates the image for a loaded surface. take != 0 hands the surface over (a decoder's own
    // surface: no copy), else the image keeps a copy and the caller keeps its surface; on failure
    // the caller still owns it. The ID, create's code, or -5 when the surface was not taken.
    int finalizeLoading(ImageMgr* manager, SDL_Surface* surface, const String& name, int take);
};

namespace Internal {
// Raised each time an image object is destroyed. A pointer to an image found by its ID stays
// usable for as long as this count is unchanged (IDs are never reused), which lets resources
// keep their image at hand instead of looking it up on every draw.
extern std::atomic<uint64_t> imagesDestroyed;
// Raised whenever something a kept draw relies on may change: an image destroyed, a texture set's
// textures remade or dropped, an image's settings changed or given to its texture. It starts at 1.
extern std::atomic<uint64_t> drawChanges;
inline void noteDrawChange() { drawChanges.fetch_add(1, std::memory_order_relaxed); }
// Whether a draw kept with that stamp (Image::PIMPL::drawStamp) is still good: nothing it relies on
// changed since. A stamp is the count's low 32 bits, so once the count passes them no stamp holds
// again and drawers keep asking their image; a stamp of 0 never holds.
inline bool drawStampHolds(uint32_t stamp) { return stamp == drawChanges.load(std::memory_order_relaxed); }
// The image of that ID through the facade's manager, or null.
Image* findImage(int id);
// Copies pixels between surfaces as they are: the source's blend mode, modulation and colour key
// are set aside for the blit and restored after it. SDL_BlitSurface's result.
bool blitPlain(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst, SDL_Rect* dstRect);
// Image::renderEx, except that into an image an angle of whole quarter turns turns the pixels
// exactly (about centre, or dst's middle): what tiles turned by their flags need wherever they
// are drawn. Other angles are drawn unturned there, as renderEx does.
int renderTurned(Image& image, double angle, const SDL_FPoint* centre, SDL_FlipMode flip, int target,
                 SDL_FRect* src, SDL_FRect* dst);
// The bytes Image::save puts into the "OV8_IMAGE" block named block (a shared image stores its
// root's pixels), for writers that compare them with a block before they write. 0, or
// Image::save's code: -246 no surface, -254 root gone, -96 unknown version.
int imageBlockBytes(Image* image, const String& block, Vector<unsigned char>& out);
}  // namespace Internal

}  // namespace Orvalith
