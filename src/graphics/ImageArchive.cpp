// Images stored as "OV8_IMAGE" blocks of CDC archives.
#include <Orvalith/Archive.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include "graphics/ImagePrivate.h"
#include "graphics/ImageRecord.h"
#include "storage/ArchivePrivate.h"

namespace Orvalith {

using namespace ImageCode;

namespace {

// Fills in the name and type that together identify an image block, so saving, loading and
// deleting all address it the same way. The data and size fields are left for the caller.
void blockName(Archive::Block& b, const String& name) {
    Tool* tool = Main::Instance()->ITool();
    tool->szCopy(b.name, name.c_str(), sizeof b.name);
    tool->szCopy(b.type, Internal::kImageBlockType, sizeof b.type);
}

}  // namespace

// Serialises the image into out and returns 0, or returns an error code before out is touched. The
// block name matters only for choosing the owner stored in the record.
int Internal::imageBlockBytes(Image* image, const String& block, Vector<unsigned char>& out) {
    Image::PIMPL& p = *image->impl();
    if (!p.surface) return kNoSurface;
    // A share state of 0 means the pixels are taken from the parent, so the call recurses with the
    // same block name until it reaches an image with another state.
    if (p.shareState == 0) {
        Image* root = Internal::findImage(p.parentId);
        return root ? imageBlockBytes(root, block, out) : kRootGone;
    }
    Internal::ImageRecord r;
    r.owner = p.owner;
    // When the owner has a name prefix but the block name doesn't start with it, the record is
    // stored under kImagePrefix instead. The live image keeps its owner.
    if (const char* prefix = ownerNamePrefix(p.owner))
        if (block.compare(0, 3, prefix) != 0) r.owner = kImagePrefix;
    if (p.version != kImageVersion) return kBadVersion;
    r.version = p.version;

    SDL_Surface* s = p.surface;
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(s->format);
    if (!details) return kNoSurface;
    r.bitsPerPixel = details->bits_per_pixel;
    r.rmask = details->Rmask;
    r.gmask = details->Gmask;
    r.bmask = details->Bmask;
    r.amask = details->Amask;
    const SDL_Palette* palette = SDL_GetSurfacePalette(s);
    if (palette) {
        // Limits the copy loop to 256 entries: a palette reporting 300 colours is stored as 256.
        r.paletteCount = static_cast<int16_t>(SDL_clamp(palette->ncolors, 0, 256));
        for (int i = 0; i < r.paletteCount; ++i) r.palette[i] = palette->colors[i];
    }
    Uint32 key = 0;
    if (SDL_GetSurfaceColorKey(s, &key)) {
        r.hasKey = 1;
        // The key is a raw pixel value in the surface's own format, so it is stored as RGB
        // components; for indexed surfaces this goes through the palette.
        SDL_GetRGB(key, details, palette, &r.keyR, &r.keyG, &r.keyB);
    }
    r.alphaMod = p.features.alphaMod;
    r.blendMode = p.features.blendMode;
    r.colorModR = p.features.colorModR;
    r.colorModG = p.features.colorModG;
    r.colorModB = p.features.colorModB;

    out.clear();
    // Some surfaces expose their pixels only while locked. The flag records a lock that succeeded,
    // so the unlock below stays paired with it.
    const bool locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s);
    Internal::writeImageRecord(r, s, out);
    if (locked) SDL_UnlockSurface(s);
    return 0;
}

int Image::save(int archiveId, const String& name) {
    PIMPL& p = *pImpl;
    if (!p.surface) return kNoSurface;
    if (p.shareState == 0) {
        Image* root = Internal::findImage(p.parentId);
        // The name is passed on unresolved, so an empty one becomes the parent's name, not this
        // image's.
        return root ? root->save(archiveId, name) : kRootGone;
    }
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return kNotFound;
    const String& block = name.empty() ? p.name : name;
    Vector<unsigned char> bytes;
    if (const int rc = Internal::imageBlockBytes(this, block, bytes); rc < 0) return rc;

    Archive::Block b;
    blockName(b, block);
    // The block borrows the vector's buffer, so bytes must outlive the blockAdd call.
    b.data = bytes.data();
    b.size = static_cast<unsigned int>(bytes.size());
    return archive->blockAdd(b);
}

int Image::save(const String& archiveFile, const String& name) {
    if (archiveFile.empty()) return kOutOfRange;
    const int id = PIMPL_M::openArchiveForSave(archiveFile);
    if (id < 0) return id;
    // The inner save runs first, as an argument, so the archive is closed after the write and its
    // result is passed along.
    return closeArchiveAfterSave(id, save(id, name));
}

int ImageMgr::load(int archiveId, const String& requested) {
    PIMPL& p = *pImpl;
    String name = requested;
    if (PIMPL_M::checkString(name, 64, true) != 0) return kOutOfRange;
    // A name that is already open yields a child of that image, without looking up the archive or
    // reading the block.
    if (const uint32_t open = p.checkName(name)) return child(static_cast<int>(open));
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return kNotFound;
    Archive::Block b;
    blockName(b, name);
    // From a successful load onwards, every exit path has to release the block data exactly once.
    const int loaded = archive->blockLoad(b);
    if (loaded < 0)
        return fail(loaded, LL_WARNING, "\n[ImageMgr] Warning: couldn't load '%s|%s' image.\n",
                    archive->getName().c_str(), name.c_str());

    Internal::ImageRecord r;
    const char* problem = nullptr;
    if (!Internal::readImageRecord(b.data, b.size, b.name, r, problem)) {
        archive->blockLoadReleaseData(b);
        return fail(kNoSurface, LL_WARNING, "\n[ImageMgr] Warning: '%s|%s' image block is damaged (%s).\n",
                    archive->getName().c_str(), name.c_str(), problem);
    }
    String created = name;
    // The returned character is kept so the prefix can be restored once the image exists.
    const char reserved = PIMPL_M::cleanReservedPrefix(created);
    // Ids start at 1 here, so zero counts as failure too, unlike the negative-only checks above.
    const int id = create(created, r.version);
    if (id < 1) {
        archive->blockLoadReleaseData(b);
        return id;
    }
    Image* image = p.find(id);
    Image::PIMPL& i = *image->impl();
    i.version = r.version;
    i.owner = r.owner;
    p.restoreReservedPrefix(image, reserved);

    SDL_Surface* surface = nullptr;
    const int built = Internal::surfaceFromImageRecord(r, surface);
    // Released after the surface is built but before the result is checked, which covers both
    // outcomes.
    archive->blockLoadReleaseData(b);
    if (built != 0) {
        // Closes the image created above, so a failed build leaves no entry without a surface.
        p.closeObjects(id);
        return built;
    }
    image->assignSurface(surface, 1);
    return id;
}

int ImageMgr::load(const String& archiveFile, const String& name) {
    if (archiveFile.empty()) return kOutOfRange;
    return PIMPL_M::loadFromArchiveFile(archiveFile, [&](int archiveId) { return load(archiveId, name); });
}

int ImageMgr::remove(int archiveId, const String& requested) {
    String name = requested;
    if (PIMPL_M::checkString(name, 64, false) != 0) return kOutOfRange;
    // An image open under this name blocks the deletion.
    if (pImpl->checkName(name) != 0) return kNoSurface;
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return kNotFound;
    Archive::Block b;
    blockName(b, name);
    return archive->blockDelete(b);
}

bool ImageMgr::exist(int archiveId, const String& name) {
    return PIMPL_M::exist(archiveId, name, Internal::kImageBlockType);
}

bool ImageMgr::exist(const String& archiveFile, const String& name) {
    // The empty check short-circuits, so no path is built from an empty file name.
    return !archiveFile.empty() && PIMPL_M::exist(PIMPL_M::archivePath(archiveFile), name, Internal::kImageBlockType);
}

}  // namespace Orvalith
