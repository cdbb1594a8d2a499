// One open archive: block operations through the public object, whole files as "OV8_FILE"
// blocks, and its state dump.

#include <Orvalith/Archive.h>

#include <cstring>
#include <string>

#include <unistd.h>

#include "support/TestSupport.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;
using OrvalithTest::readFile;
using OrvalithTest::writeFile;

namespace {

// Each test starts with a newly created archive in the temp directory. The object comes from the
// manager by id, and the fixture never deletes it.
class ArchiveTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        id = kit->IArchiveMgr()->create(temp.file("a.cdc").c_str(), 0);
        // A fatal failure here leaves SetUp at once, so get() never sees a bad id and the test
        // body is not run.
        ASSERT_GT(id, 0);
        archive = kit->IArchiveMgr()->get(id);
    }
    // Builds the name and type that a block is looked up by. snprintf cuts a long name to the
    // field and still terminates it.
    Archive::Block fileBlock(const std::string& name) {
        Archive::Block b;
        std::snprintf(b.name, sizeof b.name, "%s", name.c_str());
        std::snprintf(b.type, sizeof b.type, "OV8_FILE");
        return b;
    }
    int id = 0;
    Archive* archive = nullptr;
};

TEST_F(ArchiveTest, BlockLoadRefusesADescriptorStillHoldingData) {
    const std::string text = "some text";
    Archive::Block b = fileBlock("t");
    b.data = const_cast<char*>(text.data());
    b.size = uint32_t(text.size());
    ASSERT_EQ(archive->blockAdd(b), 0);

    // A fresh descriptor is needed because b.data still points into text, and a load into a
    // non-null data pointer is refused with -412.
    Archive::Block l = fileBlock("t");
    ASSERT_EQ(archive->blockLoad(l), 0);
    void* first = l.data;
    EXPECT_EQ(archive->blockLoad(l), -412);
    EXPECT_EQ(l.data, first);  // the first buffer is still the caller's
    EXPECT_EQ(archive->blockLoadReleaseData(l), 0);
    EXPECT_EQ(l.data, nullptr);
    // The release reset data to null, which lets the same descriptor be loaded again.
    ASSERT_EQ(archive->blockLoad(l), 0);
    EXPECT_EQ(std::string(static_cast<char*>(l.data), l.size), text);
    archive->blockLoadReleaseData(l);
}

TEST_F(ArchiveTest, WholeFilesBecomeFileBlocks) {
    std::string content;
    // 70000 bytes do not fit a 16-bit length. The i >> 7 term keeps the 256-byte cycle of i * 31
    // from repeating exactly: i = 0 gives 0, i = 256 gives 2.
    for (int i = 0; i < 70000; ++i) content += char(i * 31 + (i >> 7));
    const std::string path = temp.file("dir/data.bin");
    ASSERT_TRUE(kit->ITool()->dirCreate(path.c_str()));
    writeFile(path, content);

    for (eArchiveBlockStore store : {ABS_RAW, ABS_ZLIB, ABS_AES}) {
        SCOPED_TRACE(store);
        // The same path is added once per store mode without a delete in between, and the load
        // that follows must return the newest one.
        ASSERT_EQ(archive->blockAddFile(path.c_str(), store), 0);
        Archive::Block b = fileBlock(path.substr(0, 63));  // named after the path as given
        ASSERT_EQ(archive->blockLoad(b), 0);
        EXPECT_EQ(b.store, store);
        EXPECT_EQ(std::string(static_cast<char*>(b.data), b.size), content);
        archive->blockLoadReleaseData(b);
    }

    // Backslashes reach the file, but the block keeps the name as given.
    std::string back = path;
    for (char& c : back)
        if (c == '/') c = '\\';
    ASSERT_EQ(archive->blockAddFile(back.c_str(), ABS_RAW), 0);
    Archive::Block b = fileBlock(back.substr(0, 63));
    // The search alone fills in the size; no data is loaded, so nothing is released afterwards.
    EXPECT_GE(archive->blockSearch(b), 0);
    EXPECT_EQ(b.size, content.size());

    writeFile(temp.file("empty.bin"), "");
    EXPECT_EQ(archive->blockAddFile(temp.file("empty.bin").c_str(), ABS_RAW), -667);
    EXPECT_EQ(archive->blockAddFile(temp.file("missing.bin").c_str(), ABS_RAW), -668);

    // Block sizes are 32-bit: a file of 4 GiB is refused before anything is read (sparse here).
    const std::string huge = temp.file("huge.bin");
    writeFile(huge, "");
    // 4 << 30 is 4294967296, one more than a uint32_t holds, and would become 0 if cut to 32 bits.
    // The cast to off_t comes first because the shift would overflow an int.
    ASSERT_EQ(::truncate(huge.c_str(), off_t(4) << 30), 0);
    const int blocks = archive->getBlockCount();
    EXPECT_EQ(archive->blockAddFile(huge.c_str(), ABS_RAW), -667);
    EXPECT_EQ(archive->getBlockCount(), blocks);
}

TEST_F(ArchiveTest, InfoDescribesTheArchive) {
    const std::string text(1000, 'z');
    for (const char* name : {"x", "y"}) {
        Archive::Block b = fileBlock(name);
        b.store = ABS_RAW;
        b.data = const_cast<char*>(text.data());
        b.size = uint32_t(text.size());
        ASSERT_EQ(archive->blockAdd(b), 0);
    }
    // Deleting one of two equally large blocks leaves its slot counted, hence 2/128 used and
    // 50.00% defragmentation below.
    Archive::Block d = fileBlock("x");
    ASSERT_EQ(archive->blockDelete(d), 0);
    // Loading a path that is already open returns the existing id and adds a reference, which is
    // why the dump shows RefCount 2.
    EXPECT_EQ(kit->IArchiveMgr()->load(temp.file("a.cdc").c_str(), nullptr, 0), id);
    EXPECT_EQ(archive->info(0), 1);
    const std::string log = logText();
    EXPECT_EQ(countOf(log, "- CDC id 0x2000000 '" + temp.file("a.cdc") + "':\n"), 1u);
    EXPECT_EQ(countOf(log, "  Used/Max blocks: 2/128 - Defragmentation: 50.00% \n"), 1u);
    EXPECT_EQ(countOf(log, "  RefCount: 2\n"), 1u);
    EXPECT_EQ(countOf(log, "Version: CDCv1.1 - File handler: "), 1u);
    EXPECT_EQ(countOf(log, " - Read-only mode: 'no'\n"), 1u);
}

// An archive object built outside the manager has no file: its operations refuse, nothing crashes.
TEST_F(ArchiveTest, ArchiveWithoutAFileRefuses) {
    Archive lone(0x02000999, "nowhere.cdc");
    Archive::Block b = fileBlock("x");
    const char data[] = "abc";
    b.data = const_cast<char*>(data);
    b.size = 3;
    EXPECT_EQ(lone.blockAdd(b), -24);
    // Data goes back to null so that the load's -24 can only come from the absent file, not from
    // the check for a descriptor still holding data.
    b.data = nullptr;
    EXPECT_EQ(lone.blockLoad(b), -24);
    EXPECT_EQ(lone.blockSearch(b), -24);
    EXPECT_EQ(lone.blockAt(0, b), -24);
    EXPECT_EQ(lone.blockDelete(b), -24);
    EXPECT_EQ(lone.secure(reinterpret_cast<const unsigned char*>("abcd"), 4), -24);
    // The two counters report 0 here rather than an error code, and info still returns 1.
    EXPECT_EQ(lone.getBlockCount(), 0);
    EXPECT_EQ(lone.getBlockLimit(), 0);
    EXPECT_EQ(lone.info(0), 1);
}

}  // namespace
