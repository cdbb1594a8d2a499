// The image manager: creation, children, owners, names, loaders and their codes, duplicates and
// the state dumps.
#include <SDL3/SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "graphics/GraphicsTestSupport.h"
#include "graphics/ImagePrivate.h"
#include "support/NameIndexCheck.h"
#include "support/TestSupport.h"

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

// Gives each test a new image manager, which is why exact IDs and counts can be expected. Most
// images come from loaded, whose result is the new ID or a negative code, so a test that needs the
// image checks it first.
class ImageMgrTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        images = kit->IImageMgr();
        ASSERT_NE(images, nullptr);
    }
    // A free image holding a small RGBA surface.
    int loaded(const char* name, int w = 4, int h = 3) {
        SDL_Surface* s = filledSurface(w, h, SDL_PIXELFORMAT_ARGB8888, Rgba{10, 20, 30, 255});
        // The image takes a copy, so the surface can be destroyed whether or not the load worked.
        const int id = images->loadFromSurface(s, name);
        SDL_DestroySurface(s);
        return id;
    }
    ImageMgr* images = nullptr;
};

}  // namespace

TEST_F(ImageMgrTest, CreationChecksNameAndVersion) {
    const int first = images->create("first", 10);
    // IDs start at 0x10000000 and go up by one. The same number also stands for the free owner, as
    // the next checks show.
    ASSERT_EQ(first, 0x10000000);
    Image* image = images->get(first);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getOwner(), 0x10000000);
    EXPECT_EQ(image->impl()->version, 10u);
    // A created image has no surface until something is loaded, so its size reads as 0.
    EXPECT_EQ(image->getWidth(), 0);
    EXPECT_EQ(image->getSurface(), nullptr);
    EXPECT_EQ(images->create("second", 10), 0x10000001);

    // A name in use and an unknown version are logged. Empty names and those starting with '#' or
    // "@ov8/" are refused silently with -492.
    struct Case {
        const char* name;
        unsigned version;
        int code;
        const char* logged;  // null: nothing logged
    } cases[] = {
        {"first", 10, -246, "\n[ImageMgr] Warning: couldn't create new image 'first' as its name is already in use.\n"},
        {"third", 11, -96, "\n[ImageMgr] Warning: requested image version '11' has not a valid loader.\n"},
        {"", 10, -492, nullptr},
        {"#hidden", 10, -492, nullptr},
        {"@ov8/x", 10, -492, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = logText();
        EXPECT_EQ(images->create(c.name, c.version), c.code);
        // Only the text this call added, so a message from an earlier case cannot satisfy the
        // check.
        const std::string added = logText().substr(before.size());
        if (c.logged) {
            EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        } else {
            EXPECT_EQ(added, "");
        }
    }
    // Failed creations use up no ID; names are cut to 63 characters.
    const int third = images->create(std::string(80, 'n').c_str(), 10);
    // Five calls failed since 0x10000001 was given out, and the next ID still follows it directly.
    EXPECT_EQ(third, 0x10000002);
    EXPECT_EQ(images->get(third)->getName(), String(63, 'n'));
    EXPECT_EQ(images->getCount(), 3);
}

TEST_F(ImageMgrTest, ChildrenShareTheRootAndCloseBeforeIt) {
    const int root = loaded("root");
    ASSERT_GT(root, 0);
    const int a = images->child(root);
    ASSERT_GT(a, 0);
    const int b = images->child(a);  // a child of a child is a child of the root
    ASSERT_GT(b, 0);
    // A child owns no pixels or textures: its pointers lead to the root's, so the root must
    // outlive it. Both children name the root as parent, although b was made from a.
    for (int id : {a, b}) {
        Image::PIMPL& c = *images->get(id)->impl();
        EXPECT_EQ(c.shareState, 0);
        EXPECT_EQ(c.parentId, root);
        EXPECT_EQ(images->get(id)->getName(), "root");
        EXPECT_EQ(c.surface, images->get(root)->impl()->surface);
        EXPECT_EQ(c.textures, &images->get(root)->impl()->ownTextures);
    }
    // The root's share state is one more than its number of children: 3 with two, then 2 once a is
    // closed. A child's own state stays 0.
    EXPECT_EQ(images->get(root)->impl()->shareState, 3);
    EXPECT_EQ(images->child(0x10FFFFFF), -1782);
    const int empty = images->create("empty", 10);
    // An image without a surface has nothing to share, so it cannot have children.
    EXPECT_EQ(images->child(empty), -246);

    // A parent stays while it has children; closing a child gives the parent back a share.
    EXPECT_FALSE(images->close(root));
    // Closing a does not touch b, as b hangs on the root and not on a.
    EXPECT_TRUE(images->close(a));
    EXPECT_EQ(images->get(root)->impl()->shareState, 2);
    EXPECT_FALSE(images->close(root));
    // Owned images are not the manager's to close.
    const int owned = loaded("owned");
    ASSERT_EQ(images->get(owned)->setOwner(0x14000000), 0);
    // Close everything free: the child first, then its root.
    EXPECT_TRUE(images->close(0));
    // Gone are b, the root and "empty". The owned image is passed over, so it is the one left.
    EXPECT_EQ(images->getCount(), 1);
    EXPECT_NE(images->get(owned), nullptr);
    // With no free image left to close, the call reports false.
    EXPECT_FALSE(images->close(0));

    images->info(-1);
    // Only the two children that were really made count as opened; the two refused calls do not.
    // Their closing counts the same whether it was done by ID or by close(0).
    EXPECT_NE(logText().find("Shared elements: opened 2 and closed 2\n"), std::string::npos);
}

TEST_F(ImageMgrTest, OwnersPrefixTheNameAndCloseTheirOwn) {
    struct Case {
        int owner;
        const char* name;
    } prefixed[] = {{0x12000000, "#C_pic"}, {0x13000000, "#T_pic"}, {0x14000000, "#S_pic"}, {0x18000000, "#F_pic"}};
    for (const Case& c : prefixed) {
        SCOPED_TRACE(c.name);
        // The name "pic" works in every round because the image before it was renamed by its owner
        // and then closed.
        const int id = loaded("pic");
        ASSERT_EQ(images->get(id)->setOwner(c.owner), 0);
        EXPECT_EQ(images->get(id)->getName(), c.name);
        EXPECT_EQ(images->get(id)->setOwner(c.owner), 0);  // the same owner again changes nothing
        // Adds 1 when the owner is already 0x13000000, so the value passed always differs from the
        // current owner. An image that has an owner cannot be handed to another: -1000.
        EXPECT_EQ(images->get(id)->setOwner(0x13000000 + (c.owner == 0x13000000)), -1000);
        EXPECT_FALSE(images->close(id));
        // Closing needs the image's own owner value. Neither the manager's plain close nor the
        // free owner's value is enough.
        EXPECT_FALSE(images->closeEx(id, 0x10000000));
        EXPECT_TRUE(images->closeEx(id, static_cast<unsigned>(c.owner)));
        EXPECT_EQ(images->get(id), nullptr);
    }
    // Another owner value is kept as it is, without prefix.
    const int other = loaded("other");
    EXPECT_EQ(images->get(other)->setOwner(0x77000000), 0);
    EXPECT_EQ(images->get(other)->getName(), "other");
    EXPECT_EQ(images->get(other)->getOwner(), 0x77000000);
    // The prefixed name in use: ownership is refused and the image stays free.
    const int clash = loaded("clash");
    ASSERT_EQ(images->get(clash)->setOwner(0x13000000), 0);
    // The first image is now "#T_clash", so the plain name is free again. Giving this one the same
    // owner would lead to the same prefixed name, which is what the refusal below is about.
    const int second = loaded("clash");
    ASSERT_GT(second, 0);
    EXPECT_EQ(images->get(second)->setOwner(0x13000000), -2000);
    EXPECT_EQ(images->get(second)->getOwner(), 0x10000000);
    EXPECT_EQ(images->get(second)->getName(), "clash");
    // closeEx(0, owner) takes every image of that owner only.
    EXPECT_TRUE(images->closeEx(0, 0x13000000));
    EXPECT_EQ(images->get(clash), nullptr);
    // This image is still free because its setOwner failed, so closing by owner does not reach it.
    EXPECT_NE(images->get(second), nullptr);
    EXPECT_FALSE(images->closeEx(-5, 0x10000000));
}

TEST_F(ImageMgrTest, RenamingFollowsShareStateAndOwner) {
    const int root = loaded("root");
    // This child is what locks the root's name. Root and child report one name, so neither may be
    // renamed while both are open.
    const int kid = images->child(root);
    const int tile = loaded("tile");
    ASSERT_EQ(images->get(tile)->setOwner(0x13000000), 0);
    const int blank = images->create("blank", 10);
    const int other = loaded("other");
    // The cases run in order and lean on each other: "still-blank" is taken only once the fourth
    // case has renamed the blank image. The owned tile is given "grass" and becomes "#T_grass". An
    // image may be given the name it already has. The last case has no image to look at
    // afterwards, hence the null.
    struct Case {
        int id;
        const char* name;
        int code;
        const char* after;  // the name afterwards
    } cases[] = {
        {tile, "grass", 0, "#T_grass"},
        {root, "renamed", -246, "root"},
        {kid, "renamed", -246, "root"},
        {blank, "still-blank", 0, "still-blank"},
        {other, "other", 0, "other"},
        {other, "still-blank", -236, "other"},
        {other, "#x", -511, "other"},
        {other, "", -511, "other"},
        {0x10FFFFFF, "x", -1782, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(images->setName(c.id, c.name), c.code);
        if (c.after) {
            EXPECT_EQ(images->get(c.id)->getName(), c.after);
        }
    }
    EXPECT_NE(logText().find("\n[ImageMgr] Warning: couldn't modify the image name to 'still-blank' as it is already in use.\n"),
              std::string::npos);
}

// An owned name is the owner's prefix plus the given name: when that is over 63 characters the
// rename is refused whole, as a cut name could collide with another owned image's.
TEST_F(ImageMgrTest, OwnedNamesTooLongForThePrefixAreRefused) {
    // With a three character prefix, 60 characters make exactly the 63 allowed and 61 make 64. The
    // limit is therefore tested on both sides.
    const std::string fits(60, 'f');
    const std::string over(61, 'o');
    for (const auto& [owner, prefix] : {std::pair{0x12000000, "#C_"}, std::pair{0x13000000, "#T_"},
                                        std::pair{0x14000000, "#S_"}, std::pair{0x18000000, "#F_"}}) {
        SCOPED_TRACE(prefix);
        const int id = loaded("pic");
        ASSERT_EQ(images->get(id)->setOwner(owner), 0);
        EXPECT_EQ(images->setName(id, fits.c_str()), 0);
        EXPECT_EQ(images->get(id)->getName(), String((prefix + fits).c_str()));
        // One name that is too long only with its prefix and one that is too long by itself. Both
        // must leave the earlier name whole.
        for (const std::string& name : {over, std::string(64, 'o')}) {
            EXPECT_EQ(images->setName(id, name.c_str()), -511);
            EXPECT_EQ(images->get(id)->getName(), String((prefix + fits).c_str()));
        }
        // Taking ownership renames too: a free image whose name would not fit stays free.
        const int free = loaded(over.c_str());
        // The name had 61 characters and fitted while the image was free. The prefix would bring
        // it to 64, so owner and name both stay as they were.
        EXPECT_EQ(images->get(free)->setOwner(owner), -2000);
        EXPECT_EQ(images->get(free)->getOwner(), 0x10000000);
        EXPECT_EQ(images->get(free)->getName(), String(over.c_str()));
        EXPECT_TRUE(images->closeEx(id, static_cast<unsigned>(owner)));
        // The next round loads an image under the same 61 character name, which would be refused
        // if this one were still open.
        EXPECT_TRUE(images->close(free));
    }
}

// Every way an image is made, renamed and closed keeps the manager's lookups by name right.
TEST_F(ImageMgrTest, LookupsByNameFollowEveryImagePath) {
    // The manager's internals, needed here to ask the name lookup directly. nameIndexMismatch must
    // give an empty text each time, and the names handed to it are ones that no open image has at
    // that moment.
    const PIMPL_M& index = *images->impl();
    const int archive = kit->IArchiveMgr()->create(temp.file("names.cdc").c_str(), 0);
    ASSERT_GT(archive, 0);
    const int stored = loaded("stored");
    ASSERT_EQ(images->get(stored)->save(archive, "#stored"), 0);
    // Closed so that the later load has to read the block. The name "stored" then also serves as
    // one that must no longer be found.
    ASSERT_TRUE(images->close(stored));

    const int a = loaded("a");
    const std::vector<unsigned char> bmp = gradientBmp(4, 4);
    // The buffer loader takes a name starting with '#', which create refuses.
    const int fromBuffer = images->loadFromBuffer(bmp.data(), int(bmp.size()), "#buffer");
    const int fromArchive = images->load(archive, "#stored");
    ASSERT_GT(fromBuffer, 0);
    ASSERT_GT(fromArchive, 0);
    const int kid = images->child(a);
    const int again = images->load(archive, "#stored");  // open already: a child of it
    ASSERT_GT(kid, 0);
    ASSERT_GT(again, 0);
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(index, {"_buffer", "_stored", "ImageForkTmp", "stored"}), "");
    // The lookup gives the image's ID. For "#stored", as for "a", a root and its child are open
    // under one name.
    EXPECT_EQ(index.checkName("#buffer"), uint32_t(fromBuffer));
    EXPECT_EQ(index.checkName("a"), uint32_t(a));  // the root, not its child

    const int b = loaded("b");
    EXPECT_EQ(images->setName(b, "renamed"), 0);
    // Takes the name b had before it was renamed. The new image stays open until close(0), so "b"
    // is listed as free only in the last check.
    EXPECT_GT(loaded("b"), 0);  // the old name is free again
    ASSERT_EQ(images->get(b)->setOwner(0x13000000), 0);
    // An owner change is a rename too: "renamed" must leave the lookup as "#T_renamed" enters it.
    EXPECT_EQ(index.checkName("#T_renamed"), uint32_t(b));
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(index, {"renamed"}), "");

    // Closing the child leaves the root found; closing both frees the name.
    EXPECT_TRUE(images->close(kid));
    EXPECT_EQ(index.checkName("a"), uint32_t(a));
    EXPECT_TRUE(images->close(a));
    // Closes b through its owner, which frees "#T_renamed".
    EXPECT_TRUE(images->closeEx(0, 0x13000000));
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(index, {"a", "#T_renamed"}), "");
    // Takes what is left: the buffer image, the archive image with its child, and the second "b".
    // The child has to go before its root here as well.
    EXPECT_TRUE(images->close(0));
    EXPECT_EQ(images->getCount(), 0);
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(index, {"#buffer", "#stored", "b"}), "");
    // A name that was used and freed can be taken again.
    EXPECT_GT(loaded("a"), 0);
    kit->IArchiveMgr()->close(archive);
}

TEST_F(ImageMgrTest, LoadingFromFilesBuffersAndSurfaces) {
    ASSERT_TRUE(SDL_CreateDirectory(temp.file("art").c_str()));
    SDL_Surface* s = filledSurface(6, 5, SDL_PIXELFORMAT_ARGB8888, Rgba{1, 2, 3, 255});
    ASSERT_EQ(SavePNG(s, temp.file("art/hero.png").c_str()), 0);
    ASSERT_TRUE(SDL_SaveBMP(s, temp.file("art/map.bmp").c_str()));
    // Three kinds of bad file. The text is no known picture at all. The other two start with a
    // true PNG or BMP signature, so they are recognised and then fail while being decoded, which
    // gives -1250 and -1270 in place of -246.
    writeFile(temp.file("art/notes.txt"), "no picture in here at all, just some words");
    writeFile(temp.file("art/bad.png"), std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'z'));
    writeFile(temp.file("art/bad.bmp"), "BM" + std::string(64, 'z'));

    // A Windows-style path and no name: the file's name without extension.
    const int hero = images->loadFromFile((temp.path() + "\\art\\hero.png").c_str(), "");
    ASSERT_GT(hero, 0);
    EXPECT_EQ(images->get(hero)->getName(), "hero");
    EXPECT_EQ(images->get(hero)->getWidth(), 6);
    EXPECT_EQ(images->get(hero)->getHeight(), 5);
    // The last pixel of a 6 by 5 picture, so both the size and the end of the data are covered.
    EXPECT_EQ(readPixel(images->get(hero)->getSurface(), 5, 4), (Rgba{1, 2, 3, 255}));
    const int map = images->loadFromFile(temp.file("art/map.bmp").c_str(), "level");
    ASSERT_GT(map, 0);
    EXPECT_EQ(images->get(map)->getName(), "level");
    EXPECT_TRUE(images->isPNG(temp.file("art/hero.png").c_str()));
    EXPECT_FALSE(images->isPNG(temp.file("art/map.bmp").c_str()));
    // Backslashes are accepted by the format checks as well as by the loader.
    EXPECT_TRUE(images->isBMP((temp.path() + "\\art\\map.bmp").c_str()));
    EXPECT_FALSE(images->isBMP(temp.file("art/none.bmp").c_str()));
    EXPECT_FALSE(images->isBMP(""));

    // Loading from a file refuses names starting with '#', as create does. An unknown kind of
    // file, a missing one and a name already in use all give -246.
    struct FileCase {
        std::string path;
        const char* name;
        int code;
    } files[] = {
        {"", "x", -502},
        {temp.file("art/hero.png"), "#x", -492},
        {temp.file("art/notes.txt"), "", -246},
        {temp.file("art/none.png"), "", -246},
        {temp.file("art/bad.png"), "", -1250},
        {temp.file("art/bad.bmp"), "", -1270},
        {temp.file("art/hero.png"), "hero", -246},  // name in use
    };
    for (const FileCase& c : files) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(images->loadFromFile(c.path.c_str(), c.name), c.code);
    }
    EXPECT_NE(logText().find("\n[ImageMgr] Warning: '" + temp.file("art/notes.txt") + "' image could not be loaded.\n"),
              std::string::npos);

    const std::string png = readFile(temp.file("art/hero.png"));
    // A reserved "@ov8/" name is allowed for buffers, though create refuses it. It must still be
    // unique, as the last buffer case shows.
    const int fromBuffer = images->loadFromBuffer(png.data(), int(png.size()), "@ov8/image/Test");
    ASSERT_GT(fromBuffer, 0);
    EXPECT_EQ(images->get(fromBuffer)->getName(), "@ov8/image/Test");
    const std::string bmp = readFile(temp.file("art/map.bmp"));
    EXPECT_GT(images->loadFromBuffer(bmp.data(), int(bmp.size()), "bmp"), 0);
    // Its 62 bytes are enough to pass the size check that stops the 32 byte case, so the call gets
    // as far as looking at the format. The first byte matches a BMP and the second does not.
    const std::string bogus = "B?" + std::string(60, 'q');
    // A buffer that is null or too short gives -492 and an empty name -502. The short one holds
    // the start of a real PNG, so its size alone is the reason.
    struct BufferCase {
        const void* data;
        int size;
        const char* name;
        int code;
    } buffers[] = {
        {png.data(), 32, "short", -492},
        {nullptr, 100, "null", -492},
        {png.data(), int(png.size()), "", -502},
        {bogus.data(), int(bogus.size()), "bogus", -236},
        {png.data(), int(png.size()), "@ov8/image/Test", -246},  // a reserved name in use
    };
    for (const BufferCase& c : buffers) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(images->loadFromBuffer(c.data, c.size, c.name), c.code);
    }
    EXPECT_NE(logText().find("\n[ImageMgr] Error: image buffer format is not supported.\n"), std::string::npos);

    // The image keeps a copy: the caller's surface is its own.
    const int copy = images->loadFromSurface(s, "#S_copy");
    ASSERT_GT(copy, 0);
    EXPECT_EQ(images->get(copy)->getName(), "#S_copy");
    EXPECT_NE(images->get(copy)->getSurface(), s);
    // A "#S_" in the given name does not make the image owned. Here only setOwner would do that.
    EXPECT_EQ(images->get(copy)->getOwner(), 0x10000000);
    // The codes are the other way round from loadFromBuffer: a null surface gives -502 and an
    // empty name -492.
    EXPECT_EQ(images->loadFromSurface(nullptr, "x"), -502);
    EXPECT_EQ(images->loadFromSurface(s, ""), -492);
    SDL_DestroySurface(s);
}

// The key is kept as 0x00RRGGBB whatever the surface: palette index, RGB pixel or RGBA pixel.
TEST_F(ImageMgrTest, ColourKeysReadBackAsColoursAndSurviveDuplicates) {
    SDL_Surface* indexed =
        indexedSurface(2, 1, {{9, 9, 9, 255}, {255, 0, 128, 255}, {1, 2, 250, 255}}, {1, 2});
    // SDL takes the key as a pixel value. For an indexed surface that is the palette index, so 2
    // stands for (1, 2, 250). The other two surfaces need their colour mapped to a pixel first.
    SDL_SetSurfaceColorKey(indexed, true, 2);
    SDL_Surface* rgb = filledSurface(2, 1, SDL_PIXELFORMAT_RGB24, Rgba{30, 60, 90, 255});
    SDL_SetSurfaceColorKey(rgb, true, SDL_MapSurfaceRGB(rgb, 30, 60, 90));
    SDL_Surface* rgba = filledSurface(2, 1, SDL_PIXELFORMAT_ABGR8888, Rgba{200, 150, 100, 255});
    SDL_SetSurfaceColorKey(rgba, true, SDL_MapSurfaceRGB(rgba, 200, 150, 100));
    struct Case {
        const char* name;
        SDL_Surface* surface;
        short r, g, b;
    } cases[] = {{"palette", indexed, 1, 2, 250}, {"rgb", rgb, 30, 60, 90}, {"rgba", rgba, 200, 150, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = images->loadFromSurface(c.surface, c.name);
        ASSERT_GT(id, 0);
        Image* image = images->get(id);
        // Set away from their usual values, so that a copy which forgot them would be noticed.
        image->setAlphaMod(77);
        image->setColorMod(5, 6, 7);
        image->setBlendMode(SDL_BLENDMODE_ADD);
        short r = 0, g = 0, b = 0;
        ASSERT_EQ(image->getColorKey(r, g, b), 0);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);

        // The copy must report the same colour as its source. Below, the key on its surface is
        // compared as a pixel value too, since the two are kept apart and could disagree.
        const int dup = images->duplicate(id, (std::string(c.name) + "-dup").c_str());
        ASSERT_GT(dup, 0);
        Image* copy = images->get(dup);
        ASSERT_EQ(copy->getColorKey(r, g, b), 0);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
        // The copy's surface keys the same pixels.
        Uint32 sourceKey = 0, copyKey = 0;
        ASSERT_TRUE(SDL_GetSurfaceColorKey(copy->getSurface(), &copyKey));
        SDL_GetSurfaceColorKey(image->getSurface(), &sourceKey);
        EXPECT_EQ(copyKey, sourceKey);
        EXPECT_NE(copy->getSurface(), image->getSurface());
        EXPECT_EQ(copy->getAlphaMod(), 77);
        EXPECT_EQ(copy->getBlendMode(), unsigned(SDL_BLENDMODE_ADD));
        unsigned char mr = 0, mg = 0, mb = 0;
        copy->getColorMod(mr, mg, mb);
        // Each value has its own byte in the sum, so no two errors can cancel out.
        EXPECT_EQ(mr + mg * 256 + mb * 65536, 5 + 6 * 256 + 7 * 65536);
        // Done only after the last use in this round. The image and its copy have surfaces of
        // their own.
        SDL_DestroySurface(c.surface);
    }
    // A source without key gives a copy without key.
    const int plain = loaded("plain");
    const int plainCopy = images->duplicate(plain, "plain-dup");
    short r = 0, g = 0, b = 0;
    images->get(plainCopy)->getColorKey(r, g, b);
    // Each part is -1 when there is no key, which adds up to -3.
    EXPECT_EQ(r + g + b, -3);
    EXPECT_EQ(images->duplicate(0x10FFFFFF, "x"), -1782);
    EXPECT_EQ(images->duplicate(images->create("blank", 10), "x"), -246);
    // A name in use gives -236 here, while create answers -246 for the same reason.
    EXPECT_EQ(images->duplicate(plain, "plain"), -236);
}

TEST_F(ImageMgrTest, StateDumpsDescribeImagesAndTextures) {
    SDL_Surface* indexed = indexedSurface(3, 2, {{0, 0, 0, 255}, {255, 0, 255, 255}}, {0, 1, 0, 1, 0, 1});
    // Palette entry 1 is (255, 0, 255). The dump must show the key in both forms, as index 1 and
    // as that colour.
    SDL_SetSurfaceColorKey(indexed, true, 1);
    const int id = images->loadFromSurface(indexed, "keyed");
    SDL_DestroySurface(indexed);
    ASSERT_GT(id, 0);
    const int kid = images->child(id);
    images->create("blank", 10);
    // With 0 the dump describes the open images one by one, after the totals.
    images->info(0);
    const std::string text = logText();
    // The three images cover the three states a dump can name: a parent with one child, that
    // child, and an image with no surface. The child counts as an element, so the totals say 3.
    // Each line is searched for by itself, so their order is not checked.
    for (const char* line : {"[Image Manager] Info:\n", "|  Total elements opened: 3\n", "|  Current elements opened: 3\n",
                             "|  Shared elements: opened 1 and closed 0\n", "- Image id 0x10000000 'keyed':\n",
                             "Version '1.0' - Owner '0x10000000' - Parent(1 children)\n",
                             "Size 3x2 - 'SDL_PIXELFORMAT_INDEX8'\n",
                             "Blend mode 'no' - Alpha modulation 255 - Colorkey 1 (palette index) with RGB(255,0,255)\n",
                             "Color modulation RGB(255,255,255) - BCtrl 4\n",
                             "Version '1.0' - Owner '0x10000000' - Child(parent id 0x10000000)\n",
                             "- Image id 0x10000002 'blank':\n", "No source surface loaded yet.\n",
                             "Version '1.0' - Owner '0x10000000' - Uninitialized\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- in ---\n" << text;
    // Children take IDs from the same sequence as other images, which is why "blank" is 0x10000002
    // above.
    EXPECT_EQ(kid, 0x10000001);

    // Left open at shut-down: one warning with the count.
    Main::Terminate();
    // The child is counted with the two other images. The log can still be read after the
    // shut-down.
    EXPECT_NE(logText().find("\n[ImageMgr] Warning: your application has left 3 elements opened.\n"), std::string::npos);
}
