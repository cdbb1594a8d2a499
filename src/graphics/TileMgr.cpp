/*
 * Public tile manager calls are forwarded to a PIMPL built on ResourceMgr, which finds, loads and
 * closes tiles by ID. What is added here is the cell size for tiles loaded from a buffer and a
 * count of holders on each tile. Tilesets change that count through holdIn and release, while
 * close reads it to turn down a tile still in use. ID 0 means no tile to get, but all tiles to
 * close.
 */
#include "graphics/TilePrivate.h"

#include <Orvalith/Image.h>

namespace Orvalith {

TileMgr::TileMgr() : pImpl(new (std::nothrow) PIMPL(this)) {
    if (!pImpl) Internal::fatalError("Out of memory for TileMgr allocation.");
}

TileMgr::~TileMgr() {
    // Runs while the PIMPL is still whole: from a base class destructor, its overrides make and
    // stateOf could no longer be reached.
    pImpl->shutDown();
    delete pImpl;
}

ObjectBase* TileMgr::PIMPL::make(uint32_t id, const String& name) { return new (std::nothrow) Tile(id, name); }

ResourceObject* TileMgr::PIMPL::stateOf(ObjectBase* object) const { return static_cast<Tile*>(object)->impl(); }

int TileMgr::create(const String& name, unsigned int version) { return pImpl->create(name, version); }

Tile* TileMgr::get(int id) { return id == 0 ? nullptr : static_cast<Tile*>(pImpl->find(id)); }

int TileMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

int TileMgr::load(int archiveId, const String& name) { return pImpl->load(archiveId, name); }

int TileMgr::load(const String& path, const String& name) { return pImpl->load(path, name); }

// A width or height of zero or less falls back to the image's own, each on its own: a 256x64 image
// with tileWidth 32 and tileHeight 0 gets 32x64 cells. A negative load result is returned before
// any tile is looked up.
int TileMgr::loadFromBuffer(const void* data, int size, const String& name, int tileWidth, int tileHeight) {
    const int id = pImpl->loadFromBuffer(data, size, name);
    if (id < 0) return id;
    Tile::PIMPL* tile = pImpl->tile(id);
    Image* img = tile->image();
    tile->setOffset(true, tileWidth > 0 ? tileWidth : img->getWidth(), tileHeight > 0 ? tileHeight : img->getHeight());
    return id;
}

int TileMgr::child(int id) { return pImpl->child(id); }

int TileMgr::remove(int archiveId, const String& name) { return pImpl->remove(archiveId, name); }

bool TileMgr::exist(int archiveId, const String& name) { return pImpl->exist(archiveId, name); }

bool TileMgr::exist(const String& path, const String& name) { return pImpl->exist(path, name); }

int TileMgr::setName(int id, const String& name) { return pImpl->rename(id, name); }

bool TileMgr::close(int id) {
    PIMPL& p = *pImpl;
    if (id == 0) return p.closeAllButHeld();
    // The level would draw nothing for a tileset's tile closed under it.
    if (const Tile::PIMPL* tile = p.tile(id); tile && tile->holders > 0)
        return fail(false, LL_WARNING, "\n[TileMgr] Warning: couldn't close tile %#6x '%s' as a tileset owns it.\n",
                    static_cast<unsigned int>(id), tile->name.c_str());
    return p.close(id);
}

// The new tile is counted and the slot rewritten before the old tile is released, since that
// release may close it; the slot then never names a tile being closed.
void TileMgr::PIMPL::holdIn(int& slot, int tileID) {
    if (slot == tileID) return;
    if (Tile::PIMPL* held = tile(tileID)) ++held->holders;
    const int previous = slot;
    slot = tileID;
    if (previous != 0) release(previous);
}

// With two holders the first release only lowers the count to 1, and the second brings it to 0 and
// closes the tile. An ID with no tile is ignored.
void TileMgr::PIMPL::release(int tileID) {
    Tile::PIMPL* held = tile(tileID);
    if (!held) return;
    if (held->holders > 0) --held->holders;
    if (held->holders == 0) close(tileID);
}

bool TileMgr::PIMPL::closeAllButHeld() {
    bool anyHeld = false;
    for (const auto& entry : objects) anyHeld = anyHeld || tile(static_cast<int>(entry.first))->holders > 0;
    if (!anyHeld) return close(0);
    Vector<int> ids;
    for (int pass = 0; pass < 2; ++pass) {
        // IDs are collected before closing because close changes the container being walked. The
        // second pass collects again, as the first has removed the tiles whose share was 0.
        ids.clear();
        for (const auto& entry : objects) {
            const Tile::PIMPL* t = tile(static_cast<int>(entry.first));
            if (t->holders == 0 && (pass == 1 || t->share == 0)) ids.push_back(static_cast<int>(entry.first));
        }
        for (int tileID : ids) close(tileID);
    }
    return true;
}

int TileMgr::info(int arg) { return pImpl->info(arg); }

}  // namespace Orvalith
