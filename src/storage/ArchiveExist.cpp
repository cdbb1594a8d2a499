// The archive-existence checks that every resource manager's exist() forwards to, and the archive
// file a resource path names.

#include <Orvalith/Archive.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include "core/ObjectModel.h"
#include "storage/ArchivePrivate.h"

namespace Orvalith {

bool PIMPL_M::exist(int archiveId, const String& name, const String& type) {
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return false;
    Archive::Block b;
    Tool* tool = Main::Instance()->ITool();
    tool->szCopy(b.name, name.c_str(), sizeof b.name);
    tool->szCopy(b.type, type.c_str(), sizeof b.type);
    // Index 0 is a hit; only a negative result means absent.
    return archive->blockSearch(b) >= 0;
}

bool PIMPL_M::exist(const String& archivePath, const String& name, const String& type) {
    // load logs an error for a file it cannot open, so a missing one is answered here first.
    if (archivePath.empty() || !Main::Instance()->ITool()->fileExists(archivePath)) return false;
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int id = archives->load(archivePath, nullptr, 0);
    if (id < 0) return false;
    const bool found = exist(id, name, type);
    // Gives back the load: an archive that was already open loses only the share load added.
    archives->close(id);
    return found;
}

String PIMPL_M::archivePath(const String& requested) {
    String path = requested;
    for (char& c : path)
        if (c == '\\') c = '/';
    Tool* tool = Main::Instance()->ITool();
    // The extension is added only when no file has the name as given: 'a\b' becomes 'a/b.cdc', but
    // an existing file 'a/b' is kept.
    if (!tool->fileExists(path) && !tool->fileCheckExtension(path, "cdc")) path += ".cdc";
    return path;
}

int PIMPL_M::openArchiveForSave(const String& requested) {
    const String path = archivePath(requested);
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    // A created archive has no file at the path yet; closeArchiveAfterSave puts it there.
    return Main::Instance()->ITool()->fileExists(path) ? archives->load(path, nullptr, 0) : createArchiveForSave(path);
}

int closeArchiveAfterSave(int archiveId, int rc) {
    if (rc >= 0) {
        // Placed before the close, while the ID still finds the archive; only a failed placement
        // replaces rc, so a positive rc passes through.
        const int placed = placeArchiveMadeForSave(archiveId);
        if (placed < 0) rc = placed;
    }
    Main::Instance()->IArchiveMgr()->close(archiveId);
    return rc;
}

int PIMPL_M::loadFromArchiveFile(const String& path, const std::function<int(int archiveId)>& load) {
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int archiveId = archives->load(archivePath(path), nullptr, 0);
    // No archive was opened, so none is closed.
    if (archiveId < 0) return archiveId;
    const int rc = load(archiveId);
    archives->close(archiveId);
    return rc;
}

}  // namespace Orvalith
