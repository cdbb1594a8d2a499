// Loading a level: the entry points of the scene manager, the map element, its properties and the
// two passes over its children (tilesets and map properties first, then the layers).
#include <Orvalith/Archive.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Timer.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/Internal.h"
#include "level/TMXImportContext.h"
#include "scene/SceneMgrPrivate.h"

namespace Orvalith {

namespace {

constexpr int kNoArchive = -1789;
constexpr int kNoDocument = -1791;
constexpr int kNoSceneFound = -1790;
constexpr int kNoMap = -255;
constexpr int kBadOrientation = -253;
constexpr int kBadDimensions = -251;
constexpr int kUnreadable = -255;
// The type a deleted block's entry keeps, in front of the type it had.
constexpr char kDeletedType[] = "?SD_";

// The line prefix and indent of a load, taken off again on every way out.
class LoadLines {
public:
    explicit LoadLines(Log* l) : log(l) {
        if (log) {
            log->setPrefix("|");
            log->pushIndent(2);
        }
    }
    ~LoadLines() {
        if (log) {
            log->popIndent();
            log->clearPrefix();
        }
    }
    LoadLines(const LoadLines&) = delete;
    LoadLines& operator=(const LoadLines&) = delete;

private:
    Log* log;
};

// The scene knows the load it is being read by until the load ends, on every way out; declared
// after the load's pass, it ends while the scene still lives.
class ReadingLevel {
public:
    ReadingLevel(Scene* scene, const TMXImportContext& ctx) : scene(scene) { scene->impl()->readingLevel = &ctx; }
    ~ReadingLevel() { scene->impl()->readingLevel = nullptr; }
    ReadingLevel(const ReadingLevel&) = delete;
    ReadingLevel& operator=(const ReadingLevel&) = delete;

private:
    Scene* scene;
};

Tool* tool() { return Main::Instance()->ITool(); }

// The last component of a path ('/' or '\').
String lastComponent(const String& path) {
    const size_t sep = path.find_last_of("/\\");
    return sep == String::npos ? path : path.substr(sep + 1);
}

// A document name never begins with a reserved character: "#menu.tmx" is read as "menu".
String withoutReserved(String name) {
    if (!name.empty() && (name[0] == '#' || name[0] == '@')) name.erase(0, 1);
    return name;
}

}  // namespace

namespace {

// -255 (logged) for a path that is not a regular file or, with a limit of 0 or more, a file
// larger than the limit; else 0.
int refuseLevelFile(const String& path, int64_t limit) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
    if (!S_ISREG(st.st_mode))
        return fail(kUnreadable, LL_ERROR, "Error: '%s' is not a regular file.\n", path.c_str());
    if (limit >= 0 && static_cast<int64_t>(st.st_size) > limit)
        return fail(kUnreadable, LL_ERROR, "Error: '%s' is larger than %d MiB.\n", path.c_str(),
                    static_cast<int>(limit >> 20));
    return 0;
}

}  // namespace

void explainBlockType(int archiveID, const String& name, std::initializer_list<const char*> needed, bool tagged) {
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveID);
    if (!archive || name.empty()) return;
    // Looked up as every reader looks a name up: cut to the room a block name has.
    const String wanted = name.substr(0, sizeof(Archive::Block::name) - 1);
    // The live blocks of that name; one of a type needed that still failed has told its own tale.
    Vector<String> others;
    for (int i = 0; i < archive->getBlockCount(); ++i) {
        Archive::Block b;
        if (archive->blockAt(static_cast<unsigned int>(i), b) != 0 || wanted != b.name ||
            std::strncmp(b.type, kDeletedType, sizeof kDeletedType - 1) == 0)
            continue;
        for (const char* type : needed)
            if (std::strcmp(b.type, type) == 0) return;
        others.push_back(b.type);
    }
    String types;
    for (const char* type : needed) types += String(types.empty() ? "'" : " or '") + type + "'";
    for (const String& type : others)
        sceneLog(LL_ERROR, "%sError: block '%s' of archive '%s' is of type '%s'; a level reads it from a block of type %s.\n",
                 tagged ? "[SceneMgr] " : "", wanted.c_str(), archive->getName().c_str(), type.c_str(), types.c_str());
}

void explainBlockType(const String& archivePath, const String& name, std::initializer_list<const char*> needed,
                      bool tagged) {
    if (!Scene::PIMPL::isRegularFile(archivePath)) return;
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int id = archives->load(archivePath, nullptr, 0);
    if (id < 0) return;
    explainBlockType(id, name, needed, tagged);
    archives->close(id);
}

int refuseLevelDocument(const String& path) { return refuseLevelFile(path, LevelLimits::kDocumentBytes); }

int refuseLevelArchive(const String& path) { return refuseLevelFile(path, -1); }

namespace {

// The cursor on the first `property` child of the cursor element named name (true), or unmoved.
bool findProperty(XML* doc, const String& name) {
    if (!doc || !doc->nodeChild()) return false;
    String element;
    do {
        if (doc->nodeGetName(element) && element == "property" && doc->hasAttribute("name") &&
            doc->getAttributeString("name", "") == name)
            return true;
    } while (doc->nodeNext());
    doc->nodeParent();
    return false;
}

// "#AARRGGBB" (9 characters) as RRGGBBAA; anything else as RRGGBB with full alpha.
uint32_t backgroundColour(const String& text) {
    const uint32_t value = readTMXHex(text);
    if (text.size() == 9) return ((value & 0x00FFFFFFu) << 8) | (value >> 24);
    return ((value & 0x00FFFFFFu) << 8) | 0xFFu;
}

bool versionTested(const String& version) {
    vString parts;
    tool()->strTovStr(version, ".", parts);
    return parts.size() >= 2 && parts[0] == "1" && tool()->strDecToInt(parts[1]) <= 10;
}

}  // namespace

int loadExternalTileSet(Scene* scene, const TMXImportContext& ctx, const String& source, int firstGID) {
    String archive, resource;
    if (Scene::PIMPL::parseCDCProtocol(source, archive, resource)) {
        eSceneStorageMode mode = SSM_CDC;
        String dir;
        Scene::PIMPL::detectSourceMode(source, ctx, mode, archive, resource, dir);
        return scene->createTileSet(archive, resource, firstGID);
    }
    if (ctx.fromArchive) return scene->createTileSet(ctx.archivePath, source, firstGID);
    const int created = scene->createTileSetFromFile(Scene::PIMPL::joinPath(ctx.baseDir, source), firstGID, -1, -1);
    if (created > 0 && Scene::PIMPL::isAbsolutePath(source))
        if (Scene::PIMPL::TileSet* set = scene->impl()->findTileSet(static_cast<unsigned int>(created)))
            set->sourceNamedAbsolute = true;
    return created;
}

int64_t readTMXInteger(XML* doc, const String& name, int64_t defaultValue) {
    if (!doc || !doc->hasAttribute(name)) return defaultValue;
    return parseTMXInteger(doc->getAttributeString(name, "").c_str(), defaultValue);
}

int64_t parseTMXInteger(const char* text, int64_t defaultValue) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    const char* digits = hex ? p + 2 : p;
    const bool digit = hex ? std::isxdigit(static_cast<unsigned char>(*digits)) : std::isdigit(static_cast<unsigned char>(*digits));
    if (!digit) return defaultValue;
    // Ids, GIDs and sizes are short decimals, read directly: 18 digits cannot pass 63 bits.
    if (!hex) {
        int64_t value = 0;
        int count = 0;
        while (count < 18 && digits[count] >= '0' && digits[count] <= '9') value = value * 10 + (digits[count++] - '0');
        if (digits[count] < '0' || digits[count] > '9') return negative ? -value : value;
    }
    errno = 0;
    const unsigned long long magnitude = std::strtoull(digits, nullptr, hex ? 16 : 10);
    // Beyond 63 bits reads as the far end, which every bound refuses.
    if (errno == ERANGE || magnitude > static_cast<unsigned long long>(INT64_MAX)) return negative ? INT64_MIN : INT64_MAX;
    const auto value = static_cast<int64_t>(magnitude);
    return negative ? -value : value;
}

uint32_t readTMXHex(const String& text) {
    size_t start = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) start = 2;
    else if (!text.empty() && text[0] == '#') start = 1;
    const unsigned long value = std::strtoul(text.c_str() + start, nullptr, 16);
    return static_cast<uint32_t>(value);
}

String readTMXPropertyText(XML* doc) {
    if (doc->hasAttribute("value")) return doc->getAttributeString("value", "");
    String text;
    return doc->getText(text) ? text : String();
}

int readTMXProperty(XML* doc, const String& name, String& value) {
    if (!findProperty(doc, name)) return -1;
    value = readTMXPropertyText(doc);
    doc->nodeParent();
    return 0;
}

int readTMXProperty(XML* doc, const String& name, int& value) {
    if (!findProperty(doc, name)) return -1;
    value = clampToInt(readTMXInteger(doc, "value", 0));
    doc->nodeParent();
    return 0;
}

int readTMXProperty(XML* doc, const String& name, float& value) {
    if (!findProperty(doc, name)) return -1;
    value = doc->getAttributeFloat("value", 0.0f);
    doc->nodeParent();
    return 0;
}

int SceneMgr::loadFromFile(const String& path, ISceneObjectFactory* factory) {
    sceneLog(LL_INFO, "[SceneMgr] Info: loading level from '%s' TMX file...\n", path.c_str());
    if (const int refused = refuseLevelDocument(path)) return refused;
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    String base;
    tool()->fileGetName(path, base);
    const int doc = documents->loadFromFile(path, withoutReserved(base));
    if (doc < 0) return doc;
    return PIMPL::loadInternal(this, doc, path, "", factory);
}

int SceneMgr::load(const String& archiveFile, const String& name, ISceneObjectFactory* factory) {
    sceneLog(LL_INFO, "[SceneMgr] Info: loading level from '%s' from CDC...\n", name.c_str());
    // The file the map is read from (".cdc" added as for every archive load), and so everything
    // the map names in its own archive.
    const String archive = archiveFile.empty() ? archiveFile : PIMPL_M::archivePath(archiveFile);
    if (const int refused = refuseLevelArchive(archive)) return refused;
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const int doc = documents->load(archive, name);
    if (doc < 0) {
        explainBlockType(archive, name, {LevelBlocks::kDocument}, true);
        return doc;
    }
    return PIMPL::loadInternal(this, doc, name, archive, factory);
}

int SceneMgr::load(int archiveID, const String& name, ISceneObjectFactory* factory) {
    sceneLog(LL_INFO, "[SceneMgr] Info: loading level from '%s' from CDC...\n", name.c_str());
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const int doc = documents->load(archiveID, name);
    if (doc < 0) {
        explainBlockType(archiveID, name, {LevelBlocks::kDocument}, true);
        return doc;
    }
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveID);
    if (!archive) {
        documents->close(doc);
        return kNoArchive;
    }
    return PIMPL::loadInternal(this, doc, name, archive->getName(), factory);
}

int SceneMgr::PIMPL::loadInternal(SceneMgr* manager, int docID, const String& path, const String& archivePath,
                                  ISceneObjectFactory* factory) {
    Main* kit = Main::Instance();
    // Declared first, so that it goes last: the scene may still read it while the load ends.
    Internal::ScopeExit closeDocument([kit, docID] { kit->IXMLMgr()->close(docID); });
    Log* log = defaultLog();
    LoadLines lines(log);
    const uint64_t started = kit->ITimer()->getTicksNow();

    XML* doc = kit->IXMLMgr()->get(docID);
    if (!doc) return kNoDocument;
    String docName = withoutReserved(lastComponent(path));
    if (!tool()->fileCheckExtension(docName, "tmx")) docName += ".tmx";
    kit->IXMLMgr()->setName(docID, docName);
    if (!doc->nodePointTo(1, "map")) return kNoMap;

    TMXImportContext ctx;
    ctx.doc = doc;
    ctx.log = log;
    tool()->fileGetName(path, ctx.levelName);
    // Kept by where they are now: a save after the working directory moved still finds them.
    if (!archivePath.empty()) {
        ctx.setLevelArchive(archivePath);
        ctx.archivePath = ctx.levelArchive;
        ctx.baseDir = ctx.archivePath;
        ctx.fromArchive = true;
    } else {
        String dir;
        tool()->fileGetDir(path, dir);
        ctx.baseDir = Scene::PIMPL::resolvedPath(dir);
        ctx.mapDir = ctx.baseDir;
    }

    const String version = doc->getAttributeString("version", "");
    sceneLog(LL_INFO, "Map version: %s\n", version.c_str());
    if (!versionTested(version))
        sceneLog(LL_WARNING, "Warning: TMX version '%s' is outside tested range (1.0-1.10).\n", version.c_str());
    const String orientation = doc->getAttributeString("orientation", "");
    if (orientation != "orthogonal")
        return fail(kBadOrientation, LL_ERROR, "Error: unsupported orientation '%s' (only orthogonal is supported).\n",
                    orientation.c_str());
    sceneLog(LL_INFO, "Map orientation: %s\n", orientation.c_str());
    if (doc->hasAttribute("renderorder")) {
        const String order = doc->getAttributeString("renderorder", "");
        sceneLog(LL_INFO, "Map render order: %s\n", order.c_str());
        if (order != "right-down")
            sceneLog(LL_WARNING, "Warning: unsupported render order found (only right-down is supported)\n");
    }
    uint32_t background = 0;
    if (doc->hasAttribute("backgroundcolor")) {
        background = backgroundColour(doc->getAttributeString("backgroundcolor", ""));
        sceneLog(LL_INFO, "Map background: '%#8x' (RGBA)\n", background);
    } else {
        sceneLog(LL_INFO, "Map background color: 'fully transparent'\n");
    }
    if (doc->hasAttribute("infinite"))
        sceneLog(LL_INFO, "Map infinite: %s (ignored)\n", doc->getAttributeString("infinite", "").c_str());
    if (!doc->hasAttribute("width") || !doc->hasAttribute("height") || !doc->hasAttribute("tilewidth") ||
        !doc->hasAttribute("tileheight"))
        return fail(kBadDimensions, LL_ERROR, "Error: TMX missing mandatory dimensions.\n");
    const int64_t width = readTMXInteger(doc, "width", 0), height = readTMXInteger(doc, "height", 0);
    const int64_t tileWidth = readTMXInteger(doc, "tilewidth", 0), tileHeight = readTMXInteger(doc, "tileheight", 0);
    auto within = [](int64_t v, int64_t top) { return v >= 1 && v <= top; };
    if (!within(width, LevelLimits::kMapSize) || !within(height, LevelLimits::kMapSize) ||
        !within(tileWidth, LevelLimits::kTileSize) || !within(tileHeight, LevelLimits::kTileSize))
        return fail(kBadDimensions, LL_ERROR,
                    "Error: map of %lldx%lld tiles of %lldx%lld pixels is out of range (1..%d tiles, 1..%d pixels).\n",
                    static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(tileWidth),
                    static_cast<long long>(tileHeight), LevelLimits::kMapSize, LevelLimits::kTileSize);
    ctx.mapWidth = static_cast<int>(width);
    ctx.mapHeight = static_cast<int>(height);
    ctx.tileWidth = static_cast<int>(tileWidth);
    ctx.tileHeight = static_cast<int>(tileHeight);
    sceneLog(LL_INFO, "Map size: (%dx%d) tiles - Tile size: (%dx%d) pixels\n", ctx.mapWidth, ctx.mapHeight,
             ctx.tileWidth, ctx.tileHeight);

    // The scene takes the file's name, also one that applications may not give ("#menu").
    String sceneName = ctx.levelName;
    const char reserved = PIMPL_M::cleanReservedPrefix(sceneName);
    const int sceneID = manager->create(sceneName, 0);
    if (sceneID < 0) return sceneID;
    Scene* scene = manager->get(sceneID);
    if (!scene) return kNoSceneFound;
    // The factory, initialize and the destructors the load runs may close the scene: it then goes
    // when the load ends, which returns a failure.
    ScenePass loading(scene);
    ReadingLevel reading(scene, ctx);
    // A load that does not complete leaves nothing open: the scene goes with what it read
    // (tilesets, images, objects) as the load ends, also when application code the load ran threw.
    Internal::ScopeExit undo([manager, sceneID, scene] {
        if (manager->get(sceneID) == scene) manager->close(sceneID);
    });
    PIMPL_M::restoreReservedPrefix(scene->impl()->name, reserved);
    ctx.levelName = sceneName;
    ctx.scene = scene;
    if (factory) scene->setObjectFactory(factory);
    scene->impl()->backgroundColor = background;
    auto nextID = [doc](const char* attribute) {
        const int64_t id = readTMXInteger(doc, attribute, 0);
        return id > 0 ? clampToInt(id) : 0;
    };
    scene->impl()->readNextLayerID = nextID("nextlayerid");
    scene->impl()->readNextObjectID = nextID("nextobjectid");

    // Pass 1: tilesets and the map's properties, before any layer needs them.
    int tileSets = 0, tileSetsLoaded = 0, tileLayers = 0, imageLayers = 0, objectGroups = 0;
    int64_t largestID = 0;
    bool propertiesRead = false;
    String element;
    if (doc->nodeChild()) {
        do {
            doc->nodeGetName(element);
            if (element == "tileset") {
                ++tileSets;
                if (doc->hasAttribute("source")) {
                    const int firstGID = clampToInt(readTMXInteger(doc, "firstgid", 0));
                    if (loadExternalTileSet(scene, ctx, doc->getAttributeString("source", ""), firstGID) > 0) ++tileSetsLoaded;
                } else {
                    int index = -1;
                    if (scene->impl()->loadTMXTileSet(doc, ctx, index) != -1) ++tileSetsLoaded;
                }
            } else if (element == "layer" || element == "imagelayer" || element == "objectgroup") {
                ++(element == "layer" ? tileLayers : element == "imagelayer" ? imageLayers : objectGroups);
                const int64_t id = readTMXInteger(doc, "id", 0);
                if (id <= LevelLimits::kLayerID && id > largestID) largestID = id;
            } else if (element == "editorsettings") {
                sceneLog(LL_INFO, "editorsettings found (ignored)\n");
            } else if (element == "group") {
                sceneLog(LL_INFO, "group found (ignored)\n");
            } else if (element == "properties") {
                if (propertiesRead) continue;
                propertiesRead = true;
                const String before = ctx.levelName;
                loadTMXCustomProperties(ctx);
                if (ctx.levelName != before) manager->setName(sceneID, ctx.levelName);
            } else {
                sceneLog(LL_WARNING, "Warning: unknown TMX node '%s' found (ignored).\n", element.c_str());
            }
        } while (doc->nodeNext());
        doc->nodePointTo(1, "map");
    }
    const int layerCount = tileLayers + imageLayers + objectGroups;
    sceneLog(LL_INFO, "Resources: %d TileSets, %d Layers, %d ImageLayers, %d ObjectGroups.\n", tileSets, tileLayers,
             imageLayers, objectGroups);
    if (layerCount < largestID)
        sceneLog(LL_WARNING, "Warning: detected non-continuous layer ID numbering, which is not optimal\n");
    // The editor numbers layers on from the last one it ever made: the slots reach the largest
    // id at once, so no gap between ids loses a layer.
    Scene::PIMPL& s = *scene->impl();
    if (largestID > s.slotCount()) s.layerSlots.resize(static_cast<size_t>(largestID), nullptr);

    // Pass 2: the layers in document order, which is also the order they are drawn in.
    int tileLoaded = 0, imageLoaded = 0, groupLoaded = 0;
    Vector<int> documentOrder;
    if (doc->nodeChild()) {
        do {
            doc->nodeGetName(element);
            int layerID = 0;
            bool loaded = false;
            if (element == "layer") {
                loaded = s.loadTMXLayer(ctx, layerID) == 0;
                tileLoaded += loaded ? 1 : 0;
            } else if (element == "imagelayer") {
                loaded = s.loadTMXImageLayer(ctx, layerID) == 0;
                imageLoaded += loaded ? 1 : 0;
            } else if (element == "objectgroup") {
                loaded = s.loadTMXObjectGroup(ctx, layerID) == 0;
                groupLoaded += loaded ? 1 : 0;
            }
            if (loaded) documentOrder.push_back(layerID);
        } while (doc->nodeNext());
        doc->nodePointTo(1, "map");
    }
    s.orderLayers(documentOrder);

    if (s.deleteAfterPass)
        return fail(-1, LL_ERROR, "Error: TMX load failed - the scene was closed while it was being loaded.\n\n");
    if (tileLoaded + imageLoaded + groupLoaded == 0)
        return fail(-1, LL_ERROR, "Error: TMX load failed - no layers could be loaded.\n\n");
    // The templates stay with the level, so that saving it writes them as they were read.
    for (auto& [reference, object] : ctx.templates)
        if (object) s.templates[reference] = std::exchange(object, nullptr);
    for (auto& [reference, file] : ctx.templateFiles)
        if (s.templates.count(reference)) s.templateFiles[reference] = std::move(file);
    if (tileSetsLoaded == tileSets && tileLoaded == tileLayers && imageLoaded == imageLayers &&
        groupLoaded == objectGroups) {
        sceneLog(LL_INFO, "TMX successfully loaded (%d ms)%s.\n\n",
                 static_cast<int>(kit->ITimer()->getTicksNow() - started), ctx.native ? " (Native OV8SCENE format)" : "");
    } else {
        sceneLog(LL_WARNING,
                 "Warning: TMX loaded with missing resources (%d/%d TileSets, %d/%d layers, %d/%d imagelayers, "
                 "%d/%d objectgroups).\n\n",
                 tileSetsLoaded, tileSets, tileLoaded, tileLayers, imageLoaded, imageLayers, groupLoaded, objectGroups);
    }
    undo.release();
    return sceneID;
}

void SceneMgr::PIMPL::loadTMXCustomProperties(TMXImportContext& ctx) {
    XML* doc = ctx.doc;
    int version = 0;
    if (readTMXProperty(doc, "ov8te_version", version) != 0) return;
    ctx.native = 1;
    Scene::PIMPL& s = *ctx.scene->impl();
    sceneLog(LL_INFO, "Detected a OV8SCENE map version: %.1f\n", version / 10.0);
    if (s.version < version)
        sceneLog(LL_WARNING, "Warning: map version (v%.1f) is newer than engine version (v%.1f).\n", version / 10.0,
                 s.version / 10.0);
    String text;
    if (readTMXProperty(doc, "ov8te_name", text) == 0) ctx.levelName = text;
    if (readTMXProperty(doc, "ov8te_creation_date", text) == 0) s.creationDate = text;
    if (readTMXProperty(doc, "ov8te_modification_date", text) == 0) s.modificationDate = text;
    SDL_Rect viewport = {0, 0, 320, 200};
    readTMXProperty(doc, "ov8te_viewport_x", viewport.x);
    readTMXProperty(doc, "ov8te_viewport_y", viewport.y);
    readTMXProperty(doc, "ov8te_viewport_width", viewport.w);
    readTMXProperty(doc, "ov8te_viewport_height", viewport.h);
    ctx.scene->setViewport(&viewport);
}

}  // namespace Orvalith
