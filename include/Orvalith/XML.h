#pragma once
// XML documents and their manager. A document is read and edited through one cursor, the current
// element: navigation moves it, nodeCreate adds a child under it and moves to the child, and the
// attribute, text and comment operations act on it. Documents are created empty, loaded from a
// file, a memory buffer or an "OV8_XML" block of a CDC archive, and saved to a file or such a block.
//
// Cursor operations return false and leave the cursor where it was when they cannot move, and are
// safe on a null cursor. Attribute, text and rename operations need the cursor on an element: on
// the document node (where nodeRemove of the root element leaves it) or a null cursor they return
// false, and getters their default.
//
// Thread-safety: none; documents and the manager are used from the application thread only.

#include <Orvalith/Object.h>

#include <cstdint>

namespace Orvalith {

class ORV_API XML : public ObjectBase {
public:
    class PIMPL;

    // Builds a document holding the declaration and an empty root element named name; the cursor
    // is on the root. Documents are made by XMLMgr only.
    XML(uint32_t id, const String& name);
    ~XML() override;

    // ---- Cursor ---------------------------------------------------------------------------------

    // Cursor = the root element; without one the cursor becomes null and the result is false.
    bool nodeFirst();
    // Follows n element names from the document: the first name (then each further const char*
    // argument) selects the first child element of that name. Only C strings may be passed; use
    // the vString form with strings. A null first name sets the cursor to null and returns true;
    // n below 1 or a null further name returns false.
    bool nodePointTo(int n, const char* name, ...);
    // The same path as a list of names; false for an empty list.
    bool nodePointTo(const vString& path);
    // The next sibling element (other node kinds are skipped).
    bool nodeNext();
    // The immediately preceding sibling, only when it is an element (a comment in between: false).
    bool nodePrev();
    // The parent, only when it is an element (false at the root element).
    bool nodeParent();
    // The first child element.
    bool nodeChild();
    // Remembers the cursor (false when it is null) for nodeRestore.
    bool nodeStore();
    // Cursor = the remembered node; false when the cursor is null or nothing is remembered.
    bool nodeRestore();
    // Deletes the cursor element with its subtree and moves the cursor to the parent (the
    // document node after the root element). False on the document node itself or a null cursor.
    // A remembered node inside the removed subtree is forgotten.
    bool nodeRemove();
    // Appends a child element as the last child of the cursor node and moves there. False for a
    // null cursor or a name that is not an XML name (it could not be read back).
    bool nodeCreate(const String& name);
    // Renames the cursor element; false for a name that is not an XML name.
    bool nodeRename(const String& name);
    bool nodeGetName(String& out);

    // ---- Attributes, text and comments of the cursor element ------------------------------------

    bool hasAttribute(const String& name) const;
    // Set or create the attribute (floats as "%.8g", booleans "true"/"false"); false for a name
    // that is not an XML name.
    bool setAttributeString(const String& name, const String& value);
    bool setAttributeInt(const String& name, int value);
    bool setAttributeUint(const String& name, unsigned int value);
    bool setAttributeFloat(const String& name, float value);
    bool setAttributeBool(const String& name, bool value);
    // The attribute's value, or the default when it is absent (or does not parse as the type).
    String getAttributeString(const String& name, const String& defaultValue) const;
    int getAttributeInt(const String& name, int defaultValue) const;
    unsigned int getAttributeUint(const String& name, unsigned int defaultValue) const;
    float getAttributeFloat(const String& name, float defaultValue) const;
    // True for "1" and for "true" or "yes" in any case; false for any other text.
    bool getAttributeBool(const String& name, bool defaultValue) const;
    // True also when the attribute did not exist.
    bool removeAttribute(const String& name);
    bool setText(const String& text);
    // False when the element has no text.
    bool getText(String& out);
    // Sets the text to the empty string.
    bool removeText();
    // Inserts a comment as the first child of the cursor node (the document node too). False for a
    // null cursor or a text that a comment cannot hold ("--" or a final '-').
    bool setComment(const String& text);
    // The cursor node's first child, when it is a comment.
    bool getComment(String& out);
    bool removeComment();

    // ---- Saving ---------------------------------------------------------------------------------

    // Prints the document into the "OV8_XML" block name (the document's name when empty, cut to 63
    // characters) of the open archive archiveId, zlib-compressed. Archive::blockAdd's result (0
    // also when the same text is stored already); -1 no document; -1791 no archive with that ID.
    int save(int archiveId, const String& name);
    // The same into the archive file archivePath, which is opened for the call, or created when
    // neither the path nor the path with ".cdc" appended exists (as ArchiveMgr::create names it),
    // so later saves and loads at the same path find it. -511 empty path; ArchiveMgr::load's or
    // create's code; -568 something was made at the path meanwhile, -724 the new archive could not
    // be put there (it is removed either way); else as above.
    int save(const String& archivePath, const String& name);

    // Writes the document as text; unless the path ends in ".xml", ".tsx" or ".tmx" (exact case)
    // ".xml" is appended, and missing directories are created. A symbolic link at the path is
    // written through (the file it leads to is made where its directory exists) and stays. 0; -1
    // no document; -511 empty path; -767 the file could not be written (also a file this process
    // may not write, which stays as it was, and a link that leads into a missing directory or a
    // loop).
    int saveToFile(const String& path);

    // Logs the document's ID, name and where it came from; returns 1.
    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

class ORV_API XMLMgr : public ManagerBase {
public:
    class PIMPL;

    XMLMgr();
    // Warns about documents left open, then deletes them.
    ~XMLMgr() override;

    // A new document in memory (version is ignored): the new ID; -511 invalid name; -255 name in
    // use; -1535 the document could not be built; -254 ID already present.
    int create(const String& name, unsigned int version = 0) override;
    // Loads a file; the document is named name, or after the file without directory and
    // extension. The ID; -511 empty path; -510 invalid or reserved name; create's codes; -255 the
    // file could not be read or parsed.
    int loadFromFile(const String& path, const String& name);
    // Parses length bytes; reserved names ('#', '@') are accepted. The ID; -511 invalid name;
    // -510 null data or length not positive; create's codes (-255 also for a reserved name in
    // use); -255 parse error.
    int loadFromBuffer(const void* data, int length, const String& name);

    // Loads the "OV8_XML" block name of the open archive archiveId (reserved names accepted). The
    // ID; -511 invalid name; -1791 no archive with that ID; Archive::blockLoad's code; create's
    // codes; -255 parse error.
    int load(int archiveId, const String& name);
    // The same from the archive file archivePath (taken as given when it exists, else with ".cdc"
    // appended), opened for the call. -511 empty path; ArchiveMgr::load's code; else as above.
    int load(const String& archivePath, const String& name);
    // Deletes the "OV8_XML" block name from the open archive archiveId: Archive::blockDelete's
    // result; -502 invalid name; -246 a document of that name is open; -1782 no such archive.
    int remove(int archiveId, const String& name);
    // Whether the archive (open, or the file at the path) holds an "OV8_XML" block of that name.
    bool exist(int archiveId, const String& name);
    bool exist(const String& archivePath, const String& name);

    // ID 0 is the first document ever created (0x08000000) while it is open; null when absent.
    XML* get(int id);
    // Deletes one document, or every one with id 0; false when nothing was closed.
    bool close(int id) override;
    int getCount() const override;
    // 0 (also when the name is the document's own); -502 invalid name; -1782 no such document;
    // -246 another document has that name.
    int setName(int id, const String& name) override;
    // 1, or 0 without a default log.
    int info(int arg) override;

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
