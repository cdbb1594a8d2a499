#pragma once
// The resource-manager pattern shared by tiles, sprites, fonts and cursors: a resource owns one
// image (named with the kind's prefix, owned by the kind's manager), and its manager creates,
// loads, shares, saves, renames and closes resources in one way. What sets the kinds apart
// (codes, texts, record framing) is one row of ResourceKind each; what a kind keeps of its own
// (its record fields, its grid or table) comes through the hooks of ResourceObject.

#include <cstddef>
#include <cstdint>

#include "core/ObjectModel.h"
#include "graphics/ImagePrivate.h"
#include "storage/Record.h"

namespace Orvalith {

// One kind of resource.
struct ResourceKind {
    ManagerTraits traits;       // log tag, dump texts, create and rename warnings, common codes
    uint32_t prefix;            // ID prefix, also the owner value of the kind's images
    const char* blockType;      // e.g. "OV8_TILE"
    const char* imagePrefix;    // e.g. "#T_"
    const char* tempImageName;  // one %06u, e.g. "tmp_tile_image_%06u"
    const char* forkName;       // the name a child is created under before it takes its root's
    const char* objectLine;     // dump heading of one object, %#6x and %s
    const char* badVersion;     // warning, one %d
    const char* loadFailed;     // warning, archive name and resource name
    const char* corrupt;        // warning, archive name and resource name
    // The record's fixed part: its size, and where its 64-byte image block name lies. The
    // version is the first 32-bit field of every kind's record.
    size_t recordSize;
    size_t imageNameOffset;
    // Codes by step, where kinds differ.
    int badVersionCode;       // version not 10, or a record that is not one
    int busyCode;             // a child or a parent asked to take an image or a name; R3 image failed
    int childNoImage;         // child of a resource without image
    int childCreateFailed;    // child could not be created (no ID left gives the ID-in-use code)
    int renameInUse;          // rename to a name in use
    int rootGone;             // a child's root is gone when saving
    int bufferBadName;        // loadFromBuffer with an invalid name
    int noSurface;            // assignImage of an image without pixels; R3 image without pixels
    int foreignImage;         // take of an image owned by another resource
    // Whether a resource without an image may be renamed (its name alone changes).
    bool renamesWithoutImage;
};

// A float position truncated toward zero into a record's 32-bit field (NaN stores 0; values
// beyond the field stop at its ends).
int32_t recordPosition(float v);

// The private part of every resource: the pattern's state, and the hooks where kinds differ.
class ResourceObject : public PIMPL_O {
public:
    explicit ResourceObject(const ResourceKind& k) : kind(k) {}
    // Closes the resource's image with the kind as owner (an image still shared stays).
    ~ResourceObject() override;

    const ResourceKind& kind;
    int32_t version = 0;
    int32_t share = -1;  // -1 no image; 1 alone; n > 1 parent of n - 1 children; 0 child
    int32_t imageId = -1;

private:
    // What imageState() keeps, right after imageId: with parentId last, the kinds' own fields
    // begin in the same cache line, so a draw reads one line of its resource.
    mutable int32_t keptImageId = 0;  // 0 (no image ID) while nothing is kept
    mutable uint64_t keptDestroyed = 0;
    mutable const Image::PIMPL* keptState = nullptr;

public:
    int32_t parentId = 0;

    // A child takes its root's state besides the image.
    virtual void copyShared(const ResourceObject& root) = 0;
    // Reads the kind's fields from a record whose framing is checked; the reader stands at 0.
    // False for a record the kind cannot take.
    virtual bool readRecord(Internal::RecordReader& in) = 0;
    // Writes the whole record with that image block name.
    virtual void writeRecord(Internal::RecordWriter& out, const char* imageBlock) const = 0;
    // After a load from an archive has given the resource its image: 0, or a code that closes it.
    virtual int afterLoad() { return 0; }
    // Whether the resource can use that image, checked before it is taken: 0, or the code that
    // refuses it (the kind decides what becomes of its current image then).
    virtual int admitImage(Image&) { return 0; }
    // Around an image change: remember what must outlive the old image, re-apply it to the new.
    virtual void beforeImageChange() {}
    virtual int afterImageChange() { return 0; }
    // The kind's own lines of the state dump.
    virtual void dumpLines(Log* log) const = 0;

    // The dump's image text: "Image not assigned" or "Image id  %#6x".
    const char* imageText(char* buffer, size_t size) const;
    // The resource's image, or null.
    Image* image() const;
    // The private part of image(), or null. Drawing asks for it every time, so the last answer
    // is kept and given again while the image ID is the same and no image has been destroyed
    // since (image IDs are never reused).
    const Image::PIMPL* imageState() const {
        if (imageId == keptImageId && Internal::imagesDestroyed.load(std::memory_order_relaxed) == keptDestroyed)
            return keptState;
        return lookUpImageState();
    }

private:
    // The manager's answer for the current image ID; a found image is kept with the destroyed
    // count read before the lookup.
    const Image::PIMPL* lookUpImageState() const;
};

// The manager side of the pattern; a kind's manager PIMPL derives from it and builds its objects.
class ResourceMgr : public PIMPL_M {
public:
    ResourceMgr(const ResourceKind& kind, ManagerBase* manager);
    // Warns about resources left open and closes them, children before their roots. The kind's
    // manager calls it from its destructor, while the kind's hooks still work.
    void shutDown();

    const ResourceKind& kind;
    ManagerBase* manager;  // the public manager; loaders create and close through its virtual slots

    // A new public object of the kind (null when memory ran out).
    virtual ObjectBase* make(uint32_t id, const String& name) = 0;
    // The private part of one of the kind's objects.
    virtual ResourceObject* stateOf(ObjectBase* object) const = 0;
    // Objects of the kit's own still open, which the leftover warning does not count.
    virtual int builtins() const { return 0; }
    ResourceObject* state(int id) const;

    int create(const String& name, unsigned int version);
    int load(int archiveId, const String& name);
    int load(const String& path, const String& name);
    // Through assignImage; the kind applies its own settings to the result.
    int loadFromBuffer(const void* data, int size, const String& name);
    int child(int id);
    int assignImage(ResourceObject& object, int imageId, bool take);
    int save(ResourceObject& object, int archiveId, const String& name);
    int save(ResourceObject& object, const String& path, const String& name);
    int remove(int archiveId, const String& name);
    bool exist(int archiveId, const String& name) const;
    bool exist(const String& path, const String& name) const;
    int rename(int id, const String& name);
    bool close(int id);
    int info(int arg) const;
    // The dump line of the shared counters, for kinds that add lines of their own to info.
    static void sharedLine(const PIMPL_M& manager, Log* log);
    // One object's dump: heading, version and share state, then the kind's lines.
    int dumpObject(const ResourceObject& object) const;

protected:
    // Deletes the object under it (its image closes with it); a child lowers its root's count.
    UnorderedMap<uint32_t, ObjectBase*>::iterator erase(UnorderedMap<uint32_t, ObjectBase*>::iterator it);

private:
    void closeAll();
    // Whether the owner-prefixed image name of a base name fits the 63 characters of a name.
    bool prefixedFits(const String& base) const;
    String tempImageName() const;
};

}  // namespace Orvalith
