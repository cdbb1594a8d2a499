/*
 * Hands out sprites by id and passes the work to a private manager, which plugs the sprite type
 * into the common resource code through make and stateOf. Added here are the frame size for
 * sprites loaded from memory, the closing of all sprites at once and the step of each tick. Id 0
 * names no sprite: get answers null for it, and close takes it as all sprites.
 */
#include "graphics/SpritePrivate.h"

#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Timer.h>

namespace Orvalith {

SpriteMgr::SpriteMgr() : pImpl(new (std::nothrow) PIMPL(this)) {
    if (!pImpl) Internal::fatalError("Out of memory for SpriteMgr allocation.");
}

SpriteMgr::~SpriteMgr() {
    // Shut down while the PIMPL is still whole: from the base class's destructor a virtual call
    // would no longer reach stateOf.
    pImpl->shutDown();
    delete pImpl;
}

ObjectBase* SpriteMgr::PIMPL::make(uint32_t id, const String& name) { return new (std::nothrow) Sprite(id, name); }

ResourceObject* SpriteMgr::PIMPL::stateOf(ObjectBase* object) const { return static_cast<Sprite*>(object)->impl(); }

bool SpriteMgr::PIMPL::closeAllSprites() {
    bool any = false;
    // Each pass closes what is alone, imageless or a child; roots follow once their children went.
    for (bool closed = true; closed;) {
        closed = false;
        for (auto it = objects.begin(); it != objects.end();) {
            // A root met before its two children is skipped, they close in the same pass, the next
            // pass takes the root, and a last pass that closes nothing ends the loop.
            if (stateOf(it->second)->share > 1) {
                ++it;
                continue;
            }
            it = erase(it);
            closed = any = true;
        }
    }
    if (!objects.empty()) {
        if (Log* log = defaultLog())
            log->msg(LL_WARNING, "[SpriteMgr] Warning: Force closing %d stuck sprites.\n", static_cast<int>(objects.size()));
        for (auto it = objects.begin(); it != objects.end();) it = eraseObject(it);
        any = true;
    }
    Main::Instance()->IImageMgr()->closeEx(0, kind.prefix);
    return any;
}

int SpriteMgr::create(const String& name, unsigned int version) { return pImpl->create(name, version); }
Sprite* SpriteMgr::get(int id) { return id == 0 ? nullptr : static_cast<Sprite*>(pImpl->find(id)); }
int SpriteMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }
int SpriteMgr::load(int archiveId, const String& name) { return pImpl->load(archiveId, name); }
int SpriteMgr::load(const String& path, const String& name) { return pImpl->load(path, name); }

// A frame side of 0, or one above the int range, becomes the image's whole side: 32 by 0 on a 256
// by 64 image sets frames of 32 by 64. A negative code from the load goes back unchanged.
int SpriteMgr::loadFromBuffer(const void* data, int size, const String& name, unsigned int frameWidth,
                              unsigned int frameHeight) {
    const int id = pImpl->loadFromBuffer(data, size, name);
    if (id < 0) return id;
    Sprite::PIMPL* sprite = pImpl->sprite(id);
    Image* img = sprite->image();
    const auto side = [](unsigned int v, int whole) { return v > 0 && v <= 0x7FFFFFFFu ? int(v) : whole; };
    sprite->setOffset(side(frameWidth, img->getWidth()), side(frameHeight, img->getHeight()));
    return id;
}

int SpriteMgr::child(int id) { return pImpl->child(id); }
int SpriteMgr::remove(int archiveId, const String& name) { return pImpl->remove(archiveId, name); }
bool SpriteMgr::exist(int archiveId, const String& name) { return pImpl->exist(archiveId, name); }
bool SpriteMgr::exist(const String& path, const String& name) { return pImpl->exist(path, name); }
int SpriteMgr::setName(int id, const String& name) { return pImpl->rename(id, name); }
bool SpriteMgr::close(int id) { return id == 0 ? pImpl->closeAllSprites() : pImpl->close(id); }

void SpriteMgr::update() {
    // One clock reading for every sprite of the tick.
    const uint64_t now = Main::Instance()->ITimer()->getTicks();
    pImpl->stepAll(now);
}

int SpriteMgr::info(int arg) { return pImpl->info(arg); }

}  // namespace Orvalith
