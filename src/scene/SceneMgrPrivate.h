#pragma once
// The scene manager's private part, shared by the manager and the level loader.

#include "scene/ScenePrivate.h"

namespace Orvalith {

// The level reader's state of one import (src/level), which the loader hands around.
struct TMXImportContext;

class SceneMgr::PIMPL : public PIMPL_M {
public:
    PIMPL();
    Scene* find(int id) const;

    // Reads the map document docID (named after path, a file path or an archive resource) into
    // a new scene; archivePath is empty for a file. The scene's ID or a negative code; the
    // document is closed as it returns, however it returns.
    static int loadInternal(SceneMgr* manager, int docID, const String& path, const String& archivePath,
                            ISceneObjectFactory* factory);
    // The map properties, the cursor on the map's first `properties`: the native flag, the
    // level name, the dates and the viewport of a native map; nothing for any other.
    static void loadTMXCustomProperties(TMXImportContext& ctx);
};

}  // namespace Orvalith
