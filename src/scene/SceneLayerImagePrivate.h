#pragma once
// The private part of the image layer. The level reader and writer fill and read the source
// fields directly.

#include "scene/ScenePrivate.h"

namespace Orvalith {

class SceneLayerImage::PIMPL_Image : public CMemAllocator {
public:
    int imageID = 0;                // the image shown; 0 none
    int width = 0, height = 0;      // its surface size when it was set
    String sourceName;              // file name with extension, or resource name in an archive
    String sourceArchive;           // the archive file (storage mode CDC)
    String sourceDirectory;         // the file's directory (storage mode DISK)
    eSceneStorageMode storageMode = SSM_DISK;
    // The level's document named the file by an absolute path, which a save then keeps; any other
    // path a save writes relative to the map.
    bool sourceNamedAbsolute = false;
};

}  // namespace Orvalith
