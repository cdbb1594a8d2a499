/*
 * Keeps the open XML documents, each under an ID and a name, and creates, loads, renames and
 * closes them. Each load first calls create, which settles name and ID and builds a minimal
 * document, then clears that document and parses the file, buffer or archive block into it. A
 * parse that fails closes the object again, so no half-read document stays behind. Failures come
 * back as negative codes, a successful load as the document's ID.
 */
#include <Orvalith/Archive.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include "storage/XMLPrivate.h"

namespace Orvalith {

namespace {

constexpr uint32_t kXMLPrefix = 0x08000000;

// createInUse and renameInUse go to fail with the name as their one argument, so each must keep
// exactly one %s. nameInUse, which two of the loads return, is not set here and comes from
// ManagerTraits.
const ManagerTraits kXMLTraits = {
    .tag = "XMLMgr",
    .heading = "\n[XML Manager] Info:\n",
    .noneLine = "- There is not any XML opened.\n",
    .createInUse = "\n[XMLMgr] Warning: couldn't create new XML '%s' as its name is already in use.\n",
    .renameInUse = "\n[XMLMgr] Warning: couldn't modify the XML name to '%s' as it is already in use.\n",
    .maximumLine = "Maximum elements opened : %d\n",
    .currentLine = "Current elements opened : %d\n"};

// The manager's codes beyond the common ones.
constexpr int kDocumentNotBuilt = -1535;
constexpr int kParseFailed = -255;
constexpr int kLoadInvalidName = -510;
constexpr int kNoData = -510;
// Renaming and removing an archive block share these.
constexpr int kRenameInvalid = -502;
constexpr int kRenameNotFound = -1782;
constexpr int kRenameInUse = -246;

}  // namespace

class XMLMgr::PIMPL : public PIMPL_M {
public:
    PIMPL() : PIMPL_M(kXMLPrefix, kXMLTraits) {}

    XML* find(int id) const { return static_cast<XML*>(PIMPL_M::find(id)); }
    // Puts the cursor on the root element of a freshly parsed document and records its origin.
    static int loaded(XML* xml, const String& source) {
        XML::PIMPL& p = *xml->impl();
        // clear left the cursor null before the parse; without this line the loaded document would
        // have no current node.
        p.cursor = p.document->FirstChildElement();
        p.source = source;
        return xml->getID();
    }
};

XMLMgr::XMLMgr() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for XMLMgr allocation.");
}

XMLMgr::~XMLMgr() {
    pImpl->reportLeftovers(0, this);
    delete pImpl;
}

int XMLMgr::create(const String& name, unsigned int) {
    PIMPL& p = *pImpl;
    const int id = p.createObject(
        name, [](uint32_t newId, const String& n) -> ObjectBase* { return new (std::nothrow) XML(newId, n); });
    if (id < 0) return id;
    XML* xml = p.find(id);
    const XML::PIMPL& x = *xml->impl();
    // The object can exist while the document inside it failed to build, so an ID alone is not
    // enough; on failure the object is closed again.
    if (!x.document || x.document->Error() || !x.cursor) {
        const String failedName = x.name;
        const char* error = x.document ? x.document->ErrorName() : "XML_NO_DOCUMENT";
        fail(0, LL_WARNING, "\n[XMLMgr] Warning: couldn't create a new XML ('%s' with id %d -'%s').\n",
             failedName.c_str(), id, error);
        p.closeObjects(id);
        return kDocumentNotBuilt;
    }
    return id;
}

int XMLMgr::loadFromFile(const String& requested, const String& name) {
    if (requested.empty()) return -511;
    String path = requested;
    for (char& c : path)
        if (c == '\\') c = '/';
    String docName = name;
    // Without a name the document is called after its file, and the derived name has to pass the
    // same check as a given one.
    if (docName.empty()) Main::Instance()->ITool()->fileGetName(path, docName);
    if (PIMPL_M::checkString(docName, 64, false) != 0) return kLoadInvalidName;
    const int id = create(docName, 0);
    if (id <= 0) return id;
    XML* xml = get(id);
    XML::PIMPL& x = *xml->impl();
    // Drops the declaration and root that create put in, and with them the cursor, which would
    // otherwise point at a node the parser frees.
    x.clear();
    if (x.document->LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        const String error = x.document->ErrorName();
        close(id);
        return fail(kParseFailed, LL_ERROR, "\n[XMLMgr] Error: couldn't parse '%s' XML (%s).\n", path.c_str(),
                    error.c_str());
    }
    return PIMPL::loaded(xml, path);
}

int XMLMgr::loadFromBuffer(const void* data, int length, const String& name) {
    PIMPL& p = *pImpl;
    String docName = name;
    if (PIMPL_M::checkString(docName, 64, true) != 0) return -511;
    if (!data || length <= 0) return kNoData;
    // Names stay unique also under a reserved first character, which create does not see.
    if (PIMPL_M::isReserved(docName[0]) && p.checkName(docName) != 0)
        return fail(kXMLTraits.nameInUse, LL_WARNING, kXMLTraits.createInUse, docName.c_str());
    // create gets the name without its reserved first character, and the character is put back
    // before parsing, so that a failure is reported under the full name.
    const char reserved = PIMPL_M::cleanReservedPrefix(docName);
    const int id = create(docName, 0);
    if (id <= 0) return id;
    XML* xml = get(id);
    XML::PIMPL& x = *xml->impl();
    p.restoreReservedPrefix(xml, reserved);
    x.clear();
    // The length is given, so data needs no terminating zero. tinyxml2 works on a copy of its own,
    // so the caller may free data afterwards.
    if (x.document->Parse(static_cast<const char*>(data), static_cast<size_t>(length)) != tinyxml2::XML_SUCCESS) {
        const String error = x.document->ErrorName();
        // The name lives in the object, so it is copied before close.
        const String failedName = x.name;
        close(id);
        return fail(kParseFailed, LL_ERROR, "\n[XMLMgr] Error: couldn't parse from give buffer '%s' XML (%s).\n",
                    failedName.c_str(), error.c_str());
    }
    return PIMPL::loaded(xml, x.name);
}

int XMLMgr::load(int archiveId, const String& name) {
    PIMPL& p = *pImpl;
    String blockName = name;
    if (PIMPL_M::checkString(blockName, 64, true) != 0) return -511;
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return -1791;
    Archive::Block b;
    XML::PIMPL::blockName(b, blockName);
    // Once this succeeds the block's data has to be given back: each return below releases it
    // exactly once, whether the name is taken, create fails or the parse is over.
    const int rc = archive->blockLoad(b);
    if (rc < 0)
        return fail(rc, LL_WARNING, "\n[XMLMgr] Warning: couldn't load '%s|%s' XML.\n", archive->getName().c_str(),
                    blockName.c_str());
    if (PIMPL_M::isReserved(blockName[0]) && p.checkName(blockName) != 0) {
        archive->blockLoadReleaseData(b);
        return fail(kXMLTraits.nameInUse, LL_WARNING, kXMLTraits.createInUse, blockName.c_str());
    }
    // blockName keeps the full name for the source and the messages; only this copy is stripped
    // for create.
    String docName = blockName;
    const char reserved = PIMPL_M::cleanReservedPrefix(docName);
    const int id = create(docName, 0);
    if (id <= 0) {
        archive->blockLoadReleaseData(b);
        return id;
    }
    XML* xml = get(id);
    XML::PIMPL& x = *xml->impl();
    p.restoreReservedPrefix(xml, reserved);
    x.clear();
    const tinyxml2::XMLError parsed = x.document->Parse(static_cast<const char*>(b.data), b.size);
    // Released before the result is looked at, which covers both outcomes; the tree does not point
    // into the block.
    archive->blockLoadReleaseData(b);
    if (parsed != tinyxml2::XML_SUCCESS) {
        const String error = x.document->ErrorName();
        close(id);
        return fail(kParseFailed, LL_ERROR, "\n[XMLMgr] Error: couldn't parse '%s|%s' XML (%s).\n",
                    archive->getName().c_str(), blockName.c_str(), error.c_str());
    }
    x.archiveName = archive->getName();
    return PIMPL::loaded(xml, blockName);
}

int XMLMgr::load(const String& archivePath, const String& name) {
    if (archivePath.empty()) return -511;
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int archiveId = archives->load(PIMPL_M::archivePath(archivePath), nullptr, 0);
    if (archiveId < 0) return archiveId;
    const int rc = load(archiveId, name);
    // Closed whether or not the document loaded, which no longer needs the archive.
    archives->close(archiveId);
    return rc;
}

int XMLMgr::remove(int archiveId, const String& name) {
    String blockName = name;
    if (PIMPL_M::checkString(blockName, 64, false) != 0) return kRenameInvalid;
    // A block is not deleted while checkName refuses its name, as when an open document holds it.
    // This comes before the archive is looked up, so -246 can be given even for an archive ID that
    // does not exist.
    if (pImpl->checkName(blockName) != 0) return kRenameInUse;
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return kRenameNotFound;
    Archive::Block b;
    XML::PIMPL::blockName(b, blockName);
    return archive->blockDelete(b);
}

bool XMLMgr::exist(int archiveId, const String& name) { return PIMPL_M::exist(archiveId, name, "OV8_XML"); }

bool XMLMgr::exist(const String& archivePath, const String& name) {
    return !archivePath.empty() && PIMPL_M::exist(PIMPL_M::archivePath(archivePath), name, "OV8_XML");
}

XML* XMLMgr::get(int id) {
    // 0 stands for the ID made of the prefix alone, 0x08000000. setName looks documents up through
    // find and has no such shorthand.
    if (id == 0) id = static_cast<int>(kXMLPrefix);
    return pImpl->find(id);
}

bool XMLMgr::close(int id) { return pImpl->closeObjects(id); }

int XMLMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

int XMLMgr::setName(int id, const String& requested) {
    PIMPL& p = *pImpl;
    String name = requested;
    if (PIMPL_M::checkString(name, 64, false) != 0) return kRenameInvalid;
    XML* xml = p.find(id);
    if (!xml) return kRenameNotFound;
    // Renaming to the present name succeeds here, before checkName, which would find the
    // document's own name in use and refuse it.
    if (xml->getName() == name) return 0;
    if (p.checkName(name) != 0) return fail(kRenameInUse, LL_WARNING, kXMLTraits.renameInUse, name.c_str());
    p.setObjectName(xml, name);
    return 0;
}

int XMLMgr::info(int arg) { return pImpl->dump(arg); }

}  // namespace Orvalith
