#pragma once
// The state of one level import that the tileset and path helpers read: where the level came from.

#include <Orvalith/Memory.h>

namespace Orvalith {

struct TMXImportContext {
    // The directory of the document being read; relative references resolve against it.
    String baseDir;
    // The archive the document was read from (fromArchive set), used for references without
    // an archive of their own.
    String archivePath;
    bool fromArchive = false;
};

}  // namespace Orvalith
