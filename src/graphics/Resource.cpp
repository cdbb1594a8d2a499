/*
 * Keeps the named resources of one kind, each able to own an image, and moves them between memory
 * and archives. ResourceMgr holds the common logic, ResourceKind supplies names, codes and
 * messages, and the ResourceObject hooks read, write and react to image changes. The share field
 * steers the rest: -1 is a resource not yet given an image, 1 a stand-alone one, n above 1 a root
 * with n - 1 children, and 0 a child whose parentId names its root. While a root has children it
 * cannot be renamed, closed by its id or given another image.
 */
#include "graphics/Resource.h"

#include "storage/ArchiveChange.h"
#include "storage/ArchivePrivate.h"

#include <Orvalith/Archive.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <cmath>
#include <cstdio>
#include <cstring>


namespace Orvalith {

namespace {

// Counted in tenths: dumpObject prints 10 as 1.0.
constexpr int kVersion = 10;
// The owner an image must have before assignImage may take it over.
constexpr uint32_t kFreeImage = 0x10000000;
constexpr size_t kNameField = 64;
// Tries for a temporary image name that no image has yet.
constexpr int kTempNameTries = 4;

// Null while Main is not initialised, so a resource destroyed then skips the closing of its image.
ImageMgr* images() { return Main::isInit() ? Main::Instance()->IImageMgr() : nullptr; }

Tool* tool() { return Main::Instance()->ITool(); }

void blockFor(Archive::Block& b, const String& name, const char* type) {
    tool()->szCopy(b.name, name.c_str(), sizeof b.name);
    tool()->szCopy(b.type, type, sizeof b.type);
}

// The record's framing, the same for every kind: at least the fixed part, version first, and a
// NUL-terminated image block name inside its 64-byte field.
enum class Framing { Good, BadVersion, Corrupt };

// Corrupt is decided before the version, so a short record of another version counts as corrupt.
// imageName needs room for 64 bytes and is filled for Good and BadVersion alike. A record longer
// than recordSize passes.
Framing checkFraming(const ResourceKind& kind, const Archive::Block& b, int32_t& version, char* imageName) {
    Internal::RecordReader in(b.data, b.size);
    char field[kNameField];
    in.i32(version);
    in.skip(kind.imageNameOffset - 4);
    in.bytes(field, kNameField);
    if (!in.ok() || b.size < kind.recordSize) return Framing::Corrupt;
    if (!memchr(field, 0, kNameField) || field[0] == 0) return Framing::Corrupt;
    memcpy(imageName, field, kNameField);
    return version == kVersion ? Framing::Good : Framing::BadVersion;
}

// The name without a reserved first character: what the owned image is named after.
String baseName(const String& name) {
    return !name.empty() && PIMPL_M::isReserved(name[0]) ? name.substr(1) : name;
}

}  // namespace

int32_t recordPosition(float v) {
    // Converting an out-of-range float is undefined, so both ends are clamped first. The negated
    // test also catches NaN, which becomes 0. 2147483647.0f is stored as 2147483648, and the
    // largest float below it, 2147483520, still converts. Fractions are cut towards 0, -2.7 giving
    // -2.
    if (!(v > -2147483648.0f)) return std::isnan(v) ? 0 : INT32_MIN;
    if (v >= 2147483647.0f) return INT32_MAX;
    return static_cast<int32_t>(v);
}

ResourceObject::~ResourceObject() {
    if (imageId > 0)
        if (ImageMgr* mgr = images()) mgr->closeEx(imageId, kind.prefix);
}

// A negative id returns a literal and leaves buffer untouched, so callers must use the returned
// pointer.
const char* ResourceObject::imageText(char* buffer, size_t size) const {
    if (imageId < 0) return "Image not assigned";
    snprintf(buffer, size, "Image id  %#6x", static_cast<unsigned>(imageId));
    return buffer;
}

Image* ResourceObject::image() const {
    ImageMgr* mgr = images();
    return mgr && imageId > 0 ? mgr->get(imageId) : nullptr;
}

const Image::PIMPL* ResourceObject::lookUpImageState() const {
    // Read before the lookup: a destruction during it makes the next ask look up again.
    const uint64_t destroyed = Internal::imagesDestroyed.load(std::memory_order_relaxed);
    const Image* found = image();
    // Only a found image is kept: a miss is looked up again, so nothing can be missed later.
    keptState = found ? found->impl() : nullptr;
    keptImageId = found ? imageId : 0;
    keptDestroyed = destroyed;
    return keptState;
}

// load, loadFromBuffer and child create resources through manager and then look the new id up with
// state() here, so those ids must belong to this object's table.
ResourceMgr::ResourceMgr(const ResourceKind& k, ManagerBase* owner)
    : PIMPL_M(k.prefix, k.traits), kind(k), manager(owner) {}

// The report comes first because closeAll empties the table it reports on.
void ResourceMgr::shutDown() {
    reportLeftovers(builtins(), manager);
    closeAll();
}

ResourceObject* ResourceMgr::state(int id) const {
    ObjectBase* object = find(id);
    return object ? stateOf(object) : nullptr;
}

// A child gives its place back to its root before it goes: a root with two children drops from 3
// to 2, and at 1 it can be closed. closeAll continues from the returned iterator.
UnorderedMap<uint32_t, ObjectBase*>::iterator ResourceMgr::erase(UnorderedMap<uint32_t, ObjectBase*>::iterator it) {
    ResourceObject* object = stateOf(it->second);
    if (object->share == 0) {
        if (ResourceObject* parent = state(object->parentId)) --parent->share;
        ++sharedClosed;
    }
    return eraseObject(it);
}

// The first pass may meet a root with share 3 before its children and skip it; once both children
// are erased the root is at 1 and the second pass takes it. Two passes are enough because child()
// attaches to a root, not to another child.
void ResourceMgr::closeAll() {
    // Children first, so that their roots are alone (and their images closable) when they go.
    for (int pass = 0; pass < 2; ++pass)
        for (auto it = objects.begin(); it != objects.end();)
            it = stateOf(it->second)->share > 1 ? std::next(it) : erase(it);
}

// One byte of the field is kept for the NUL: a prefix of 4 characters leaves room for a base of
// 59.
bool ResourceMgr::prefixedFits(const String& base) const {
    return strlen(kind.imagePrefix) + base.size() <= kNameField - 1;
}

// The number is random below 1000000, so the name can already be taken; assignImage therefore
// tries again. kind.tempImageName must be a format with one unsigned conversion.
String ResourceMgr::tempImageName() const {
    char text[kNameField];
    snprintf(text, sizeof text, kind.tempImageName, tool()->randMWC() % 1000000u);
    return String(text);
}

// The object is made without an image; load, child and assignImage give it one afterwards. The
// version test here is also what turns down records of another version, since load passes their
// version on.
int ResourceMgr::create(const String& requested, unsigned int version) {
    String name = requested;
    if (checkString(name, kNameField, false) != 0) return traits.invalidName;
    if (checkName(name) != 0) return fail(traits.nameInUse, LL_WARNING, traits.createInUse, name.c_str());
    if (version != kVersion) return fail(kind.badVersionCode, LL_WARNING, kind.badVersion, static_cast<int>(version));
    const uint32_t id = nextId(name);
    if (id == 0) return traits.duplicateId;
    const int made = insertObject(id, make(id, name));
    if (made > 0) state(made)->version = kVersion;
    return made;
}

int ResourceMgr::load(int archiveId, const String& requested) {
    String name = requested;
    if (checkString(name, kNameField, true) != 0) return traits.invalidName;
    // A name that is already open yields a child of that resource, and the archive is not looked
    // at, whichever one archiveId names.
    if (const uint32_t open = checkName(name)) return child(static_cast<int>(open));
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return traits.notFound;
    Archive::Block b;
    blockFor(b, name, kind.blockType);
    const int rc = archive->blockLoad(b);
    if (rc < 0) return fail(rc, LL_WARNING, kind.loadFailed, archive->getName().c_str(), name.c_str());

    int32_t version = 0;
    char imageName[kNameField] = {};
    const Framing framing = checkFraming(kind, b, version, imageName);
    if (framing == Framing::Corrupt) {
        archive->blockLoadReleaseData(b);
        return fail(kind.badVersionCode, LL_WARNING, kind.corrupt, archive->getName().c_str(), name.c_str());
    }
    String created = name;
    // The reserved first character is taken off for create and put back on the finished object.
    const char reserved = cleanReservedPrefix(created);
    const int id = manager->create(created, static_cast<unsigned int>(version));
    if (id < 0) {
        archive->blockLoadReleaseData(b);
        return id;
    }
    ResourceObject* object = state(id);
    restoreReservedPrefix(find(id), reserved);
    // A fresh reader starts at byte 0, so readRecord gets the whole record, version included. The
    // block data can be released only after it has run.
    Internal::RecordReader in(b.data, b.size);
    const bool filled = object->readRecord(in);
    archive->blockLoadReleaseData(b);
    if (!filled) {
        manager->close(id);
        return fail(kind.badVersionCode, LL_WARNING, kind.corrupt, archive->getName().c_str(), name.c_str());
    }
    const int imageId = images()->load(archiveId, String(imageName));
    if (imageId < 1) {
        manager->close(id);
        return kind.busyCode;
    }
    // The resource closes its image as its kind's: an image another owner keeps (a damaged or
    // hand-made record naming another kind's image) would stay open after it.
    const uint32_t owner = static_cast<uint32_t>(images()->get(imageId)->getOwner());
    if (owner != kind.prefix) {
        images()->closeEx(imageId, owner);
        manager->close(id);
        return fail(kind.busyCode, LL_WARNING, "\n[%s] Warning: image '%s' of '%s|%s' belongs to another owner.\n",
                    kind.traits.tag, imageName, archive->getName().c_str(), name.c_str());
    }
    // From here the object's destructor closes the image, so a refusal by afterLoad needs only the
    // close of the resource. The owner check above still had to close the image itself.
    object->imageId = imageId;
    object->share = 1;
    const int after = object->afterLoad();
    if (after < 0) {
        manager->close(id);
        return after;
    }
    return id;
}

int ResourceMgr::load(const String& path, const String& name) {
    if (path.empty()) return traits.invalidName;
    return loadFromArchiveFile(path, [&](int archiveId) { return load(archiveId, name); });
}

int ResourceMgr::loadFromBuffer(const void* data, int size, const String& requested) {
    String name = requested;
    if (checkString(name, kNameField, true) != 0) return kind.bufferBadName;
    ImageMgr* mgr = images();
    // The image comes first, under a temporary name, because assignImage works on an existing
    // image and renames it. It is not yet the kind's, so a failed create closes it with close and
    // not closeEx.
    const int imageId = mgr->loadFromBuffer(data, size, tempImageName());
    if (imageId < 1) return imageId;
    String created = name;
    const char reserved = cleanReservedPrefix(created);
    const int id = manager->create(created, kVersion);
    if (id < 0) {
        mgr->close(imageId);
        return id;
    }
    ResourceObject* object = state(id);
    restoreReservedPrefix(find(id), reserved);
    // A resource that could not take its image is not handed out, and the image goes with it.
    const int assigned = assignImage(*object, imageId, true);
    if (assigned < 0) {
        manager->close(id);
        mgr->close(imageId);
        return assigned;
    }
    return id;
}

int ResourceMgr::child(int id) {
    ResourceObject* root = state(id);
    if (!root) return traits.notFound;
    if (root->imageId < 1) return kind.childNoImage;
    // A child of a child is attached to the root, so the tree stays one level deep and the root's
    // share counts them all.
    while (root->share == 0) {
        root = state(root->parentId);
        if (!root) return traits.notFound;
    }
    ImageMgr* mgr = images();
    const int imageChild = mgr->child(root->imageId);
    if (imageChild < 1) return imageChild;
    // create refuses a name in use, so the child is made under forkName and then given the root's
    // name directly through setObjectName.
    const int childId = manager->create(kind.forkName, static_cast<unsigned int>(root->version));
    if (childId < 0) {
        mgr->closeEx(imageChild, kind.prefix);
        return childId == traits.duplicateId ? childId : kind.childCreateFailed;
    }
    ++sharedOpened;
    // The first child takes the root from 1 to 2; erase takes the step back when the child goes.
    ++root->share;
    ResourceObject* made = state(childId);
    setObjectName(find(childId), root->name);
    made->parentId = static_cast<int32_t>(root->id);
    made->share = 0;
    made->imageId = imageChild;
    made->copyShared(*root);
    return childId;
}

// With take the given image itself becomes the resource's; without it a duplicate does. Children
// and roots with children are refused, because their images are tied to one another.
int ResourceMgr::assignImage(ResourceObject& object, int imageId, bool take) {
    if (object.share != -1 && object.share != 1) return kind.busyCode;
    ImageMgr* mgr = images();
    Image* image = mgr->get(imageId);
    if (!image) return traits.notFound;
    if (!image->getSurface()) return kind.noSurface;
    if (take && static_cast<uint32_t>(image->getOwner()) != kFreeImage) return kind.foreignImage;
    if (imageId == object.imageId) return 0;
    if (const int refused = object.admitImage(*image)) return refused;
    const String base = baseName(object.name);
    if (!prefixedFits(base)) return traits.invalidName;

    // The new image is made the kind's under a temporary name first, so neither an image named
    // like the resource nor the resource's current image blocks it, and a failure here leaves the
    // resource's image untouched.
    int incoming = -1;
    const String previousName = image->getName();
    for (int attempt = 0; attempt < kTempNameTries && incoming < 1; ++attempt) {
        const String temp = tempImageName();
        if (!take) incoming = mgr->duplicate(imageId, temp);
        else if (mgr->setName(imageId, temp) == 0) incoming = imageId;
    }
    if (incoming < 1) return take ? -252 : -250;
    // A refused owner is undone: a taken image gets its previous name back, a duplicate is closed.
    if (mgr->get(incoming)->setOwner(static_cast<int>(kind.prefix)) != 0) {
        if (take) mgr->setName(imageId, previousName);
        else mgr->close(incoming);
        return -251;
    }

    // A failure above leaves the resource with its old image; from here the change is made. The
    // hook runs while the old image is still open, and that image must be closed before setName
    // below, because it holds the wanted name.
    object.beforeImageChange();
    if (object.imageId > 0) mgr->closeEx(object.imageId, kind.prefix);
    object.imageId = incoming;
    object.share = 1;
    // Owned now, so the name becomes the kind's prefix + base name, which the old image held.
    if (mgr->setName(incoming, base) != 0) return -252;
    return object.afterImageChange();
}

int ResourceMgr::save(ResourceObject& object, int archiveId, const String& name) {
    if (object.imageId < 1) return kind.busyCode;
    if (object.share == 0) {
        ResourceObject* root = state(object.parentId);
        return root ? save(*root, archiveId, name) : kind.rootGone;
    }
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return traits.notFound;
    Image* image = object.image();
    if (!image) return traits.notFound;
    String imageBlock;
    if (!name.empty()) {
        if (!prefixedFits(name)) return traits.invalidName;
        // With a prefix of "x." the name "hero" stores the image as "x.hero" and the record as
        // "hero". Without a name both keep their present ones.
        imageBlock = String(kind.imagePrefix) + name;
    } else {
        imageBlock = image->getName();
    }
    if (object.version != kVersion) return kind.badVersionCode;

    // Image and record are one change: a save cut short anywhere (a full disk) leaves both as they
    // were, never a new image under the earlier record.
    ArchiveChange change(archiveId);
    int rc = image->save(archiveId, imageBlock);
    if (rc == 0) {
        Vector<unsigned char> record;
        Internal::RecordWriter out(record);
        // The record carries the image block's name, which is how load and remove find the image
        // again.
        object.writeRecord(out, imageBlock.c_str());
        Archive::Block b;
        b.store = ABS_ZLIB;
        blockFor(b, name.empty() ? object.name : name, kind.blockType);
        b.data = record.data();
        b.size = static_cast<unsigned int>(record.size());
        rc = archive->blockAdd(b);
    }
    return change.finish(rc);
}

int ResourceMgr::save(ResourceObject& object, const String& path, const String& name) {
    if (path.empty()) return traits.invalidName;
    const int archiveId = openArchiveForSave(path);
    if (archiveId < 0) return archiveId;
    // The save has finished before closeArchiveAfterSave is entered, and its result is handed on
    // to it.
    return closeArchiveAfterSave(archiveId, save(object, archiveId, name));
}

int ResourceMgr::remove(int archiveId, const String& requested) {
    String name = requested;
    if (checkString(name, kNameField, false) != 0) return traits.invalidName;
    if (checkName(name) != 0) return kind.busyCode;
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return traits.notFound;
    Archive::Block b;
    blockFor(b, name, kind.blockType);
    const int rc = archive->blockLoad(b);
    if (rc < 0) return rc;
    int32_t version = 0;
    char imageName[kNameField] = {};
    // The image name is copied out, so it outlives the release of the block. A corrupt record
    // yields no name, and nothing is deleted then.
    const Framing framing = checkFraming(kind, b, version, imageName);
    archive->blockLoadReleaseData(b);
    if (framing == Framing::Corrupt)
        return fail(kind.badVersionCode, LL_WARNING, kind.corrupt, archive->getName().c_str(), name.c_str());
    if (framing == Framing::BadVersion) return kind.badVersionCode;
    Archive::Block record;
    blockFor(record, name, kind.blockType);
    archive->blockDelete(record);
    Archive::Block image;
    blockFor(image, String(imageName), "OV8_IMAGE");
    return archive->blockDelete(image);
}

bool ResourceMgr::exist(int archiveId, const String& name) const { return PIMPL_M::exist(archiveId, name, kind.blockType); }

bool ResourceMgr::exist(const String& path, const String& name) const {
    return PIMPL_M::exist(path, name, kind.blockType);
}

int ResourceMgr::rename(int id, const String& requested) {
    String name = requested;
    if (checkString(name, kNameField, false) != 0 || !prefixedFits(name)) return traits.invalidName;
    ResourceObject* object = state(id);
    if (!object) return traits.notFound;
    if (object->share != -1 && object->share != 1) return kind.busyCode;
    // Tested before checkName, which would find this very resource under its own name.
    if (object->name == name) return 0;
    if (checkName(name) != 0) return fail(kind.renameInUse, LL_WARNING, traits.renameInUse, name.c_str());
    if (object->imageId < 1 && kind.renamesWithoutImage) {
        setObjectName(find(id), name);
        return 0;
    }
    // The image takes the new name first, so a refusal leaves both names as they were.
    const int named = images()->setName(object->imageId, name);
    if (named != 0) return named;
    images()->get(object->imageId)->setOwner(static_cast<int>(kind.prefix));
    setObjectName(find(id), name);
    return 0;
}

bool ResourceMgr::close(int id) {
    // Id 0 closes all resources of the kind, then passes 0 on to the image manager for the kind's
    // owner.
    if (id == 0) {
        closeAll();
        images()->closeEx(0, kind.prefix);
        return true;
    }
    auto it = objects.find(static_cast<uint32_t>(id));
    if (it == objects.end() || stateOf(it->second)->share > 1) return false;
    erase(it);
    return true;
}

void ResourceMgr::sharedLine(const PIMPL_M& m, Log* log) {
    log->msg(LL_INFO, "Shared elements: opened %d and closed %d\n", static_cast<int>(m.sharedOpened),
             static_cast<int>(m.sharedClosed));
}

int ResourceMgr::info(int arg) const { return dump(arg, sharedLine); }

int ResourceMgr::dumpObject(const ResourceObject& object) const {
    Log* log = defaultLog();
    if (!log) return 1;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, kind.objectLine, static_cast<unsigned>(object.id), object.name.c_str());
    log->pushIndent(2);
    char share[48];
    // The share counts the resource itself, so 3 prints as a parent of 2 children.
    if (object.share == -1) snprintf(share, sizeof share, "Uninitialized");
    else if (object.share == 1) snprintf(share, sizeof share, "Stand-alone");
    else if (object.share == 0) snprintf(share, sizeof share, "Child(parent id %#6x)", static_cast<unsigned>(object.parentId));
    else snprintf(share, sizeof share, "Parent(%d children)", object.share - 1);
    log->msg(LL_INFO, "Version '%.1f' - %s\n", object.version / 10.0, share);
    object.dumpLines(log);
    log->popIndent();
    return 1;
}

}  // namespace Orvalith
