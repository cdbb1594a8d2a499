// The XML manager: names and IDs, loading from files and buffers, renaming, dumps and shut-down.
#include "support/TestSupport.h"

#include <sstream>
#include <string>
#include <vector>

#include "storage/XMLPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// Tests drive the manager through create(), loadFromFile(), loadFromBuffer() and setName(), and
// check the returned code, the open count and the log. IDs count up from 0x08000000 and failures
// are negative, so many tests depend on the exact order of their calls: an added or moved call can
// shift the IDs expected later.
class XMLManager : public KitTest {
protected:
    XMLMgr* mgr() { return kit->IXMLMgr(); }
    int fromText(const std::string& text, const char* name) {
        // The size is passed along, so a zero byte inside the text reaches the parser instead of
        // ending it.
        return mgr()->loadFromBuffer(text.data(), static_cast<int>(text.size()), name);
    }
};

TEST_F(XMLManager, CreateFollowsTheNameRules) {
    // Names keep 63 characters. This one loses its last, and the 65 characters of long64 + "x" are
    // cut to the same 63, so the second is refused as already in use.
    const std::string long64(64, 'n');
    const struct {
        const char* label;
        std::string name;
        int expected;
    } cases[] = {
        {"empty", "", -511},
        {"reserved #", "#x", -511},
        {"reserved @", "@ov8/x", -511},
        {"first", "doc", 0x08000000},
        {"in use", "doc", -255},
        {"second", "other", 0x08000001},
        {"cut to 63", long64, 0x08000002},
        {"cut collides", long64 + "x", -255},
    };
    // The cases build on each other and must run in this order. Refused creates use up no ID:
    // "doc" is refused after 0x08000000, and the next success still gets 0x08000001.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(mgr()->create(c.name.c_str()), c.expected);
    }
    EXPECT_EQ(mgr()->get(0x08000002)->getName(), String(63, 'n'));
    // For get(), 0 stands for the first document made, not for whichever is open: once that one is
    // closed the answer is null, although two others remain.
    EXPECT_EQ(mgr()->get(0), mgr()->get(0x08000000));
    EXPECT_EQ(mgr()->get(0x08000005), nullptr);
    EXPECT_EQ(mgr()->getCount(), 3);
    EXPECT_EQ(OrvalithTest::countOf(logText(),
                                    "\n[XMLMgr] Warning: couldn't create new XML 'doc' as its name is "
                                    "already in use.\n"),
              1u);
    // Closed IDs are not handed out again, and get(0) follows only the first document.
    EXPECT_TRUE(mgr()->close(0x08000000));
    EXPECT_FALSE(mgr()->close(0x08000000));
    EXPECT_EQ(mgr()->get(0), nullptr);
    EXPECT_EQ(mgr()->create("doc"), 0x08000003);
    // For close(), 0 means every open document. Three are open here and the count drops to 0, so
    // the second call finds nothing to close and returns false.
    EXPECT_TRUE(mgr()->close(0));
    EXPECT_FALSE(mgr()->close(0));
    EXPECT_EQ(mgr()->getCount(), 0);
}

TEST_F(XMLManager, LoadFromFileNamesAndFailures) {
    OrvalithTest::writeFile(temp.file("stage.one.xml"), "<stage id=\"1\"/>");
    OrvalithTest::writeFile(temp.file("broken.xml"), "<a><b></a>");
    const std::string stage = temp.file("stage.one.xml");
    int id = mgr()->loadFromFile(stage.c_str(), "");
    ASSERT_EQ(id, 0x08000000);
    // Without a given name the file's name is used, less its last extension: "stage.one.xml"
    // becomes "stage.one".
    EXPECT_EQ(mgr()->get(id)->getName(), "stage.one");
    EXPECT_EQ(mgr()->get(id)->getAttributeInt("id", 0), 1) << "the cursor starts on the root element";
    EXPECT_EQ(mgr()->loadFromFile(stage.c_str(), ""), -255) << "the name is in use";
    // Files may not take a reserved name, while loadFromBuffer() accepts one.
    EXPECT_EQ(mgr()->loadFromFile(stage.c_str(), "#mine"), -510);
    EXPECT_EQ(mgr()->loadFromFile("", "x"), -511);
    // A missing file gets the same code as a broken one; the log tells them apart by the parser's
    // error name.
    EXPECT_EQ(mgr()->loadFromFile(temp.file("missing.xml").c_str(), "m"), -255);
    EXPECT_EQ(mgr()->loadFromFile(temp.file("broken.xml").c_str(), ""), -255);
    EXPECT_EQ(mgr()->loadFromFile(temp.path().c_str(), "dir"), -255) << "a directory is no document";
    EXPECT_EQ(mgr()->getCount(), 1) << "failed loads leave no document behind";
    // The first document has 0x08000000, so reaching 4 means that three of the six failed loads
    // each used up an ID.
    EXPECT_EQ(mgr()->create("next"), 0x08000004) << "IDs of failed loads are not reused";
    // A Windows-style path works as well.
    std::string backslashed = stage;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    EXPECT_GT(mgr()->loadFromFile(backslashed.c_str(), "again"), 0);
    const std::string text = logText();
    EXPECT_NE(text.find("\n[XMLMgr] Error: couldn't parse '" + temp.file("missing.xml") +
                        "' XML (XML_ERROR_FILE_NOT_FOUND).\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n[XMLMgr] Error: couldn't parse '" + temp.file("broken.xml") + "' XML (XML_ERROR_"),
              std::string::npos);
    EXPECT_NE(text.find("couldn't create new XML 'stage.one' as its name is already in use."), std::string::npos);
}

TEST_F(XMLManager, LoadFromBufferNamesAndFailures) {
    const std::string doc = "<r><c/></r>";
    int id = fromText(doc, "#shared");
    ASSERT_GT(id, 0);
    EXPECT_EQ(mgr()->get(id)->getName(), "#shared");
    EXPECT_EQ(fromText(doc, "#shared"), -255) << "a reserved name is unique too";
    EXPECT_GT(fromText(doc, "@shared"), 0) << "a different reserved character is another name";
    EXPECT_EQ(fromText(doc, ""), -511);
    // A null buffer, a zero length and a negative length share one code, checked apart from the
    // empty name's -511.
    EXPECT_EQ(mgr()->loadFromBuffer(nullptr, 5, "n"), -510);
    EXPECT_EQ(mgr()->loadFromBuffer(doc.data(), 0, "n"), -510);
    EXPECT_EQ(mgr()->loadFromBuffer(doc.data(), -4, "n"), -510);
    EXPECT_EQ(fromText("<r><c></r>", "bad"), -255);
    EXPECT_EQ(fromText("", "n"), -510);
    // Only length bytes are read: a cut document does not parse.
    EXPECT_EQ(mgr()->loadFromBuffer(doc.data(), 5, "cut"), -255);
    EXPECT_EQ(mgr()->getCount(), 2);
    EXPECT_NE(logText().find("\n[XMLMgr] Error: couldn't parse from give buffer 'bad' XML (XML_ERROR_"),
              std::string::npos);
}

TEST_F(XMLManager, HostileBuffersFailCleanly) {
    // 5000 nested elements, well formed, so only the depth can be the reason to refuse them.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    for (int i = 0; i < 5000; ++i) deep += "</a>";
    // The second case gives its length, 8, because the constructor without one would stop at the
    // zero byte after "<a>".
    const std::string cases[] = {
        deep,
        std::string("<a>\0</a>", 8),
        "<a b=\"1\" b=\"2\"/>",
        "<a>&unknown;</a>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
        std::string(1, '\xff') + "<a/>",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        int id = fromText(text, "hostile");
        // Either outcome passes, as long as a refusal is -255 and an accepted document can be read
        // and closed. Closing matters for the next case: with "hostile" still open, its -255 could
        // come from the name instead of the parser.
        if (id > 0) {
            // Accepted input must still be a usable document that says nothing of the file system.
            XML* xml = mgr()->get(id);
            String out;
            if (xml->getText(out)) {
                EXPECT_EQ(out.find("root:"), String::npos);
            }
            EXPECT_TRUE(mgr()->close(id));
        } else {
            EXPECT_EQ(id, -255);
        }
    }
    // The loop above would also accept this input being loaded; here the refusal itself is
    // required.
    EXPECT_EQ(fromText(deep, "deep"), -255) << "nesting beyond the parser's limit is refused";
    EXPECT_EQ(mgr()->getCount(), 0);
}

TEST_F(XMLManager, RenameRules) {
    int a = mgr()->create("a");
    int b = mgr()->create("b");
    // Renaming has its own codes: -502 for an empty or reserved name and -246 for one in use,
    // where create() gives -511 and -255.
    EXPECT_EQ(mgr()->setName(a, ""), -502);
    EXPECT_EQ(mgr()->setName(a, "@x"), -502);
    EXPECT_EQ(mgr()->setName(0x08000077, "free"), -1782);
    EXPECT_EQ(mgr()->setName(a, "a"), 0) << "its own name";
    EXPECT_EQ(mgr()->setName(a, "b"), -246);
    EXPECT_EQ(mgr()->setName(b, "c"), 0);
    EXPECT_EQ(mgr()->get(b)->getName(), "c");
    // The same rename failed three calls earlier; it works now because the other document has
    // moved on to "c" and freed "b".
    EXPECT_EQ(mgr()->setName(a, "b"), 0);
    EXPECT_EQ(mgr()->get(a)->getName(), "b");
    EXPECT_NE(logText().find("\n[XMLMgr] Warning: couldn't modify the XML name to 'b' as it is already in use.\n"),
              std::string::npos);
}

TEST_F(XMLManager, StateDumps) {
    mgr()->info(0);
    OrvalithTest::writeFile(temp.file("f.xml"), "<f/>");
    int created = mgr()->create("made");
    int file = mgr()->loadFromFile(temp.file("f.xml").c_str(), "");
    fromText("<b/>", "buf");
    // Closing one of three documents makes the current count differ from the total, so the dump
    // must show 2 against 3.
    mgr()->close(created);
    mgr()->info(-1);
    mgr()->info(file);
    mgr()->create("made2");
    mgr()->info(0);
    const std::string text = logText();
    EXPECT_NE(text.find("\n[XML Manager] Info:\n"
                        "|  Total elements opened: 0\n"
                        "|  Maximum elements opened : 0\n"
                        "|  Current elements opened : 0\n"
                        "|  \n"
                        "|  - There is not any XML opened.\n"
                        "\n"),
              std::string::npos)
        << text;
    // This must come from a dump made before "made2", which raises the counts. The empty line
    // right after them shows that no documents are listed in it.
    EXPECT_NE(text.find("|  Total elements opened: 3\n"
                        "|  Maximum elements opened : 3\n"
                        "|  Current elements opened : 2\n"
                        "\n"),
              std::string::npos);
    // The log writes its prefix once per message, and each document's heading is one message.
    EXPECT_NE(text.find("|  \n- XML id 0x8000001 'f':\n|    Source '" + temp.file("f.xml") + "'\n"), std::string::npos);
    EXPECT_NE(text.find("|  \n- XML id 0x8000002 'buf':\n|    Source 'buf'\n"), std::string::npos);
    EXPECT_NE(text.find("|  \n- XML id 0x8000003 'made2':\n|    Source '(created in memory)'\n"), std::string::npos);
}

TEST_F(XMLManager, ShutDownReportsDocumentsLeftOpen) {
    mgr()->create("one");
    mgr()->create("two");
    // The shutdown has to happen inside the test, since the warning is written then and the log is
    // read afterwards.
    Main::Terminate();
    EXPECT_NE(logText().find("\n[XMLMgr] Warning: your application has left 2 elements opened.\n"), std::string::npos);
}

}  // namespace

namespace {

// The log callback is a plain function, so the lines it receives are gathered in a global. Each is
// copied, and tinyXMLBlocks() clears the list before asking for a new report.
std::vector<std::string> g_memoryReport;
void keepReportLine(const char* text) { g_memoryReport.emplace_back(text); }

// Blocks of the module "tinyXML2" not released yet, from the memory report (at MSL_HIGH its
// columns are module, allocations, releases, bytes); 0 before the module's first allocation.
int tinyXMLBlocks() {
    g_memoryReport.clear();
    CMem::info(0);
    for (const std::string& line : g_memoryReport) {
        std::istringstream fields(line);
        std::string name;
        int allocs = 0, releases = 0;
        // Headings and other lines that do not read as a word and two numbers fail the extraction
        // and are skipped. With 5 allocations and 3 releases the result is 2.
        if (fields >> name >> allocs >> releases && name == "tinyXML2") return allocs - releases;
    }
    return 0;
}

TEST(XMLMemory, DocumentsAreCountedUnderTinyXML2) {
    // Level and callback are set before the first report, since tinyXMLBlocks() relies on both:
    // the level gives the columns it reads, the callback the lines.
    CMem::setLogLevel(CMem::MSL_HIGH);
    CMem::setLogCallback(keepReportLine, 0, nullptr);
    Main* kit = Main::Instance();
    const int before = tinyXMLBlocks();
    int a = kit->IXMLMgr()->create("a");
    int b = kit->IXMLMgr()->create("b");
    // Each open document counts as one block of the module, measured against the count taken
    // before so that earlier allocations do not matter.
    EXPECT_EQ(tinyXMLBlocks(), before + 2);
    kit->IXMLMgr()->close(a);
    kit->IXMLMgr()->close(b);
    EXPECT_EQ(tinyXMLBlocks(), before);
    // There is no fixture here, so the test starts and ends the kit itself.
    Main::Terminate();
}

}  // namespace
