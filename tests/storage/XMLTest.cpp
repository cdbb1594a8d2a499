// One XML document: its cursor, attributes, text, comments and files.
#include "support/TestSupport.h"

#include <filesystem>

#include "storage/XMLPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// Builds XML documents through the kit's manager, drives them with cursor, attribute, text and
// comment calls, and checks return values, cursor name and printed tree against exact
// expectations. Documents come from a literal or from create, and are then changed only through
// the XML interface; the tests look inside impl() just to print or to compare the cursor and the
// stored node. The calls form sequences: each starts from the cursor, stored node and tree that
// the one before it left, so moving or dropping a call changes what the later checks should see.
const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class XMLDoc : public KitTest {
protected:
    // A gtest ASSERT cannot be used in a function that returns a value, so a failed parse is
    // recorded with the text that caused it and the lookup still runs with that id.
    XML* fromText(const std::string& text, const char* name = "doc") {
        int id = kit->IXMLMgr()->loadFromBuffer(text.data(), static_cast<int>(text.size()), name);
        EXPECT_GT(id, 0) << text;
        return kit->IXMLMgr()->get(id);
    }
    // Prints the tree in memory with tinyxml2's own printer, so a case can check the structure
    // without going through saveToFile. The result is copied into a string because the printer's
    // buffer ends with the printer.
    static std::string printed(XML* xml) {
        tinyxml2::XMLPrinter printer;
        xml->impl()->document->Print(&printer);
        return printer.CStr();
    }
    // An element name cannot contain '<', so the fallback text can't be mistaken for a real name
    // when the cursor is on no element.
    static std::string cursorName(XML* xml) {
        String name;
        return xml->nodeGetName(name) ? std::string(name.c_str()) : std::string("<none>");
    }
};

TEST_F(XMLDoc, NewDocumentHoldsDeclarationAndRoot) {
    int id = kit->IXMLMgr()->create("level");
    ASSERT_EQ(id, 0x08000000);
    XML* xml = kit->IXMLMgr()->get(id);
    EXPECT_EQ(printed(xml), std::string(kDeclaration) + "<level/>\n");
    EXPECT_EQ(cursorName(xml), "level");
    // Creating a node also moves the cursor onto it: the attribute set next lands on child, not on
    // level, as the printed text shows.
    EXPECT_TRUE(xml->nodeCreate("child"));
    EXPECT_TRUE(xml->setAttributeInt("n", 3));
    EXPECT_EQ(printed(xml), std::string(kDeclaration) + "<level>\n    <child n=\"3\"/>\n</level>\n");
}

TEST_F(XMLDoc, CursorMoves) {
    // A comment lies between e1 and e2 and a text between e2 and e3, so that nodeNext, which
    // passes over both, can be told from nodePrev, which stops at them.
    XML* xml = fromText("<a><b><c/></b><e1/><!--note--><e2/>text<e3/></a>");
    // The rows share one document and run in order, each from the cursor the previous row left.
    // The cursor column is checked after refused steps too: a failed path must leave the cursor
    // where it was, not part of the way along.
    const struct {
        const char* label;
        std::function<bool()> step;
        bool result;
        const char* cursor;
    } steps[] = {
        {"path of three", [&] { return xml->nodePointTo(3, "a", "b", "c"); }, true, "c"},
        {"missing last step", [&] { return xml->nodePointTo(3, "a", "b", "x"); }, false, "c"},
        {"missing first step", [&] { return xml->nodePointTo(1, "b"); }, false, "c"},
        {"no names", [&] { return xml->nodePointTo(0, "a"); }, false, "c"},
        {"null further name", [&] { return xml->nodePointTo(2, "a", static_cast<const char*>(nullptr)); }, false, "c"},
        {"list form",
         [&] {
             return xml->nodePointTo(vString{"a", "e1"});
         },
         true, "e1"},
        {"empty list", [&] { return xml->nodePointTo(vString{}); }, false, "e1"},
        {"next skips the comment", [&] { return xml->nodeNext(); }, true, "e2"},
        {"prev stops at the comment", [&] { return xml->nodePrev(); }, false, "e2"},
        {"next skips the text", [&] { return xml->nodeNext(); }, true, "e3"},
        {"prev stops at the text", [&] { return xml->nodePrev(); }, false, "e3"},
        {"no next", [&] { return xml->nodeNext(); }, false, "e3"},
        {"parent", [&] { return xml->nodeParent(); }, true, "a"},
        {"no parent above the root", [&] { return xml->nodeParent(); }, false, "a"},
        {"child", [&] { return xml->nodeChild(); }, true, "b"},
        {"next then prev", [&] { return xml->nodeNext() && xml->nodePrev(); }, true, "b"},
        {"store", [&] { return xml->nodeStore(); }, true, "b"},
        {"first", [&] { return xml->nodeFirst(); }, true, "a"},
        {"restore", [&] { return xml->nodeRestore(); }, true, "b"},
        {"null first name clears", [&] { return xml->nodePointTo(1, static_cast<const char*>(nullptr)); }, true,
         "<none>"},
        {"nothing moves from null",
         [&] {
             // The chain of || ends at the first call that returns true, so a false result means
             // that all eight calls ran and were refused. nodeRestore is among them although an
             // earlier row stored b.
             return xml->nodeNext() || xml->nodePrev() || xml->nodeParent() || xml->nodeChild() || xml->nodeStore() ||
                    xml->nodeRestore() || xml->nodeRemove() || xml->nodeCreate("x");
         },
         false, "<none>"},
        {"first again", [&] { return xml->nodeFirst(); }, true, "a"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.label);
        // The step has to run before the cursor is read. EXPECT lets the table go on after a
        // mismatch, so one wrong move can also show up in the rows below it; the first label
        // reported is the one to look at.
        EXPECT_EQ(s.step(), s.result);
        EXPECT_EQ(cursorName(xml), s.cursor);
    }
}

TEST_F(XMLDoc, RemovingTheRootThenTheDocumentNode) {
    XML* xml = fromText("<a><b><c/></b></a>");
    ASSERT_TRUE(xml->nodePointTo(3, "a", "b", "c"));
    // The stored node is c, two levels below the root that is removed next, so the removal has to
    // notice a stored node deep in the subtree and not just the removed node itself.
    ASSERT_TRUE(xml->nodeStore());
    ASSERT_TRUE(xml->nodeFirst());
    EXPECT_TRUE(xml->nodeRemove());
    // The cursor is the document node now: no element operations, no way up, and the stored
    // node went with the subtree.
    EXPECT_EQ(xml->impl()->cursor, xml->impl()->document);
    // tinyxml2 frees a deleted node with its children, so a pointer kept to c would dangle; it
    // must be null for nodeRestore to refuse.
    EXPECT_EQ(xml->impl()->stored, nullptr);
    EXPECT_FALSE(xml->nodeRestore());
    EXPECT_FALSE(xml->nodeParent());
    EXPECT_FALSE(xml->setAttributeInt("x", 1));
    EXPECT_FALSE(xml->nodeRename("x"));
    EXPECT_FALSE(xml->nodeRemove()) << "the document never removes itself";
    EXPECT_FALSE(xml->nodeRemove());
    // The text was loaded without a declaration, so nothing is left to print once the root is
    // gone.
    EXPECT_EQ(printed(xml), "");
    // The document node still accepts a comment and a new element, which is how an emptied
    // document gets a root again.
    EXPECT_TRUE(xml->setComment("fresh"));
    EXPECT_TRUE(xml->nodeCreate("x"));
    EXPECT_EQ(printed(xml), "<!--fresh-->\n<x/>\n");
    // The comment is now the document's first child, so nodeFirst has to look for the first
    // element and not the first node.
    EXPECT_TRUE(xml->nodeFirst());
    EXPECT_EQ(cursorName(xml), "x");
}

TEST_F(XMLDoc, StoredNodeOutsideTheRemovedSubtreeStays) {
    XML* xml = fromText("<a><b><c/></b><d/></a>");
    ASSERT_TRUE(xml->nodePointTo(2, "a", "d"));
    // d is a sibling of b, so removing b must leave the stored pointer alone; clearing it on every
    // removal would fail the restore below.
    ASSERT_TRUE(xml->nodeStore());
    ASSERT_TRUE(xml->nodePointTo(2, "a", "b"));
    ASSERT_TRUE(xml->nodeRemove());
    // After a removal the cursor goes to the parent of the removed node.
    EXPECT_EQ(cursorName(xml), "a");
    ASSERT_TRUE(xml->nodeRestore());
    EXPECT_EQ(cursorName(xml), "d");
    ASSERT_TRUE(xml->nodeRemove());  // the stored node itself
    EXPECT_FALSE(xml->nodeRestore());
    EXPECT_EQ(printed(xml), "<a/>\n");
}

TEST_F(XMLDoc, AttributesWrittenAndRead) {
    XML* xml = fromText("<r/>");
    // Holds four characters that XML gives a special meaning. They must be written as entities and
    // come back unchanged from the getter.
    ASSERT_TRUE(xml->setAttributeString("s", "a<\"&'b"));
    ASSERT_TRUE(xml->setAttributeInt("i", -42));
    // Above 2147483647, the largest 32-bit signed value, so it would not survive a signed
    // conversion on the way in or out.
    ASSERT_TRUE(xml->setAttributeUint("u", 4000000000u));
    // 0.1f has no exact binary form: the document must show the short 0.1, and the reading is
    // compared with EXPECT_FLOAT_EQ's small tolerance.
    ASSERT_TRUE(xml->setAttributeFloat("f", 0.1f));
    ASSERT_TRUE(xml->setAttributeBool("t", true));
    ASSERT_TRUE(xml->setAttributeBool("n", false));
    // Names that XML does not allow are refused without touching the element; the printed text
    // below has no trace of them.
    EXPECT_FALSE(xml->setAttributeInt("two words", 1));
    EXPECT_FALSE(xml->setAttributeInt("", 1));
    EXPECT_EQ(printed(xml),
              "<r s=\"a&lt;&quot;&amp;&apos;b\" i=\"-42\" u=\"4000000000\" f=\"0.1\" t=\"true\" n=\"false\"/>\n");
    EXPECT_EQ(xml->getAttributeString("s", "d"), "a<\"&'b");
    EXPECT_EQ(xml->getAttributeInt("i", 0), -42);
    EXPECT_EQ(xml->getAttributeUint("u", 0), 4000000000u);
    EXPECT_FLOAT_EQ(xml->getAttributeFloat("f", 0.0f), 0.1f);
    EXPECT_TRUE(xml->hasAttribute("f"));
    EXPECT_TRUE(xml->removeAttribute("f"));
    // Removing an attribute that is already gone also succeeds, so the result says that it is
    // absent now, not that it was there before.
    EXPECT_TRUE(xml->removeAttribute("f"));
    EXPECT_FALSE(xml->hasAttribute("f"));
    EXPECT_FLOAT_EQ(xml->getAttributeFloat("f", 2.5f), 2.5f);
    EXPECT_EQ(xml->getAttributeString("none", "dflt"), "dflt");
}

TEST_F(XMLDoc, AttributeTextsThatDoNotParseGiveTheDefault) {
    XML* xml = fromText("<r x=\"abc\" neg=\"-1\" hex=\"0x10\" empty=\"\"/>");
    // The default 7 occurs in none of the texts, so getting it back shows that the parse failed.
    // An attribute that is present but empty counts as unparsable, while -1 and hexadecimal 0x10,
    // read as 16, are numbers.
    EXPECT_EQ(xml->getAttributeInt("x", 7), 7);
    EXPECT_EQ(xml->getAttributeUint("x", 7u), 7u);
    EXPECT_FLOAT_EQ(xml->getAttributeFloat("x", 7.5f), 7.5f);
    EXPECT_EQ(xml->getAttributeInt("empty", 7), 7);
    EXPECT_EQ(xml->getAttributeInt("neg", 7), -1);
    EXPECT_EQ(xml->getAttributeInt("hex", 7), 16);
}

TEST_F(XMLDoc, BooleanTexts) {
    // Only 1, true and yes, in the letter cases tried, count as true. The near misses 11 and
    // truely show that the whole text is compared and not its start.
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"1", true},   {"TRUE", true}, {"Yes", true}, {"true", true}, {"0", false},
                 {"no", false}, {"on", false},  {"", false},   {"11", false},  {"truely", false}};
    XML* xml = fromText("<r/>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(xml->setAttributeString("b", c.text));
        // The default passed is the opposite of the expected value, so falling back to it would
        // fail. The empty text therefore reads as false, unlike the numeric getters, which return
        // their default for it.
        EXPECT_EQ(xml->getAttributeBool("b", !c.value), c.value);
    }
    EXPECT_TRUE(xml->getAttributeBool("absent", true));
    EXPECT_FALSE(xml->getAttributeBool("absent", false));
}

TEST_F(XMLDoc, TextCommentsAndNames) {
    XML* xml = fromText("<r><e/></r>");
    ASSERT_TRUE(xml->nodeChild());
    String out;
    // An element that never had a text gives false, but after removeText below the call succeeds
    // with an empty string.
    EXPECT_FALSE(xml->getText(out));
    ASSERT_TRUE(xml->setText("hello & bye"));
    ASSERT_TRUE(xml->getText(out));
    EXPECT_EQ(out, "hello & bye");
    ASSERT_TRUE(xml->removeText());
    ASSERT_TRUE(xml->getText(out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(xml->getComment(out));
    EXPECT_FALSE(xml->removeComment());
    ASSERT_TRUE(xml->setComment(" about e "));
    ASSERT_TRUE(xml->getComment(out));
    EXPECT_EQ(out, " about e ");
    // XML forbids a double hyphen inside a comment and a hyphen at its end, where it would run
    // into the closing mark.
    EXPECT_FALSE(xml->setComment("a -- b"));
    EXPECT_FALSE(xml->setComment("ends-"));
    ASSERT_TRUE(xml->removeComment());
    EXPECT_FALSE(xml->getComment(out));
    EXPECT_TRUE(xml->nodeRename("renamed"));
    // A name may not start with a digit or contain '<' or a space. The refused calls keep both the
    // old name and the cursor.
    EXPECT_FALSE(xml->nodeRename("9lives"));
    EXPECT_FALSE(xml->nodeRename("a<b"));
    EXPECT_FALSE(xml->nodeCreate("with space"));
    EXPECT_EQ(cursorName(xml), "renamed");
    // The emptied text is still a child of the element, which is why it prints as an opening and a
    // closing tag and not as a single closed one.
    EXPECT_EQ(printed(xml), "<r>\n    <renamed></renamed>\n</r>\n");
}

TEST_F(XMLDoc, SaveToFileNamesAndDirectories) {
    XML* xml = fromText("<r a=\"1\"><n><m>t</m></n></r>");
    // The endings .tmx, .tsx and .xml are kept and any other name gets .xml added. The match is
    // case-sensitive, so X.XML becomes X.XML.xml. Backslashes act as separators, and the
    // directories t/a and t/b are not made here, so saving has to create them.
    const struct {
        std::string path;
        std::string written;
    } cases[] = {
        {temp.file("t/a/x.tmx"), temp.file("t/a/x.tmx")}, {temp.file("t\\b\\y.tsx"), temp.file("t/b/y.tsx")},
        {temp.file("plain"), temp.file("plain.xml")},     {temp.file("x.txt"), temp.file("x.txt.xml")},
        {temp.file("X.XML"), temp.file("X.XML.xml")},     {temp.file("z.xml"), temp.file("z.xml")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(xml->saveToFile(c.path.c_str()), 0);
        EXPECT_EQ(OrvalithTest::readFile(c.written), printed(xml));
    }
    EXPECT_EQ(xml->saveToFile(""), -511);
    // A directory already has the target name, so no file can be written there. The code equals
    // that of the failed writes below, while an empty path has its own.
    std::filesystem::create_directory(temp.file("dir.xml"));
    EXPECT_EQ(xml->saveToFile(temp.file("dir.xml").c_str()), -767);
    // A device that takes no data: the file opens, the writes fail.
    std::filesystem::create_symlink("/dev/full", temp.file("full.xml"));
    EXPECT_EQ(xml->saveToFile(temp.file("full.xml").c_str()), -767);
}

TEST_F(XMLDoc, FileRoundTripKeepsAttributesAndNesting) {
    XMLMgr* mgr = kit->IXMLMgr();
    XML* xml = mgr->get(mgr->create("level"));
    ASSERT_TRUE(xml->setAttributeInt("version", 10));
    ASSERT_TRUE(xml->nodeCreate("layer"));
    ASSERT_TRUE(xml->setAttributeString("name", "ground & sky"));
    ASSERT_TRUE(xml->nodeCreate("data"));
    ASSERT_TRUE(xml->setText("1,2,3"));
    // Two steps up, from data to the first layer and on to level, make the next layer a sibling;
    // with one step it would be nested in the first.
    ASSERT_TRUE(xml->nodeParent());
    ASSERT_TRUE(xml->nodeParent());
    ASSERT_TRUE(xml->nodeCreate("layer"));
    ASSERT_TRUE(xml->setAttributeFloat("opacity", 0.5f));
    ASSERT_EQ(xml->saveToFile(temp.file("level.tmx").c_str()), 0);

    int id = mgr->loadFromFile(temp.file("level.tmx").c_str(), "back");
    ASSERT_GT(id, 0);
    XML* back = mgr->get(id);
    EXPECT_EQ(back->getName(), "back");
    EXPECT_EQ(printed(back), printed(xml));
    EXPECT_EQ(cursorName(back), "level");
    EXPECT_EQ(back->getAttributeInt("version", 0), 10);
    // Only the first layer holds a data element, so going up from it reaches that layer, and
    // nodeNext then reaches the second, which carries opacity.
    ASSERT_TRUE(back->nodePointTo(3, "level", "layer", "data"));
    String text;
    ASSERT_TRUE(back->getText(text));
    EXPECT_EQ(text, "1,2,3");
    ASSERT_TRUE(back->nodeParent());
    EXPECT_EQ(back->getAttributeString("name", ""), "ground & sky");
    ASSERT_TRUE(back->nodeNext());
    EXPECT_FLOAT_EQ(back->getAttributeFloat("opacity", 0.0f), 0.5f);
}

}  // namespace
