// The image manager: creation, closing, children, names, and loading from files, memory and
// surfaces.
#include "graphics/ImagePrivate.h"

#include "core/SafeFile.h"

#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <cstdio>
#include <cstring>

namespace Orvalith {

using namespace ImageCode;

namespace {

// The image values for the shared manager base. Some numbers equal unrelated ImageCode values:
// nameInUse is also kNoSurface and duplicateId is also kTextureFailed, so a code has meaning only
// together with the call that returned it.
const ManagerTraits kImageTraits = {
    .tag = "ImageMgr",
    .heading = "\n[Image Manager] Info:\n",
    .noneLine = "- There is not any image opened.\n",
    .createInUse = "\n[ImageMgr] Warning: couldn't create new image '%s' as its name is already in use.\n",
    .renameInUse = "\n[ImageMgr] Warning: couldn't modify the image name to '%s' as it is already in use.\n",
    .invalidName = -492,
    .nameInUse = -246,
    .duplicateId = -226,
    .notFound = -1782};

// Screen IDs carry 0x04 in their top byte, as in 0x04000001, which lets close take a screen or an
// image ID in the same argument.
bool isScreenId(int id) { return (static_cast<uint32_t>(id) >> 24) == 0x04; }

String slashed(const String& path) {
    String out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Whether the file starts with these bytes.
bool fileStartsWith(const String& file, const unsigned char* signature, size_t n) {
    if (file.empty()) return false;
    FILE* f = std::fopen(slashed(file).c_str(), "rb");
    if (!f) return false;
    // Bounds n: a signature longer than 8 bytes would overrun this buffer.
    unsigned char head[8] = {};
    const size_t got = std::fread(head, 1, n, f);
    std::fclose(f);
    // A file shorter than the signature is no match, whatever it holds.
    return got == n && std::memcmp(head, signature, n) == 0;
}

constexpr unsigned char kBMPSignature[] = {'B', 'M'};
constexpr unsigned char kPNGSignature[] = {0x89, 'P', 'N', 'G'};

}  // namespace

ImageMgr::PIMPL::PIMPL() : PIMPL_M(kImagePrefix, kImageTraits) {}

// Last step shared by the loaders: creates an image under the name without its reserved first
// character, gives it the surface, then puts that character back.
int ImageMgr::PIMPL::finalizeLoading(ImageMgr* manager, SDL_Surface* surface, const String& name, int take) {
    // Names stay unique also under a reserved first character, which create does not see.
    if (isReserved(name[0]) && checkName(name) != 0)
        return fail(kImageTraits.nameInUse, LL_WARNING, kImageTraits.createInUse, name.c_str());
    String copy = name;
    const char reserved = cleanReservedPrefix(copy);
    const int id = manager->create(copy, kImageVersion);
    if (id <= 0) return id;
    Image* image = find(id);
    if (!image->assignSurface(surface, take)) {
        // Removes the half-made image so that its name is free again. The surface stays with the
        // caller, which must still release it.
        manager->close(id);
        return kNotTaken;
    }
    restoreReservedPrefix(image, reserved);
    return id;
}

ImageMgr::ImageMgr() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for ImageMgr allocation.");
}

ImageMgr::~ImageMgr() {
    // Must run before the delete, since it reports on the objects that pImpl holds.
    pImpl->reportLeftovers(0, this);
    delete pImpl;
}

// Checks the name, its uniqueness and the version before anything is allocated. The new image has
// no surface yet, so its shareState stays -1 until one is assigned.
int ImageMgr::create(const String& name, unsigned int version) {
    PIMPL& p = *pImpl;
    String checked = name;
    if (PIMPL_M::checkString(checked, 64, false) != 0) return kImageTraits.invalidName;
    if (p.checkName(checked) != 0)
        return fail(kImageTraits.nameInUse, LL_WARNING, kImageTraits.createInUse, checked.c_str());
    if (version != kImageVersion)
        return fail(kBadVersion, LL_WARNING, "\n[ImageMgr] Warning: requested image version '%d' has not a valid loader.\n",
                    static_cast<int>(version));
    return p.createObject(checked, [](uint32_t id, const String& n) -> ObjectBase* {
        Image* image = new (std::nothrow) Image(id, n);
        if (image) {
            image->impl()->version = kImageVersion;
            // Marks the image as free. close only removes images with this owner value; others
            // need closeEx with their own owner.
            image->impl()->owner = kImagePrefix;
        }
        return image;
    });
}

Image* ImageMgr::get(int id) { return pImpl->find(id); }

// Takes two kinds of ID. A screen ID drops that screen's textures and closes no image; any other
// value goes to closeEx, where 0 means every free image.
bool ImageMgr::close(int id) {
    PIMPL& p = *pImpl;
    if (isScreenId(id)) {
        for (auto& entry : p.objects) {
            Image::PIMPL& image = *static_cast<Image*>(entry.second)->impl();
            image.freeScreens(static_cast<uint32_t>(id));
            // Children skip freeing because the set is their root's, but their caches may still
            // point at a destroyed texture, so each image is reset.
            image.resetCache();
        }
        // Tells whether there are images at all, not whether a texture was dropped.
        return !p.objects.empty();
    }
    return closeEx(id, kImagePrefix);
}

bool ImageMgr::closeEx(int id, unsigned int owner) {
    PIMPL& p = *pImpl;
    if (id < 0) return false;
    // Returns true to leave an object open. It also does the bookkeeping for a child about to go,
    // so it must be asked once per closing, and a false answer must be followed by the removal.
    auto keep = [&p, owner](ObjectBase* object) {
        const Image::PIMPL& image = *static_cast<Image*>(object)->impl();
        // An image of another owner stays, and so does a parent with children, whose surface and
        // textures they still use.
        if (image.owner != owner || image.shareState > 1) return true;
        if (image.shareState == 0) {
            // Gives the child's share back. A parent of two children stands at 3, and once both
            // are closed it is at 1 and may close too.
            if (Image* parent = p.find(image.parentId)) --parent->impl()->shareState;
            ++p.sharedClosed;
        }
        return false;
    };
    if (id != 0) return p.closeObjects(id, keep);
    // Children go first; their parents qualify on a later pass once childless.
    bool closed = false;
    while (p.closeObjects(0, keep)) closed = true;
    return closed;
}

// Makes an image that shares the root's surface and textures instead of copying them. Use
// duplicate for an independent copy.
int ImageMgr::child(int id) {
    PIMPL& p = *pImpl;
    Image* root = p.find(id);
    while (root && root->impl()->shareState == 0) root = p.find(root->impl()->parentId);
    if (!root) return kNotFound;
    Image::PIMPL& r = *root->impl();
    if (!r.surface) return kNoSurface;
    // A placeholder name, because create refuses one in use and the child is about to take its
    // root's. An existing image with the placeholder name makes this fail.
    const int childId = create("ImageForkTmp", r.version);
    if (childId < 1) return childId == kImageTraits.duplicateId ? childId : kWrongKind;
    ++p.sharedOpened;
    // Counts the new child: a lone image goes from 1 to 2, which keeps closeEx and setName off it
    // until the child is closed.
    ++r.shareState;
    Image* made = p.find(childId);
    // Set directly, without checkName, since the child is meant to carry the same name as its
    // root.
    p.setObjectName(made, r.name);
    Image::PIMPL& c = *made->impl();
    // The same owner as the root, so one closeEx call for that owner reaches both.
    c.owner = r.owner;
    c.colorKey = r.colorKey;
    c.features = r.features;
    c.width = r.width;
    c.height = r.height;
    c.surface = r.surface;
    // Points at the root's set, so a texture made through either image serves both.
    c.textures = &r.ownTextures;
    // Zero marks the child, and closeEx then gives the share back through parentId.
    c.shareState = 0;
    c.parentId = static_cast<int32_t>(r.id);
    return childId;
}

int ImageMgr::setName(int id, const String& requested) {
    PIMPL& p = *pImpl;
    String name = requested;
    if (PIMPL_M::checkString(name, 64, false) != 0) return kInvalidName;
    Image* image = p.find(id);
    if (!image) return kNotFound;
    Image::PIMPL& i = *image->impl();
    // Children and parents cannot be renamed, as they carry a common name. An image still without
    // a surface (-1) can be.
    if (i.shareState == 0 || i.shareState > 1) return kNoSurface;
    if (const char* prefix = ownerNamePrefix(i.owner)) {
        // Refused whole rather than cut, as the owners refuse such names: two long names cut to
        // the same 63 characters would collide.
        if (std::strlen(prefix) + name.size() > 63) return kInvalidName;
        name = String(prefix) + name;
    }
    // Keeping the current name is allowed; without the first test the image would collide with
    // itself.
    if (name != i.name && p.checkName(name) != 0)
        return fail(kWrongKind, LL_WARNING, kImageTraits.renameInUse, name.c_str());
    p.setObjectName(image, name);
    return 0;
}

int ImageMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

int ImageMgr::info(int arg) {
    return pImpl->dump(arg, [](const PIMPL_M& m, Log* log) {
        // The first count is raised in child, the second in closeEx.
        log->msg(LL_INFO, "Shared elements: opened %d and closed %d\n", static_cast<int>(m.sharedOpened),
                 static_cast<int>(m.sharedClosed));
    });
}

// ---- Loading from files, memory and surfaces -----------------------------------------------------

bool ImageMgr::isBMP(const String& file) { return fileStartsWith(file, kBMPSignature, sizeof kBMPSignature); }
bool ImageMgr::isPNG(const String& file) { return fileStartsWith(file, kPNGSignature, sizeof kPNGSignature); }

// Picks the decoder by the file's first bytes, not by its extension, so a PNG named as a BMP still
// loads.
int ImageMgr::loadFromFile(const String& file, const String& requestedName) {
    if (file.empty()) return kOutOfRange;
    const String path = slashed(file);
    String name = requestedName;
    // Without a requested name the image is named after its file.
    if (name.empty()) Main::Instance()->ITool()->fileGetName(path, name);
    if (PIMPL_M::checkString(name, 64, false) != 0) return kBadLoaderName;
    SDL_Surface* surface = nullptr;
    if (isBMP(path)) {
        surface = SDL_LoadBMP(path.c_str());
        if (!surface) return kNotBMP;
    } else if (isPNG(path)) {
        SDL_IOStream* stream = SDL_IOFromFile(path.c_str(), "rb");
        if (!stream) return kNotOpened;
        surface = LoadPNG_IO(stream);
        // Closed before the result is tested, so a failed decode does not leave the file open.
        SDL_CloseIO(stream);
        if (!surface) return kNotPNG;
    } else {
        return fail(kNoSurface, LL_WARNING, "\n[ImageMgr] Warning: '%s' image could not be loaded.\n", path.c_str());
    }
    // The decoded surface is the loader's own: the image takes it instead of a copy.
    const int id = pImpl->finalizeLoading(this, surface, name, 1);
    // The image did not take the surface, so it is still this function's to free.
    if (id <= 0) SDL_DestroySurface(surface);
    return id;
}

int ImageMgr::loadFromBuffer(const void* data, int size, const String& requestedName) {
    String name = requestedName;
    if (PIMPL_M::checkString(name, 64, true) != 0) return kOutOfRange;
    // The minimum size also guarantees that the signature comparisons below stay inside the
    // buffer.
    if (!data || size <= 32) return kBadLoaderName;
    // SDL reads straight from the caller's memory without copying it, so data must stay valid
    // until the stream is closed.
    SDL_IOStream* stream = SDL_IOFromConstMem(data, static_cast<size_t>(size));
    if (!stream) return kNoSurface;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    SDL_Surface* surface = nullptr;
    if (std::memcmp(bytes, kBMPSignature, sizeof kBMPSignature) == 0)
        surface = SDL_LoadBMP_IO(stream, false);
    else if (std::memcmp(bytes, kPNGSignature, sizeof kPNGSignature) == 0)
        surface = LoadPNG_IO(stream);
    // The BMP loader was told not to close the stream, so it is closed here for every outcome,
    // including an unknown format. The caller's buffer is not freed.
    SDL_CloseIO(stream);
    if (!surface) return fail(kWrongKind, LL_ERROR, "\n[ImageMgr] Error: image buffer format is not supported.\n");
    // The decoded surface is the loader's own: the image takes it instead of a copy.
    const int id = pImpl->finalizeLoading(this, surface, name, 1);
    if (id <= 0) SDL_DestroySurface(surface);
    return id;
}

int ImageMgr::loadFromSurface(SDL_Surface* s, const String& requestedName) {
    if (!s) return kOutOfRange;
    String name = requestedName;
    if (PIMPL_M::checkString(name, 64, true) != 0) return kBadLoaderName;
    // With take 0 the image keeps its own copy, so the caller still owns s whether this succeeds
    // or not.
    return pImpl->finalizeLoading(this, s, name, 0);
}

// Makes an independent image with its own copy of the pixels, then carries the render settings
// over through the public setters.
int ImageMgr::duplicate(int id, const String& name) {
    Image* source = pImpl->find(id);
    if (!source) return kNotFound;
    const Image::PIMPL& s = *source->impl();
    if (!s.surface) return kNoSurface;
    const int copyId = create(name, s.version);
    // Only the duplicate ID code is passed on; other failures of create, such as a name in use,
    // come back as kWrongKind.
    if (copyId <= 0) return copyId == kImageTraits.duplicateId ? copyId : kWrongKind;
    Image* copy = pImpl->find(copyId);
    if (!copy->assignSurface(s.surface, 0)) {
        // Without this an image with no surface would stay behind under the requested name.
        close(copyId);
        return kTextureFailed;
    }
    copy->setBlendMode(s.features.blendMode);
    copy->setAlphaMod(s.features.alphaMod);
    copy->setColorMod(s.features.colorModR, s.features.colorModG, s.features.colorModB);
    short r = -1, g = -1, b = -1;
    source->getColorKey(r, g, b);
    copy->setColorKey(r, g, b);
    return copyId;
}

// ---- Saving to files --------------------------------------------------------------------------------

namespace {

// The path with backslashes read as '/' and ".extension" appended unless it ends so (exact case).
String withExtension(const String& file, const char* extension) {
    String path = slashed(file);
    // "shot" becomes "shot.png", while "shot.PNG" becomes "shot.PNG.png" because the case differs.
    if (!Main::Instance()->ITool()->fileCheckExtension(path, extension)) (path += '.') += extension;
    return path;
}

}  // namespace

bool Image::saveToPNG(const String& file) {
    if (!pImpl->surface || file.empty()) return false;
    // SavePNG reports success as 0, hence the comparison. A child writes its root's pixels.
    return SavePNG(pImpl->surface, withExtension(file, "png").c_str()) == 0;
}

bool Image::saveToBMP(const String& file) {
    if (!pImpl->surface || file.empty()) return false;
    // Encoded in memory, then written as a PNG is: into a temporary file beside the target that
    // replaces it only when whole, so a failed write (a full disk) leaves the earlier file as it was.
    SDL_IOStream* io = SDL_IOFromDynamicMem();
    if (!io) return false;
    // Carries the encoded bytes through the writer's untyped user pointer, as the callback below
    // captures nothing.
    struct Encoded {
        const void* data;
        size_t size;
    } bmp{nullptr, 0};
    bool written = SDL_SaveBMP_IO(pImpl->surface, io, false);
    if (written) {
        // This memory belongs to the stream, so it has to be written out before SDL_CloseIO.
        bmp.data = SDL_GetPointerProperty(SDL_GetIOProperties(io), SDL_PROP_IOSTREAM_DYNAMIC_MEMORY_POINTER, nullptr);
        const Sint64 size = SDL_GetIOSize(io);
        // SDL reports a failed size query as a negative number; turned into 0, it makes the check
        // below refuse the write.
        bmp.size = size > 0 ? static_cast<size_t>(size) : 0;
        auto put = [](FILE* f, void* user) {
            const Encoded& e = *static_cast<const Encoded*>(user);
            return std::fwrite(e.data, 1, e.size, f) == e.size;
        };
        // Without data or with a size of 0 the writer is not called, so an existing target is not
        // replaced by an empty file.
        written = bmp.data && bmp.size && Internal::writeFileSafely(withExtension(file, "bmp").c_str(), put, &bmp);
    }
    SDL_CloseIO(io);
    return written;
}

}  // namespace Orvalith
