#include "graphics/TilePrivate.h"

#include <Orvalith/Image.h>

namespace Orvalith {

TileMgr::TileMgr() : pImpl(new (std::nothrow) PIMPL(this)) {
    if (!pImpl) Internal::fatalError("Out of memory for TileMgr allocation.");
}

TileMgr::~TileMgr() {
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

bool TileMgr::close(int id) { return pImpl->close(id); }

int TileMgr::info(int arg) { return pImpl->info(arg); }

}  // namespace Orvalith
