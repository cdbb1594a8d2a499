/*
 * Checks that writeFileSafely replaces a file as a whole or leaves it as it was. The content comes
 * from a callback whose false return means failure: writeText plays the success and refuse the
 * failure. entriesIn counts what remains in the temporary directory, so a forgotten temporary file
 * shows up as one entry too many. The last case takes the same promise through XML saving, with a
 * file size limit standing in for a full disk.
 */
#include "support/TestSupport.h"

#include <filesystem>
#include <sys/stat.h>

#include "core/SafeFile.h"

using namespace Orvalith;
using OrvalithTest::readFile;
using OrvalithTest::TempDir;
using OrvalithTest::writeFile;

namespace {

bool writeText(FILE* file, void* text) { return std::fputs(static_cast<const char*>(text), file) >= 0; }
// Some text is written before failing, so there is partial output that must not reach the target.
bool refuse(FILE* file, void*) {
    std::fputs("half", file);
    return false;
}

size_t entriesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST(SafeFile, ReplacesKeepsModeAndFollowsLinks) {
    TempDir temp;
    const std::string path = temp.file("a.txt");
    char fresh[] = "fresh\n";
    ASSERT_TRUE(Internal::writeFileSafely(path.c_str(), writeText, fresh));
    EXPECT_EQ(readFile(path), "fresh\n");

    // A mode unlike the usual default of a new file, so the later stat shows it was carried over.
    chmod(path.c_str(), 0640);
    char second[] = "second\n";
    ASSERT_TRUE(Internal::writeFileSafely(path.c_str(), writeText, second));
    EXPECT_EQ(readFile(path), "second\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const std::string link = temp.file("link.txt");
    std::filesystem::create_symlink(path, link);
    char third[] = "through the link\n";
    ASSERT_TRUE(Internal::writeFileSafely(link.c_str(), writeText, third));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(path), "through the link\n");
    EXPECT_EQ(entriesIn(temp.path()), 2u);  // no temporary file left behind
}

TEST(SafeFile, AFailedWriteLeavesTheOldFile) {
    TempDir temp;
    const std::string path = temp.file("keep.txt");
    writeFile(path, "precious\n");
    EXPECT_FALSE(Internal::writeFileSafely(path.c_str(), refuse, nullptr));
    EXPECT_EQ(readFile(path), "precious\n");
    // writeText would pass null to fputs, so a directory has to be refused before the callback
    // runs.
    EXPECT_FALSE(Internal::writeFileSafely(temp.path().c_str(), writeText, nullptr));  // a directory
    EXPECT_FALSE(Internal::writeFileSafely(temp.file("missing/dir/x").c_str(), refuse, nullptr));
    EXPECT_EQ(entriesIn(temp.path()), 1u);
}

// A disk that fills up while the document is written must not cost the saved one.
TEST(SafeFile, XMLSaveOnAFullDiskKeepsThePreviousFile) {
    TempDir temp;
    Main* kit = Main::Instance();
    XMLMgr* mgr = kit->IXMLMgr();
    XML* xml = mgr->get(mgr->create("settings"));
    ASSERT_NE(xml, nullptr);
    const std::string path = temp.file("settings.xml");
    ASSERT_EQ(xml->saveToFile(path.c_str()), 0);
    const std::string saved = readFile(path);
    ASSERT_FALSE(saved.empty());

    ASSERT_TRUE(xml->nodeCreate("big"));
    // 64 KiB of text is far beyond the 4 KiB allowed below.
    ASSERT_TRUE(xml->setText(std::string(64 * 1024, 'x').c_str()));
    int rc = 0;
    {
        // Files may not grow past 4 KiB: the write fails part-way.
        OrvalithTest::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        // The code is carried out of the block so that the limit ends before the files are read
        // and compared.
        rc = xml->saveToFile(path.c_str());
    }
    EXPECT_EQ(rc, -767);
    EXPECT_EQ(readFile(path), saved);
    EXPECT_EQ(entriesIn(temp.path()), 1u);
    Main::Terminate();
}

}  // namespace
