/*
 * Holds one XML document as a tinyxml2 tree and edits it through a cursor: the node functions move
 * it, and the attribute, text and comment functions act on the node it stands on, giving false or
 * the caller's default when there is none. A second pointer remembers one node for nodeStore and
 * nodeRestore. Both point into the tree, so clear and nodeRemove, which free nodes, also look
 * after these pointers. Saving prints the tree through Printer, into memory for an archive block
 * or into a file.
 */
#include "storage/XMLPrivate.h"
#include "core/Internal.h"
#include "core/SafeFile.h"
#include "storage/ArchivePrivate.h"

#include <Orvalith/Archive.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace Orvalith {

namespace {

// An attribute value with the character references of XML: tab, line feed and carriage return
// too, which an XML reader turns into spaces when they stand raw in an attribute.
std::string attributeText(const char* value) {
    std::string out;
    // The result goes out through Write, which escapes nothing, so ampersands, quotes and angle
    // brackets have to be replaced here as well. One pass over the original does it, so the
    // ampersand of a reference just added is not escaped again.
    for (const char* c = value; *c; ++c) {
        switch (*c) {
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += *c;
        }
    }
    return out;
}

// Prints a document as tinyxml2 does, except that a carriage return in text, and a tab, line feed
// or carriage return in an attribute, is written as a character reference: every XML reader turns
// a raw one into a line feed, and in an attribute into a space.
class Printer : public tinyxml2::XMLPrinter {
public:
    using tinyxml2::XMLPrinter::XMLPrinter;
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override {
        const tinyxml2::XMLElement* parent = element.Parent() ? element.Parent()->ToElement() : nullptr;
        // CompactMode wants an element and the root has no parent element, so the root passes
        // itself; the base class gives the same answer for whichever element it gets.
        OpenElement(element.Name(), CompactMode(parent ? *parent : element));
        for (; attribute; attribute = attribute->Next()) {
            const char* value = attribute->Value();
            // Other values go the library's way. These cannot: PushAttribute would escape the
            // ampersand of a ready-made reference, and the reader would get the characters of the
            // reference instead of the line feed.
            if (!std::strpbrk(value, "\t\n\r")) {
                PushAttribute(attribute->Name(), value);
                continue;
            }
            // The start tag is still open here, since tinyxml2 closes it only when content or the
            // end of the element follows, so the attribute can be appended by hand.
            Putc(' ');
            Write(attribute->Name());
            Write("=\"");
            Write(attributeText(value).c_str());
            Putc('"');
        }
        return true;
    }
    bool Visit(const tinyxml2::XMLText& text) override {
        const char* value = text.Value();
        // CDATA is left to the library, because a character reference inside it would be read back
        // as plain characters.
        if (text.CData() || !std::strchr(value, '\r')) return XMLPrinter::Visit(text);
        const std::string_view all(value);
        size_t start = 0;
        // Cuts the text at each carriage return: "a\rb" becomes PushText of a, the reference, then
        // PushText of b. PushText runs even for an empty first piece, as in "\rb", because it also
        // closes the pending start tag; without it the reference would land inside that tag.
        for (size_t cr = all.find('\r'); ; cr = all.find('\r', start)) {
            const std::string piece(all.substr(start, cr == std::string_view::npos ? std::string_view::npos : cr - start));
            PushText(piece.c_str());
            if (cr == std::string_view::npos) break;
            Write("&#13;");
            start = cr + 1;
        }
        return true;
    }
};

// Element and attribute names that a parser reads back: a letter, '_', ':' or a non-ASCII byte
// first, then also digits, '-' and '.'. Anything else would make the saved document unreadable.
bool isXMLName(const String& name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // Taken as unsigned, since a plain char may be signed and the bytes of UTF-8 would then be
        // negative and miss the test against 0x80. The name x2 passes, while 2x fails on its first
        // character.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
        const bool rest = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!start && !(i > 0 && rest)) return false;
    }
    return true;
}

// A comment may hold neither "--" nor end in '-': either would end it early or make it invalid.
bool isCommentText(const String& text) {
    // The test for empty text comes before back(), which needs at least one character.
    return text.find("--") == String::npos && (text.empty() || text.back() != '-');
}

// The subtree's top node counts as inside it. A null node, such as a stored pointer that was never
// set, gives false.
bool isInside(const tinyxml2::XMLNode* node, const tinyxml2::XMLNode* subtree) {
    for (; node; node = node->Parent())
        if (node == subtree) return true;
    return false;
}

Tool* tool() { return Main::Instance()->ITool(); }

}  // namespace

XML::PIMPL::PIMPL(uint32_t objectId, const String& objectName) {
    id = objectId;
    name = objectName;
}

// The document owns its nodes, so cursor and stored need no freeing of their own.
XML::PIMPL::~PIMPL() { delete document; }

// Empties the document but keeps it for the next parse. The nodes are freed, so both pointers into
// them must go too. The document has to exist, which XMLMgr::create has checked before a load
// comes here.
void XML::PIMPL::clear() {
    document->Clear();
    cursor = nullptr;
    stored = nullptr;
}

// Fills in the name and type by which saving, loading and removing address a document's block. The
// type must stay the same as the one XMLMgr::exist asks for, or documents already saved would not
// be found.
void XML::PIMPL::blockName(Archive::Block& b, const String& name) {
    Tool* t = tool();
    t->szCopy(b.name, name.c_str(), sizeof b.name);
    t->szCopy(b.type, "OV8_XML", sizeof b.type);
}

XML::XML(uint32_t id, const String& name) : pImpl(new (std::nothrow) PIMPL(id, name)) {
    if (!pImpl) Internal::fatalError("Out of memory for XML allocation.");
    PIMPL& p = *pImpl;
    // The first argument makes tinyxml2 translate entities, the second keeps whitespace in text as
    // it stands; both also hold for whatever is parsed into this document later.
    p.document = new CountedXMLDocument(true, tinyxml2::PRESERVE_WHITESPACE);
    // Without a document the object is of no use; XMLMgr::create notices this and closes it.
    if (!p.document) return;
    p.document->InsertEndChild(p.document->NewDeclaration());
    // A new document is a declaration and a root element named after the object, and editing
    // starts on that root.
    p.cursor = p.document->InsertEndChild(p.document->NewElement(name.c_str()));
}

XML::~XML() { delete pImpl; }

// Goes to the root element, passing over a declaration or comments before it. In a document with
// no element it fails and leaves the cursor null, where the other moves leave it in place when
// they fail.
bool XML::nodeFirst() {
    PIMPL& p = *pImpl;
    if (!p.document) return false;
    p.cursor = p.document->FirstChildElement();
    return p.cursor != nullptr;
}

// n counts all the names, the fixed one included, so the caller must pass n - 1 more, each as
// const char*. nodePointTo(3, "map", "layer", "data") goes to the first map, its first layer and
// that layer's first data; a second layer is not tried when the first has no data. A failed search
// leaves the cursor alone, while a null first name clears it and counts as success.
bool XML::nodePointTo(int n, const char* name, ...) {
    PIMPL& p = *pImpl;
    if (!name) {
        p.cursor = nullptr;
        return true;
    }
    if (!p.document || n < 1) return false;
    tinyxml2::XMLElement* node = p.document->FirstChildElement(name);
    va_list args;
    va_start(args, name);
    for (int i = 1; i < n && node; ++i) {
        const char* next = va_arg(args, const char*);
        node = next ? node->FirstChildElement(next) : nullptr;
    }
    va_end(args);
    if (!node) return false;
    p.cursor = node;
    return true;
}

bool XML::nodePointTo(const vString& path) {
    PIMPL& p = *pImpl;
    if (!p.document || path.empty()) return false;
    // Typed as a node because the walk starts at the document, which is not an element. As in the
    // other form the first match is taken at each level, and the cursor moves only once the last
    // name is found.
    tinyxml2::XMLNode* node = p.document;
    for (const String& step : path) {
        node = node->FirstChildElement(step.c_str());
        if (!node) return false;
    }
    p.cursor = node;
    return true;
}

bool XML::nodeNext() {
    PIMPL& p = *pImpl;
    tinyxml2::XMLElement* next = p.cursor ? p.cursor->NextSiblingElement() : nullptr;
    if (!next) return false;
    p.cursor = next;
    return true;
}

bool XML::nodePrev() {
    PIMPL& p = *pImpl;
    tinyxml2::XMLNode* prev = p.cursor ? p.cursor->PreviousSibling() : nullptr;
    if (!prev || !prev->ToElement()) return false;
    p.cursor = prev;
    return true;
}

// The root's parent is the document, not an element, so from the root this fails and the cursor
// stays there.
bool XML::nodeParent() {
    PIMPL& p = *pImpl;
    tinyxml2::XMLNode* parent = p.cursor ? p.cursor->Parent() : nullptr;
    if (!parent || !parent->ToElement()) return false;
    p.cursor = parent;
    return true;
}

bool XML::nodeChild() {
    PIMPL& p = *pImpl;
    tinyxml2::XMLElement* child = p.cursor ? p.cursor->FirstChildElement() : nullptr;
    if (!child) return false;
    p.cursor = child;
    return true;
}

bool XML::nodeStore() {
    PIMPL& p = *pImpl;
    if (!p.cursor) return false;
    p.stored = p.cursor;
    return true;
}

// The stored pointer stays set, so the same node can be returned to again until it is removed or
// the document is cleared.
bool XML::nodeRestore() {
    PIMPL& p = *pImpl;
    if (!p.cursor || !p.stored) return false;
    p.cursor = p.stored;
    return true;
}

bool XML::nodeRemove() {
    PIMPL& p = *pImpl;
    // Deleting the document node would free the document itself.
    if (!p.cursor || !p.document || p.cursor == p.document) return false;
    // Parent and ancestry are read while the node still exists. A stored node at or below the
    // removed one would point at freed memory, so it is forgotten; one elsewhere in the tree is
    // kept.
    tinyxml2::XMLNode* parent = p.cursor->Parent();
    if (isInside(p.stored, p.cursor)) p.stored = nullptr;
    p.document->DeleteNode(p.cursor);
    // After the root is removed the cursor is on the document itself, from where nodeCreate can
    // add a new root.
    p.cursor = parent;
    return true;
}

// Appends the element as the last child and moves onto it, so calls in a row nest: creating a and
// then b puts b inside a. For a sibling, go back with nodeParent first.
bool XML::nodeCreate(const String& name) {
    PIMPL& p = *pImpl;
    if (!p.cursor || !p.document || !isXMLName(name)) return false;
    p.cursor = p.cursor->InsertEndChild(p.document->NewElement(name.c_str()));
    return true;
}

bool XML::nodeRename(const String& name) {
    tinyxml2::XMLElement* element = pImpl->element();
    if (!element || !isXMLName(name)) return false;
    element->SetName(name.c_str());
    return true;
}

bool XML::nodeGetName(String& out) {
    tinyxml2::XMLElement* element = pImpl->element();
    if (!element) return false;
    out = element->Name();
    return true;
}

bool XML::hasAttribute(const String& name) const {
    tinyxml2::XMLElement* element = pImpl->element();
    return element && element->FindAttribute(name.c_str()) != nullptr;
}

// The name is checked here because tinyxml2 would store and print a bad one as it is. An attribute
// that exists already gets the new value.
bool XML::setAttributeString(const String& name, const String& value) {
    tinyxml2::XMLElement* element = pImpl->element();
    if (!element || !isXMLName(name)) return false;
    element->SetAttribute(name.c_str(), value.c_str());
    return true;
}

bool XML::setAttributeInt(const String& name, int value) {
    tinyxml2::XMLElement* element = pImpl->element();
    if (!element || !isXMLName(name)) return false;
    element->SetAttribute(name.c_str(), value);
    return true;
}

bool XML::setAttributeUint(const String& name, unsigned int value) {
    tinyxml2::XMLElement* element = pImpl->element();
    if (!element || !isXMLName(name)) return false;
    element->SetAttribute(name.c_str(), value);
    return true;
}

bool XML::setAttributeFloat(const String& name, float value) {
    tinyxml2::XMLElement* element = pImpl->element();
    if (!element || !isXMLName(name)) return false;
    // Written in the "C" locale: a comma-decimal locale would make files other readers refuse.
    char text[32];
    // uselocale switches only the calling thread, and the previous locale is put back right after
    // the one call that needs the change. With no "C" locale to be had, the number is formatted in
    // the current one. 0.1f is written as 0.1.
    const locale_t c = Internal::cLocale();
    const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    snprintf(text, sizeof text, "%.8g", static_cast<double>(value));
    if (c) uselocale(previous);
    element->SetAttribute(name.c_str(), text);
    return true;
}

// tinyxml2 writes the words true and false, and getAttributeBool reads them back.
bool XML::setAttributeBool(const String& name, bool value) {
    tinyxml2::XMLElement* element = pImpl->element();
    if (!element || !isXMLName(name)) return false;
    element->SetAttribute(name.c_str(), value);
    return true;
}

String XML::getAttributeString(const String& name, const String& defaultValue) const {
    tinyxml2::XMLElement* element = pImpl->element();
    const char* value = element ? element->Attribute(name.c_str()) : nullptr;
    return value ? String(value) : defaultValue;
}

// A missing attribute and one that does not read as a number, such as abc, both give the default.
int XML::getAttributeInt(const String& name, int defaultValue) const {
    tinyxml2::XMLElement* element = pImpl->element();
    const tinyxml2::XMLAttribute* attribute = element ? element->FindAttribute(name.c_str()) : nullptr;
    int value = 0;
    return attribute && attribute->QueryIntValue(&value) == tinyxml2::XML_SUCCESS ? value : defaultValue;
}

unsigned int XML::getAttributeUint(const String& name, unsigned int defaultValue) const {
    tinyxml2::XMLElement* element = pImpl->element();
    const tinyxml2::XMLAttribute* attribute = element ? element->FindAttribute(name.c_str()) : nullptr;
    unsigned int value = 0;
    return attribute && attribute->QueryUnsignedValue(&value) == tinyxml2::XML_SUCCESS ? value : defaultValue;
}

float XML::getAttributeFloat(const String& name, float defaultValue) const {
    tinyxml2::XMLElement* element = pImpl->element();
    const tinyxml2::XMLAttribute* attribute = element ? element->FindAttribute(name.c_str()) : nullptr;
    if (!attribute) return defaultValue;
    // Read in the "C" locale, whatever locale the application has set.
    const char* text = attribute->Value();
    char* end = nullptr;
    const float value = Internal::strToFloatC(text, &end);
    // end stays at text when nothing could be converted, and only then is the default given;
    // characters left over after a number are not looked at.
    return end != text ? value : defaultValue;
}

bool XML::getAttributeBool(const String& name, bool defaultValue) const {
    tinyxml2::XMLElement* element = pImpl->element();
    const char* value = element ? element->Attribute(name.c_str()) : nullptr;
    if (!value) return defaultValue;
    const String text = value;
    // An attribute that is there never gives the default: a value matching none of the three, such
    // as "no", is false even when defaultValue is true.
    return text == "1" || tool()->strCompare(text, "true") || tool()->strCompare(text, "yes");
}

// Gives true whether or not the attribute was there; false means there is no element to act on.
bool XML::removeAttribute(const String& name) {
    tinyxml2::XMLElement* element = pImpl->element();
    if (!element) return false;
    element->DeleteAttribute(name.c_str());
    return true;
}

bool XML::setText(const String& text) {
    tinyxml2::XMLElement* element = pImpl->element();
    if (!element) return false;
    // tinyxml2 changes the first child when that is text and otherwise inserts a new text before
    // the other children, so child elements are kept.
    element->SetText(text.c_str());
    return true;
}

bool XML::getText(String& out) {
    tinyxml2::XMLElement* element = pImpl->element();
    const char* text = element ? element->GetText() : nullptr;
    if (!text) return false;
    out = text;
    return true;
}

bool XML::removeText() {
    tinyxml2::XMLElement* element = pImpl->element();
    if (!element) return false;
    // Empties the text instead of deleting its node, so getText afterwards succeeds with an empty
    // string.
    element->SetText("");
    return true;
}

bool XML::setComment(const String& text) {
    PIMPL& p = *pImpl;
    if (!p.cursor || !p.document || !isCommentText(text)) return false;
    // Adds a comment in front of everything there, older comments included. getComment and
    // removeComment look only at the first child, so they meet the newest comment, and the one
    // before it after a removal.
    p.cursor->InsertFirstChild(p.document->NewComment(text.c_str()));
    return true;
}

bool XML::getComment(String& out) {
    PIMPL& p = *pImpl;
    tinyxml2::XMLNode* first = p.cursor ? p.cursor->FirstChild() : nullptr;
    if (!first || !first->ToComment()) return false;
    out = first->Value();
    return true;
}

bool XML::removeComment() {
    PIMPL& p = *pImpl;
    tinyxml2::XMLNode* first = p.cursor ? p.cursor->FirstChild() : nullptr;
    if (!first || !first->ToComment()) return false;
    p.document->DeleteNode(first);
    return true;
}

int XML::save(int archiveId, const String& name) {
    PIMPL& p = *pImpl;
    if (!p.document) return -1;
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return -1791;
    // Has to outlive blockAdd, because b.data points into its buffer.
    Printer printer(nullptr, false);
    p.document->Print(&printer);
    Archive::Block b;
    b.store = ABS_ZLIB;
    PIMPL::blockName(b, name.empty() ? p.name : name);
    // The archive only reads the text; the printer keeps owning it.
    b.data = const_cast<char*>(printer.CStr());
    // CStrSize counts the terminating zero, which is not stored; XMLMgr::load hands the parser the
    // block's size instead.
    b.size = static_cast<unsigned int>(printer.CStrSize() - 1);
    return archive->blockAdd(b);
}

int XML::save(const String& archivePath, const String& name) {
    if (archivePath.empty()) return -511;
    const int id = PIMPL_M::openArchiveForSave(archivePath);
    if (id < 0) return id;
    // The inner save runs first, as an argument, so its code decides whether a newly made archive
    // is put at its path.
    return closeArchiveAfterSave(id, save(id, name));
}

int XML::saveToFile(const String& requested) {
    PIMPL& p = *pImpl;
    if (!p.document) return -1;
    if (requested.empty()) return -511;
    String path = requested;
    for (char& c : path)
        if (c == '\\') c = '/';
    Tool* t = tool();
    // These three extensions are kept; other names get .xml added, so maps\level is written to
    // maps/level.xml.
    if (!t->fileCheckExtension(path, "xml") && !t->fileCheckExtension(path, "tsx") &&
        !t->fileCheckExtension(path, "tmx"))
        path += ".xml";
    return p.saveExact(path);
}

bool XML::PIMPL::print(Vector<unsigned char>& out) const {
    if (!document) return false;
    Printer printer(nullptr, false);
    document->Print(&printer);
    const auto* text = reinterpret_cast<const unsigned char*>(printer.CStr());
    // Leaves out the terminating zero; the test keeps a size of 0 from wrapping round to a huge
    // length.
    out.assign(text, text + (printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
    return true;
}

// Takes the path as it is, adding no extension; saveToFile has settled that before it calls here.
int XML::PIMPL::saveExact(const String& path) {
    if (!document) return -1;
    if (path.empty()) return -511;
    // A directory that cannot be made shows as the file failing to open.
    tool()->dirCreate(path);
    // tinyxml2's own SaveFile does not look at write errors (a full disk); writing safely checks
    // them, and a failed save leaves the previous file as it was.
    auto print = [](FILE* file, void* doc) {
        Printer printer(file, false);
        static_cast<tinyxml2::XMLDocument*>(doc)->Print(&printer);
        return true;
    };
    // A void pointer must be cast back to the type it was made from, and a pointer to the derived
    // document need not equal the one to its base.
    tinyxml2::XMLDocument* base = document;  // the base, as print reads it
    return Internal::writeFileSafely(path.c_str(), print, base) ? 0 : -767;
}

// Tells the origin from two fields: an empty source means created in memory, a source alone a file
// or buffer, and both together a block of an archive.
int XML::info(int) {
    Log* log = defaultLog();
    if (!log) return 1;
    const PIMPL& p = *pImpl;
    log->msg(LL_INFO, "\n- XML id %#6x '%s':\n", p.id, p.name.c_str());
    log->pushIndent(2);
    if (p.source.empty())
        log->msg(LL_INFO, "Source '(created in memory)'\n");
    else if (p.archiveName.empty())
        log->msg(LL_INFO, "Source '%s'\n", p.source.c_str());
    else
        log->msg(LL_INFO, "Source '%s(%s)'\n", p.source.c_str(), p.archiveName.c_str());
    log->popIndent();
    return 1;
}

const String& XML::getName() const { return pImpl->name; }

int XML::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
