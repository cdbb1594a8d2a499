// Several blocks written as one change: all of them, or the archive exactly as it was.

#include "storage/ArchiveChange.h"

#include <Orvalith/Archive.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "support/NoiseBytes.h"
#include "support/TestSupport.h"

using namespace Orvalith;
using OrvalithTest::KitTest;
using OrvalithTest::readFile;

using OrvalithTest::noiseBytes;

namespace {

using Blocks = std::map<std::string, std::string>;

class ArchiveChangeTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        path = temp.file("a.cdc");
        id = kit->IArchiveMgr()->create(path.c_str(), 0);
        ASSERT_GT(id, 0);
    }
    Archive* archive() { return kit->IArchiveMgr()->get(id); }
    static Archive::Block block(const std::string& name) {
        Archive::Block b;
        std::snprintf(b.name, sizeof b.name, "%s", name.c_str());
        std::snprintf(b.type, sizeof b.type, "T");
        return b;
    }
    int add(const std::string& name, const std::string& bytes, eArchiveBlockStore store = ABS_RAW) {
        Archive::Block b = block(name);
        b.store = store;
        b.data = const_cast<char*>(bytes.data());
        b.size = unsigned(bytes.size());
        return archive()->blockAdd(b);
    }
    int addAll(const Blocks& blocks, eArchiveBlockStore store = ABS_RAW) {
        for (const auto& [name, bytes] : blocks)
            if (const int rc = add(name, bytes, store)) return rc;
        return 0;
    }
    // Every block of `expect` loads with its bytes, and `absent` does not load.
    void holds(Archive* a, const Blocks& expect, const std::string& absent = "") {
        for (const auto& [name, bytes] : expect) {
            Archive::Block b = block(name);
            ASSERT_EQ(a->blockLoad(b), 0) << name;
            EXPECT_EQ(std::string(static_cast<char*>(b.data), b.size), bytes) << name;
            a->blockLoadReleaseData(b);
        }
        if (!absent.empty()) {
            Archive::Block b = block(absent);
            EXPECT_EQ(a->blockLoad(b), -1791) << absent;
        }
    }
    // The file opened again, and its packed copy, hold the same.
    void reopenedHolds(const Blocks& expect, const std::string& absent = "") {
        ASSERT_TRUE(kit->IArchiveMgr()->close(id));
        id = kit->IArchiveMgr()->load(path.c_str(), nullptr, 0);
        ASSERT_GT(id, 0);
        holds(archive(), expect, absent);
        ASSERT_TRUE(kit->IArchiveMgr()->close(id));
        const int packed = kit->IArchiveMgr()->defrag(path.c_str(), 0);
        EXPECT_TRUE(packed == 0 || packed == -1) << packed;
        id = kit->IArchiveMgr()->load(path.c_str(), nullptr, 0);
        ASSERT_GT(id, 0);
        holds(archive(), expect, absent);
    }
    std::string path;
    int id = 0;
};

// A: "shrink" 6000 bytes, "grow" 3000, "keep" 500. B, as one change and in this order: "shrink" of
// 2000 (a single add would rewrite it in place), "grow" of 9000 bytes (it must move), a new block
// "new" of 4000, and "keep" as it was. For every few bytes of room the file may grow by, the change
// either returns 0 and B loads, or returns a negative code, the file is no longer than before and
// A loads exactly, in the open archive, the file opened again and its packed copy; the next change
// with room holds.
TEST_F(ArchiveChangeTest, AChangeCutShortAnywhereLeavesTheArchiveAsItWas) {
    // Blocks go in in the order of their names.
    const Blocks a = {{"1shrink", noiseBytes(6000, 2)}, {"2grow", noiseBytes(3000, 1)}, {"keep", noiseBytes(500, 3)}};
    Blocks b = {{"1shrink", noiseBytes(2000, 5)}, {"2grow", noiseBytes(9000, 4)}, {"3new", noiseBytes(4000, 6)}};
    for (eArchiveBlockStore store : {ABS_RAW, ABS_ZLIB, ABS_AES}) {
        SCOPED_TRACE(store);
        ASSERT_TRUE(kit->IArchiveMgr()->close(id));
        std::filesystem::remove(path);
        id = kit->IArchiveMgr()->create(path.c_str(), 0);
        ASSERT_GT(id, 0);
        ASSERT_EQ(addAll(a, store), 0);
        const uint64_t before = std::filesystem::file_size(path);
        int failed = 0, room = 0;
        for (int rc = -1; rc != 0; room += 509) {
            ASSERT_LT(room, 40000) << "the change never fitted";
            {
                OrvalithTest::FileSizeLimit limit(before + uint64_t(room));
                ASSERT_TRUE(limit.ok());
                ArchiveChange change(id);
                rc = change.finish(addAll(b, store));
            }
            if (rc == 0) break;
            ++failed;
            EXPECT_LT(rc, 0);
            EXPECT_EQ(std::filesystem::file_size(path), before) << room;
            holds(archive(), a, "3new");
        }
        EXPECT_GT(failed, 10);
        Blocks all = a;
        for (const auto& [name, bytes] : b) all[name] = bytes;
        holds(archive(), all);
        reopenedHolds(all);

        // Back to A with room: the same change the other way round holds too.
        ArchiveChange change(id);
        EXPECT_EQ(change.finish(addAll(a, store)), 0);
        all = a;
        all["3new"] = b["3new"];
        reopenedHolds(all);
    }
}

// A failure that is not a write (a block no archive takes) takes the change back as well, and so
// does a change left unfinished.
TEST_F(ArchiveChangeTest, AFailedOrUnfinishedChangeTakesItsBlocksBack) {
    const Blocks a = {{"x", noiseBytes(100, 1)}, {"y", noiseBytes(200, 2)}};
    ASSERT_EQ(addAll(a), 0);
    const std::string fileA = readFile(path);
    {
        ArchiveChange change(id);
        ASSERT_EQ(add("x", noiseBytes(5000, 3)), 0);
        Archive::Block y = block("y");
        ASSERT_EQ(archive()->blockDelete(y), 0);
        Archive::Block empty = block("z");  // no data: refused
        EXPECT_EQ(change.finish(archive()->blockAdd(empty)), -24);
    }
    EXPECT_EQ(readFile(path), fileA);
    holds(archive(), a, "z");
    {
        ArchiveChange change(id);
        ASSERT_EQ(add("x", noiseBytes(5000, 3)), 0);
        ASSERT_EQ(add("z", noiseBytes(50, 4)), 0);
    }
    EXPECT_EQ(readFile(path), fileA);
    holds(archive(), a, "z");
    reopenedHolds(a, "z");
}

// The table is saved by the outermost finish alone; an inner change that fails takes back only
// what it wrote, and the outer one may still keep its own blocks.
TEST_F(ArchiveChangeTest, ChangesNest) {
    ASSERT_EQ(add("x", noiseBytes(100, 1)), 0);
    const std::string fileA = readFile(path);
    ArchiveChange outer(id);
    ASSERT_EQ(add("x", noiseBytes(300, 2)), 0);
    {
        ArchiveChange inner(id);
        ASSERT_EQ(add("y", noiseBytes(400, 3)), 0);
        EXPECT_EQ(inner.finish(0), 0);
    }
    EXPECT_EQ(readFile(path).substr(0, fileA.size()), fileA) << "the table was saved before the outer finish";
    {
        ArchiveChange inner(id);
        ASSERT_EQ(add("z", noiseBytes(500, 4)), 0);
        ASSERT_EQ(add("x", noiseBytes(600, 5)), 0);
        EXPECT_EQ(inner.finish(-7), -7);
    }
    holds(archive(), {{"x", noiseBytes(300, 2)}, {"y", noiseBytes(400, 3)}}, "z");
    EXPECT_EQ(outer.finish(0), 0);
    reopenedHolds({{"x", noiseBytes(300, 2)}, {"y", noiseBytes(400, 3)}}, "z");
}

// A change whose blocks are all as stored writes nothing, not even the table.
TEST_F(ArchiveChangeTest, AChangeOfUnchangedBlocksWritesNothing) {
    const Blocks a = {{"x", noiseBytes(100, 1)}, {"y", noiseBytes(200, 2)}};
    ASSERT_EQ(addAll(a), 0);
    const std::string fileA = readFile(path);
    ArchiveChange change(id);
    ASSERT_EQ(addAll(a), 0);
    EXPECT_EQ(change.finish(0), 0);
    EXPECT_EQ(readFile(path), fileA);
}

// New blocks need entries of their own: a change that adds more new blocks than the table has
// free entries left fails with the archive as it was. Blocks stored again need none: a change
// replacing more blocks than there are free entries goes in, the last of them each under its own
// entry.
TEST_F(ArchiveChangeTest, AChangeThatRunsOutOfEntriesLeavesTheArchiveAsItWas) {
    Blocks a;
    for (int i = 0; i < 100; ++i) a["b" + std::to_string(i)] = noiseBytes(10, unsigned(i));
    ASSERT_EQ(addAll(a), 0);
    const std::string fileA = readFile(path);
    Blocks added;
    for (int i = 0; i < 100; ++i) added["n" + std::to_string(i)] = noiseBytes(20, unsigned(i + 100));
    {
        ArchiveChange change(id);
        EXPECT_EQ(change.finish(addAll(added)), -72);
    }
    EXPECT_EQ(readFile(path), fileA);
    reopenedHolds(a);

    Blocks b;
    for (int i = 0; i < 100; ++i) b["b" + std::to_string(i)] = noiseBytes(20, unsigned(i + 200));
    ArchiveChange change(id);
    EXPECT_EQ(change.finish(addAll(b)), 0);
    reopenedHolds(b);
}

// An archive closed with a change open keeps what it held before the change.
TEST_F(ArchiveChangeTest, ClosingTheArchiveTakesAnOpenChangeBack) {
    const Blocks a = {{"x", noiseBytes(100, 1)}};
    ASSERT_EQ(addAll(a), 0);
    const std::string fileA = readFile(path);
    ArchiveChange change(id);
    ASSERT_EQ(add("x", noiseBytes(3000, 2)), 0);
    ASSERT_TRUE(kit->IArchiveMgr()->close(id));
    EXPECT_EQ(change.finish(0), -24);
    EXPECT_EQ(readFile(path), fileA);
    id = kit->IArchiveMgr()->load(path.c_str(), nullptr, 0);
    ASSERT_GT(id, 0);
    holds(archive(), a);
}

}  // namespace
