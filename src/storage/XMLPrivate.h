#pragma once
#include <Orvalith/Archive.h>
#include <Orvalith/XML.h>

#include <tinyxml2.h>

#include "core/CMemXML.h"
#include "core/ObjectModel.h"

namespace Orvalith {

// The document type of the kit: its memory is counted under the module "tinyXML2".
class CountedXMLDocument : public tinyxml2::XMLDocument, public CMemXML {
public:
    using tinyxml2::XMLDocument::XMLDocument;
};

class XML::PIMPL : public PIMPL_O {
public:
    PIMPL(uint32_t id, const String& name);
    ~PIMPL() override;

    CountedXMLDocument* document = nullptr;
    // The current node: an element, the document node after the root element was removed, or null.
    tinyxml2::XMLNode* cursor = nullptr;
    tinyxml2::XMLNode* stored = nullptr;
    String archiveName;  // the archive the document was loaded from, if any
    String source;       // file path, buffer name or block name; empty for a document made in memory

    // The cursor when it is an element, else null.
    tinyxml2::XMLElement* element() const { return cursor ? cursor->ToElement() : nullptr; }
    // Empties the document before a load; cursor and stored node go with its nodes.
    void clear();

    // Writes the document as text at exactly path (no extension added), safely, making missing
    // directories: 0; -1 no document; -511 empty path; -767 the file could not be written.
    int saveExact(const String& path);
    // The document's text exactly as save and saveExact write it; false without a document.
    bool print(Vector<unsigned char>& out) const;

    // Fills the name and type of an "OV8_XML" block.
    static void blockName(Archive::Block& b, const String& name);
};

}  // namespace Orvalith
