// XML documents kept as "OV8_XML" blocks of CDC archives: saving, loading, removing, existence.
#include "support/TestSupport.h"

#include <filesystem>

#include "storage/XMLPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// Each test starts with an empty archive, data.cdc, that stays open under the handle in archive. A
// test builds a document with sample(), saves it through that handle or by path, then reads it
// back through the manager or as a raw block. Whole documents are compared by their printed text,
// single values by moving the cursor. Because the fixture's archive stays open, an archive count
// of 1 means that nothing else was left open.
class XMLArchive : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        archivePath = temp.file("data.cdc");
        archive = kit->IArchiveMgr()->create(archivePath.c_str(), 0);
        ASSERT_GT(archive, 0);
    }
    XMLMgr* mgr() { return kit->IXMLMgr(); }
    // A document with attributes and nested elements.
    XML* sample(const char* name) {
        // nodeCreate() moves the cursor into the new element, so the calls after it work on that
        // element. nodeFirst() goes back to the root, which makes the second layer a sibling of
        // the first. The cursor is left on the second layer, and tests that want the root must
        // move it there.
        XML* xml = mgr()->get(mgr()->create(name));
        EXPECT_TRUE(xml->setAttributeInt("version", 10));
        EXPECT_TRUE(xml->nodeCreate("layer"));
        EXPECT_TRUE(xml->setAttributeString("name", "sky & sea"));
        EXPECT_TRUE(xml->nodeCreate("data"));
        EXPECT_TRUE(xml->setText("1,2,3"));
        EXPECT_TRUE(xml->nodeFirst());
        EXPECT_TRUE(xml->nodeCreate("layer"));
        EXPECT_TRUE(xml->setAttributeFloat("opacity", 0.25f));
        return xml;
    }
    static std::string printed(XML* xml) {
        tinyxml2::XMLPrinter printer;
        // Printing the underlying tinyxml2 tree gives one string that covers elements, attributes
        // and text, whatever the cursor points to.
        xml->impl()->document->Print(&printer);
        return printer.CStr();
    }
    // Name and type together pick the block. The type must match the one documents are saved
    // under, or the lookup would miss them.
    Archive::Block block(const char* name) {
        Archive::Block b;
        kit->ITool()->szCopy(b.name, name, sizeof b.name);
        kit->ITool()->szCopy(b.type, "OV8_XML", sizeof b.type);
        return b;
    }
    std::string archivePath;
    int archive = 0;
};

TEST_F(XMLArchive, BlockRoundTrip) {
    XML* xml = sample("level");
    const std::string text = printed(xml);
    // An empty block name stands for the document's own name, so this block is "level".
    ASSERT_EQ(xml->save(archive, ""), 0);
    ASSERT_EQ(xml->save(archive, "copy"), 0);

    // The block is the printed text without its terminating zero, compressed.
    Archive* a = kit->IArchiveMgr()->get(archive);
    Archive::Block b = block("level");
    ASSERT_EQ(a->blockLoad(b), 0);
    EXPECT_EQ(b.store, ABS_ZLIB);
    // The string is built from b.size, so a stored terminating zero would make it one byte longer
    // than text and fail here.
    EXPECT_EQ(std::string(static_cast<const char*>(b.data), b.size), text);
    a->blockLoadReleaseData(b);

    // The block "copy" is loaded because "level" is still open under its own name. The document is
    // named after the block, while its root element stays "level".
    int id = mgr()->load(archive, "copy");
    ASSERT_GT(id, 0);
    XML* back = mgr()->get(id);
    EXPECT_EQ(back->getName(), "copy");
    EXPECT_EQ(printed(back), text);
    String name;
    ASSERT_TRUE(back->nodeGetName(name));
    EXPECT_EQ(name, "level");
    // The path starts with the root's own name and takes the first layer, the one with data in it.
    // From data, nodeParent() returns to that layer and nodeNext() goes on to the second.
    ASSERT_TRUE(back->nodePointTo(vString{"level", "layer", "data"}));
    String data;
    ASSERT_TRUE(back->getText(data));
    EXPECT_EQ(data, "1,2,3");
    ASSERT_TRUE(back->nodeParent());
    EXPECT_EQ(back->getAttributeString("name", ""), "sky & sea");
    ASSERT_TRUE(back->nodeNext());
    EXPECT_FLOAT_EQ(back->getAttributeFloat("opacity", 0.0f), 0.25f);

    EXPECT_EQ(mgr()->load(archive, "level"), -255) << "the name is taken by the open document";
    back->info(0);
    EXPECT_NE(logText().find("Source 'copy(" + archivePath + ")'\n"), std::string::npos) << logText();
}

TEST_F(XMLArchive, SavingAnUnchangedDocumentWritesNothing) {
    XML* xml = sample("level");
    ASSERT_EQ(xml->save(archive, ""), 0);
    const std::string before = OrvalithTest::readFile(archivePath);
    ASSERT_EQ(xml->save(archive, ""), 0);
    // The whole file is compared, so even a rewrite that only moved the block would show.
    EXPECT_EQ(OrvalithTest::readFile(archivePath), before);
    // The cursor is still on the second layer, so this adds a version attribute there and leaves
    // the root's 10 alone. Either way the document has changed and must be written.
    ASSERT_TRUE(xml->setAttributeInt("version", 11));
    ASSERT_EQ(xml->save(archive, ""), 0);
    EXPECT_NE(OrvalithTest::readFile(archivePath), before);
}

TEST_F(XMLArchive, PathWithoutExtensionWorksAgainAndAgain) {
    const std::string path = temp.file("settings");
    XML* xml = sample("doc");
    // Round 0 makes the archive; rounds 1 and 2 must find it again from the same path without
    // extension and replace the block in it.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // round has to be set on the root, because a loaded document starts there and is asked for
        // it without moving the cursor.
        ASSERT_TRUE(xml->nodeFirst());
        ASSERT_TRUE(xml->setAttributeInt("round", round));
        ASSERT_EQ(xml->save(path.c_str(), "cfg"), 0);
        EXPECT_TRUE(mgr()->exist(path.c_str(), "cfg"));
        int id = mgr()->load(path.c_str(), "cfg");
        ASSERT_GT(id, 0);
        EXPECT_EQ(mgr()->get(id)->getAttributeInt("round", -1), round);
        // Without this the name "cfg" would still be taken in the next round and the load would
        // fail.
        mgr()->close(id);
    }
    EXPECT_TRUE(std::filesystem::exists(path + ".cdc"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(kit->IArchiveMgr()->getCount(), 1) << "the path forms close what they open";
    // Backslashes and the full name reach the same archive.
    std::string backslashed = path + ".cdc";
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    EXPECT_GT(mgr()->load(backslashed.c_str(), "cfg"), 0);
}

TEST_F(XMLArchive, ExistingFileThatIsNoArchiveIsLeftAlone) {
    const std::string path = temp.file("notes");
    // The file lies at the exact path, without extension. The save must fail on it and not fall
    // back to making notes.cdc beside it.
    OrvalithTest::writeFile(path, "just text, not an archive");
    XML* xml = sample("doc");
    EXPECT_LT(xml->save(path.c_str(), "cfg"), 0);
    EXPECT_EQ(OrvalithTest::readFile(path), "just text, not an archive");
    EXPECT_FALSE(std::filesystem::exists(path + ".cdc"));
    EXPECT_LT(mgr()->load(path.c_str(), "cfg"), 0);
    EXPECT_FALSE(mgr()->exist(path.c_str(), "cfg"));
}

TEST_F(XMLArchive, Failures) {
    XML* xml = sample("doc");
    // No archive is open under this handle. Save and load answer -1791, the same code as for a
    // missing block, while a path with no file gives -668.
    EXPECT_EQ(xml->save(0x02000099, "x"), -1791);
    EXPECT_EQ(xml->save("", "x"), -511);
    EXPECT_EQ(mgr()->load(0x02000099, "x"), -1791);
    EXPECT_EQ(mgr()->load(archive, ""), -511);
    EXPECT_EQ(mgr()->load("", "x"), -511);
    EXPECT_EQ(mgr()->load(temp.file("none.cdc").c_str(), "x"), -668);
    EXPECT_EQ(mgr()->load(archive, "missing"), -1791);
    EXPECT_NE(logText().find("\n[XMLMgr] Warning: couldn't load '" + archivePath + "|missing' XML.\n"),
              std::string::npos);

    // A block that is not a whole document.
    Archive::Block b = block("broken");
    // The tags do not match, so the block itself loads well and the failure comes from the parser.
    std::string text = "<a><b></a>";
    b.data = text.data();
    b.size = static_cast<unsigned int>(text.size());
    ASSERT_EQ(kit->IArchiveMgr()->get(archive)->blockAdd(b), 0);
    EXPECT_EQ(mgr()->load(archive, "broken"), -255);
    EXPECT_NE(logText().find("\n[XMLMgr] Error: couldn't parse '" + archivePath + "|broken' XML (XML_ERROR_"),
              std::string::npos);
    // The one document left is the sample; the failed loads added none.
    EXPECT_EQ(mgr()->getCount(), 1);
}

TEST_F(XMLArchive, ReservedBlockNames) {
    XML* xml = sample("doc");
    ASSERT_EQ(xml->save(archive, "#tileset"), 0);
    int id = mgr()->load(archive, "#tileset");
    ASSERT_GT(id, 0);
    EXPECT_EQ(mgr()->get(id)->getName(), "#tileset");
    EXPECT_EQ(mgr()->load(archive, "#tileset"), -255) << "two documents never share a name";
    // The document is open too, yet the answer is -502 and not the -246 of an open document: the
    // name is refused first.
    EXPECT_EQ(mgr()->remove(archive, "#tileset"), -502);
}

TEST_F(XMLArchive, RemoveAndExist) {
    XML* xml = sample("doc");
    ASSERT_EQ(xml->save(archive, ""), 0);
    EXPECT_TRUE(mgr()->exist(archive, "doc"));
    // The path form works while the same archive is open by handle.
    EXPECT_TRUE(mgr()->exist(archivePath.c_str(), "doc"));
    EXPECT_FALSE(mgr()->exist(archive, "other"));
    EXPECT_FALSE(mgr()->exist(0x02000099, "doc"));
    // The document was created here and never loaded from the block; having its name open is
    // enough to block the removal.
    EXPECT_EQ(mgr()->remove(archive, "doc"), -246) << "the document is open";
    EXPECT_EQ(mgr()->remove(archive, ""), -502);
    EXPECT_EQ(mgr()->remove(0x02000099, "x"), -1782);
    mgr()->close(xml->getID());
    EXPECT_EQ(mgr()->remove(archive, "doc"), 0);
    EXPECT_FALSE(mgr()->exist(archive, "doc"));
    // The block is already gone, so a second removal reports it as missing.
    EXPECT_EQ(mgr()->remove(archive, "doc"), -1791);
    EXPECT_LT(mgr()->load(archive, "doc"), 0);
}

}  // namespace
