// References and paths: archive references taken apart and built, where a level's reference
// points, relative paths, normalisation and the extension tests.
#include "support/TestSupport.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "level/TMXImportContext.h"
#include "scene/ScenePrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;
using P = Scene::PIMPL;

namespace {

// Adds nothing of its own to KitTest. Most tests here work on strings alone; those that need real
// files or links create them under temp.
class ResourcePath : public KitTest {};

TEST_F(ResourcePath, ArchiveReferencesAreTakenApartByteForByte) {
    const struct {
        const char* ref;
        bool ok;
        const char* archive;
        const char* resource;
    } cases[] = {
        {"cdc://game.cdc/maps/level1", true, "game.cdc", "maps/level1"},
        {"cdc:///x", true, "", "x"},
        {"cdc://a/", true, "a", ""},
        {"CDC://game.cdc/x", false, nullptr, nullptr},
        {"cdc:/game.cdc/x", false, nullptr, nullptr},
        {"cdc://game.cdc", false, nullptr, nullptr},
        {"cdc://", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
        {"levels/cdc://x/y", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        // Both outputs start with a marker, so a refused reference is also shown to leave the
        // caller's strings alone.
        String archive = "untouched", resource = "untouched";
        EXPECT_EQ(P::parseCDCProtocol(c.ref, archive, resource), c.ok);
        // The choice on c.ok also keeps the null pointers of the refused rows from being compared
        // as strings.
        EXPECT_EQ(archive, c.ok ? c.archive : "untouched");
        EXPECT_EQ(resource, c.ok ? c.resource : "untouched");
    }
}

// The last separator of either kind ends the directory part, and the resource is appended as it
// stands, with its slashes and spaces unescaped.
TEST_F(ResourcePath, ArchiveReferencesNameTheArchiveByItsFileName) {
    EXPECT_EQ(P::buildCDCReference("C:\\data\\pack.cdc", "hero"), "cdc://pack.cdc/hero");
    EXPECT_EQ(P::buildCDCReference("/data/pack.cdc", "hero"), "cdc://pack.cdc/hero");
    EXPECT_EQ(P::buildCDCReference("pack.cdc", "maps/a b"), "cdc://pack.cdc/maps/a b");
    EXPECT_EQ(P::extractCDCFilename("a/b\\c.cdc"), "c.cdc");
    EXPECT_EQ(P::extractCDCFilename("plain"), "plain");
    EXPECT_EQ(P::extractCDCFilename("dir/"), "");
    // What is built is read back as it was given.
    String archive, resource;
    // The directory does not survive the round trip: "/x/y/pack.cdc" comes back as "pack.cdc".
    // Whoever reads a reference therefore has to locate the archive again, which detectSourceMode
    // does in the tests below.
    ASSERT_TRUE(P::parseCDCProtocol(P::buildCDCReference("/x/y/pack.cdc", "tiles/set"), archive, resource));
    EXPECT_EQ(archive, "pack.cdc");
    EXPECT_EQ(resource, "tiles/set");
}

// Works on the text alone. In "a\b/./c/../../d" the dot is dropped, the two ".." take away c and
// then b, and a and d remain. A ".." with nothing left to take away is kept, so "a/../.." ends as
// "..". The leading slash leaves no trace: "/a/b" yields the same parts as "a/b" would, so a
// caller that cares must test for a root first.
TEST_F(ResourcePath, PathsNormaliseToTheirComponents) {
    const struct {
        const char* path;
        std::vector<std::string> parts;
    } cases[] = {
        {"a\\b/./c/../../d", {"a", "d"}},
        {"../../x", {"..", "..", "x"}},
        {"a/../..", {".."}},
        {"/a/b", {"a", "b"}},
        {"C:/a", {"C:", "a"}},
        {"a//b/", {"a", "b"}},
        {"", {}},
        {"./.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The old entry must be gone afterwards: the result replaces the vector's content and is
        // not appended to it.
        Vector<String> parts = {"stale"};
        P::splitAndNormalizePath(c.path, parts);
        std::vector<std::string> got(parts.begin(), parts.end());
        EXPECT_EQ(got, c.parts);
    }
}

// The leading parts that both paths share are dropped, each base part left over becomes "..", and
// the rest of the target follows. From "levels/world1" to "levels/tiles/a.tsx" only world1 is left
// over, giving "../tiles/a.tsx". The base counts as a directory, equal paths give ".", and a
// target that is empty, rooted, has a drive or is an archive reference comes back unchanged.
TEST_F(ResourcePath, RelativePathsClimbOutOfTheBaseAndDownToTheTarget) {
    const struct {
        const char* base;
        const char* target;
        const char* expected;
    } cases[] = {
        {"levels/world1", "levels/tiles/a.tsx", "../tiles/a.tsx"},
        {"a/b", "a/b", "."},
        {"a/b", "a", ".."},
        {"", "x/y", "x/y"},
        {"levels", "levels/img/grass.png", "img/grass.png"},
        {"levels\\world1", "levels/world1/../img/g.png", "../img/g.png"},
        {"levels", "", ""},
        {"levels", "/opt/x.tx", "/opt/x.tx"},
        {"levels", "C:x.tx", "C:x.tx"},
        {"levels", "cdc://p.cdc/x.tx", "cdc://p.cdc/x.tx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
        EXPECT_EQ(P::makeRelativePath(c.base, c.target), c.expected);
    }
}

// Where a path leads is where the system takes it: "link/.." is the parent of the link's target,
// a part that does not exist goes by name, and the root as working directory adds no second '/'.
TEST_F(ResourcePath, ResolvedPathsGoWhereTheSystemGoes) {
    namespace fs = std::filesystem;
    // The expected paths are built as text from this prefix, so it must be free of links itself; a
    // temporary directory reached through one would make every comparison fail.
    const std::string real = fs::canonical(temp.path()).string();
    fs::create_directories(real + "/elsewhere/deep/dir");
    fs::create_directories(real + "/tree");
    // The target lies elsewhere and deeper, so the parent of the target (elsewhere/deep) and the
    // parent by name (tree) differ and a purely textual ".." is caught.
    fs::create_directory_symlink(real + "/elsewhere/deep/dir", real + "/tree/link");
    // In the third row the link is followed first; from "missing" on nothing exists, so ".." just
    // removes x and leaves "dir/missing/y".
    const struct {
        std::string path, expected;
    } cases[] = {
        {real + "/tree/link/..", real + "/elsewhere/deep"},
        {real + "/tree/link/../back.png", real + "/elsewhere/deep/back.png"},
        {real + "/tree/link/missing/x/../y", real + "/elsewhere/deep/dir/missing/y"},
        {real + "/tree/./out//level.tmx", real + "/tree/out/level.tmx"},
        {real + "/tree/missing/../../tree", real + "/tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(std::string(P::resolvedPath(String(c.path.c_str())).c_str()), c.expected);
    }
    EXPECT_TRUE(P::samePath(String((real + "/tree/link/..").c_str()), String((real + "/elsewhere/deep").c_str())));
    EXPECT_FALSE(P::samePath(String((real + "/tree/link/..").c_str()), String((real + "/tree").c_str())));
    const OrvalithTest::WorkingDirectory root("/");
    // Without its first slash the path is relative, and from "/" it still leads to the same place.
    const std::string relative = real.substr(1) + "/tree/link/..";
    // absolutePath only puts the working directory in front and keeps "link/.." as written;
    // following the link is left to resolvedPath.
    EXPECT_EQ(std::string(P::absolutePath(String(relative.c_str())).c_str()), "/" + relative);
    EXPECT_EQ(std::string(P::resolvedPath(String(relative.c_str())).c_str()), real + "/elsewhere/deep");
}

// Extensions count only at the very end of the path and in lower case, so "hero.PNG" and
// "dir.png/file" are no images and keep their full text when stripped. A leading slash or
// backslash or a drive makes a path absolute, even "C:x" with no slash after the colon.
TEST_F(ResourcePath, ExtensionsAndRootsAreTestedExactly) {
    const struct {
        const char* path;
        bool absolute, image;
        const char* stripped;
    } cases[] = {
        {"hero.png", false, true, "hero"},
        {"hero.PNG", false, false, "hero.PNG"},
        {"tiles.bmp", false, true, "tiles"},
        {"a.png.tsx", false, false, "a.png.tsx"},
        {"dir.png/file", false, false, "dir.png/file"},
        {"/abs/x.png", true, true, "/abs/x"},
        {"\\abs\\x", true, false, "\\abs\\x"},
        {"C:x", true, false, "C:x"},
        {"x", false, false, "x"},
        {"", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(P::isAbsolutePath(c.path), c.absolute);
        EXPECT_EQ(P::isImageFile(c.path), c.image);
        EXPECT_EQ(P::stripImageExtension(c.path), c.stripped);
    }
    // With replace set, the name must end in exactly the wanted extension or it is appended; the
    // old one is not cut off, so "tiles.bmp" becomes "tiles.bmp.png". Without it "tiles.bmp" is
    // left alone, while a bare "tiles" still gains ".png".
    const struct {
        const char* name;
        const char* ext;
        bool replace;
        const char* expected;
    } extensions[] = {
        {"tiles", "png", true, "tiles.png"},
        {"tiles.png", "png", true, "tiles.png"},
        {"tiles.bmp", "png", true, "tiles.bmp.png"},
        {"tiles.PNG", "png", true, "tiles.PNG.png"},
        {"", "png", true, ".png"},
        {"tiles", "", true, "tiles."},
        {"tiles.bmp", "png", false, "tiles.bmp"},
        {"tiles", "png", false, "tiles.png"},
    };
    for (const auto& c : extensions) {
        SCOPED_TRACE(std::string(c.name) + " + " + c.ext);
        EXPECT_EQ(P::ensureExtension(c.name, c.ext, c.replace), c.expected);
    }
    // An empty directory must not add a slash, which would turn a relative name into a rooted one.
    EXPECT_EQ(P::joinPath("", "a.png"), "a.png");
    EXPECT_EQ(P::joinPath("levels", "a.png"), "levels/a.png");
    EXPECT_EQ(P::joinPath("/", "a.png"), "/a.png");
}

// For a file on disk the archive is empty, name is the last part and dir is the rest joined to
// baseDir. For an archive entry dir is empty and name is the whole resource path.
TEST_F(ResourcePath, ReferencesResolveAgainstTheDocumentThatHoldsThem) {
    TMXImportContext onDisk;
    onDisk.baseDir = "levels";
    onDisk.mapDir = "levels";
    // A document read from an archive, for the level of the archive file level read by name.
    auto fromArchive = [](TMXImportContext& ctx, const char* archive, const char* level, const char* name) {
        ctx.fromArchive = true;
        ctx.archivePath = archive;
        ctx.levelArchive = level;
        ctx.levelArchiveName = name;
    };
    TMXImportContext inArchive;
    fromArchive(inArchive, "data/pack.cdc", "data/pack.cdc", "pack.cdc");
    // Must not show up in the result: "img/grass.png" is looked up in the archive under that name,
    // without "levels" in front.
    inArchive.baseDir = "levels";
    // The level of data/pack-1.2.cdc read through a link data/pack.cdc.
    TMXImportContext throughLink;
    fromArchive(throughLink, "data/pack-1.2.cdc", "data/pack-1.2.cdc", "pack.cdc");
    throughLink.baseDir = "data/pack-1.2.cdc";
    // A tileset file in another archive, read for the level of data/pack.cdc.
    TMXImportContext inOtherArchive;
    fromArchive(inOtherArchive, "lib/other.cdc", "data/pack.cdc", "pack.cdc");
    inOtherArchive.baseDir = "lib/other.cdc";
    TMXImportContext inWorkingDir;
    // An archive found in the working directory is kept by where it is.
    const std::string workingOther = P::absolutePath("other.cdc").c_str();
    const std::string workingPack = P::absolutePath("pack.cdc").c_str();
    // The directory is joined as text and ".." is kept, as in "levels/../img", since collapsing it
    // could lead elsewhere when a part is a link.
    const struct {
        const char* label;
        const TMXImportContext* ctx;
        const char* ref;
        eSceneStorageMode mode;
        std::string archive;
        const char* name;
        const char* dir;
    } cases[] = {
        {"beside the level", &onDisk, "grass.png", SSM_DISK, "", "grass.png", "levels"},
        {"below the level", &onDisk, "img/grass.png", SSM_DISK, "", "grass.png", "levels/img"},
        {"beside the level's directory", &onDisk, "../img/grass.png", SSM_DISK, "", "grass.png", "levels/../img"},
        {"backslashes", &onDisk, "img\\grass.png", SSM_DISK, "", "grass.png", "levels/img"},
        {"absolute", &onDisk, "/opt/art/grass.png", SSM_DISK, "", "grass.png", "/opt/art"},
        {"root", &onDisk, "/grass.png", SSM_DISK, "", "grass.png", "/"},
        {"dot in a directory", &onDisk, "v1.2/grass", SSM_DISK, "", "grass", "levels/v1.2"},
        {"working directory", &inWorkingDir, "img/grass.png", SSM_DISK, "", "grass.png", "img"},
        {"level in an archive", &inArchive, "img/grass.png", SSM_CDC, "data/pack.cdc", "img/grass.png", ""},
        {"own archive by name", &inArchive, "cdc://pack.cdc/hero", SSM_CDC, "data/pack.cdc", "hero", ""},
        {"other archive", &inArchive, "cdc://other.cdc/hero", SSM_CDC, workingOther, "hero", ""},
        {"own archive by the name it was read by", &throughLink, "cdc://pack.cdc/hero", SSM_CDC,
         "data/pack-1.2.cdc", "hero", ""},
        {"archive from disk", &onDisk, "cdc://pack.cdc/tiles/a", SSM_CDC, workingPack, "tiles/a", ""},
        {"another archive's document, the level's archive", &inOtherArchive, "cdc://pack.cdc/hero", SSM_CDC,
         "data/pack.cdc", "hero", ""},
        {"another archive's document, its own archive as the map finds it", &inOtherArchive,
         "cdc://other.cdc/hero", SSM_CDC, workingOther, "hero", ""},
        {"another archive's document, a plain name", &inOtherArchive, "img/grass.png", SSM_CDC, "lib/other.cdc",
         "img/grass.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // No row expects this mode or the "stale" strings, so an output that was not written shows
        // up as a failure.
        eSceneStorageMode mode = SSM_INTERNAL;
        String archive = "stale", name = "stale", dir = "stale";
        P::detectSourceMode(c.ref, *c.ctx, mode, archive, name, dir);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(archive, c.archive.c_str());
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(dir, c.dir);
    }
}

TEST_F(ResourcePath, AnArchiveBesideTheLevelIsPreferredToOneInTheWorkingDirectory) {
    // The content is no archive, yet the path is still chosen: the decision rests on a regular
    // file being there, not on what it holds.
    OrvalithTest::writeFile(temp.file("pack.cdc"), "not read here");
    TMXImportContext ctx;
    // Both directories are the same, so this test does not tell which of them is searched.
    ctx.baseDir = temp.path();
    ctx.mapDir = temp.path();
    eSceneStorageMode mode = SSM_INTERNAL;
    String archive, name, dir;
    P::detectSourceMode("cdc://pack.cdc/hero", ctx, mode, archive, name, dir);
    EXPECT_EQ(mode, SSM_CDC);
    EXPECT_EQ(archive, temp.file("pack.cdc").c_str());
    EXPECT_EQ(name, "hero");
    // A directory of that name is no archive.
    ASSERT_EQ(mkdir(temp.file("dir.cdc").c_str(), 0700), 0);
    // The outputs still hold the previous result, so archive has to be written anew to match the
    // fallback in the working directory.
    P::detectSourceMode("cdc://dir.cdc/hero", ctx, mode, archive, name, dir);
    EXPECT_EQ(archive, P::absolutePath("dir.cdc"));
    EXPECT_TRUE(P::isRegularFile(temp.file("pack.cdc").c_str()));
    EXPECT_FALSE(P::isRegularFile(temp.file("dir.cdc").c_str()));
    EXPECT_FALSE(P::isRegularFile(temp.file("missing").c_str()));
    EXPECT_FALSE(P::isRegularFile(""));
}

}  // namespace
