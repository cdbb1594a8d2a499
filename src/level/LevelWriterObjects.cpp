// Writing a level's object groups: the objects of each object layer, and one template document
// for every template reference, built from the first live object that names it; later objects
// of a template are written as placements with what differs from it.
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

// Where the template a map names goes on disk: the reference itself when it stays inside the
// save's directory, else a file of its name beside the map, so that no save writes outside it.
String templateTarget(Scene::PIMPL::SaveContext& ctx, const String& reference) {
    if (ctx.toArchive) return reference;
    bool escapes = Scene::PIMPL::isAbsolutePath(reference);
    for (const char c : reference) escapes = escapes || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    Vector<String> parts;
    Scene::PIMPL::splitAndNormalizePath(reference, parts);
    escapes = escapes || parts.empty() || parts.front() == "..";
    if (!escapes) {
        String joined;
        for (const String& part : parts) joined += (joined.empty() ? "" : "/") + part;
        if (!ctx.takenNames.count(joined)) {
            ctx.takenNames.insert(joined);
            return joined;
        }
    }
    const String p = Internal::toSlashes(reference);
    const size_t slash = p.rfind('/');
    return LevelWriter::uniqueName(ctx, LevelWriter::fileComponent(slash == String::npos ? p : p.substr(slash + 1)), 0);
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
        case 4: {
            doc->nodeCreate(shape.kind == 3 ? "polygon" : "polyline");
            String points;
            for (const SDL_FPoint& p : shape.points) {
                if (!points.empty()) points += ' ';
                points += LevelWriter::formatPoint(p.x, p.y);
            }
            doc->setAttributeString("points", points);
            break;
        }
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

bool Scene::PIMPL::exportTemplate(SaveContext& ctx, SceneObject* object) {
    const SceneObject::PIMPL& o = *object->impl();
    const String& reference = o.templateRef;
    const String target = templateTarget(ctx, reference);
    ctx.templateTargets[reference] = target;
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const int docID = documents->create("template", 0);
    if (docID < 0) {
        sceneLog(LL_WARNING, "Warning: Could not create template XML '%s'.\n", reference.c_str());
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
    const TileSet* set = nullptr;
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
                String source = entry->second, archive, resource;
                if (!ctx.toArchive) {
                    String templateDir;
                    Main::Instance()->ITool()->fileGetDir(target, templateDir);
                    if (!parseCDCProtocol(source, archive, resource)) source = makeRelativePath(templateDir, source);
                    else if (!resource.empty()) source = makeRelativePath(templateDir, resource);
                }
                doc->nodeCreate("tileset");
                doc->setAttributeInt("firstgid", 1);
                doc->setAttributeString("source", source);
                doc->nodeParent();
            }
        }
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
    closeObject(doc, object);
    if (!LevelWriter::writeDocument(ctx, doc, target)) {
        if (ctx.toArchive)
            sceneLog(LL_WARNING, "Warning: Could not save template '%s' to CDC.\n", reference.c_str());
        else
            sceneLog(LL_WARNING, "Warning: Could not save template '%s' to disk.\n",
                     joinPath(ctx.directory, target).c_str());
        ctx.errorFlag = true;
    }
    documents->close(docID);
    ctx.seenTemplates.insert(reference);
    ctx.templateSources[reference] = object;
    return true;
}

void Scene::PIMPL::writeTemplatePlacement(SaveContext& ctx, SceneObject* object) {
    XML* doc = ctx.document;
    const SceneObject::PIMPL& o = *object->impl();
    const auto target = ctx.templateTargets.find(o.templateRef);
    doc->setAttributeString("template", target == ctx.templateTargets.end() ? o.templateRef : target->second);
    doc->setAttributeFloat("x", o.x);
    doc->setAttributeFloat("y", o.gid != 0 ? o.y + o.height : o.y);
    const auto source = ctx.templateSources.find(o.templateRef);
    // The object the template was built from needs nothing more; others write what differs.
    if (source == ctx.templateSources.end() || source->second == object) return;
    const SceneObject::PIMPL& t = *source->second->impl();
    if (o.name != t.name) doc->setAttributeString("name", o.name);
    if (o.type != t.type) doc->setAttributeString("type", o.type);
    if (rotated(o.rotation) != rotated(t.rotation) || (rotated(o.rotation) && o.rotation != t.rotation))
        doc->setAttributeFloat("rotation", o.rotation);
    if (o.gid != t.gid) doc->setAttributeUint("gid", o.gid);
    if (o.width != t.width) doc->setAttributeFloat("width", o.width);
    if (o.height != t.height) doc->setAttributeFloat("height", o.height);
    if (o.visible != t.visible) doc->setAttributeInt("visible", o.visible ? 1 : 0);
    Vector<String> differing;
    for (const String& name : propertyNames(o)) {
        const auto there = t.properties.find(name);
        if (there == t.properties.end() || there->second != o.properties.at(name)) differing.push_back(name);
    }
    if (differing.empty() && o.shapeColor == t.shapeColor) return;
    doc->nodeCreate("properties");
    for (const String& name : differing) writeTMXProperty(doc, name, o.properties.at(name));
    if (o.shapeColor != t.shapeColor) writeTMXProperty(doc, kShapeColorProperty, shapeColorText(o.shapeColor));
    doc->nodeParent();
}

bool Scene::PIMPL::exportObjectLayer(SaveContext& ctx, SceneLayerObject* layer, int layerID) {
    XML* doc = ctx.document;
    SceneLayerObject::PIMPL_Object& objects = *layer->objectImpl();
    doc->nodeCreate("objectgroup");
    writeLayerCommonAttributes(ctx, layer, layerID);
    doc->setAttributeString("draworder", objects.renderOrder == SOR_INDEX ? "index" : "topdown");
    writeLayerCommonProperties(ctx, layer);
    writeTMXProperty(doc, "ov8te_spatialgridcellsize", static_cast<int>(objects.grid.cellSize));
    static const char* const modes[] = {"feet", "z", "z_feet"};
    if (objects.renderOrder >= SOR_FEET && objects.renderOrder <= SOR_Z_FEET)
        writeTMXProperty(doc, "ov8te_draworder_mode", String(modes[objects.renderOrder - SOR_FEET]));
    if (layer->impl()->cellGridColor != kDefaultCellGridColor)
        writeTMXProperty(doc, "ov8te_cellgridcolor", static_cast<int>(layer->impl()->cellGridColor));
    doc->nodeParent();

    objects.syncIfSafe(layer);
    for (SceneObject* object : objects.objects) {
        const SceneObject::PIMPL& o = *object->impl();
        if (o.pendingDestruction.load()) continue;
        if (!o.templateRef.empty() && !ctx.seenTemplates.count(o.templateRef) && !exportTemplate(ctx, object))
            continue;
        doc->nodeCreate("object");
        doc->setAttributeInt("id", o.id);
        if (!o.templateRef.empty()) {
            writeTemplatePlacement(ctx, object);
            doc->nodeParent();
            continue;
        }
        if (!o.name.empty()) doc->setAttributeString("name", o.name);
        if (!o.type.empty()) doc->setAttributeString("type", o.type);
        if (rotated(o.rotation)) doc->setAttributeFloat("rotation", o.rotation);
        if (o.gid != 0) doc->setAttributeUint("gid", o.gid);
        doc->setAttributeFloat("x", o.x);
        doc->setAttributeFloat("y", o.gid != 0 ? o.y + o.height : o.y);
        closeObject(doc, object);
    }
    doc->nodeParent();
    return true;
}

}  // namespace Orvalith
