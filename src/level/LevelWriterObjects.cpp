// Writing a level's object groups: the objects of each object layer, and one template document
// for every template reference: the template as the level read it, or for a template made in code
// the first live object that names it. Objects of a template are written as placements with what
// differs from it, or whole when they lost something a placement cannot take away.
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ToolPath.h"
#include "level/LevelWriter.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"

namespace Orvalith {

namespace {

constexpr uint32_t kDefaultShapeColor = 0x808080FF;
constexpr char kShapeColorProperty[] = "ov8te_shape_color";
constexpr uint32_t kDefaultCellGridColor = 0x00FF00FF;
constexpr float kRotationEpsilon = 0.0001f;

bool rotated(float degrees) { return std::fabs(degrees) > kRotationEpsilon; }

// The object's property names other than the shape colour, sorted, so that saving what was read
// writes the same file.
Vector<String> propertyNames(const SceneObject::PIMPL& o) {
    Vector<String> names;
    for (const auto& entry : o.properties)
        if (entry.first != kShapeColorProperty) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

String shapeColorText(uint32_t rgba) {
    char text[16];
    snprintf(text, sizeof text, "#%08X", rgba);
    return String(text);
}

// Where the template a map names would go on disk: the reference itself when it stays inside the
// save's directory, else a file of its name beside the map, so that no save writes outside it.
// The name it takes is derived from this one.
String templateTarget(const Scene::PIMPL::SaveContext& ctx, const String& reference) {
    if (ctx.toArchive) return reference;
    bool escapes = Scene::PIMPL::isAbsolutePath(reference);
    for (const char c : reference) escapes = escapes || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    Vector<String> parts;
    Scene::PIMPL::splitAndNormalizePath(reference, parts);
    escapes = escapes || parts.empty() || parts.front() == "..";
    if (!escapes) {
        String joined;
        for (const String& part : parts) joined += (joined.empty() ? "" : "/") + part;
        return joined;
    }
    const String p = Internal::toSlashes(reference);
    const size_t slash = p.rfind('/');
    return LevelWriter::fileComponent(slash == String::npos ? p : p.substr(slash + 1));
}

// The points of a polygon or polyline as a `points` attribute holds them.
String pointsText(const SceneShapeData& shape) {
    String points;
    for (const SDL_FPoint& p : shape.points) {
        if (!points.empty()) points += ' ';
        points += LevelWriter::formatPoint(p.x, p.y);
    }
    return points;
}

// Whether a placement can make an object of template t into o. A reader takes what the template
// gives and lays the placement over it, which can add and change but not take away: not the
// template's type or name (an empty one is read as none, by the map editor as well), tile, shape
// kind or any of its properties.
bool placementHolds(const SceneObject::PIMPL& o, const SceneObject::PIMPL& t) {
    if ((o.type.empty() && !t.type.empty()) || (o.name.empty() && !t.name.empty())) return false;
    if ((o.gid == 0) != (t.gid == 0) || o.shape.kind != t.shape.kind) return false;
    for (const auto& entry : t.properties)
        if (entry.first != kShapeColorProperty && o.properties.find(entry.first) == o.properties.end()) return false;
    return true;
}

// What an object element ends with, in a map or a template: size, visibility, shape and
// properties; the cursor goes back to the element's parent.
void closeObject(XML* doc, SceneObject* object) {
    const SceneObject::PIMPL& o = *object->impl();
    doc->setAttributeFloat("width", o.width);
    doc->setAttributeFloat("height", o.height);
    if (!o.visible) doc->setAttributeInt("visible", 0);
    Scene::PIMPL::writeObjectShape(doc, object);
    Scene::PIMPL::writeObjectProperties(doc, object);
    doc->nodeParent();
}

// An object element with everything the object holds but its ID (written already); the cursor
// goes back to the element's parent.
void writeWholeObject(XML* doc, SceneObject* object) {
    const SceneObject::PIMPL& o = *object->impl();
    if (!o.name.empty()) doc->setAttributeString("name", o.name);
    if (!o.type.empty()) doc->setAttributeString("type", o.type);
    if (rotated(o.rotation)) doc->setAttributeFloat("rotation", o.rotation);
    if (o.gid != 0) doc->setAttributeUint("gid", o.gid);
    doc->setAttributeFloat("x", o.x);
    doc->setAttributeFloat("y", o.gid != 0 ? o.y + o.height : o.y);
    closeObject(doc, object);
}

}  // namespace

void Scene::PIMPL::writeObjectShape(XML* doc, SceneObject* object) {
    const SceneShapeData& shape = object->impl()->shape;
    switch (shape.kind) {
        case 1:
            doc->nodeCreate("ellipse");
            break;
        case 2:
            doc->nodeCreate("point");
            break;
        case 3:
        case 4:
            doc->nodeCreate(shape.kind == 3 ? "polygon" : "polyline");
            doc->setAttributeString("points", pointsText(shape));
            break;
        default:
            return;
    }
    doc->nodeParent();
}

void Scene::PIMPL::writeObjectProperties(XML* doc, SceneObject* object) {
    const SceneObject::PIMPL& o = *object->impl();
    const Vector<String> names = propertyNames(o);
    if (names.empty() && o.shapeColor == kDefaultShapeColor) return;
    doc->nodeCreate("properties");
    for (const String& name : names) writeTMXProperty(doc, name, o.properties.at(name));
    if (o.shapeColor != kDefaultShapeColor) writeTMXProperty(doc, kShapeColorProperty, shapeColorText(o.shapeColor));
    doc->nodeParent();
}

String Scene::PIMPL::templateFileKept(const SaveContext& ctx, const String& reference, const SceneObject* object) const {
    // Consolidated and archive saves hold every template of their own.
    if (ctx.toArchive || ctx.consolidate) return "";
    const auto read = templateFiles.find(reference);
    if (read == templateFiles.end()) return "";
    const TemplateFile& file = read->second;
    if (!LevelWriter::fileHolds(file.path, file.bytes)) return "";
    if (file.tileSet.mode != SSM_INTERNAL) {
        // The file names its tileset by where it lies: the map must name the same file, and the
        // template's tile must lie in the tileset read from it.
        const uint32_t gid = object->impl()->gid;
        const TileSet* set = nullptr;
        if (gid != 0) set = findTileSet(gid);
        else
            for (const TileSet* candidate : tileSets)
                if (readFrom(candidate, file.tileSet)) set = candidate;
        if (file.tileSet.name.empty() || !readFrom(set, file.tileSet) || !ctx.tileSetsInPlace.count(set->firstGID))
            return "";
    }
    return LevelWriter::relativeToMap(ctx, file.path, isAbsolutePath(reference));
}

bool Scene::PIMPL::exportTemplate(SaveContext& ctx, SceneObject* object) {
    const String reference = object->impl()->templateRef;
    // The template as the level read it, so that saving a level leaves its templates as they
    // were; one made in code is what its first object is.
    const auto read = templates.find(reference);
    SceneObject* source = read != templates.end() ? read->second : object;
    const SceneObject::PIMPL& o = *source->impl();
    ctx.templateSources[reference] = source;
    if (const String kept = templateFileKept(ctx, reference, source); !kept.empty()) {
        ctx.templateTargets[reference] = kept;
        ctx.seenTemplates.insert(reference);
        return true;
    }
    // The template's tileset as the map names it.
    const TileSet* set = nullptr;
    const String* mapSource = nullptr;
    if (o.gid != 0) {
        const unsigned int gid = o.gid & SCENE_GID_MASK;
        const int index = checkTile(gid);
        if (index < 0 || index >= static_cast<int>(tileSets.size())) {
            sceneLog(LL_WARNING, "Warning: Tile object in template '%s' uses unknown GID %u.\n", reference.c_str(), gid);
            ctx.errorFlag = true;
        } else {
            set = tileSets[static_cast<size_t>(index)];
            const auto entry = ctx.tileSetSources.find(set->firstGID);
            if (entry == ctx.tileSetSources.end()) {
                sceneLog(LL_WARNING, "Warning: Could not resolve tileset source for template '%s'.\n",
                         reference.c_str());
                ctx.errorFlag = true;
            } else {
                mapSource = &entry->second;
            }
        }
    }
    const String target = templateTarget(ctx, reference);
    String tileSetSource;
    if (mapSource) {
        String templateDir;
        Main::Instance()->ITool()->fileGetDir(target, templateDir);
        tileSetSource = LevelWriter::namedFrom(ctx, templateDir, *mapSource);
    }
    ctx.templateTargets[reference] = target;
    // Not written: it keeps the name it would have had.
    auto unwritten = [&] { ctx.templateTargets[reference] = LevelWriter::uniqueName(ctx, target, 0); };
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const int docID = documents->create("template", 0);
    if (docID < 0) {
        sceneLog(LL_WARNING, "Warning: Could not create template XML '%s'.\n", reference.c_str());
        unwritten();
        ctx.errorFlag = true;
        ctx.seenTemplates.insert(reference);
        return true;
    }
    XML* doc = documents->get(docID);
    if (!doc) {
        documents->close(docID);
        sceneLog(LL_WARNING, "Warning: Could not access template XML '%s'.\n", reference.c_str());
        ctx.errorFlag = true;
        return false;
    }
    if (mapSource) {
        doc->nodeCreate("tileset");
        doc->setAttributeInt("firstgid", 1);
        doc->setAttributeString("source", tileSetSource);
        doc->nodeParent();
    }
    doc->nodeCreate("object");
    if (!o.name.empty()) doc->setAttributeString("name", o.name);
    if (!o.type.empty()) doc->setAttributeString("type", o.type);
    if (rotated(o.rotation)) doc->setAttributeFloat("rotation", o.rotation);
    if (o.gid != 0) {
        // Numbered from the template's own tileset; every flag bit stays.
        const uint32_t local = (o.gid & SCENE_GID_MASK) + 1u - static_cast<uint32_t>(set ? set->firstGID : 1);
        doc->setAttributeUint("gid", set ? (local | (o.gid & SCENE_GID_FLAGS)) : o.gid);
    }
    closeObject(doc, source);
    bool written = false;
    const String taken = LevelWriter::placeDocument(ctx, doc, target, 0, written);
    ctx.templateTargets[reference] = taken;
    if (!written) {
        if (ctx.toArchive)
            sceneLog(LL_WARNING, "Warning: Could not save template '%s' to CDC.\n", reference.c_str());
        else
            sceneLog(LL_WARNING, "Warning: Could not save template '%s' to disk.\n",
                     joinPath(ctx.directory, taken).c_str());
        ctx.errorFlag = true;
    }
    documents->close(docID);
    ctx.seenTemplates.insert(reference);
    return true;
}

bool Scene::PIMPL::writeTemplatePlacement(SaveContext& ctx, SceneObject* object) {
    XML* doc = ctx.document;
    const SceneObject::PIMPL& o = *object->impl();
    const auto source = ctx.templateSources.find(o.templateRef);
    const SceneObject::PIMPL* t = source == ctx.templateSources.end() ? nullptr : source->second->impl();
    if (t && !placementHolds(o, *t)) {
        sceneLog(LL_WARNING,
                 "Warning: object '%s' (ID %d) differs from its template '%s' in what a placement cannot take away; "
                 "written whole without it.\n",
                 o.name.c_str(), o.id, o.templateRef.c_str());
        return false;
    }
    const auto target = ctx.templateTargets.find(o.templateRef);
    doc->setAttributeString("template", target == ctx.templateTargets.end() ? o.templateRef : target->second);
    doc->setAttributeFloat("x", o.x);
    doc->setAttributeFloat("y", o.gid != 0 ? o.y + o.height : o.y);
    // The object the template was built from needs nothing more; others write what differs.
    if (!t || source->second == object) return true;
    if (o.name != t->name) doc->setAttributeString("name", o.name);
    if (o.type != t->type) doc->setAttributeString("type", o.type);
    if (rotated(o.rotation) != rotated(t->rotation) || (rotated(o.rotation) && o.rotation != t->rotation))
        doc->setAttributeFloat("rotation", o.rotation);
    if (o.gid != t->gid) doc->setAttributeUint("gid", o.gid);
    // The map editor takes a placement's size only with both sides.
    if (o.width != t->width || o.height != t->height) {
        doc->setAttributeFloat("width", o.width);
        doc->setAttributeFloat("height", o.height);
    }
    if (o.visible != t->visible) doc->setAttributeInt("visible", o.visible ? 1 : 0);
    if ((o.shape.kind == SSK_POLYGON || o.shape.kind == SSK_POLYLINE) && pointsText(o.shape) != pointsText(t->shape))
        writeObjectShape(doc, object);
    Vector<String> differing;
    for (const String& name : propertyNames(o)) {
        const auto there = t->properties.find(name);
        if (there == t->properties.end() || there->second != o.properties.at(name)) differing.push_back(name);
    }
    if (differing.empty() && o.shapeColor == t->shapeColor) return true;
    doc->nodeCreate("properties");
    for (const String& name : differing) writeTMXProperty(doc, name, o.properties.at(name));
    if (o.shapeColor != t->shapeColor) writeTMXProperty(doc, kShapeColorProperty, shapeColorText(o.shapeColor));
    doc->nodeParent();
    return true;
}

bool Scene::PIMPL::exportObjectLayer(SaveContext& ctx, SceneLayerObject* layer, int layerID) {
    XML* doc = ctx.document;
    SceneLayerObject::PIMPL_Object& objects = *layer->objectImpl();
    doc->nodeCreate("objectgroup");
    writeLayerCommonAttributes(ctx, layer, layerID);
    doc->setAttributeString("draworder", objects.renderOrder == SOR_INDEX ? "index" : "topdown");
    writeLayerCommonProperties(ctx, layer);
    writeTMXProperty(doc, "ov8te_spatialgridcellsize", objects.gridCellSize());
    static const char* const modes[] = {"feet", "z", "z_feet"};
    if (objects.renderOrder >= SOR_FEET && objects.renderOrder <= SOR_Z_FEET)
        writeTMXProperty(doc, "ov8te_draworder_mode", String(modes[objects.renderOrder - SOR_FEET]));
    if (layer->impl()->cellGridColor != kDefaultCellGridColor)
        writeTMXProperty(doc, "ov8te_cellgridcolor", static_cast<int>(layer->impl()->cellGridColor));
    doc->nodeParent();

    // Other threads may add and close objects meanwhile: the save walks a copy of the list.
    Vector<SceneObject*> live;
    objects.copyObjects(layer, live);
    for (SceneObject* object : live) {
        const SceneObject::PIMPL& o = *object->impl();
        if (o.pendingDestruction.load()) continue;
        if (!o.templateRef.empty() && !ctx.seenTemplates.count(o.templateRef) && !exportTemplate(ctx, object))
            continue;
        doc->nodeCreate("object");
        doc->setAttributeInt("id", mapObjectID(ctx, object));
        if (!o.templateRef.empty() && writeTemplatePlacement(ctx, object)) {
            doc->nodeParent();
            continue;
        }
        writeWholeObject(doc, object);
    }
    doc->nodeParent();
    return true;
}

}  // namespace Orvalith
