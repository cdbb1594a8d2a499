// The resource-manager pattern, once for every kind that follows it: loading, sharing as a
// child, renaming, closing (one and all), the state dumps, the record round trip through an
// archive, and records that are corrupt. Each kind is one row of kinds(): its public calls and
// the values in which it differs.
#include "support/TestSupport.h"
#include "graphics/GraphicsTestSupport.h"
#include "support/NameIndexCheck.h"

#include <SDL3/SDL.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "graphics/CursorPrivate.h"
#include "graphics/FontPrivate.h"
#include "graphics/FontStrip.h"
#include "graphics/SpritePrivate.h"
#include "graphics/TilePrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

std::string str(const String& s) { return s.c_str(); }

// The public face of one kind, as the tests drive it.
struct Kind {
    const char* name;  // for test names
    // The library's own description of the kind. Expected codes, prefixes and message formats are
    // taken from it, so one test body serves kinds whose codes differ.
    const ResourceKind* kind;
    // A function and not a stored pointer: the table is filled before a test starts the kit, and
    // Main::Terminate can end the kit during a test, so the manager is looked up at the moment of
    // the call.
    ManagerBase* (*manager)();
    int (*loadFromBuffer)(const void* data, int size, const String& name);
    int (*load)(int archiveId, const String& name);
    int (*loadFile)(const String& archiveFile, const String& name);
    int (*child)(int id);
    int (*remove)(int archiveId, const String& name);
    bool (*exists)(int archiveId, const String& name);
    ObjectBase* (*get)(int id);
    int (*image)(int id);
    // With take false the caller's image stays open under its own name and owner, and the resource
    // works with an image of its own.
    int (*assignImage)(int id, int imageId, bool take);
    int (*save)(int id, int archiveId, const String& name);
    const char* imageNameDump;  // what the object dump says of an image, one %#6x
    // These count in getCount and occupy the first IDs, so the first object a test creates gets
    // prefix + builtins. close(0) closes them as well, after which the count is 0 for all kinds.
    int builtins;               // objects the manager holds of its own from start-up
    std::vector<unsigned char> (*picture)();  // image bytes the kind accepts
    const PIMPL_M* (*shared)();               // the manager's shared part
};

std::vector<unsigned char> gradient() { return OrvalithTest::gradientBmp(16, 8); }

// A font needs a picture laid out as a glyph strip, so the plain gradient will not do. It is
// handed over as PNG bytes.
std::vector<unsigned char> strip() {
    SDL_Surface* s = OrvalithTest::fontStrip(OrvalithTest::StripLayout());
    const std::string png = OrvalithTest::pngOf(s);
    SDL_DestroySurface(s);
    return std::vector<unsigned char>(png.begin(), png.end());
}

}  // namespace

namespace {

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Kind. Without it
// a failing test would print the raw bytes of the struct instead of the kind's name.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

TileMgr* tiles() { return Main::Instance()->ITileMgr(); }
CursorMgr* cursors() { return Main::Instance()->ICursorMgr(); }
SpriteMgr* sprites() { return Main::Instance()->ISpriteMgr(); }
FontMgr* fonts() { return Main::Instance()->IFontMgr(); }

// The entries are positional and must follow the field order of Kind. The lambdas capture nothing,
// which lets them convert to function pointers, and their return type must match the field
// exactly; that is why the managers and objects are cast to their base classes. Tile and Sprite
// take two more arguments when loading from a buffer, given here as 0.
const Kind kKinds[] = {
    {"Tile", &kTileKind, [] { return static_cast<ManagerBase*>(tiles()); },
     [](const void* d, int n, const String& name) { return tiles()->loadFromBuffer(d, n, name, 0, 0); },
     [](int a, const String& name) { return tiles()->load(a, name); },
     [](const String& f, const String& name) { return tiles()->load(f, name); }, [](int id) { return tiles()->child(id); },
     [](int a, const String& name) { return tiles()->remove(a, name); },
     [](int a, const String& name) { return tiles()->exist(a, name); },
     [](int id) { return static_cast<ObjectBase*>(tiles()->get(id)); },
     [](int id) { return tiles()->get(id)->getImage(); },
     [](int id, int image, bool take) { return tiles()->get(id)->assignImage(image, take); },
     [](int id, int a, const String& name) { return tiles()->get(id)->save(a, name); }, "Image id  %#6x", 0, gradient,
     [] { return static_cast<const PIMPL_M*>(tiles()->impl()); }},
    {"Cursor", &kCursorKind, [] { return static_cast<ManagerBase*>(cursors()); },
     [](const void* d, int n, const String& name) { return cursors()->loadFromBuffer(d, n, name); },
     [](int a, const String& name) { return cursors()->load(a, name); },
     [](const String& f, const String& name) { return cursors()->load(f, name); }, [](int id) { return cursors()->child(id); },
     [](int a, const String& name) { return cursors()->remove(a, name); },
     [](int a, const String& name) { return cursors()->exist(a, name); },
     [](int id) { return static_cast<ObjectBase*>(cursors()->get(id)); },
     [](int id) { return cursors()->get(id)->getImage(); },
     [](int id, int image, bool take) { return cursors()->get(id)->assignImage(image, take); },
     [](int id, int a, const String& name) { return cursors()->get(id)->save(a, name); }, "Image id  %#6x",
     kSystemCursors, gradient, [] { return static_cast<const PIMPL_M*>(cursors()->impl()); }},
    {"Sprite", &kSpriteKind, [] { return static_cast<ManagerBase*>(sprites()); },
     [](const void* d, int n, const String& name) { return sprites()->loadFromBuffer(d, n, name, 0, 0); },
     [](int a, const String& name) { return sprites()->load(a, name); },
     [](const String& f, const String& name) { return sprites()->load(f, name); }, [](int id) { return sprites()->child(id); },
     [](int a, const String& name) { return sprites()->remove(a, name); },
     [](int a, const String& name) { return sprites()->exist(a, name); },
     [](int id) { return static_cast<ObjectBase*>(sprites()->get(id)); },
     [](int id) { return sprites()->get(id)->getImage(); },
     [](int id, int image, bool take) { return sprites()->get(id)->assignImage(image, take); },
     [](int id, int a, const String& name) { return sprites()->get(id)->save(a, name); }, "Image id  %#6x", 0,
     gradient, [] { return static_cast<const PIMPL_M*>(sprites()->impl()); }},
    {"Font", &kFontKind, [] { return static_cast<ManagerBase*>(fonts()); },
     [](const void* d, int n, const String& name) { return fonts()->loadFromBuffer(d, n, name); },
     [](int a, const String& name) { return fonts()->load(a, name); },
     [](const String& f, const String& name) { return fonts()->load(f, name); }, [](int id) { return fonts()->child(id); },
     [](int a, const String& name) { return fonts()->remove(a, name); },
     [](int a, const String& name) { return fonts()->exist(a, name); },
     [](int id) { return static_cast<ObjectBase*>(fonts()->get(id)); },
     [](int id) { return fonts()->get(id)->getImage(); },
     [](int id, int image, bool take) { return fonts()->get(id)->assignImage(image, take); },
     [](int id, int a, const String& name) { return fonts()->get(id)->save(a, name); }, "Image id  %#6x", 0, strip,
     [] { return static_cast<const PIMPL_M*>(fonts()->impl()); }},
};


// Runs each test body once per row of kKinds, with a fresh archive on disk and the kind's sample
// picture. Tests reach the kind's calls through k() and its codes and texts through kind().
class ResourcePattern : public KitTest, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override {
        // The base set-up has to come first, since the archive needs both the kit and the
        // temporary directory.
        KitTest::SetUp();
        archive = kit->IArchiveMgr()->create(temp.file("res.cdc").c_str(), 0);
        ASSERT_GT(archive, 0);
        pic = k().picture();
    }
    const Kind& k() const { return GetParam(); }
    const ResourceKind& kind() const { return *GetParam().kind; }
    // Returns the new resource's ID, or the kind's error code when it is refused.
    int loadPic(const char* name) { return k().loadFromBuffer(pic.data(), int(pic.size()), name); }
    ImageMgr* images() { return kit->IImageMgr(); }
    // Images whose name starts with the kind's prefix.
    int ownedImages() {
        int n = 0;
        // Looks at the first 64 image IDs, counting up from the base of the image range; IDs that
        // are not open give null and are passed over.
        for (uint32_t id = 0x10000000; id < 0x10000000 + 64; ++id)
            if (Image* im = images()->get(int(id)))
                if (im->getName().rfind(kind().imagePrefix, 0) == 0) ++n;
        return n;
    }
    Archive* arc() { return kit->IArchiveMgr()->get(archive); }
    // Stores raw record bytes as a block of the kind.
    void putRecord(const char* name, std::vector<unsigned char> bytes) {
        // A failed assertion leaves just this helper, not the test that called it.
        ASSERT_EQ(OrvalithTest::putBlock(arc(), name, kind().blockType, bytes), 0);
    }
    std::vector<unsigned char> getRecord(const char* name) {
        return OrvalithTest::blockBytes(arc(), name, kind().blockType);
    }
    int archive = 0;
    std::vector<unsigned char> pic;
};

TEST_P(ResourcePattern, LoadShareAndClose) {
    ManagerBase* mgr = k().manager();
    const int root = loadPic("hero");
    ASSERT_GT(root, 0);
    // The top byte of an ID names its kind, and the rest counts within the manager.
    EXPECT_EQ(uint32_t(root) & 0xFF000000u, kind().prefix);
    Image* rootImage = images()->get(k().image(root));
    ASSERT_NE(rootImage, nullptr);
    EXPECT_EQ(str(rootImage->getName()), std::string(kind().imagePrefix) + "hero");
    // An image is owned by the kind as a whole: the owner is the prefix, not the ID of the
    // resource using it.
    EXPECT_EQ(uint32_t(rootImage->getOwner()), kind().prefix);
    EXPECT_FALSE(images()->close(k().image(root))) << "an owned image is closed by its owner only";

    // Saved and loaded again while open: a child sharing the root's pixels, under the root's name.
    ASSERT_EQ(k().save(root, archive, ""), 0);
    const int first = k().load(archive, "hero");
    // A child can be asked for through another child. Both share the root's surface, and both keep
    // the root from closing.
    const int second = k().child(first);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    for (int c : {first, second}) {
        EXPECT_EQ(k().get(c)->getName(), "hero");
        EXPECT_EQ(images()->get(k().image(c))->getSurface(), rootImage->getSurface());
    }
    EXPECT_EQ(mgr->getCount(), k().builtins + 3);
    EXPECT_FALSE(mgr->close(root)) << "a parent waits for its children";
    // Sharing blocks changes from both ends. A child bears its root's name, so neither may be
    // renamed, and the root may not change its picture while children use the surface.
    EXPECT_EQ(mgr->setName(first, "other"), kind().busyCode);
    EXPECT_EQ(mgr->setName(root, "other"), kind().busyCode);
    EXPECT_EQ(k().assignImage(root, k().image(first), false), kind().busyCode);
    EXPECT_TRUE(mgr->close(first));
    EXPECT_FALSE(mgr->close(first)) << "not open any more";

    mgr->info(-1);
    EXPECT_EQ(countOf(logText(), "Shared elements: opened 2 and closed 1"), 1u);

    // close(0): the remaining child first, then its root, then every image of the kind.
    EXPECT_TRUE(mgr->close(0));
    // The count falls to 0, not to builtins: close(0) takes the manager's own objects too.
    EXPECT_EQ(mgr->getCount(), 0);
    EXPECT_EQ(ownedImages(), 0);
    EXPECT_EQ(images()->getCount(), 0);
}

// The first refusals a game meets: a missing archive file, an archive or block that is not
// there, an ID that is not open. Each gives its code and leaves the manager as it was.
TEST_P(ResourcePattern, FirstFailuresOfAGame) {
    ManagerBase* mgr = k().manager();
    // A resource without a picture, open throughout, so that a refusal which changed the manager's
    // count would be noticed.
    const int bare = mgr->create("bare", 10);
    ASSERT_GT(bare, 0);
    const std::string missing = temp.file("missing.cdc");
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
        std::string line;  // the log must hold it afterwards, or empty
    } cases[] = {
        {"archive file missing", [&] { return k().loadFile(missing.c_str(), "hero"); }, -668,
         "[ArchiveMgr] Error: '" + missing + "' could not be opened"},
        {"archive ID not open", [&] { return k().load(0x02000077, "hero"); }, -1791, ""},
        {"block not in the archive", [&] { return k().load(archive, "absent"); }, -1791, "absent"},
        {"child of an ID not open", [&] { return k().child(int(kind().prefix) | 0x77); }, -1791, ""},
        {"image ID not open", [&] { return k().assignImage(bare, 0x10000077, false); }, -1791, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The search starts at the log's present end, so a line written by an earlier case cannot
        // satisfy this one.
        const size_t logBefore = logText().size();
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(mgr->getCount(), k().builtins + 1);
        if (!c.line.empty()) {
            EXPECT_NE(logText().find(c.line, logBefore), std::string::npos) << logText().substr(logBefore);
        }
    }
    EXPECT_EQ(k().get(int(kind().prefix) | 0x77), nullptr);
    // An open resource without a picture reports -1 as its image.
    EXPECT_EQ(k().image(bare), -1);
}

TEST_P(ResourcePattern, RenameAndItsRefusals) {
    ManagerBase* mgr = k().manager();
    const int a = loadPic("alpha");
    const int b = loadPic("beta");
    const int bare = mgr->create("bare", 10);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_GT(bare, 0);
    // One character more than fits: with the prefix the image's name comes to 64, where 63 is the
    // most. A prefix of three characters, for example, gives 61 letters here.
    const std::string longName(63 - std::strlen(kind().imagePrefix) + 1, 'n');
    struct Case {
        int id;
        std::string name;
        int code;
    };
    // The order matters, as the cases share the same resources. Each refusal has to leave the
    // first one named "alpha" and the name "gamma" free, or the last rename would not succeed.
    const Case cases[] = {
        {a, "alpha", 0},                       // its own name: nothing to do
        {a, "", kind().traits.invalidName},
        {a, "#kit", kind().traits.invalidName},
        {a, longName, kind().traits.invalidName},  // the image's prefixed name would not fit
        {a, "beta", kind().renameInUse},
        {0x7F, "gamma", kind().traits.notFound},
        {bare, "naked", kind().renamesWithoutImage ? 0 : -1782},  // no image to rename first
        {a, "gamma", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mgr->setName(c.id, String(c.name.c_str())), c.code);
    }
    EXPECT_EQ(k().get(a)->getName(), "gamma");
    // The image follows the resource's new name, under the kind's prefix.
    EXPECT_EQ(str(images()->get(k().image(a))->getName()), std::string(kind().imagePrefix) + "gamma");
    EXPECT_EQ(k().get(bare)->getName(), kind().renamesWithoutImage ? "naked" : "bare");
    char warning[160];
    std::snprintf(warning, sizeof warning, kind().traits.renameInUse, "beta");
    // Of all the refusals above, the attempt to take "beta" is the one that writes this warning,
    // and it writes it once.
    EXPECT_EQ(countOf(logText(), warning), 1u);
}

// Every way a resource is made, shared, renamed and closed keeps the lookups by name right.
TEST_P(ResourcePattern, LookupsByNameFollowEveryPath) {
    ManagerBase* mgr = k().manager();
    // The manager's name lookup, read directly so that the test can compare it with the resources
    // that are open.
    const PIMPL_M& index = *k().shared();
    const int a = loadPic("alpha");
    ASSERT_GT(a, 0);
    ASSERT_EQ(k().save(a, archive, "#kept"), 0);
    const int kept = k().load(archive, "#kept");  // created under '_', the '#' put back
    const int kid = k().child(a);
    const int again = k().load(archive, "#kept");  // open already: a child of it
    ASSERT_GT(kept, 0);
    ASSERT_GT(kid, 0);
    ASSERT_GT(again, 0);
    // Root and child bear the same name, and the lookup has to give the root: "alpha" leads to a
    // and not to kid, and "#kept" to the first load and not to the second.
    EXPECT_EQ(index.checkName("alpha"), uint32_t(a));
    EXPECT_EQ(index.checkName("#kept"), uint32_t(kept));
    // The names in braces are ones no open resource bears at this point. The temporary names used
    // while loading and sharing must not stay behind in the lookup.
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(index, {"_kept", kind().forkName}), "");

    const int b = loadPic("beta");
    EXPECT_EQ(mgr->setName(b, "gamma"), 0);
    EXPECT_GT(loadPic("beta"), 0);  // the old name is free again
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(index), "");

    EXPECT_TRUE(mgr->close(kid));
    // Closing a child must not take the shared name out of the lookup while the root is open.
    EXPECT_EQ(index.checkName("alpha"), uint32_t(a));
    // The child closes before its root, since a root with children refuses to close.
    EXPECT_TRUE(mgr->close(again));
    EXPECT_TRUE(mgr->close(kept));
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(index, {"#kept"}), "");
    EXPECT_TRUE(mgr->close(0));
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(index, {"alpha", "beta", "gamma"}), "");
    EXPECT_GT(loadPic("alpha"), 0);
}

TEST_P(ResourcePattern, CreateCodesAndDumps) {
    ManagerBase* mgr = k().manager();
    EXPECT_EQ(mgr->create("", 10), kind().traits.invalidName);
    EXPECT_EQ(mgr->create("@kit", 10), kind().traits.invalidName);
    const int id = mgr->create("one", 10);
    // The two refused calls above used up no ID, so this is the first one after the manager's own
    // objects.
    ASSERT_EQ(id, int(kind().prefix) + k().builtins);
    EXPECT_EQ(mgr->create("one", 10), kind().traits.nameInUse);
    EXPECT_EQ(mgr->create("two", 11), kind().badVersionCode);
    char line[200];
    // The expected line is built from the library's own format, so the check follows its wording.
    std::snprintf(line, sizeof line, kind().traits.createInUse, "one");
    EXPECT_EQ(countOf(logText(), line), 1u);
    std::snprintf(line, sizeof line, kind().badVersion, 11);
    EXPECT_EQ(countOf(logText(), line), 1u);

    const int pictured = loadPic("pictured");
    ASSERT_GT(pictured, 0);
    mgr->info(0);
    const std::string text = logText();
    EXPECT_EQ(countOf(text, kind().traits.heading), 1u);
    // The two created here are "one", which has no picture and is listed as uninitialized, and
    // "pictured", which has one and no children.
    EXPECT_NE(text.find("|  Total elements opened: " + std::to_string(k().builtins + 2) + "\n"), std::string::npos)
        << text;
    std::snprintf(line, sizeof line, kind().objectLine, unsigned(id), "one");
    EXPECT_NE(text.find(line), std::string::npos);
    EXPECT_NE(text.find("Version '1.0' - Uninitialized"), std::string::npos);
    EXPECT_NE(text.find("Version '1.0' - Stand-alone"), std::string::npos);
    EXPECT_NE(text.find("Image not assigned"), std::string::npos);
    std::snprintf(line, sizeof line, k().imageNameDump, unsigned(k().image(pictured)));
    EXPECT_NE(text.find(line), std::string::npos);
    mgr->close(0);
    mgr->info(0);
    EXPECT_NE(logText().find(kind().traits.noneLine), std::string::npos);
}

TEST_P(ResourcePattern, RecordRoundTripAndRemove) {
    const int id = loadPic("disk");
    ASSERT_GT(id, 0);
    const int width = images()->get(k().image(id))->getWidth();
    ASSERT_EQ(k().save(id, archive, "stored"), 0);
    const std::vector<unsigned char> record = getRecord("stored");
    ASSERT_GE(record.size(), kind().recordSize);
    // The record starts with its version as a 4-byte number, lowest byte first, so version 10
    // shows in byte 0.
    EXPECT_EQ(record[0], 10);
    // The picture is not part of the record. It lies in an image block of its own, and the record
    // refers to it by this prefixed name.
    const std::string imageBlock = std::string(kind().imagePrefix) + "stored";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + kind().imageNameOffset)), imageBlock);
    EXPECT_TRUE(k().exists(archive, "stored"));

    // The original is still open as "disk", but "stored" is not open, so this load builds a
    // separate resource from the archive instead of a child.
    const int back = k().load(archive, "stored");
    ASSERT_GT(back, 0);
    Image* image = images()->get(k().image(back));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), width);
    EXPECT_EQ(uint32_t(image->getOwner()), kind().prefix);
    EXPECT_EQ(k().remove(archive, "stored"), kind().busyCode) << "not while open";
    ASSERT_TRUE(k().manager()->close(back));
    EXPECT_EQ(k().remove(archive, "stored"), 0);
    EXPECT_FALSE(k().exists(archive, "stored"));
    // Removing the resource takes its image block along, so no picture stays in the archive
    // without an owner.
    EXPECT_FALSE(PIMPL_M::exist(archive, String(imageBlock.c_str()), "OV8_IMAGE"));
}

// A save whose image runs out of disk keeps both blocks the archive held for the resource, so it
// loads as it was saved before; with room the save replaces both.
TEST_P(ResourcePattern, ASaveOnAFullDiskKeepsTheEarlierRecordAndImage) {
    const int id = loadPic("res");
    ASSERT_GT(id, 0);
    const int width = images()->get(k().image(id))->getWidth();
    ASSERT_EQ(k().save(id, archive, "stored"), 0);
    const std::string imageBlock = std::string(kind().imagePrefix) + "stored";
    const std::vector<unsigned char> record = getRecord("stored");
    const std::vector<unsigned char> image = OrvalithTest::blockBytes(arc(), imageBlock.c_str(), "OV8_IMAGE");
    ASSERT_FALSE(record.empty());
    ASSERT_FALSE(image.empty());

    // A larger picture the kind accepts, of pixels no compression shrinks (more than 16 KB stored).
    SDL_Surface* noise = OrvalithTest::noiseSurface(64, 64, 3);
    if (&kind() == &kFontKind) {
        // A font's picture is a strip: its glyphs keep their columns and take the noise's colours.
        OrvalithTest::StripLayout layout;
        layout.height = 64;
        SDL_Surface* strip = OrvalithTest::fontStrip(layout);
        SDL_Surface* colours = OrvalithTest::noiseSurface(strip->w, strip->h, 3);
        for (int y = 0; y < strip->h; ++y)
            for (int x = 0; x < strip->w; ++x) {
                const OrvalithTest::Rgba at = OrvalithTest::readPixel(strip, x, y);
                const OrvalithTest::Rgba c = OrvalithTest::readPixel(colours, x, y);
                // Pixels with alpha 0 are left alone, because the gaps between the glyphs tell the
                // font where each one lies. The glyph pixels become fully opaque.
                if (at.a != 0) SDL_WriteSurfacePixel(strip, x, y, c.r, c.g, c.b, 255);
            }
        SDL_DestroySurface(colours);
        SDL_DestroySurface(noise);
        noise = strip;
    }
    const int largerWidth = noise->w;
    const int larger = images()->loadFromSurface(noise, "larger");
    SDL_DestroySurface(noise);
    ASSERT_GT(larger, 0);
    // The caller's image is not taken, so the resource keeps its own name and gets the larger
    // picture.
    ASSERT_GE(k().assignImage(id, larger, false), 0);

    const std::string path = temp.file("res.cdc");
    // Measured just before the limit is set: the archive may grow by 8000 bytes, less than half of
    // the 16384 bytes of noise, so writing the image must run out of room.
    const uint64_t length = std::filesystem::file_size(path);
    int rc;
    {
        // The limit holds for this block alone. It has to be gone before the checks, as the later
        // save needs the room.
        OrvalithTest::FileSizeLimit limit(length + 8000);
        ASSERT_TRUE(limit.ok());
        rc = k().save(id, archive, "stored");
    }
    EXPECT_LT(rc, 0);
    // The old record is compared byte by byte. If it had been replaced while the image stayed old,
    // or the other way round, the two would no longer belong together.
    EXPECT_EQ(getRecord("stored"), record);
    EXPECT_EQ(OrvalithTest::blockBytes(arc(), imageBlock.c_str(), "OV8_IMAGE"), image);

    const int back = k().load(archive, "stored");
    ASSERT_GT(back, 0);
    EXPECT_EQ(images()->get(k().image(back))->getWidth(), width);
    // Closed before the next save and load: loading a name that is already open gives a child with
    // the old pixels, and the replaced blocks would go unread.
    ASSERT_TRUE(k().manager()->close(back));

    ASSERT_EQ(k().save(id, archive, "stored"), 0);
    EXPECT_NE(OrvalithTest::blockBytes(arc(), imageBlock.c_str(), "OV8_IMAGE"), image);
    const int replaced = k().load(archive, "stored");
    ASSERT_GT(replaced, 0);
    EXPECT_EQ(images()->get(k().image(replaced))->getWidth(), largerWidth);
}

TEST_P(ResourcePattern, CorruptRecordsAreRefused) {
    const int id = loadPic("good");
    ASSERT_GT(id, 0);
    ASSERT_EQ(k().save(id, archive, "good"), 0);
    const std::vector<unsigned char> good = getRecord("good");
    ASSERT_FALSE(good.empty());
    // This also closes the manager's own objects, which is why the cases below expect a count of 0
    // and not builtins.
    k().manager()->close(0);
    // Image blocks of other owners: a free image, and one of another kind. The resource could not
    // close them as its own.
    std::vector<std::string> foreign;
    // 0x10000000 marks a free image. The second owner is another kind's prefix: 0x18000000, or
    // 0x13000000 when the kind under test is itself 0x18000000.
    for (const uint32_t owner : {0x10000000u, kind().prefix == 0x18000000u ? 0x13000000u : 0x18000000u}) {
        SDL_Surface* surface = OrvalithTest::filledSurface(4, 4, SDL_PIXELFORMAT_ARGB8888, {1, 2, 3, 255});
        Image* image = images()->get(images()->loadFromSurface(surface, "foreign"));
        SDL_DestroySurface(surface);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->setOwner(int(owner)), 0);
        // The name is read after the owner is set, since it is the name under which the block is
        // saved and by which a record has to refer to it.
        foreign.push_back(str(image->getName()));
        ASSERT_EQ(image->save(archive, ""), 0);
        // An owned image refuses the plain close, so the owner is passed along. It must be closed
        // here so that a record naming it has to fetch it from the archive.
        ASSERT_TRUE(images()->closeEx(image->getID(), owner));
    }
    const int imagesBefore = images()->getCount();

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int code;
    };
    // Bytes for the record's name field, with the terminating zero.
    const auto named = [](const std::string& image) {
        std::vector<unsigned char> field(image.begin(), image.end());
        field.push_back(0);
        return field;
    };
    // Gives a copy of the good record with v written over it from offset at. The patch has to end
    // within the record.
    auto with = [&](size_t at, std::vector<unsigned char> v) {
        std::vector<unsigned char> r = good;
        for (size_t i = 0; i < v.size(); ++i) r[at + i] = v[i];
        return r;
    };
    const size_t nameAt = kind().imageNameOffset;
    // The codes fall in two groups. A record that is itself malformed (too short, wrong version,
    // or a name that is empty or fills all 64 bytes without a terminator) gives badVersionCode. A
    // well-formed record whose image is missing or belongs to another owner gives busyCode.
    const std::vector<Case> cases = {
        {"short", std::vector<unsigned char>(good.begin(), good.begin() + 12), kind().badVersionCode},
        {"version", with(0, {11, 0, 0, 0}), kind().badVersionCode},
        {"unterminated", with(nameAt, std::vector<unsigned char>(64, 'x')), kind().badVersionCode},
        {"noimagename", with(nameAt, {0}), kind().badVersionCode},
        {"missingimage", with(nameAt, {'#', 'Z', '_', 0}), kind().busyCode},
        {"freeimage", with(nameAt, named(foreign[0])), kind().busyCode},
        {"otherkindsimage", with(nameAt, named(foreign[1])), kind().busyCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putRecord(c.name, c.bytes);
        EXPECT_EQ(k().load(archive, c.name), c.code);
        EXPECT_EQ(k().manager()->getCount(), 0);
        // The records naming foreign images point to blocks that can be loaded, so this shows that
        // a refused load closes an image it had opened.
        EXPECT_EQ(images()->getCount(), imagesBefore);
        if (c.code == kind().badVersionCode) {
            // Removing needs the image's name from the record, so a malformed record is refused
            // here too.
            EXPECT_EQ(k().remove(archive, c.name), kind().badVersionCode);
        }
    }
    char line[200];
    std::snprintf(line, sizeof line, kind().corrupt, arc()->getName().c_str(), "unterminated");
    EXPECT_EQ(countOf(logText(), line), 2u) << "once for the load, once for the remove";
    for (const std::string& image : foreign) {
        // The text before the bar is checked; the rest of the line differs with the record that
        // named the image.
        std::snprintf(line, sizeof line, "] Warning: image '%s' of '%s|", image.c_str(), arc()->getName().c_str());
        EXPECT_EQ(countOf(logText(), line), 1u) << image;
    }
    std::snprintf(line, sizeof line, kind().loadFailed, arc()->getName().c_str(), "absent");
    EXPECT_EQ(k().load(archive, "absent"), -1791);
    EXPECT_EQ(countOf(logText(), line), 1u);
}

TEST_P(ResourcePattern, DamagedRecordsNeverLeaveHalfLoadedResources) {
    const int id = loadPic("base");
    ASSERT_GT(id, 0);
    ASSERT_EQ(k().save(id, archive, "base"), 0);
    const std::vector<unsigned char> good = getRecord("base");
    k().manager()->close(0);
    const int imagesBefore = images()->getCount();
    // Deterministic damage: a few bytes changed, or the record cut short, 100 times (each replaced
    // block takes a table entry of the 128 the archive has).
    uint32_t seed = 12345;
    // A fixed seed and a plain generator repeat the same damage on each run, so the round number
    // printed with a failure is enough to find it again.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 100; ++round) {
        std::vector<unsigned char> r = good;
        // About one record in four is cut, to a length from 1 up to its full size, so there is at
        // least one byte left to change below.
        if (next() % 4 == 0) r.resize(next() % r.size() + 1);
        const int changes = 1 + int(next() % 4);
        for (int c = 0; c < changes; ++c) r[next() % r.size()] = static_cast<unsigned char>(next() >> 24);
        putRecord("damaged", r);
        const int loaded = k().load(archive, "damaged");
        // Damage may hit bytes that do not matter, so a successful load is allowed. It must then
        // be complete, with an image, and close normally.
        if (loaded > 0) {
            EXPECT_GT(k().image(loaded), 0) << round;
            EXPECT_TRUE(k().manager()->close(loaded)) << round;
        }
        // Stops at the first leak, since later rounds would count the leftover again.
        ASSERT_EQ(k().manager()->getCount(), 0) << round;
        ASSERT_EQ(images()->getCount(), imagesBefore) << round;
    }
}

TEST_P(ResourcePattern, ImagesNamedLikeTheResourceDoNotBlockIt) {
    // A free image already named like the resource: both a taken image and a copy still work.
    const int free = images()->loadFromBuffer(pic.data(), int(pic.size()), "hero");
    ASSERT_GT(free, 0);
    const int id = loadPic("hero");
    ASSERT_GT(id, 0);
    // The resource already has a picture named after it, and the free image bears the plain name,
    // so the copy must end up under the prefixed name without disturbing the caller's image.
    EXPECT_EQ(k().assignImage(id, free, false), 0);
    EXPECT_EQ(images()->get(free)->getName(), "hero") << "the caller's image stays as it was";
    EXPECT_EQ(uint32_t(images()->get(free)->getOwner()), 0x10000000u);
    EXPECT_EQ(str(images()->get(k().image(id))->getName()), std::string(kind().imagePrefix) + "hero");

    // A name whose prefixed image name would not fit: no resource, and no image left behind.
    const int before = images()->getCount();
    // At 62 characters the name itself is within the limit of 63; with a prefix of two or more
    // characters the image's name is not.
    const std::string longName(62, 'q');
    EXPECT_EQ(loadPic(longName.c_str()), kind().traits.invalidName);
    EXPECT_EQ(images()->getCount(), before);
    EXPECT_EQ(k().manager()->getCount(), k().builtins + 1);
}

TEST_P(ResourcePattern, LeftoversAreReportedAndClosedWithTheirImages) {
    const int root = loadPic("left");
    ASSERT_GT(root, 0);
    ASSERT_GT(k().child(root), 0);
    // Ends the kit with a root and its child still open. The managers are gone after this, so what
    // follows reads just the log. The two elements it reports are those two: the cursor manager's
    // own objects are not counted as left open.
    Main::Terminate();
    const std::string text = logText();
    char line[160];
    std::snprintf(line, sizeof line, "\n[%s] Warning: your application has left 2 elements opened.\n",
                  kind().traits.tag);
    EXPECT_EQ(countOf(text, line), 1u);
    // The log is at trace level, so the leftovers are dumped too.
    EXPECT_NE(text.find("Parent(1 children)"), std::string::npos);
    // Children went before their root, so every image could close with its owner.
    EXPECT_EQ(text.find("[ImageMgr] Warning: your application has left"), std::string::npos);
}

// The kind's name becomes the suffix of the test names, so it has to be unique among the rows and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Kinds, ResourcePattern, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
