/*
 * Tests the file and directory helpers of Tool, and the internal pair that makes directories and
 * takes them back, against real files. The fixture gives the tests a temporary root and small
 * helpers that write, probe and read modes there without going through the code under test. Paths
 * are built relative to that root. Two tests change the working directory to cover paths without a
 * directory part, and have to restore it before they end.
 */
#include <Orvalith/Tool.h>

#include "core/ToolPath.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvalith;

namespace {

// A fresh temporary directory per test, removed with everything in it.
class ToolFileTest : public ::testing::Test {
protected:
    Tool tool;
    OrvalithTest::TempDir temp;
    // Initialised from temp, so it has to stay declared after it.
    const std::string root = temp.path();

    String at(const std::string& rel) const { return String((root + "/" + rel).c_str()); }
    void write(const std::string& rel, const std::string& content) const {
        OrvalithTest::writeFile(root + "/" + rel, content);
    }
    // True for an entry of any kind, unlike dirExists and fileExists, which tell directories from
    // files.
    bool exists(const std::string& rel) const {
        struct stat st;
        return stat((root + "/" + rel).c_str(), &st) == 0;
    }
    // Keeps just the permission bits, and gives -1 for a missing entry, which no real mode can
    // equal.
    int mode(const std::string& rel) const {
        struct stat st;
        return stat((root + "/" + rel).c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
};

// Copies by length, so lines with embedded zero bytes are compared in full.
std::vector<std::string> plain(const vString& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.emplace_back(s.data(), s.size());
    return out;
}

}  // namespace

TEST_F(ToolFileTest, ExistenceTests) {
    write("f.txt", "x");
    ASSERT_EQ(mkdir((root + "/d").c_str(), 0700), 0);
    struct Case {
        std::string rel;
        bool dir, file;
    } cases[] = {{"f.txt", false, true}, {"d", true, false}, {"d/", true, false}, {"missing", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(tool.dirExists(at(c.rel)), c.dir) << c.rel;
        EXPECT_EQ(tool.fileExists(at(c.rel)), c.file) << c.rel;
    }
    // Backslashes in a path are taken as separators.
    std::string backslashed = root + "\\f.txt";
    EXPECT_TRUE(tool.fileExists(String(backslashed.c_str())));
    EXPECT_FALSE(tool.dirExists(String()));
    EXPECT_FALSE(tool.fileExists(String()));
}

// Everything up to the last separator is made, and what follows it is taken as a file name:
// "logs/day1" makes just "logs", while "logs2/day1/" makes both levels.
TEST_F(ToolFileTest, DirCreateModes) {
    write("plain", "x");
    struct Case {
        std::string path;  // relative to the temporary root
        bool ok;
        std::vector<std::string> made;
        std::vector<std::string> notMade;
    } cases[] = {
        {"out/x/y.bin", true, {"out", "out/x"}, {"out/x/y.bin"}},
        {"logs/day1", true, {"logs"}, {"logs/day1"}},
        {"logs2/day1/", true, {"logs2", "logs2/day1"}, {}},
        {"out/x/z.bin", true, {"out/x"}, {}},               // already there
        {"bs\\a\\b.txt", true, {"bs", "bs/a"}, {"bs/a/b.txt"}},
        {"plain/", false, {}, {}},                          // a file stands where the directory should be
        {"plain/sub/x.txt", false, {}, {"plain/sub"}},
    };
    // The cases share one root and run in order; the second path under "out" relies on the first
    // having made that directory.
    for (const auto& c : cases) {
        std::string full = root + "/" + c.path;
        EXPECT_EQ(tool.dirCreate(String(full.c_str())), c.ok) << c.path;
        for (const auto& d : c.made) {
            EXPECT_TRUE(tool.dirExists(at(d))) << d;
            // New directories are open to their owner alone.
            EXPECT_EQ(mode(d), 0700) << d;
        }
        for (const auto& d : c.notMade) EXPECT_FALSE(exists(d)) << d;
    }
    EXPECT_FALSE(tool.dirCreate(String()));
}

TEST_F(ToolFileTest, DirCreateWithoutDirectoryPart) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    // With no directory part there is nothing to make, which counts as success. These checks are
    // non-fatal so that the change back below still runs.
    EXPECT_TRUE(tool.dirCreate(String("file.txt")));
    EXPECT_TRUE(tool.dirCreate(String("rel/a.txt")));
    // The checks after this use absolute paths, and the process must not stay in a directory that
    // is about to be removed.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_FALSE(exists("file.txt"));
    EXPECT_TRUE(tool.dirExists(at("rel")));
}

// What a save counts as made is what its own mkdir created: a directory that was there already is
// nobody's to remove, however the path reaches it.
TEST_F(ToolFileTest, MakeDirectoriesNotesOnlyWhatItsMkdirCreated) {
    struct Case {
        const char* label;
        std::vector<std::string> before;  // directories made first, relative to the root
        std::string path;                 // relative to the root
        std::vector<std::string> made;    // as noted, relative to the root
    } cases[] = {
        {"through a missing directory and '..'", {"keep"}, "ghost/../keep/new.cdc", {"ghost"}},
        {"two missing, '..' twice", {"keep"}, "a/b/../../keep/sub/x", {"a", "a/b", "a/b/../../keep/sub"}},
        {"'.' in the new part", {"keep"}, "keep/./new/x", {"keep/./new"}},
        {"the kept directory named twice", {"keep"}, "keep/../keep/new/x", {"keep/../keep/new"}},
        {"everything there", {"keep", "keep/in"}, "keep/in/x", {}},
        {"backslashes", {}, "bs\\one\\x", {"bs", "bs/one"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A directory per case keeps what one case leaves behind from looking like an existing
        // directory to the next.
        const std::string base = "case" + std::to_string(++n);
        ASSERT_EQ(::mkdir(at(base).c_str(), 0700), 0);
        for (const std::string& dir : c.before) ASSERT_EQ(::mkdir(at(base + "/" + dir).c_str(), 0700), 0) << dir;
        Vector<Internal::MadeDirectory> made;
        EXPECT_TRUE(Internal::makeDirectories(at(base + "/" + c.path), made));
        std::vector<std::string> noted;
        // Cuts off the root, the case directory and the two slashes after them. What remains is
        // the path as noted, with its ".." parts unresolved.
        for (const Internal::MadeDirectory& dir : made) noted.push_back(std::string(dir.path.c_str()).substr(root.size() + base.size() + 2));
        EXPECT_EQ(noted, c.made);
        // The order of removal matters: "a/b/../../keep/sub" can be reached just while "a/b" still
        // exists, and "a" can go just after "a/b". Removing the latest first satisfies both.
        Internal::removeMadeDirectories(made);
        for (const std::string& dir : c.before) EXPECT_TRUE(tool.dirExists(at(base + "/" + dir))) << dir;
        for (const std::string& dir : c.made) EXPECT_FALSE(exists(base + "/" + dir)) << dir;
    }
}

// Only the very directories made go: one put at a made name meanwhile, or one holding anything,
// stays.
TEST_F(ToolFileTest, RemoveMadeDirectoriesTakesOnlyTheDirectoriesMadeWhileEmpty) {
    Vector<Internal::MadeDirectory> made;
    ASSERT_TRUE(Internal::makeDirectories(at("made/inner/x"), made));
    ASSERT_EQ(made.size(), 2u);
    // Moving the original away instead of deleting it keeps it in existence, so the new directory
    // at the old name is certain to be a different one.
    ASSERT_EQ(::rename(at("made/inner").c_str(), at("moved").c_str()), 0);
    ASSERT_EQ(::mkdir(at("made/inner").c_str(), 0700), 0);  // another directory under the made name
    Internal::removeMadeDirectories(made);
    EXPECT_TRUE(tool.dirExists(at("made/inner")));
    EXPECT_TRUE(tool.dirExists(at("moved")));

    Vector<Internal::MadeDirectory> full;
    ASSERT_TRUE(Internal::makeDirectories(at("full/x"), full));
    // The file was added after the directory was noted, so the directory is no longer empty and
    // has to stay together with its content.
    write("full/file", "kept");
    Internal::removeMadeDirectories(full);
    EXPECT_TRUE(exists("full/file"));

    Vector<Internal::MadeDirectory> empty;
    ASSERT_TRUE(Internal::makeDirectories(at("gone/deeper/x"), empty));
    Internal::removeMadeDirectories(empty);
    EXPECT_FALSE(exists("gone"));
}

// The "?" stands for exactly one character, so "ab.log" survives the first pattern and goes with
// the second. A pattern that matches nothing is a success, but an empty path is refused.
TEST_F(ToolFileTest, RemoveWithPattern) {
    for (const char* f : {"a.log", "b.log", "c.txt", "ab.log"}) write(f, "x");
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
    write("sub/d.log", "x");

    EXPECT_TRUE(tool.fileRemove(at("?.log")));
    EXPECT_FALSE(exists("a.log"));
    EXPECT_FALSE(exists("b.log"));
    EXPECT_TRUE(exists("ab.log"));

    EXPECT_TRUE(tool.fileRemove(at("*.log")));
    EXPECT_FALSE(exists("ab.log"));
    EXPECT_TRUE(exists("c.txt"));
    EXPECT_TRUE(exists("sub/d.log"));  // only the directory named

    EXPECT_TRUE(tool.fileRemove(at("*.none")));  // nothing matched

    EXPECT_TRUE(tool.fileRemove(at("c.txt")));  // no wildcard: one file
    EXPECT_FALSE(exists("c.txt"));
    EXPECT_FALSE(tool.fileRemove(String()));
}

// One failure makes the whole result false but doesn't end the loop. The file names sort on both
// sides of "keep.log", so in either sorted order one of them comes after the failure.
TEST_F(ToolFileTest, RemoveReportsAFailedMatchButTriesAll) {
    // A non-empty directory matching the pattern cannot be removed; the files still go.
    ASSERT_EQ(mkdir((root + "/keep.log").c_str(), 0700), 0);
    write("keep.log/inside", "x");
    write("a.log", "x");
    write("z.log", "x");
    EXPECT_FALSE(tool.fileRemove(at("*.log")));
    EXPECT_FALSE(exists("a.log"));
    EXPECT_FALSE(exists("z.log"));
    EXPECT_TRUE(exists("keep.log/inside"));
}

TEST_F(ToolFileTest, RemovePatternInCurrentDirectory) {
    write("one.tmp", "x");
    write("two.tmp", "x");
    write("three.dat", "x");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    // The result is stored and checked later, so that the working directory is restored first.
    bool ok = tool.fileRemove(String("*.tmp"));
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(exists("one.tmp"));
    EXPECT_FALSE(exists("two.tmp"));
    EXPECT_TRUE(exists("three.dat"));
}

// A line feed ends a line and does not open another, so "a\n" is one line and "\n\n" is two empty
// ones. Carriage returns stay in the text.
TEST_F(ToolFileTest, ReadsLines) {
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb", {"a", "b"}},
        {"a\n", {"a"}},
        {"a\r\n", {"a\r"}},
        {"", {}},
        {"\n\n", {"", ""}},
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
    };
    for (const auto& c : cases) {
        write("in.txt", c.content);
        vString lines;
        // Lines are appended to the list, so earlier content has to survive.
        lines.emplace_back("earlier");
        EXPECT_TRUE(tool.fileTovStr(lines, at("in.txt")));
        std::vector<std::string> expected = {"earlier"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(plain(lines), expected);
    }
    vString lines;
    EXPECT_FALSE(tool.fileTovStr(lines, at("missing.txt")));
    EXPECT_FALSE(tool.fileTovStr(lines, String(root.c_str())));  // a directory cannot be read
    // Neither failed call may leave a partial result behind.
    EXPECT_TRUE(lines.empty());
}

TEST_F(ToolFileTest, WritesAndReadsBackLines) {
    // A line longer than one read buffer, and many lines crossing buffer boundaries.
    vString lines;
    lines.emplace_back("first");
    lines.emplace_back(100000, 'L');
    for (int i = 0; i < 20000; ++i) lines.emplace_back("line");
    // An empty line inside the file must not be dropped or merged with its neighbours.
    lines.emplace_back("");
    lines.emplace_back("last");
    ASSERT_TRUE(tool.vStrToFile(lines, at("out.txt")));
    vString back;
    ASSERT_TRUE(tool.fileTovStr(back, at("out.txt")));
    EXPECT_EQ(plain(back), plain(lines));

    vString shorter;
    shorter.emplace_back("only");
    // Without truncation, the tail of the much longer first file would follow the single line.
    ASSERT_TRUE(tool.vStrToFile(shorter, at("out.txt")));  // truncates
    back.clear();
    ASSERT_TRUE(tool.fileTovStr(back, at("out.txt")));
    EXPECT_EQ(plain(back), std::vector<std::string>{"only"});

    EXPECT_FALSE(tool.vStrToFile(lines, at("no/such/dir/out.txt")));
    // This device can be opened but refuses writes for lack of space, so the failure shows up
    // after the open has succeeded, possibly not before buffered data is flushed.
    EXPECT_FALSE(tool.vStrToFile(lines, "/dev/full"));  // the writes fail: not a success
}

TEST_F(ToolFileTest, FileLength) {
    write("sized", std::string(12345, 'z'));
    int fd = open((root + "/sized").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Takes an open descriptor rather than a path, and returns the size in bytes.
    EXPECT_EQ(_filelength(fd), 12345);
    close(fd);
    // An invalid descriptor gives -1, which cannot be confused with the 0 of an empty file.
    EXPECT_EQ(_filelength(-1), -1);
}

// Both calls return false and leave the caller's string alone, so its earlier value remains
// usable.
TEST_F(ToolFileTest, DialogsDoNothing) {
    String out("kept");
    EXPECT_FALSE(tool.fileOpenDialog(String("Open"), "*.tmx", out));
    EXPECT_FALSE(tool.fileSaveDialog(String("Save"), "*.tmx", out));
    EXPECT_EQ(out, "kept");
}
