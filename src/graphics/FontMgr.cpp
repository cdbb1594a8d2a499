/*
 * Forwards the public FontMgr calls to a PIMPL built on ResourceMgr, which supplies the create,
 * load, find and close logic, while the two overrides here tell that shared code how to make a
 * Font and reach its state.
 */
#include "graphics/FontPrivate.h"

namespace Orvalith {

FontMgr::FontMgr() : pImpl(new (std::nothrow) PIMPL(this)) {
    if (!pImpl) Internal::fatalError("Out of memory for FontMgr allocation.");
}

FontMgr::~FontMgr() {
    // Runs while the PIMPL is still whole: from the base destructor, virtual calls such as stateOf
    // would no longer reach the overrides here.
    pImpl->shutDown();
    delete pImpl;
}

ObjectBase* FontMgr::PIMPL::make(uint32_t id, const String& name) { return new (std::nothrow) Font(id, name); }

// The downcast holds because make creates nothing but Font objects for this manager.
ResourceObject* FontMgr::PIMPL::stateOf(ObjectBase* object) const { return static_cast<Font*>(object)->impl(); }

int FontMgr::create(const String& name, unsigned int version) { return pImpl->create(name, version); }
// Id 0 means no font and skips the lookup.
Font* FontMgr::get(int id) { return id == 0 ? nullptr : static_cast<Font*>(pImpl->find(id)); }
int FontMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }
int FontMgr::load(int archiveId, const String& name) { return pImpl->load(archiveId, name); }
int FontMgr::load(const String& path, const String& name) { return pImpl->load(path, name); }
int FontMgr::loadFromBuffer(const void* data, int size, const String& name) {
    return pImpl->loadFromBuffer(data, size, name);
}
int FontMgr::child(int id) { return pImpl->child(id); }
int FontMgr::remove(int archiveId, const String& name) { return pImpl->remove(archiveId, name); }
bool FontMgr::exist(int archiveId, const String& name) { return pImpl->exist(archiveId, name); }
bool FontMgr::exist(const String& path, const String& name) { return pImpl->exist(path, name); }
int FontMgr::setName(int id, const String& name) { return pImpl->rename(id, name); }
bool FontMgr::close(int id) { return pImpl->close(id); }
int FontMgr::info(int arg) { return pImpl->info(arg); }

}  // namespace Orvalith
