/*
 * Checks how the tool splits paths, compares extensions and resolves real locations on disk.
 * Backslashes in the input count as separators and come out as forward slashes. The split and
 * extension tests work on text alone, while the absolute path and executable tests take realpath
 * as an independent answer. The failures tried here return false and leave the output string as it
 * was.
 */
#include <Orvalith/Tool.h>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvalith;

namespace {

class ToolPathTest : public ::testing::Test {
protected:
    Tool tool;
};

}  // namespace

TEST_F(ToolPathTest, SplitsPaths) {
    struct Case {
        const char* path;
        const char* name;
        const char* dir;
        const char* ext;
    } cases[] = {
        {"C:\\data\\level.tmx", "level", "C:/data", "tmx"},
        {"a\\b\\c.txt", "c", "a/b", "txt"},
        {"mixed/dir\\file.png", "file", "mixed/dir", "png"},
        {"c.txt", "c", "", "txt"},                       // no directory
        {"archive.tar.gz", "archive.tar", "", "gz"},     // double extension
        {".bashrc", "", "", "bashrc"},                   // dot file: its only '.' starts the name
        {"dir/.hidden.cfg", ".hidden", "dir", "cfg"},
        {"dir/", "", "dir", ""},                         // ends with a separator
        {"dir.old/file", "file", "dir.old", "old/file"}, // the last '.' of the whole path
        {"noext", "noext", "", ""},
        {"/abs/x.y", "x", "/abs", "y"},
        {"/top", "top", "", ""},
    };
    for (const auto& c : cases) {
        // The stale contents show that a missing part is written as an empty string: for "noext"
        // the extension must become "", and the call still returns true.
        String name("stale"), dir("stale"), ext("stale");
        EXPECT_TRUE(tool.fileGetName(String(c.path), name)) << c.path;
        EXPECT_TRUE(tool.fileGetDir(String(c.path), dir)) << c.path;
        EXPECT_TRUE(tool.fileGetExtension(String(c.path), ext)) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
}

TEST_F(ToolPathTest, EmptyPathLeavesOutputsAlone) {
    String out("kept");
    EXPECT_FALSE(tool.fileGetName(String(), out));
    EXPECT_FALSE(tool.fileGetDir(String(), out));
    EXPECT_FALSE(tool.fileGetExtension(String(), out));
    EXPECT_FALSE(tool.fileGetAbsolutePath(String(), out));
    EXPECT_EQ(out, "kept");
}

TEST_F(ToolPathTest, ChecksExtensions) {
    struct Case {
        const char* path;
        const char* ext;
        bool match;
    } cases[] = {
        {"image.png", "png", true},     {"image.PNG", "png", false}, {"dir.old/file", "old/file", true},
        {"dir.old\\file", "old/file", true}, {"image", "png", false}, {"", "png", false},
        {"image.png", "", false},       {"image.png.bak", "png", false}, {"image.", "", false},
        {"a.cdc", ".cdc", false},
    };
    // The comparison respects case and takes the extension without its dot, so "a.cdc" does not
    // match ".cdc" although the text ends that way. An empty extension does not match even
    // "image.".
    for (const auto& c : cases)
        EXPECT_EQ(tool.fileCheckExtension(String(c.path), String(c.ext)), c.match) << c.path << " / " << c.ext;
}

TEST_F(ToolPathTest, ExecutableDirectory) {
    String out;
    ASSERT_TRUE(tool.fileGetExePath(out));
    char self[PATH_MAX];
    // A relative program name is resolved against the current directory, so that directory must
    // still be the one the program was started in.
    ASSERT_NE(realpath(program_invocation_name, self), nullptr);
    // dirname may write into its argument, so it gets the local array, which is not read again.
    EXPECT_EQ(out, dirname(self));
}

TEST_F(ToolPathTest, AbsolutePath) {
    OrvalithTest::TempDir dir;
    std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::string file = sub + "/f.txt";
    OrvalithTest::writeFile(file, "x");

    char real[PATH_MAX];
    ASSERT_NE(realpath(file.c_str(), real), nullptr);
    String out;
    // The path mixes a ".." step with a backslash and must reduce to sub/f.txt. The expected text
    // comes from realpath because the temporary directory may itself lie behind a symbolic link.
    EXPECT_TRUE(tool.fileGetAbsolutePath(String((sub + "/../sub\\f.txt").c_str()), out));
    EXPECT_EQ(out, real);

    String kept("kept");
    EXPECT_FALSE(tool.fileGetAbsolutePath(String((sub + "/missing").c_str()), kept));
    EXPECT_EQ(kept, "kept");
}
