// The archive manager: creating, opening (shared by path), closing and defragmenting files,
// with the codes and log lines of each failure.

#include <Orvalith/Archive.h>

#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/ObjectModel.h"
#include "support/TestSupport.h"
#include "support/Unprivileged.h"

using namespace Orvalith;
using OrvalithTest::asUnprivilegedUser;
using OrvalithTest::countOf;
using OrvalithTest::kCouldNotDrop;
using OrvalithTest::KitTest;
using OrvalithTest::readFile;
using OrvalithTest::writeFile;

namespace {

class ArchiveMgrTest : public KitTest {
protected:
    ArchiveMgr* mgr() { return kit->IArchiveMgr(); }

    static int addText(Archive* a, const char* name, const std::string& text, eArchiveBlockStore store = ABS_ZLIB) {
        Archive::Block b;
        std::snprintf(b.name, sizeof b.name, "%s", name);
        std::snprintf(b.type, sizeof b.type, "OV8_TEST");
        b.store = store;
        b.data = const_cast<char*>(text.data());
        b.size = uint32_t(text.size());
        return a->blockAdd(b);
    }
    // The block's text, or the load's code as text.
    static std::string loadText(Archive* a, const char* name) {
        Archive::Block b;
        std::snprintf(b.name, sizeof b.name, "%s", name);
        std::snprintf(b.type, sizeof b.type, "OV8_TEST");
        const int rc = a->blockLoad(b);
        if (rc != 0) return "code " + std::to_string(rc);
        std::string s(static_cast<const char*>(b.data), b.size);
        a->blockLoadReleaseData(b);
        return s;
    }
    static bool exists(const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0;
    }
    static long long sizeOf(const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 ? (long long)st.st_size : -1;
    }
};

TEST_F(ArchiveMgrTest, CreateMakesTheFileWithItsDirectories) {
    const std::string base = temp.file("d/sub/new");
    const int id = mgr()->create(base.c_str(), 0);
    EXPECT_EQ(id, 0x02000000);
    EXPECT_EQ(sizeOf(base + ".cdc"), 16648);
    EXPECT_FALSE(exists(base));
    ASSERT_NE(mgr()->get(0), nullptr);
    EXPECT_EQ(mgr()->get(0)->getName(), (base + ".cdc").c_str());
    EXPECT_EQ(mgr()->get(id)->getBlockLimit(), 128);

    // The path without ".cdc" does not exist, so creating it again finds the file and stops.
    EXPECT_EQ(mgr()->create(base.c_str(), 0), -56);
    EXPECT_EQ(mgr()->create((base + ".cdc").c_str(), 0), -56);  // open or not, the file exists
    EXPECT_EQ(mgr()->create("", 0), -412);
    writeFile(temp.file("plain.txt"), "not a directory");
    EXPECT_EQ(mgr()->create(temp.file("plain.txt/sub/x").c_str(), 0), -156);

    const int big = mgr()->create(temp.file("big.cdc").c_str(), 5000);
    EXPECT_EQ(big, 0x02000001);
    EXPECT_EQ(mgr()->get(big)->getBlockLimit(), 4096);
    EXPECT_EQ(sizeOf(temp.file("big.cdc")), 264 + 128 * 4096);
    EXPECT_GT(mgr()->create(temp.file("upper.CDC").c_str(), 0), 0);
    EXPECT_TRUE(exists(temp.file("upper.CDC.cdc")));
    EXPECT_EQ(mgr()->getCount(), 3);

    // A directory in the way of the file: the exclusive creation fails, and no ID is used.
    ASSERT_EQ(::mkdir(temp.file("taken.cdc").c_str(), 0700), 0);
    EXPECT_EQ(mgr()->create(temp.file("taken").c_str(), 0), -568);
    EXPECT_EQ(mgr()->create(temp.file("ok").c_str(), 0), 0x02000003);
}

TEST_F(ArchiveMgrTest, OnePathOpenedTwiceSharesOneArchive) {
    const std::string p = temp.file("d/new.cdc");
    const int made = mgr()->create(p.c_str(), 0);
    ASSERT_GT(made, 0);
    ASSERT_TRUE(mgr()->close(made));

    std::string back = p;
    for (char& c : back)
        if (c == '/') c = '\\';
    const int a = mgr()->load(p.c_str(), nullptr, 0);
    const int b = mgr()->load(back.c_str(), nullptr, 0);
    EXPECT_EQ(a, 0x02000001);
    EXPECT_EQ(b, a);
    EXPECT_EQ(mgr()->getCount(), 1);
    mgr()->info(0);
    EXPECT_EQ(countOf(logText(), "RefCount: 2\n"), 1u);
    EXPECT_EQ(countOf(logText(), "Shared elements: opened 1 and closed 0\n"), 1u);

    // Another file is another archive.
    ASSERT_GT(mgr()->create(temp.file("other.cdc").c_str(), 0), 0);
    ASSERT_EQ(mgr()->close(0x02000002), true);
    const int c = mgr()->load(temp.file("other.cdc").c_str(), nullptr, 0);
    EXPECT_EQ(c, 0x02000003);
    EXPECT_EQ(mgr()->getCount(), 2);

    EXPECT_TRUE(mgr()->close(a));
    ASSERT_NE(mgr()->get(a), nullptr);  // one reference left
    EXPECT_TRUE(mgr()->close(a));
    EXPECT_EQ(mgr()->get(a), nullptr);
    EXPECT_FALSE(mgr()->close(a));
    EXPECT_EQ(mgr()->get(0), nullptr);  // the first archive ever opened is closed
    EXPECT_EQ(mgr()->load(p.c_str(), nullptr, 0), 0x02000004);  // IDs are not reused

    mgr()->info(-1);
    const std::string log = logText();
    EXPECT_EQ(countOf(log, "Total unique elements opened: 5\n"), 1u);
    EXPECT_EQ(countOf(log, "Maximum unique elements opened: 2\n"), 1u);
    EXPECT_EQ(countOf(log, "Current unique elements opened: 2\n"), 1u);
    EXPECT_EQ(countOf(log, "Shared elements: opened 1 and closed 1\n"), 1u);

    EXPECT_TRUE(mgr()->close(0));
    EXPECT_EQ(mgr()->getCount(), 0);
    EXPECT_FALSE(mgr()->close(0));
    EXPECT_FALSE(mgr()->close(0x02000777));
    EXPECT_EQ(mgr()->setName(c, "renamed"), 0);
    mgr()->info(0);
    EXPECT_EQ(countOf(logText(), "- There is not any CDC opened.\n"), 1u);
}

// A file is one archive whatever path names it: every spelling shares the ID and the references,
// so blocks added through one name are all in the file.
TEST_F(ArchiveMgrTest, EveryPathToOneFileSharesOneArchive) {
    OrvalithTest::WorkingDirectory cwd(temp.path());
    ASSERT_EQ(::mkdir("d", 0700), 0);
    const int made = mgr()->create("pack.cdc", 0);
    ASSERT_EQ(made, 0x02000000);
    ASSERT_TRUE(mgr()->close(made));
    ASSERT_EQ(::symlink("pack.cdc", "link.cdc"), 0);
    ASSERT_EQ(::symlink("../pack.cdc", "d/deep.cdc"), 0);

    const std::string spellings[] = {
        "pack.cdc", "./pack.cdc", "d/../pack.cdc", ".//pack.cdc", "link.cdc", "d/deep.cdc", temp.file("pack.cdc"),
        temp.path() + "/d/../link.cdc",
    };
    int id = 0;
    int n = 0;
    for (const std::string& path : spellings) {
        SCOPED_TRACE(path);
        const int got = mgr()->load(path.c_str(), nullptr, 0);
        if (id == 0) id = got;
        EXPECT_EQ(got, 0x02000001);
        EXPECT_EQ(mgr()->getCount(), 1);
        EXPECT_EQ(addText(mgr()->get(got), ("b" + std::to_string(n++)).c_str(), path), 0);
    }
    ASSERT_NE(mgr()->get(id), nullptr);
    EXPECT_EQ(mgr()->get(id)->getName(), "pack.cdc");  // named as it was first opened
    mgr()->info(id);
    EXPECT_EQ(countOf(logText(), "RefCount: 8\n"), 1u);
    // Open under any name, it cannot be defragmented.
    EXPECT_EQ(mgr()->defrag("./link.cdc", 0), -156);
    EXPECT_EQ(countOf(logText(), "[ArchiveMgr] Warning: './link.cdc' CDC is opened. Close it and try this operation again.\n"),
              1u);

    // A copy is another file, and another archive.
    ASSERT_EQ(::link("pack.cdc", "hard.cdc"), 0);  // a second name of the same file is not
    EXPECT_EQ(mgr()->load("hard.cdc", nullptr, 0), id);
    writeFile(temp.file("copy.cdc"), readFile(temp.file("pack.cdc")));
    const int copy = mgr()->load("copy.cdc", nullptr, 0);
    EXPECT_EQ(copy, 0x02000002);
    EXPECT_EQ(mgr()->getCount(), 2);
    EXPECT_TRUE(mgr()->close(copy));

    for (int i = 0; i < 9; ++i) EXPECT_TRUE(mgr()->close(id));
    EXPECT_EQ(mgr()->get(id), nullptr);
    EXPECT_EQ(mgr()->getCount(), 0);

    const int back = mgr()->load("pack.cdc", nullptr, 0);
    ASSERT_GT(back, 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(loadText(mgr()->get(back), ("b" + std::to_string(i)).c_str()), spellings[i]);
    EXPECT_EQ(mgr()->get(back)->getBlockCount(), n);
    EXPECT_TRUE(mgr()->close(back));
}

TEST_F(ArchiveMgrTest, LoadFailuresGiveCodesAndLines) {
    const std::string missing = temp.file("missing.cdc");
    EXPECT_EQ(mgr()->load("", nullptr, 0), -412);
    EXPECT_EQ(mgr()->load(missing.c_str(), nullptr, 0), -668);
    EXPECT_EQ(countOf(logText(), "[ArchiveMgr] Error: '" + missing + "' could not be opened\n"), 1u);

    writeFile(temp.file("short.cdc"), "CDC");
    EXPECT_EQ(mgr()->load(temp.file("short.cdc").c_str(), nullptr, 0), -1180);

    // The 8 version bytes are printed and nothing past them.
    writeFile(temp.file("other.cdc"), std::string("CDCv9.9XTRAILING-TEXT") + std::string(300, 'z'));
    EXPECT_EQ(mgr()->load(temp.file("other.cdc").c_str(), nullptr, 0), -192);
    EXPECT_EQ(countOf(logText(), "requested CDC version 'CDCv9.9X' has not a valid loader\n"), 1u);

    const std::string damaged = temp.file("damaged.cdc");
    ASSERT_GT(mgr()->create(damaged.c_str(), 0), 0);
    ASSERT_TRUE(mgr()->close(0));
    std::string bytes = readFile(damaged);
    bytes[100] ^= 1;
    writeFile(damaged, bytes);
    EXPECT_EQ(mgr()->load(damaged.c_str(), nullptr, 0), -72);
    EXPECT_EQ(countOf(logText(), "[ArchiveMgr] Error: '" + damaged + "' could not be loaded\n"), 1u);
    EXPECT_EQ(mgr()->getCount(), 0);

    // Failed loads used no ID.
    bytes[100] ^= 1;
    writeFile(damaged, bytes);
    EXPECT_EQ(mgr()->load(damaged.c_str(), nullptr, 0), 0x02000001);
}

TEST_F(ArchiveMgrTest, SecuredArchivesNeedTheirKey) {
    const std::string p = temp.file("s.cdc");
    const unsigned char key[] = "0123456789abcdef";
    int id = mgr()->create(p.c_str(), 0);
    ASSERT_EQ(addText(mgr()->get(id), "secret", "hidden table entry"), 0);
    ASSERT_EQ(mgr()->get(id)->secure(key, 16), 0);
    ASSERT_TRUE(mgr()->close(id));

    EXPECT_EQ(mgr()->load(p.c_str(), nullptr, 0), -24);
    EXPECT_EQ(mgr()->load(p.c_str(), key, 15), -72);
    id = mgr()->load(p.c_str(), key, 16);
    ASSERT_GT(id, 0);
    EXPECT_EQ(loadText(mgr()->get(id), "secret"), "hidden table entry");
    // Opening it again by path does not look at the key.
    EXPECT_EQ(mgr()->load(p.c_str(), nullptr, 0), id);
    ASSERT_TRUE(mgr()->close(0));
    EXPECT_EQ(mgr()->defrag(p.c_str(), 0), -24);  // the manager opens it without a key
    EXPECT_FALSE(exists(p + ".tmp"));
}

TEST_F(ArchiveMgrTest, DefragReplacesTheFilePacked) {
    const std::string p = temp.file("pack.cdc");
    int id = mgr()->create(p.c_str(), 0);
    Archive* a = mgr()->get(id);
    std::vector<std::string> texts;
    for (int i = 0; i < 5; ++i) {
        texts.push_back(std::to_string(i) + std::string(3000 + i, char('a' + i)));
        ASSERT_EQ(addText(a, ("t" + std::to_string(i)).c_str(), texts.back(), ABS_RAW), 0);
    }
    ASSERT_TRUE(mgr()->close(id));

    // Nothing deleted, same limit: nothing done, no temporary file left.
    const std::string before = readFile(p);
    EXPECT_EQ(mgr()->defrag(p.c_str(), 0), -1);
    EXPECT_FALSE(exists(p + ".tmp"));
    EXPECT_EQ(readFile(p), before);

    id = mgr()->load(p.c_str(), nullptr, 0);
    a = mgr()->get(id);
    Archive::Block d;
    std::snprintf(d.name, sizeof d.name, "t1");
    std::snprintf(d.type, sizeof d.type, "OV8_TEST");
    ASSERT_EQ(a->blockDelete(d), 0);
    EXPECT_EQ(mgr()->defrag(p.c_str(), 0), -156);
    EXPECT_EQ(countOf(logText(), "[ArchiveMgr] Warning: '" + p + "' CDC is opened. Close it and try this operation again.\n"),
              1u);
    ASSERT_TRUE(mgr()->close(id));

    EXPECT_EQ(mgr()->defrag(p.c_str(), 256), 0);
    EXPECT_FALSE(exists(p + ".tmp"));
    EXPECT_EQ(sizeOf(p), 33032 + 3001 + 3003 + 3004 + 3005);  // the table, then the four live blocks
    id = mgr()->load(p.c_str(), nullptr, 0);
    a = mgr()->get(id);
    EXPECT_EQ(a->getBlockLimit(), 256);
    EXPECT_EQ(a->getBlockCount(), 4);
    EXPECT_EQ(a->getFragmentation(), 0.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(loadText(a, ("t" + std::to_string(i)).c_str()), i == 1 ? std::string("code -1791") : texts[i]);
    ASSERT_TRUE(mgr()->close(id));

    EXPECT_EQ(mgr()->defrag("", 0), -412);
    EXPECT_EQ(mgr()->defrag(temp.file("none.cdc").c_str(), 0), -668);
}

// When the packed copy cannot be made (a directory the process may not write in), the archive
// stays as it was. As root, permissions stop nothing: the defrag then runs in a child without
// privileges.
TEST_F(ArchiveMgrTest, FailedDefragLeavesTheArchive) {
    const std::string dir = temp.file("fixed");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string p = dir + "/keep.cdc";
    int id = mgr()->create(p.c_str(), 0);
    ASSERT_EQ(addText(mgr()->get(id), "a", "first"), 0);
    ASSERT_EQ(addText(mgr()->get(id), "a", std::string(5000, 'q'), ABS_RAW), 0);  // moves: a deleted entry
    ASSERT_TRUE(mgr()->close(id));
    const std::string before = readFile(p);
    ASSERT_EQ(::chmod(p.c_str(), 0666), 0);  // anyone may write the archive, no one add a file beside it
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);

    auto check = [&]() -> int {
        if (::access(dir.c_str(), W_OK) == 0) return 30;  // the test would show nothing
        if (mgr()->defrag(p.c_str(), 0) != -668) return 10;
        if (countOf(logText(), "[ArchiveMgr] Error: temporal file for defragmenting '" + p + "' file could not be created(") != 1)
            return 11;
        if (mgr()->getCount() != 0) return 12;
        return 0;
    };
    const int result = asUnprivilegedUser(check);
    if (result == kCouldNotDrop) GTEST_SKIP() << "root could not drop to an unprivileged user";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(readFile(p) == before) << "the archive's bytes changed";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(mgr()->defrag(p.c_str(), 0), 0);
    EXPECT_LT(sizeOf(p), (long long)before.size());
}

// A file that may only be read opens read-only with a warning, reads work and writes give -24.
// As root, permissions do not stop an open: the check then runs in a child without privileges.
TEST_F(ArchiveMgrTest, ReadOnlyFallback) {
    const std::string p = temp.file("ro.cdc");
    int id = mgr()->create(p.c_str(), 0);
    ASSERT_EQ(addText(mgr()->get(id), "a", "readable"), 0);
    ASSERT_TRUE(mgr()->close(id));
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);

    auto check = [&]() -> int {
        const int ro = mgr()->load(p.c_str(), nullptr, 0);
        if (ro <= 0) return 10;
        Archive* a = mgr()->get(ro);
        if (loadText(a, "a") != "readable") return 11;
        if (addText(a, "b", "no") != -24) return 12;
        if (a->secure(reinterpret_cast<const unsigned char*>("keyy"), 4) != -24) return 13;
        if (countOf(logText(), "[ArchiveMgr] Warning: '" + p + "' is opened on read-only mode\n") != 1) return 14;
        return 0;
    };
    const int result = asUnprivilegedUser(check);
    if (result == kCouldNotDrop) GTEST_SKIP() << "root could not drop to an unprivileged user";
    EXPECT_EQ(result, 0);
}

// An archive with a replaced block, so that a defrag has something to do.
void makeFragmented(ArchiveMgr* mgr, const std::string& p) {
    const int id = mgr->create(p.c_str(), 0);
    ASSERT_GT(id, 0);
    Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "a");
    std::snprintf(b.type, sizeof b.type, "OV8_TEST");
    std::string text = "first";
    for (const eArchiveBlockStore store : {ABS_ZLIB, ABS_RAW}) {
        b.store = store;
        b.data = text.data();
        b.size = uint32_t(text.size());
        ASSERT_EQ(mgr->get(id)->blockAdd(b), 0);
        text = std::string(5000, 'q');  // does not fit the first one's room
    }
    ASSERT_GT(mgr->get(id)->getFragmentation(), 0.0f);
    ASSERT_TRUE(mgr->close(id));
}

mode_t modeOf(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The packed copy takes the place of the file the path names and keeps its permissions: readers
// the file allowed still may read it. A symbolic link stays a link to the packed file.
TEST_F(ArchiveMgrTest, DefragKeepsTheModeOfTheFileItReplaces) {
    for (const mode_t mode : {0644, 0640, 0604, 0600, 0664}) {
        SCOPED_TRACE(std::to_string(mode));
        const std::string p = temp.file("m" + std::to_string(mode) + ".cdc");
        ASSERT_NO_FATAL_FAILURE(makeFragmented(mgr(), p));
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        const long long before = sizeOf(p);
        EXPECT_EQ(mgr()->defrag(p.c_str(), 0), 0);
        EXPECT_LT(sizeOf(p), before);
        EXPECT_EQ(modeOf(p), S_IFREG | mode);
    }

    const std::string real = temp.file("real.cdc"), link = temp.file("link.cdc");
    ASSERT_NO_FATAL_FAILURE(makeFragmented(mgr(), real));
    ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
    ASSERT_EQ(::symlink("real.cdc", link.c_str()), 0);
    const long long before = sizeOf(real);
    EXPECT_EQ(mgr()->defrag(link.c_str(), 0), 0);
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    EXPECT_LT(sizeOf(real), before);
    EXPECT_EQ(modeOf(real), S_IFREG | 0644);
    EXPECT_FALSE(exists(real + ".tmp"));
    EXPECT_FALSE(exists(link + ".tmp"));
    const int id = mgr()->load(link.c_str(), nullptr, 0);
    EXPECT_EQ(loadText(mgr()->get(id), "a"), std::string(5000, 'q'));
    EXPECT_EQ(mgr()->get(id)->getFragmentation(), 0.0f);
    EXPECT_TRUE(mgr()->close(id));
}

// An archive the process may only read is not rewritten by a defrag either, though the directory
// would let it replace the file: refused, the file left byte for byte with its mode. As root,
// permissions stop nothing: the defrag then runs in a child without privileges.
TEST_F(ArchiveMgrTest, DefragOfAnArchiveThatOpensReadOnlyIsRefused) {
    const std::string p = temp.file("ro.cdc");
    ASSERT_NO_FATAL_FAILURE(makeFragmented(mgr(), p));
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(temp.path().c_str(), 0777), 0);  // anyone may replace the file
    const std::string before = readFile(p);

    auto check = [&]() -> int {
        if (::access(p.c_str(), W_OK) == 0) return 30;  // the test would show nothing
        if (mgr()->defrag(p.c_str(), 0) != -24) return 10;
        if (countOf(logText(), "[ArchiveMgr] Warning: '" + p + "' is opened on read-only mode\n") != 1) return 11;
        if (countOf(logText(), "[ArchiveMgr] Error: '" + p + "' is opened on read-only mode and cannot be defragmented.\n") != 1)
            return 12;
        if (mgr()->getCount() != 0) return 13;
        return 0;
    };
    const int result = asUnprivilegedUser(check);
    if (result == kCouldNotDrop) GTEST_SKIP() << "root could not drop to an unprivileged user";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(readFile(p) == before) << "the archive's bytes changed";
    EXPECT_EQ(modeOf(p), S_IFREG | 0444);
    EXPECT_FALSE(exists(p + ".tmp"));
}

TEST_F(ArchiveMgrTest, ExistChecksAnOpenArchiveOrAFile) {
    const std::string p = temp.file("e.cdc");
    const int id = mgr()->create(p.c_str(), 0);
    ASSERT_EQ(addText(mgr()->get(id), "there", "x"), 0);
    EXPECT_TRUE(PIMPL_M::exist(id, "there", "OV8_TEST"));
    EXPECT_FALSE(PIMPL_M::exist(id, "there", "OV8_XML"));
    EXPECT_FALSE(PIMPL_M::exist(id, "absent", "OV8_TEST"));
    EXPECT_FALSE(PIMPL_M::exist(0x02000055, "there", "OV8_TEST"));
    ASSERT_TRUE(mgr()->close(id));

    EXPECT_TRUE(PIMPL_M::exist(String(p.c_str()), "there", "OV8_TEST"));
    EXPECT_EQ(mgr()->getCount(), 0);  // opened and closed again
    EXPECT_FALSE(PIMPL_M::exist(String(p.c_str()), "absent", "OV8_TEST"));
    EXPECT_FALSE(PIMPL_M::exist(String(temp.file("none.cdc").c_str()), "there", "OV8_TEST"));
    EXPECT_FALSE(PIMPL_M::exist(String(), "there", "OV8_TEST"));
}

TEST_F(ArchiveMgrTest, ArchivesLeftOpenAreReported) {
    ASSERT_GT(mgr()->create(temp.file("left.cdc").c_str(), 0), 0);
    ASSERT_GT(mgr()->create(temp.file("left2.cdc").c_str(), 0), 0);
    Main::Terminate();
    EXPECT_EQ(countOf(logText(), "\n[ArchiveMgr] Warning: your application has left 2 elements opened.\n"), 1u);
}

}  // namespace
