// A block stored again over an earlier version: killed at any moment or failing at any write, the
// archive still holds one whole version; saved again and again, it never runs out of table entries.

#include "storage/ArchiveChange.h"
#include "storage/ArchiveWriteFault.h"

#include <Orvalith/Archive.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/NoiseBytes.h"
#include "support/TestSupport.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;
using OrvalithTest::noiseBytes;
using OrvalithTest::readFile;
using OrvalithTest::writeFile;
namespace fs = std::filesystem;

namespace {

// The type of the blocks stored here unless a test says otherwise: longer than the four characters
// the deleted mark covers, as every type the kit's own savers use, so that a deleted version is
// known as the block's own.
constexpr const char* kType = "TEST_BLOCK";

class ArchiveReplaceTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        path = temp.file("a.cdc");
    }
    void TearDown() override {
        Internal::failArchiveWrite(0);
        KitTest::TearDown();
    }
    ArchiveMgr* mgr() { return kit->IArchiveMgr(); }
    static Archive::Block block(const std::string& name, const char* type = kType) {
        Archive::Block b;
        std::snprintf(b.name, sizeof b.name, "%s", name.c_str());
        std::snprintf(b.type, sizeof b.type, "%s", type);
        return b;
    }
    static int add(Archive* a, const std::string& name, const std::string& bytes, eArchiveBlockStore store = ABS_RAW,
                   const char* type = kType) {
        Archive::Block b = block(name, type);
        b.store = store;
        b.data = const_cast<char*>(bytes.data());
        b.size = unsigned(bytes.size());
        return a->blockAdd(b);
    }
    // The block's bytes, or "load failed: <code>".
    static std::string loaded(Archive* a, const std::string& name, const char* type = kType) {
        Archive::Block b = block(name, type);
        const int rc = a->blockLoad(b);
        if (rc != 0) return "load failed: " + std::to_string(rc);
        std::string bytes(static_cast<char*>(b.data), b.size);
        a->blockLoadReleaseData(b);
        return bytes;
    }
    // Opens the file at path anew and gives what the block loads as ("does not open: <code>").
    std::string loadedFromFile(const std::string& name, const char* type = kType) {
        const int id = mgr()->load(path.c_str(), nullptr, 0);
        if (id < 0) return "does not open: " + std::to_string(id);
        std::string bytes = loaded(mgr()->get(id), name, type);
        mgr()->close(id);
        return bytes;
    }
    // Fills every free entry of the table with a block of one byte, "filler <n>".
    static void fill(Archive* a) {
        for (int n = 0; a->getBlockCount() < a->getBlockLimit(); ++n)
            ASSERT_EQ(add(a, "filler " + std::to_string(n), std::string(1, char(n))), 0);
    }
    // The archive packs and every block of `expect` loads from the packed file.
    void packsHolding(const std::vector<std::pair<std::string, std::string>>& expect) {
        const int packed = mgr()->defrag(path.c_str(), 0);
        EXPECT_TRUE(packed == 0 || packed == -1) << packed;
        for (const auto& [name, bytes] : expect) EXPECT_TRUE(loadedFromFile(name) == bytes) << name << " after defrag";
    }
    std::string path;
};

// ---- A process killed during a replacement -----------------------------------------------------------

void sleepMicroseconds(long us) {
    timespec t{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// A block of 24 MiB replaced by one of the same size, in a child process killed at a random moment
// of the replacement (the moments spread over the time one replacement takes, and a little past
// it): every time, the archive opens and the block loads as the earlier or the new version, byte
// for byte, and the block beside it stays whole; in a full table too, where the new version goes
// under the block's own entry.
TEST_F(ArchiveReplaceTest, AReplacementKilledAnywhereLeavesOneWholeVersion) {
    constexpr size_t kSize = 24u << 20;
    const std::string a = noiseBytes(kSize, 1), b = noiseBytes(kSize, 2), other = noiseBytes(5000, 3);
    const std::string fileB = temp.file("b.bin");
    writeFile(fileB, b);
    struct Row {
        const char* label;
        bool fromFile;  // blockAddFile of a file holding b, else blockAdd of b
        const char* name;
        const char* type;
        bool fullTable;  // every other entry holds a block of one byte
    } rows[] = {{"blockAdd", false, "big", kType, false},
                {"blockAddFile", true, fileB.c_str(), "OV8_FILE", false},
                {"blockAdd, full table", false, "big", kType, true}};
    std::mt19937 random(20261214);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The archive as it is before each run: the block beside and version a.
        const int made = mgr()->create(path.c_str(), 0);
        ASSERT_GT(made, 0);
        ASSERT_EQ(add(mgr()->get(made), "other", other), 0);
        Archive::Block first = block(row.name, row.type);
        first.store = ABS_RAW;
        first.data = const_cast<char*>(a.data());
        first.size = unsigned(a.size());
        ASSERT_EQ(mgr()->get(made)->blockAdd(first), 0);
        if (row.fullTable) fill(mgr()->get(made));
        mgr()->close(made);
        const std::string earlier = readFile(path);

        auto replace = [&](Archive* archive) {
            if (row.fromFile) return archive->blockAddFile(row.name, ABS_RAW);
            Archive::Block next = block(row.name, row.type);
            next.store = ABS_RAW;
            next.data = const_cast<char*>(b.data());
            next.size = unsigned(b.size());
            return archive->blockAdd(next);
        };
        // One run: the child opens the archive, says so, replaces the block and says so again;
        // killed killAfterUs after its first word, or, for a negative value, left to finish: how
        // long it took between its words.
        auto run = [&](long killAfterUs) -> long {
            writeFile(path, earlier);
            int ready[2];
            if (::pipe(ready) != 0) return -1;
            const pid_t child = ::fork();
            if (child < 0) return -1;
            if (child == 0) {
                ::close(ready[0]);
                const int id = mgr()->load(path.c_str(), nullptr, 0);
                if (id < 0) ::_exit(2);
                Archive* archive = mgr()->get(id);
                char word = 1;
                if (::write(ready[1], &word, 1) != 1) ::_exit(3);
                const int replaced = replace(archive);
                word = 2;
                if (::write(ready[1], &word, 1) != 1) ::_exit(3);
                ::_exit(replaced == 0 ? 0 : 1);
            }
            ::close(ready[1]);
            char word = 0;
            const bool started = ::read(ready[0], &word, 1) == 1;
            const auto start = std::chrono::steady_clock::now();
            long took = 0;
            if (started && killAfterUs >= 0) {
                sleepMicroseconds(killAfterUs);
                ::kill(child, SIGKILL);
            } else if (started && ::read(ready[0], &word, 1) == 1) {
                took = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
            }
            ::close(ready[0]);
            int status = 0;
            const bool waited = ::waitpid(child, &status, 0) == child;
            EXPECT_TRUE(waited && started) << "the child could not open the archive (status " << status << ")";
            if (killAfterUs < 0) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
            return took;
        };
        // How long one replacement takes in a child here, to spread the kills over it.
        const long spanUs = run(-1);
        ASSERT_GT(spanUs, 0);
        ASSERT_TRUE(loadedFromFile(row.name, row.type) == b);

        constexpr int kRuns = 24;
        int earlierKept = 0, laterStored = 0, lost = 0;
        for (int attempt = 0; attempt < kRuns; ++attempt) {
            run(long(random() % uint32_t(spanUs + spanUs / 4 + 1)));
            const std::string got = loadedFromFile(row.name, row.type);
            if (got == a) {
                ++earlierKept;
            } else if (got == b) {
                ++laterStored;
            } else {
                ++lost;
                ADD_FAILURE() << "run " << attempt << ": neither version loads (" << got.substr(0, 40) << ")";
            }
            EXPECT_TRUE(loadedFromFile("other") == other) << "run " << attempt;
        }
        std::printf("[kill] %s: %d runs kept the earlier version, %d the new one, %d lost both (one replacement takes %ld us)\n",
                    row.label, earlierKept, laterStored, lost, spanUs);
        packsHolding({{"other", other}});
        fs::remove(path);
    }
}

// ---- A write that fails ---------------------------------------------------------------------------------

// A block of 9000 bytes replaced by another of the same size, with each write call of the
// replacement in turn failing (EIO, nothing written): the replacement returns a negative code and
// the earlier version loads exactly, from the open archive and from the file opened anew (a failing
// table write is followed by a write of the earlier table, which goes through here). Storing the
// earlier version again then returns 0 and it loads; storing the new one returns 0 and it loads.
// The same with every entry of the table in use.
TEST_F(ArchiveReplaceTest, AFailedReplacementKeepsTheEarlierBlockAndStoringAgainWorks) {
    const std::string a = noiseBytes(9000, 1), b = noiseBytes(9000, 2), other = noiseBytes(3000, 3);
    const std::string file = temp.file("in.bin");
    struct Row {
        const char* label;
        eArchiveBlockStore store;
        bool fromFile;
        bool fullTable;  // every other entry holds a block of one byte
    } rows[] = {{"raw", ABS_RAW, false, false},         {"zlib", ABS_ZLIB, false, false},
                {"AES", ABS_AES, false, false},         {"blockAddFile", ABS_ZLIB, true, false},
                {"raw, full table", ABS_RAW, false, true}, {"blockAddFile, full table", ABS_ZLIB, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string name = row.fromFile ? file : "blk";
        const char* type = row.fromFile ? "OV8_FILE" : kType;
        auto store = [&](Archive* archive, const std::string& bytes) {
            if (!row.fromFile) return add(archive, name, bytes, row.store);
            writeFile(file, bytes);
            return archive->blockAddFile(file.c_str(), row.store);
        };
        int failures = 0;
        for (unsigned nth = 1; nth < 64; ++nth) {
            SCOPED_TRACE("write " + std::to_string(nth) + " fails");
            fs::remove(path);
            int id = mgr()->create(path.c_str(), 0);
            ASSERT_GT(id, 0);
            ASSERT_EQ(add(mgr()->get(id), "other", other, ABS_ZLIB), 0);
            ASSERT_EQ(store(mgr()->get(id), a), 0);
            if (row.fullTable) fill(mgr()->get(id));

            Internal::failArchiveWrite(nth);
            const int rc = store(mgr()->get(id), b);
            const unsigned calls = Internal::archiveWriteCalls();
            Internal::failArchiveWrite(0);
            if (calls < nth) {
                // Every write of the replacement went through.
                EXPECT_EQ(rc, 0);
                EXPECT_TRUE(loaded(mgr()->get(id), name, type) == b);
                mgr()->close(id);
                break;
            }
            ++failures;
            EXPECT_LT(rc, 0);
            EXPECT_TRUE(loaded(mgr()->get(id), name, type) == a) << loaded(mgr()->get(id), name, type).substr(0, 30);
            mgr()->close(id);
            EXPECT_TRUE(loadedFromFile(name, type) == a) << loadedFromFile(name, type).substr(0, 30);
            EXPECT_TRUE(loadedFromFile("other") == other);

            id = mgr()->load(path.c_str(), nullptr, 0);
            ASSERT_GT(id, 0);
            EXPECT_EQ(store(mgr()->get(id), a), 0);
            EXPECT_TRUE(loaded(mgr()->get(id), name, type) == a);
            EXPECT_EQ(store(mgr()->get(id), b), 0);
            EXPECT_TRUE(loaded(mgr()->get(id), name, type) == b);
            mgr()->close(id);
            EXPECT_TRUE(loadedFromFile(name, type) == b);
            packsHolding({{"other", other}});
        }
        // The data, then version, header and table of the table save.
        EXPECT_GE(failures, 4);
    }
}

// ---- Saved again and again -------------------------------------------------------------------------------

// One block saved 400 times beside three others, its size as the row has it: every save returns 0,
// the table never fills, the last version loads, from the file opened anew and packed too. A block
// of one size alternates between two rooms: the file stops growing after its second save. A type
// of four characters or fewer has no earlier version once deleted: each version goes at the end,
// under a free entry and, once none is left, under the block's own, so the table never fills either.
TEST_F(ArchiveReplaceTest, ABlockSavedAgainAndAgainNeverFillsTheTable) {
    struct Row {
        const char* label;
        size_t (*size)(int save);
        eArchiveBlockStore store;
        const char* type = kType;
    } rows[] = {
        {"same size", [](int) { return size_t(4000); }, ABS_RAW},
        {"same size, zlib", [](int) { return size_t(4000); }, ABS_ZLIB},
        {"growing", [](int save) { return size_t(1000 + 13 * save); }, ABS_RAW},
        {"shrinking", [](int save) { return size_t(9000 - 17 * save); }, ABS_AES},
        {"up and down", [](int save) { return size_t(save % 2 ? 3000 + save : 5000 - save); }, ABS_ZLIB},
        {"same size, a type of four characters", [](int) { return size_t(4000); }, ABS_RAW, "BLOB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove(path);
        const int id = mgr()->create(path.c_str(), 0);
        ASSERT_GT(id, 0);
        Archive* archive = mgr()->get(id);
        std::vector<std::pair<std::string, std::string>> kept;
        for (int i = 0; i < 3; ++i) {
            kept.emplace_back("keep" + std::to_string(i), noiseBytes(700 + 100 * i, 50 + unsigned(i)));
            ASSERT_EQ(add(archive, kept.back().first, kept.back().second, row.store), 0);
        }
        std::string last;
        uint64_t sizeAfterSecond = 0;
        for (int save = 0; save < 400; ++save) {
            last = noiseBytes(row.size(save), 100 + unsigned(save));
            const int rc = add(archive, "moving", last, row.store, row.type);
            ASSERT_EQ(rc, 0) << "save " << save + 1 << " (" << archive->getBlockCount() << " entries in use, "
                             << archive->getFragmentation() << " % deleted)";
            if (save == 1) sizeAfterSecond = fs::file_size(path);
        }
        EXPECT_LE(archive->getBlockCount(), archive->getBlockLimit());
        if (row.size(0) == row.size(1) && row.type == kType) {
            EXPECT_EQ(fs::file_size(path), sizeAfterSecond);
            EXPECT_EQ(archive->getBlockCount(), 5);
        }
        EXPECT_TRUE(loaded(archive, "moving", row.type) == last);
        mgr()->close(id);
        EXPECT_TRUE(loadedFromFile("moving", row.type) == last);
        for (const auto& [name, bytes] : kept) EXPECT_TRUE(loadedFromFile(name) == bytes) << name;
        EXPECT_EQ(mgr()->defrag(path.c_str(), 0), 0);
        for (const auto& [name, bytes] : kept) EXPECT_TRUE(loadedFromFile(name) == bytes) << name << " after defrag";
        EXPECT_TRUE(loadedFromFile("moving", row.type) == last) << "after defrag";
    }
}

// A table with no free entry: a new block takes the deleted entry whose bytes lie lowest in the
// file, at the end of the file. Within a change only entries deleted before it are taken: what the
// change itself deleted is still live in the table on disk, and once none is left the change fails
// and the archive is as it was.
TEST_F(ArchiveReplaceTest, WithNoFreeEntryANewBlockTakesTheOldestDeletedOne) {
    const int id = mgr()->create(path.c_str(), 0);
    ASSERT_GT(id, 0);
    Archive* archive = mgr()->get(id);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(add(archive, "b" + std::to_string(i), noiseBytes(100, unsigned(i))), 0);
    EXPECT_EQ(add(archive, "new0", noiseBytes(100, 500)), -72) << "nothing deleted: the table is full";
    for (const char* name : {"b9", "b2", "b5"}) {
        Archive::Block d = block(name);
        ASSERT_EQ(archive->blockDelete(d), 0);
    }
    const uint64_t length = fs::file_size(path);
    ASSERT_EQ(add(archive, "new1", noiseBytes(300, 501)), 0);
    Archive::Block at;
    ASSERT_EQ(archive->blockAt(2, at), 0);
    EXPECT_STREQ(at.name, "new1");
    EXPECT_EQ(fs::file_size(path), length + 300) << "written at the end";
    Archive::Block undelete = block("b2-back");
    EXPECT_EQ(archive->blockUndelete(2, undelete), -1791) << "a taken entry is live, not deleted";

    const std::string before = readFile(path);
    {
        ArchiveChange change(id);
        Archive::Block d = block("b20");
        ASSERT_EQ(archive->blockDelete(d), 0);
        ASSERT_EQ(add(archive, "new2", noiseBytes(300, 502)), 0);  // takes b5
        ASSERT_EQ(add(archive, "new3", noiseBytes(300, 503)), 0);  // takes b9
        EXPECT_EQ(change.finish(add(archive, "new4", noiseBytes(300, 504))), -72);
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(loaded(archive, "b20") == noiseBytes(100, 20));
    mgr()->close(id);
    EXPECT_TRUE(loadedFromFile("new1") == noiseBytes(300, 501));
    EXPECT_EQ(loadedFromFile("new2"), "load failed: -1791");
}

// A deleted entry whose room a failed write went over can no longer be undeleted: it is refused
// rather than made live with bytes that are not its own.
TEST_F(ArchiveReplaceTest, AnEntryWhoseRoomAFailedWriteTookIsNotUndeleted) {
    const int id = mgr()->create(path.c_str(), 0);
    ASSERT_GT(id, 0);
    Archive* archive = mgr()->get(id);
    ASSERT_EQ(add(archive, "x", noiseBytes(2000, 1)), 0);
    ASSERT_EQ(add(archive, "x", noiseBytes(2000, 2)), 0);  // the first version is now deleted, entry 0
    Internal::failArchiveWrite(2);                          // the room is written, the table is not
    EXPECT_LT(add(archive, "x", noiseBytes(2000, 3)), 0);
    Internal::failArchiveWrite(0);
    EXPECT_TRUE(loaded(archive, "x") == noiseBytes(2000, 2));
    Archive::Block back = block("x-old");
    EXPECT_EQ(archive->blockUndelete(0, back), -120);
    EXPECT_EQ(loaded(archive, "x-old"), "load failed: -1791");
    mgr()->close(id);
}

// ---- A full table --------------------------------------------------------------------------------------

// Every entry of the table in use and none deleted: a block stored again needs no free entry, its
// new version goes at the end of the file under its own entry, whatever its store or size. Every
// block loads as stored, from the open archive and from the file opened anew, and the archive packs.
TEST_F(ArchiveReplaceTest, ABlockStoredAgainInAFullTableGoesIn) {
    struct Row {
        const char* label;
        eArchiveBlockStore store;
        size_t size;  // of the new version; every block of the table holds 100 bytes
    } rows[] = {{"raw, same size", ABS_RAW, 100}, {"raw, larger", ABS_RAW, 5000}, {"raw, smaller", ABS_RAW, 10},
                {"zlib", ABS_ZLIB, 100}, {"AES", ABS_AES, 300}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove(path);
        const int id = mgr()->create(path.c_str(), 128);
        ASSERT_GT(id, 0);
        Archive* archive = mgr()->get(id);
        std::vector<std::pair<std::string, std::string>> kept;
        for (int i = 0; i < 128; ++i) {
            kept.emplace_back("b" + std::to_string(i), noiseBytes(100, unsigned(i)));
            ASSERT_EQ(add(archive, kept.back().first, kept.back().second), 0);
        }
        ASSERT_EQ(archive->getBlockCount(), archive->getBlockLimit());
        kept[0].second = noiseBytes(row.size, 1000);
        EXPECT_EQ(add(archive, "b0", kept[0].second, row.store), 0);
        kept[77].second = noiseBytes(row.size, 1077);
        EXPECT_EQ(add(archive, "b77", kept[77].second, row.store), 0);
        EXPECT_EQ(add(archive, "new", noiseBytes(100, 999)), -72) << "a new block still needs an entry";
        EXPECT_EQ(archive->getBlockCount(), 128);
        Archive::Block at;
        ASSERT_EQ(archive->blockAt(0, at), 0);
        EXPECT_STREQ(at.name, "b0") << "under its own entry";
        for (const auto& [name, bytes] : kept) EXPECT_TRUE(loaded(archive, name) == bytes) << name;
        mgr()->close(id);
        for (const auto& [name, bytes] : kept) EXPECT_TRUE(loadedFromFile(name) == bytes) << name;
        EXPECT_EQ(mgr()->defrag(path.c_str(), 0), 0);
        for (const auto& [name, bytes] : kept) EXPECT_TRUE(loadedFromFile(name) == bytes) << name << " after defrag";
    }
}

// ---- Types the deleted mark shortens ---------------------------------------------------------------

// A block of one type deleted and a block of the same name and another type stored again: the
// deleted one is not taken for an earlier version of the other, whatever the two types share in
// their first four characters, which the deleted mark covers. Both stay whole: the deleted one
// undeletes with its own bytes, the other loads with its new ones.
TEST_F(ArchiveReplaceTest, ADeletedBlockOfAnotherTypeIsNoEarlierVersion) {
    struct Row {
        const char* deletedType;
        const char* storedType;
    } rows[] = {{"WAV", "PNG"},   {"PNG", "WAV"},         {"A", "B"},           {"TILE", "FONT"},
                {"WAV", "WAVE"},  {"OV8_XML", "OV8_FILE"}, {"OV8_FILE", "OV8_XML"}, {"IMG", "IMG_"},
                {"ABCD", "ABCDE"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.deletedType) + " deleted, " + row.storedType + " stored again");
        fs::remove(path);
        const int id = mgr()->create(path.c_str(), 0);
        ASSERT_GT(id, 0);
        Archive* archive = mgr()->get(id);
        const std::string deleted = noiseBytes(200, 1), first = noiseBytes(100, 2), second = noiseBytes(150, 3);
        auto put = [&](const char* type, const std::string& bytes) {
            Archive::Block b = block("hero", type);
            b.store = ABS_RAW;
            b.data = const_cast<char*>(bytes.data());
            b.size = unsigned(bytes.size());
            return archive->blockAdd(b);
        };
        ASSERT_EQ(put(row.deletedType, deleted), 0);
        ASSERT_EQ(put(row.storedType, first), 0);
        Archive::Block d = block("hero", row.deletedType);
        const int deletedAt = archive->blockSearch(d);
        ASSERT_GE(deletedAt, 0);
        ASSERT_EQ(archive->blockDelete(d), 0);
        EXPECT_EQ(put(row.storedType, second), 0);
        Archive::Block s = block("hero", row.storedType);
        EXPECT_NE(archive->blockSearch(s), deletedAt) << "the new version took the deleted block's entry";
        Archive::Block back = block("hero", row.deletedType);
        EXPECT_EQ(archive->blockUndelete(unsigned(deletedAt), back), 0);
        EXPECT_TRUE(loaded(archive, "hero", row.deletedType) == deleted) << loaded(archive, "hero", row.deletedType).substr(0, 30);
        EXPECT_TRUE(loaded(archive, "hero", row.storedType) == second);
        mgr()->close(id);
        EXPECT_TRUE(loadedFromFile("hero", row.deletedType) == deleted);
        EXPECT_TRUE(loadedFromFile("hero", row.storedType) == second);
    }
}

// ---- Bytes no entry names ----------------------------------------------------------------------------

// Ways the bytes of a version come to be named by no entry of the table: fragmentation counts them
// all (every byte after the table that no live block's entry names), and a defragmentation packs
// them away, leaving the table and the live blocks' bytes alone.
TEST_F(ArchiveReplaceTest, BytesNoEntryNamesAreCountedAndPacked) {
    constexpr uint64_t kTableEnd = 264 + 128 * 128;
    struct Row {
        const char* label;
        // Builds the archive; the bytes of the live blocks it leaves and those no live entry names.
        std::function<void(Archive*, uint64_t& live, uint64_t& unnamed)> build;
    } rows[] = {
        {"a deleted entry reclaimed in a full table",
         [](Archive* a, uint64_t& live, uint64_t& unnamed) {
             ASSERT_EQ(add(a, "big", noiseBytes(200 * 1024, 1)), 0);
             for (int i = 0; i < 127; ++i) ASSERT_EQ(add(a, "s" + std::to_string(i), noiseBytes(1, unsigned(i))), 0);
             Archive::Block d = block("big");
             ASSERT_EQ(a->blockDelete(d), 0);
             EXPECT_GT(a->getFragmentation(), 99.9f);
             ASSERT_EQ(add(a, "late", noiseBytes(1, 500)), 0);
             live = 128;
             unnamed = 200 * 1024;
         }},
        {"a block stored again in a full table",
         [](Archive* a, uint64_t& live, uint64_t& unnamed) {
             for (int i = 0; i < 128; ++i) ASSERT_EQ(add(a, "b" + std::to_string(i), noiseBytes(100, unsigned(i))), 0);
             ASSERT_EQ(add(a, "b5", noiseBytes(300, 900)), 0);
             live = 127 * 100 + 300;
             unnamed = 100;
         }},
        {"a shorter version in an earlier version's room",
         [](Archive* a, uint64_t& live, uint64_t& unnamed) {
             ASSERT_EQ(add(a, "x", noiseBytes(1000, 1)), 0);
             ASSERT_EQ(add(a, "x", noiseBytes(1000, 2)), 0);  // the first version deleted
             ASSERT_EQ(add(a, "x", noiseBytes(400, 3)), 0);   // into its room; the second deleted
             live = 400;
             unnamed = 600 + 1000;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove(path);
        const int id = mgr()->create(path.c_str(), 128);
        ASSERT_GT(id, 0);
        uint64_t live = 0, unnamed = 0;
        const bool stoppedBefore = HasFatalFailure();
        row.build(mgr()->get(id), live, unnamed);
        if (HasFatalFailure() && !stoppedBefore) {
            mgr()->close(id);
            continue;
        }
        ASSERT_EQ(fs::file_size(path), kTableEnd + live + unnamed);
        EXPECT_FLOAT_EQ(mgr()->get(id)->getFragmentation(), float(unnamed) * 100.0f / float(live + unnamed));
        mgr()->close(id);
        EXPECT_EQ(mgr()->defrag(path.c_str(), 0), 0);
        EXPECT_EQ(fs::file_size(path), kTableEnd + live);
        const int packed = mgr()->load(path.c_str(), nullptr, 0);
        ASSERT_GT(packed, 0);
        EXPECT_EQ(mgr()->get(packed)->getFragmentation(), 0.0f);
        mgr()->close(packed);
        EXPECT_EQ(mgr()->defrag(path.c_str(), 0), -1) << "nothing left to pack";
    }
}

// ---- A table write and its write-back failing ------------------------------------------------------

// Each write that saves the table, with the table's own write failing and the write-back of the
// earlier table after it failing too (the disk gives up for two writes, or for good): the archive
// then refuses every further write, with its code and an error line saying the file may be
// unreadable, even one storing data its table in memory already names; it still reads what it held.
// Closed, it writes the earlier table back once more: with the disk working again the file opens
// holding what it held before the failed write, and takes writes again; with the disk still failing
// the file does not open (-72), as the lines said it might not.
TEST_F(ArchiveReplaceTest, ATableWriteAndItsWriteBackFailingStopWritesUntilOpenedAgain) {
    const std::string a = noiseBytes(3000, 1), b = noiseBytes(3000, 2), other = noiseBytes(900, 3);
    const std::string refused = "the file may be unreadable";
    struct Op {
        const char* label;
        unsigned tableWrite;  // which write call of the operation writes the table itself
        std::function<int(int id, Archive*)> run;
        // What opening the file gives when only the new header reached it: a table that does not
        // match it, or, for a secured header, a table that asks for a key.
        const char* unreadable = "does not open: -72";
    } ops[] = {
        {"a replacement", 4, [&](int, Archive* archive) { return add(archive, "blk", b); }},
        {"a new block", 4, [&](int, Archive* archive) { return add(archive, "fresh", b); }},
        {"a delete", 3, [&](int, Archive* archive) {
             Archive::Block d = block("other");
             return archive->blockDelete(d);
         }},
        {"an undelete", 3, [&](int, Archive* archive) {
             Archive::Block back = block("gone-back");
             return archive->blockUndelete(2, back);
         }},
        {"securing", 3, [&](int, Archive* archive) { return archive->secure(reinterpret_cast<const unsigned char*>("key-1234"), 8); },
         "does not open: -24"},
        {"a change of two blocks", 5, [&](int id, Archive* archive) {
             ArchiveChange change(id);
             int rc = add(archive, "blk", b);
             if (rc == 0) rc = add(archive, "fresh", b);
             return change.finish(rc);
         }},
    };
    struct Disk {
        const char* label;
        unsigned count;
        bool opensAfter;
    } disks[] = {{"two writes fail", 2, true}, {"every write fails from then on", Internal::kEveryWriteFromThenOn, false}};
    for (const Disk& disk : disks)
        for (const Op& op : ops) {
            SCOPED_TRACE(std::string(op.label) + ", " + disk.label);
            fs::remove(path);
            const int id = mgr()->create(path.c_str(), 0);
            ASSERT_GT(id, 0);
            Archive* archive = mgr()->get(id);
            ASSERT_EQ(add(archive, "other", other), 0);
            ASSERT_EQ(add(archive, "blk", a), 0);
            ASSERT_EQ(add(archive, "gone", other), 0);
            Archive::Block g = block("gone");
            ASSERT_EQ(archive->blockDelete(g), 0);
            const std::string earlier = readFile(path);
            const size_t lines = countOf(logText(), refused);

            Internal::failArchiveWrite(op.tableWrite, disk.count);
            EXPECT_LT(op.run(id, archive), 0);
            EXPECT_GE(Internal::archiveWriteCalls(), op.tableWrite + 1) << "the write-back was not tried";
            EXPECT_EQ(countOf(logText(), refused), lines + 1);

            // Every write is refused now, writing nothing.
            const std::string held = readFile(path);
            const unsigned calls = Internal::archiveWriteCalls();
            const std::string file = temp.file("in.bin");
            writeFile(file, a);
            Archive::Block d = block("other"), back = block("gone-back");
            const std::vector<std::pair<const char*, int>> writes = {
                {"the data it holds again", add(archive, "blk", a)},
                {"new data", add(archive, "blk", b)},
                {"a new block", add(archive, "fresh", other)},
                {"a file", archive->blockAddFile(file.c_str(), ABS_RAW)},
                {"a delete", archive->blockDelete(d)},
                {"an undelete", archive->blockUndelete(2, back)},
                {"securing", archive->secure(reinterpret_cast<const unsigned char*>("key-5678"), 8)},
                {"a change", [&] {
                     ArchiveChange change(id);
                     return change.finish(add(archive, "blk", b));
                 }()},
            };
            for (const auto& [what, rc] : writes) EXPECT_EQ(rc, -1020) << what;
            EXPECT_EQ(countOf(logText(), refused), lines + 1 + writes.size() + 1) << "one line for each refused write (the change's two)";
            EXPECT_EQ(Internal::archiveWriteCalls(), calls) << "a refused write wrote";
            EXPECT_TRUE(readFile(path) == held);
            EXPECT_TRUE(loaded(archive, "blk") == a);
            EXPECT_TRUE(loaded(archive, "other") == other);

            mgr()->close(id);
            Internal::failArchiveWrite(0);
            if (disk.opensAfter) {
                EXPECT_EQ(readFile(path).size(), earlier.size());
                EXPECT_TRUE(loadedFromFile("blk") == a) << loadedFromFile("blk").substr(0, 30);
                EXPECT_TRUE(loadedFromFile("other") == other);
                const int again = mgr()->load(path.c_str(), nullptr, 0);
                EXPECT_GT(again, 0);
                if (again > 0) {
                    EXPECT_EQ(add(mgr()->get(again), "blk", b), 0) << "opened again, it takes writes";
                    mgr()->close(again);
                    EXPECT_TRUE(loadedFromFile("blk") == b);
                }
            } else {
                EXPECT_EQ(countOf(logText(), refused), lines + 1 + writes.size() + 2) << "closing said so again";
                EXPECT_EQ(loadedFromFile("blk"), op.unreadable);
            }
        }
}

}  // namespace
