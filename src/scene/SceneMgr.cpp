#include <Orvalith/Log.h>

#include <climits>

#include "scene/SceneMgrPrivate.h"

namespace Orvalith {

namespace {

constexpr uint32_t kScenePrefix = 0x60000000;

const ManagerTraits kSceneTraits = {
    .tag = "SceneMgr",
    .heading = "\n[Scene Manager] Info:\n",
    .noneLine = "- There is not any Scene opened.\n",
    .createInUse = "[SceneMgr] Warning: couldn't create new Scene '%s' as its name is already in use.\n",
    .renameInUse = "[SceneMgr] Warning: couldn't modify the Scene name to '%s' as it is already in use.\n",
    .totalLine = "Total unique elements opened: %d\n",
    .maximumLine = "Maximum unique elements opened : %d\n",
    .currentLine = "Current unique elements opened : %d\n"};

constexpr int kRenameInvalid = -502;
constexpr int kRenameNotFound = -1782;
constexpr int kRenameInUse = -246;
constexpr int kNoSlotMemory = -1535;

// The slot list's allocator ends the process when memory runs out, so a count from the caller is
// tried first: above INT_MAX it could not be numbered by layer IDs, and below that the memory
// itself must be there.
bool slotsCanBeHeld(unsigned int slots) {
    if (slots == 0) return true;
    if (slots > static_cast<unsigned int>(INT_MAX)) return false;
    void* trial = CMem::alloc(size_t{slots} * sizeof(SceneLayer*), MM_OV8_STL);
    CMem::free(trial);
    return trial != nullptr;
}

}  // namespace

SceneMgr::PIMPL::PIMPL() : PIMPL_M(kScenePrefix, kSceneTraits) {}

Scene* SceneMgr::PIMPL::find(int id) const {
    return static_cast<Scene*>(PIMPL_M::find(id == 0 ? static_cast<int>(kScenePrefix) : id));
}

SceneMgr::SceneMgr() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for SceneMgr allocation.");
}

SceneMgr::~SceneMgr() {
    // The scene messages are written without the kit's usual leading line break.
    if (!pImpl->objects.empty())
        if (Log* log = defaultLog()) {
            log->msg(LL_WARNING, "[SceneMgr] Warning: your application has left %d elements opened.\n",
                     static_cast<int>(pImpl->objects.size()));
            if (log->getLogLevel() > LL_INFO) info(0);
        }
    delete pImpl;
}

int SceneMgr::create(const String& name, unsigned int slots) {
    PIMPL& p = *pImpl;
    if (!slotsCanBeHeld(slots))
        return fail(kNoSlotMemory, LL_ERROR,
                    "[SceneMgr] Error: couldn't create new Scene '%s' as its %u layer slots cannot be allocated.\n",
                    name.c_str(), slots);
    const int id = p.createObject(name, [](uint32_t newId, const String& n) -> ObjectBase* {
        return new (std::nothrow) Scene(newId, n);
    });
    if (id < 0) return id;
    Scene::PIMPL& s = *p.find(id)->impl();
    s.version = 30;
    s.layerSlots.resize(slots, nullptr);
    return id;
}

Scene* SceneMgr::get(int id) { return pImpl->find(id); }

bool SceneMgr::close(int id) {
    PIMPL& p = *pImpl;
    Vector<uint32_t> ids;
    if (id != 0) {
        if (!p.PIMPL_M::find(id)) return false;
        ids.push_back(static_cast<uint32_t>(id));
    } else {
        for (const auto& entry : p.objects) ids.push_back(entry.first);
    }
    bool refused = false;
    for (uint32_t key : ids) {
        auto it = p.objects.find(key);
        if (it == p.objects.end()) continue;  // a scene's destruction may have closed others
        Scene::PIMPL& s = *static_cast<Scene*>(it->second)->impl();
        if (s.deleting) {
            // Asked by a destructor its deletion runs: that deletion goes on.
            sceneLog(LL_WARNING, "[SceneMgr] Warning: couldn't close Scene %#x '%s' as it is being deleted.\n", key,
                     s.name.c_str());
            refused = true;
            continue;
        }
        if (s.passDepth > 0) {
            // Inside one of its own passes: it leaves the manager now and is deleted when the
            // outermost pass ends.
            s.deleteAfterPass = true;
            p.detachObject(it);
        } else {
            p.eraseObject(it);
        }
    }
    return id != 0 ? !refused : !ids.empty();
}

int SceneMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

int SceneMgr::setName(int id, const String& name) {
    PIMPL& p = *pImpl;
    String copy = name;
    if (PIMPL_M::checkString(copy, 64, false) != 0) return kRenameInvalid;
    auto* scene = static_cast<Scene*>(p.PIMPL_M::find(id));
    if (!scene) return kRenameNotFound;
    if (scene->getName() == copy) return 0;
    if (p.checkName(copy) != 0) return fail(kRenameInUse, LL_WARNING, kSceneTraits.renameInUse, copy.c_str());
    p.setObjectName(scene, copy);
    return 0;
}

int SceneMgr::info(int arg) { return pImpl->dump(arg); }

}  // namespace Orvalith
