#pragma once
#include <Orvalith/Tile.h>

#include "graphics/Resource.h"

namespace Orvalith {

// The tile's row of the resource kinds.
extern const ResourceKind kTileKind;

class Tile::PIMPL : public ResourceObject {
public:
    PIMPL() : ResourceObject(kTileKind) {}

    bool tileset = false;
    int32_t tileWidth = 0, tileHeight = 0;  // the image's size outside tileset mode
    int32_t count = 0, columns = 0, rows = 0;
    float x = 0.0f, y = 0.0f;
    // The grid kept across an image change: width and height, or 0 when not in tileset mode.
    int32_t keptWidth = 0, keptHeight = 0;
    // Scenes' tilesets holding the tile: while any does, the application cannot close it.
    int32_t holders = 0;

    bool setOffset(bool enable, int width, int height);
    // Source and destination of cell n; 0 or the render code.
    int cell(int n, SDL_FRect& src, SDL_FRect& dst, Image*& image) const;
    // Tile::renderEx; with turnIntoImages, whole quarter turns turn the pixels into images too
    // (Internal::renderTurned).
    int draw(int n, float scaleX, float scaleY, double angle, const SDL_FPoint* centre, SDL_FlipMode flip, int target,
             bool turnIntoImages) const;

    void copyShared(const ResourceObject& root) override;
    bool readRecord(Internal::RecordReader& in) override;
    void writeRecord(Internal::RecordWriter& out, const char* imageBlock) const override;
    int afterLoad() override;
    void beforeImageChange() override;
    int afterImageChange() override;
    void dumpLines(Log* log) const override;
};

class TileMgr::PIMPL : public ResourceMgr {
public:
    explicit PIMPL(TileMgr* manager) : ResourceMgr(kTileKind, manager) {}
    ObjectBase* make(uint32_t id, const String& name) override;
    ResourceObject* stateOf(ObjectBase* object) const override;
    Tile::PIMPL* tile(int id) const { return static_cast<Tile::PIMPL*>(state(id)); }
    // A tileset's slot (a Tile ID, 0 when empty) comes to hold tileID; the tile it held before is
    // let go.
    void holdIn(int& slot, int tileID);
    // The last holder to let go of a tile closes it.
    void release(int tileID);
    // close(0) while tilesets hold tiles: every other tile goes, children first.
    bool closeAllButHeld();
};

}  // namespace Orvalith
