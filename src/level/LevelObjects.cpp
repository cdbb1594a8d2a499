// Reading a level's object groups: object layers, their objects (made by the application's
// factory when they have a type) and the templates objects are built from.
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/FacadeState.h"
#include "core/FileIdentity.h"
#include "core/Internal.h"
#include "core/ToolPath.h"
#include "level/TMXImportContext.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ScenePrivate.h"
#include "storage/XMLPrivate.h"

namespace Orvalith {

namespace {

constexpr int kRectangle = 0, kEllipse = 1, kPoint = 2, kPolygon = 3, kPolyline = 4, kTile = 5;

Tool* tool() { return Main::Instance()->ITool(); }

// The attributes of the cursor's object element the reader knows, each null when absent: read in
// one pass over the element, as a level holds many objects and each names most of them.
struct ObjectAttributes {
    const char* id = nullptr;
    const char* name = nullptr;
    const char* templateRef = nullptr;
    const char* type = nullptr;
    const char* typeClass = nullptr;
    const char* x = nullptr;
    const char* y = nullptr;
    const char* width = nullptr;
    const char* height = nullptr;
    const char* rotation = nullptr;
    const char* gid = nullptr;
    const char* visible = nullptr;

    // The field of an attribute name, or null for one the reader does not know; the first letter
    // picks the candidates.
    const char** fieldOf(const char* n) {
        switch (n[0]) {
            case 'c': return std::strcmp(n, "class") == 0 ? &typeClass : nullptr;
            case 'g': return std::strcmp(n, "gid") == 0 ? &gid : nullptr;
            case 'h': return std::strcmp(n, "height") == 0 ? &height : nullptr;
            case 'i': return std::strcmp(n, "id") == 0 ? &id : nullptr;
            case 'n': return std::strcmp(n, "name") == 0 ? &name : nullptr;
            case 'r': return std::strcmp(n, "rotation") == 0 ? &rotation : nullptr;
            case 't': return std::strcmp(n, "type") == 0 ? &type : std::strcmp(n, "template") == 0 ? &templateRef : nullptr;
            case 'v': return std::strcmp(n, "visible") == 0 ? &visible : nullptr;
            case 'w': return std::strcmp(n, "width") == 0 ? &width : nullptr;
            case 'x': return n[1] == 0 ? &x : nullptr;
            case 'y': return n[1] == 0 ? &y : nullptr;
            default: return nullptr;
        }
    }

    explicit ObjectAttributes(XML* doc) {
        const tinyxml2::XMLElement* element = doc->impl()->element();
        if (!element) return;
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
            if (const char** field = fieldOf(a->Name()); field && !*field) *field = a->Value();  // the first counts
    }
    // `type`, or `class` when that is empty or absent.
    String typeName() const {
        if (type && *type) return type;
        return typeClass ? typeClass : "";
    }
};

// A float in the "C" locale from the start of text (read as far as it is a number); def when it
// does not begin with a number.
float floatOf(const char* text, float def) {
    // Whole pixels are the common case: up to 9 digits, exact in a double, read directly when no
    // fraction, exponent or hexadecimal form goes on from them.
    const char* p = text + (text[0] == '-');
    uint32_t whole = 0;
    int digits = 0;
    while (digits < 10 && p[digits] >= '0' && p[digits] <= '9') whole = whole * 10 + uint32_t(p[digits++] - '0');
    const char next = p[digits];
    if (digits > 0 && digits < 10 && next != '.' && next != 'e' && next != 'E' && next != 'x' && next != 'X') {
        const double value = whole;
        return static_cast<float>(text[0] == '-' ? -value : value);
    }
    char* end = nullptr;
    const float value = Internal::strToFloatC(text, &end);
    return end != text ? value : def;
}

SceneObject* makeObject(Scene* scene, const String& type) {
    SceneObject* object = nullptr;
    if (ISceneObjectFactory* factory = scene->getObjectFactory(); factory && !type.empty())
        object = Internal::callApplication([&] { return factory->createObject(type); });
    if (!object) object = new (std::nothrow) SceneObject();
    if (!object) Internal::fatalError("Out of memory for SceneObject allocation.");
    return object;
}

// An object the application's factory may have made, so its destructor may be application code.
void deleteObject(SceneObject* object) {
    Internal::callApplication([object] { delete object; });
}

// "x,y x,y ...": pairs after spaces or tabs, each number read in the "C" locale from the text
// between its separators; a part without ',' ends the list. False (logged) beyond the points a
// shape may have.
bool readPoints(std::string_view text, Vector<SDL_FPoint>& points) {
    points.clear();
    // The text ends the attribute's value, so reading on past a number stays inside it.
    const char* const all = text.data();
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (at >= text.size()) break;
        const size_t comma = text.find(',', at);
        if (comma == std::string_view::npos) break;
        size_t space = text.find(' ', comma + 1);
        if (space == std::string_view::npos) space = text.size();
        if (points.size() >= LevelLimits::kShapePoints)
            return fail(false, LL_ERROR, "Error: a shape holds more than %zu points.\n", LevelLimits::kShapePoints);
        // Read in place: a number never runs over ',' or ' ', so reading on from its first character
        // stops where reading its part alone would. Only a y of white space alone must not be read
        // on: strtod would skip the space that ends it and read the next pair's x.
        size_t yAt = comma + 1;
        while (yAt < space && std::isspace(static_cast<unsigned char>(all[yAt]))) ++yAt;
        const float x = floatOf(all + at, 0.0f);
        const float y = yAt == space ? 0.0f : floatOf(all + yAt, 0.0f);
        points.push_back({x, y});
        at = space + 1;
    }
    return true;
}

// The fields of an object element a template provides, copied onto the object made for a map's
// object before the map's element is read over them.
void copyTemplateFields(const SceneObject::PIMPL& from, SceneObject::PIMPL& to) {
    to.name = from.name;
    to.type = from.type;
    to.typeHash = from.typeHash;
    to.x = from.x;
    to.y = from.y;
    to.width = from.width;
    to.height = from.height;
    to.rotation = from.rotation;
    to.gid = from.gid;
    to.visible = from.visible;
    to.shape = from.shape;
    to.shapeColor = from.shapeColor;
    to.properties = from.properties;
}

}  // namespace

TMXImportContext::~TMXImportContext() {
    for (auto& entry : templates) deleteObject(entry.second);
}

namespace {
bool readObject(XML* doc, const ObjectAttributes& a, SceneObject* object);

// The whole file at path, as it lies on disk; false when it cannot be read.
bool fileBytes(const String& path, Vector<unsigned char>& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    out.clear();
    unsigned char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.insert(out.end(), chunk, chunk + n);
    const bool whole = std::ferror(file) == 0;
    std::fclose(file);
    return whole;
}
}  // namespace

bool Scene::PIMPL::parseTMXObjectNode(XML* doc, SceneObject* object) { return readObject(doc, ObjectAttributes(doc), object); }

namespace {

// The object element at the cursor (its attributes a, read already) onto the object: only what
// the element holds changes it. False (logged) when a shape holds too many points.
bool readObject(XML* doc, const ObjectAttributes& a, SceneObject* object) {
    SceneObject::PIMPL& o = *object->impl();
    if (a.id) o.id = clampToInt(parseTMXInteger(a.id, 0));
    if (a.name) o.name = a.name;
    const String type = a.typeName();
    if (!type.empty()) {
        o.type = type;
        o.typeHash = tool()->xxHash(type.data(), type.size(), 0);
    }
    if (a.x) o.x = floatOf(a.x, 0.0f);
    if (a.y) o.y = floatOf(a.y, 0.0f);
    if (a.width) o.width = floatOf(a.width, 0.0f);
    if (a.height) o.height = floatOf(a.height, 0.0f);
    if (a.rotation) o.rotation = floatOf(a.rotation, 0.0f);
    if (a.gid) o.gid = static_cast<uint32_t>(parseTMXInteger(a.gid, 0));
    if (a.visible) o.visible = parseTMXInteger(a.visible, 1) != 0;
    if (o.gid != 0) {
        o.shape.kind = kTile;
        // The editor places a tile object by its bottom edge.
        if (a.y && o.height > 0.0f) o.y -= o.height;
    }
    bool accepted = true;
    if (doc->nodeChild()) {
        do {
            // Compared where the document keeps the name: most objects have children.
            const char* element = doc->impl()->element()->Name();
            if (std::strcmp(element, "ellipse") == 0) {
                o.shape.kind = kEllipse;
            } else if (std::strcmp(element, "point") == 0) {
                o.shape.kind = kPoint;
                o.width = o.height = 0.0f;
            } else if (std::strcmp(element, "polygon") == 0 || std::strcmp(element, "polyline") == 0) {
                o.shape.kind = element[4] == 'g' ? kPolygon : kPolyline;
                if (const char* points = doc->impl()->element()->Attribute("points"))
                    accepted = readPoints(points, o.shape.points) && accepted;
            } else if (std::strcmp(element, "properties") == 0 && doc->nodeChild()) {
                do {
                    const tinyxml2::XMLElement* p = doc->impl()->element();
                    if (!p || std::strcmp(p->Name(), "property") != 0) continue;
                    // One walk over the property's attributes finds both, where two lookups would
                    // walk them twice; the first of a name counts, as a lookup finds it.
                    const char *key = nullptr, *value = nullptr;
                    for (const tinyxml2::XMLAttribute* at = p->FirstAttribute(); at; at = at->Next()) {
                        const char* n = at->Name();
                        if (!key && std::strcmp(n, "name") == 0) key = at->Value();
                        else if (!value && std::strcmp(n, "value") == 0) value = at->Value();
                    }
                    if (!key) continue;
                    o.properties[key] = value ? String(value) : readTMXPropertyText(doc);
                } while (doc->nodeNext());
                doc->nodeParent();
            }
        } while (doc->nodeNext());
        doc->nodeParent();
    }
    // Walked rather than looked up: a lookup would build the key, longer than a short string
    // holds in place, on the heap for every object read.
    const String* colour = nullptr;
    for (const auto& [key, text] : o.properties)
        if (key == "ov8te_shape_color") {
            colour = &text;
            break;
        }
    if (colour && !colour->empty()) {
        const String& text = *colour;
        const size_t digits = text.size() - (text[0] == '#' ? 1 : 0);
        const auto value = static_cast<uint32_t>(std::strtoul(text.c_str() + (text[0] == '#' ? 1 : 0), nullptr, 16));
        o.shapeColor = digits > 6 ? value : (value << 8) | 0xFFu;
    }
    return accepted;
}

}  // namespace

void Scene::PIMPL::sizeTileObject(SceneObject* object, bool hasY) const {
    SceneObject::PIMPL& o = *object->impl();
    if (o.gid == 0 || (o.width > 0.0f && o.height > 0.0f)) return;
    float width = 0.0f, height = 0.0f;
    if (!resolveTileObjectNativeSize(object, width, height)) return;
    if (o.width <= 0.0f) o.width = width;
    if (o.height <= 0.0f) {
        o.height = height;
        if (hasY) o.y -= height;
    }
}

namespace {

// A tileset read from a tileset file records that file's name, one made from an image the image's.
bool fromDocument(const Scene::PIMPL::TileSet* set) {
    return set->storageMode != SSM_INTERNAL && !set->sourceName.empty() && !Scene::PIMPL::isImageFile(set->sourceName);
}

}  // namespace

bool Scene::PIMPL::readFrom(const TileSet* set, const SourceFile& file) {
    if (!set || !fromDocument(set) || set->storageMode != file.mode || set->sourceName != file.name) return false;
    // An archive is a file, found by what it is; a directory by where it leads.
    return file.mode == SSM_CDC ? Internal::sameFile(set->sourceArchive, file.archive)
                                : samePath(set->sourceDir, file.dir);
}

const Scene::PIMPL::TileSet* Scene::PIMPL::templateTileSet(const TMXImportContext& ctx, const String& reference,
                                                            const String& source, SourceFile& file) {
    // Resolved as the template's own references are: inside the archive the template came from,
    // or beside the template.
    TMXImportContext beside;
    beside.fromArchive = ctx.fromArchive;
    beside.archivePath = ctx.archivePath;
    beside.baseDir = ctx.baseDir;
    beside.sameLevelAs(ctx);
    if (!ctx.fromArchive) tool()->fileGetDir(Internal::toSlashes(joinPath(ctx.baseDir, reference)), beside.baseDir);
    file = SourceFile{};
    detectSourceMode(source, beside, file.mode, file.archive, file.name, file.dir);
    if (file.mode != SSM_CDC) file.archive.clear();
    for (const TileSet* set : tileSets)
        if (readFrom(set, file)) return set;
    // The map lists none from that file (the map editor leaves a template's tileset out of the
    // map's list): it joins the level, as the editor reads it, and a save lists it in the map.
    if (!isImageFile(file.name) && (file.mode == SSM_CDC || isRegularFile(joinPath(file.dir, file.name)))) {
        sceneLog(LL_INFO, "template '%s' reads tileset '%s', which the map does not list\n", reference.c_str(),
                 source.c_str());
        const int gid = loadExternalTileSet(owner, beside, source, -1);
        if (const TileSet* set = gid > 0 ? findTileSet(static_cast<unsigned int>(gid)) : nullptr; readFrom(set, file))
            return set;
    }
    // A file that cannot be read: a tileset of its name stands in, a tileset file of that name
    // first, then any tileset whose file or image has that name.
    const String fileName = extractCDCFilename(file.name);
    file.name.clear();
    for (const TileSet* set : tileSets)
        if (fromDocument(set) && extractCDCFilename(set->sourceName) == fileName) return set;
    String wanted, have;
    tool()->fileGetName(source, wanted);
    for (const TileSet* set : tileSets) {
        if (set->sourceName.empty()) continue;
        tool()->fileGetName(set->sourceName, have);
        if (have == wanted) return set;
    }
    return nullptr;
}

SceneObject* Scene::PIMPL::readTemplate(TMXImportContext& ctx, const String& reference) {
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    int docID = -1;
    if (ctx.fromArchive) {
        docID = documents->load(ctx.archivePath, reference);
        if (docID < 0) explainBlockType(ctx.archivePath, reference, {LevelBlocks::kDocument});
    } else {
        const String path = joinPath(ctx.baseDir, reference);
        if (refuseLevelDocument(path) == 0) docID = documents->loadFromFile(path, "");
        // Kept so that a save finds the file still holding this template and leaves it be.
        if (docID >= 0) {
            TemplateFile& file = ctx.templateFiles[reference];
            file.path = path;
            if (!fileBytes(path, file.bytes)) ctx.templateFiles.erase(reference);
        }
    }
    if (docID < 0) return fail<SceneObject*>(nullptr, LL_WARNING, "Warning: could not load template '%s'.\n", reference.c_str());
    XML* doc = documents->get(docID);
    SceneObject* object = nullptr;
    // Every refusal after the document was read: the line is logged where it is found.
    auto refuse = [&]() -> SceneObject* {
        deleteObject(object);
        documents->close(docID);
        return nullptr;
    };
    const char* ref = reference.c_str();
    if (!doc) {
        sceneLog(LL_WARNING, "Warning: template '%s' XML handle is invalid.\n", ref);
        return refuse();
    }
    if (!doc->nodePointTo(1, "template")) {
        sceneLog(LL_WARNING, "Warning: template file '%s' has no <template> root.\n", ref);
        return refuse();
    }
    bool tileset = false;
    int64_t templateFirst = 0, mapFirst = 0;
    if (doc->nodeChild()) {
        String element;
        do {
            doc->nodeGetName(element);
            if (element == "tileset") {
                const String source = doc->getAttributeString("source", "");
                const char* line = nullptr;
                if (object) line = "Error: invalid template '%s'. <tileset> must come before <object>.\n";
                else if (tileset) line = "Error: invalid template '%s'. Only one <tileset> is allowed.\n";
                else if (source.empty()) line = "Error: invalid template '%s'. Embedded tilesets are not supported.\n";
                else if (!doc->hasAttribute("firstgid")) line = "Error: invalid template '%s'. <tileset> requires firstgid.\n";
                if (line) {
                    sceneLog(LL_ERROR, line, ref);
                    return refuse();
                }
                tileset = true;
                // Held well inside 64 bits so the renumbering below cannot overflow; any value this far
                // out puts the tile outside the GID space and refuses the template there.
                templateFirst = std::clamp<int64_t>(readTMXInteger(doc, "firstgid", 0), -(int64_t{1} << 40), int64_t{1} << 40);
                SourceFile tileSetFile;
                if (const TileSet* set = templateTileSet(ctx, reference, source, tileSetFile)) mapFirst = set->firstGID;
                if (const auto file = ctx.templateFiles.find(reference); file != ctx.templateFiles.end())
                    file->second.tileSet = tileSetFile;
                if (mapFirst == 0) {
                    sceneLog(LL_WARNING,
                             "Warning: template '%s' requires tileset '%s' which is not loaded in the map. Aborting "
                             "template load.\n",
                             ref, source.c_str());
                    return refuse();
                }
            } else if (element == "object") {
                if (object) {
                    sceneLog(LL_ERROR, "Error: invalid template '%s'. Only one <object> is allowed.\n", ref);
                    return refuse();
                }
                // Followed one level only, so no chain of templates can loop.
                if (doc->hasAttribute("template"))
                    sceneLog(LL_INFO, "template '%s' names template '%s' (ignored)\n", ref,
                             doc->getAttributeString("template", "").c_str());
                object = new (std::nothrow) SceneObject();
                if (!object) Internal::fatalError("Out of memory for SceneObject allocation.");
                if (!parseTMXObjectNode(doc, object)) {
                    sceneLog(LL_ERROR, "Error: invalid template '%s'. Its object cannot be read.\n", ref);
                    return refuse();
                }
                SceneObject::PIMPL& o = *object->impl();
                if (tileset && o.gid != 0) {
                    // Renumbered within the tile bits; the flip flags stay as they are.
                    const int64_t local = static_cast<int64_t>(o.gid & SCENE_GID_MASK) + mapFirst - templateFirst;
                    if (local < 1 || local > SCENE_GID_MASK) {
                        sceneLog(LL_ERROR, "Error: invalid template '%s'. Its tile lies outside the GID space.\n", ref);
                        return refuse();
                    }
                    o.gid = (o.gid & SCENE_GID_FLAGS) | static_cast<uint32_t>(local);
                }
                sizeTileObject(object, doc->hasAttribute("y"));
            }
        } while (doc->nodeNext());
    }
    if (!object) {
        sceneLog(LL_WARNING, "Warning: invalid template format in '%s'. No <object> found.\n", ref);
        return refuse();
    }
    documents->close(docID);
    return object;
}

SceneObject* Scene::PIMPL::loadTMXObjectTemplate(TMXImportContext& ctx, const String& reference, const String& type) {
    auto cached = ctx.templates.find(reference);
    if (cached == ctx.templates.end()) cached = ctx.templates.emplace(reference, readTemplate(ctx, reference)).first;
    const SceneObject* prototype = cached->second;
    if (!prototype) return nullptr;
    SceneObject* object = makeObject(owner, type.empty() ? prototype->impl()->type : type);
    copyTemplateFields(*prototype->impl(), *object->impl());
    return object;
}

int Scene::PIMPL::loadTMXObjectGroup(TMXImportContext& ctx, int& layerID) {
    XML* doc = ctx.doc;
    if (!doc->hasAttribute("id") || !doc->hasAttribute("name"))
        return fail(-1, LL_ERROR, "Error: objectgroup missing mandatory attributes (id/name).\n");
    const int64_t id = readTMXInteger(doc, "id", 0);
    layerID = clampToInt(id);
    const String name = doc->getAttributeString("name", "");
    if (id < 1) return fail(-1, LL_ERROR, "Error: objectgroup ID %d must be greater than 0.\n", layerID);
    if (id > LevelLimits::kLayerID)
        return fail(-1, LL_ERROR, "Error: objectgroup ID %lld is above %d.\n", static_cast<long long>(id),
                    LevelLimits::kLayerID);
    sceneLog(LL_INFO, "Loading Object Layer '%s' (ID %d)...\n", name.c_str(), layerID);
    IndentedLines indent;
    if (owner->createLayer(name, SLT_OBJECT, layerID, 0, 0) < 0)
        return fail(-1, LL_ERROR, "Error: failed to create object layer '%s' (ID %d).\n", name.c_str(), layerID);
    SceneLayerObject* layer = owner->accessLayerObject(layerID);
    if (!layer) {
        owner->closeLayer(layerID);
        return fail(-1, LL_ERROR, "Error: failed to retrieve object layer for '%s' (ID %d).\n", name.c_str(), layerID);
    }
    layer->setRenderOrderMode(doc->getAttributeString("draworder", "") == "index" ? SOR_INDEX : SOR_TOPDOWN);
    layer->setSize(static_cast<float>(ctx.mapWidth) * static_cast<float>(ctx.tileWidth),
                   static_cast<float>(ctx.mapHeight) * static_cast<float>(ctx.tileHeight));
    parseCommonLayerAttributes(doc, layer);
    layer->impl()->features |= SLF_UPDATE;

    int accepted = 0;
    if (doc->nodeChild()) {
        do {
            // Compared where the document keeps the name, as for the objects' children.
            const char* element = doc->impl()->element()->Name();
            if (std::strcmp(element, "properties") == 0) {
                readLayerProperties(doc, layer, layer);
                continue;
            }
            if (std::strcmp(element, "object") != 0) continue;
            // Every object element counts, the refused ones too: a level of endless refused objects
            // would otherwise be read to its end.
            if (ctx.objectsUsed >= LevelLimits::kObjects) {
                doc->nodeParent();
                owner->closeLayer(layerID);
                return fail(-1, LL_ERROR, "Error: the level holds more than %lld objects; object layer '%s' failed.\n",
                            static_cast<long long>(LevelLimits::kObjects), name.c_str());
            }
            ++ctx.objectsUsed;
            const ObjectAttributes a(doc);
            const char* objectName = a.name ? a.name : "";
            const String reference = a.templateRef ? a.templateRef : "";
            const String type = a.typeName();
            SceneObject* object = nullptr;
            if (!reference.empty()) {
                object = loadTMXObjectTemplate(ctx, reference, type);
                if (!object) {
                    sceneLog(LL_ERROR, "Error: could not load template '%s' for object '%s'. Object skipped.\n",
                             reference.c_str(), objectName);
                    continue;
                }
                object->impl()->templateRef = reference;
            } else {
                object = makeObject(owner, type);
            }
            // The reader's until the layer takes it: a skipped object goes, and so does one whose
            // initialize threw.
            Internal::ScopeExit skip([object] { deleteObject(object); });
            if (!readObject(doc, a, object)) {
                sceneLog(LL_WARNING, "Warning: object '%s' (ID %d) was skipped.\n", objectName, object->getID());
                continue;
            }
            // addObject answers with the object's own ID, so a negative one could not be told from
            // a refusal: the layer would own an object this reader then deletes.
            if (object->getID() < 0) {
                sceneLog(LL_WARNING, "Warning: object '%s' has the negative ID %d (skipped).\n",
                         object->getName().c_str(), object->getID());
                continue;
            }
            sizeTileObject(object, a.y != nullptr);
            object->recalculateBounds();
            Internal::callApplication([object] { object->initialize(); });
            if (layer->addObject(object) < 0) {
                sceneLog(LL_WARNING, "Warning: object '%s' (ID %d) was skipped.\n", object->getName().c_str(),
                         object->getID());
                continue;
            }
            skip.release();
            ++accepted;
        } while (doc->nodeNext());
        doc->nodeParent();
    }
    sceneLog(LL_INFO, "ObjectLayer '%s' with ID '%d' loaded (%d objects).\n", name.c_str(), layerID, accepted);
    return 0;
}

}  // namespace Orvalith
