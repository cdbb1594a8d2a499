#include <Orvalith/Audio.h>
#include <Orvalith/Config.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <SDL3_mixer/SDL_mixer.h>

#include "core/ObjectModel.h"

namespace Orvalith {

namespace {

constexpr uint32_t kTrackPrefix = 0x20000000;

const ManagerTraits kAudioTraits = {
    "AudioTrackMgr",
    "\n[AudioTrack Manager] Info:\n",
    "- There is not any audio track created.\n",
    "\n[AudioTrackMgr] Warning: couldn't create new audio track '%s' as its name is already in use.\n",
    "\n[AudioTrackMgr] Warning: couldn't modify the audio track name to '%s' as it is already in use.\n"};

}  // namespace

class AudioTrackMgr::PIMPL : public PIMPL_M {
public:
    PIMPL() : PIMPL_M(kTrackPrefix, kAudioTraits) {}
};

AudioTrackMgr::AudioTrackMgr() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for AudioTrackMgr allocation.");
}

AudioTrackMgr::~AudioTrackMgr() {
    pImpl->reportLeftovers(0, this);
    delete pImpl;
}

int AudioTrackMgr::create(const String& name, unsigned int) {
    return pImpl->createObject(name, [](uint32_t id, const String& n) -> ObjectBase* {
        return new (std::nothrow) AudioTrack(id, n, ATT_MUSIC);
    });
}

AudioTrack* AudioTrackMgr::get(int id) {
    if (id == 0) return nullptr;
    return static_cast<AudioTrack*>(pImpl->find(id));
}

bool AudioTrackMgr::close(int id) {
    bool closed = pImpl->closeObjects(id);
    return id == 0 ? true : closed;
}

int AudioTrackMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

int AudioTrackMgr::setName(int id, const String& name) { return pImpl->rename(id, name); }

int AudioTrackMgr::info(int arg) { return pImpl->dump(arg); }

int AudioTrackMgr::fadeOutAll(int milliseconds) {
    MIX_Mixer* mixer = Main::Instance()->IConfigMgr()->audioGetMixer();
    if (!mixer) return 0;
    return MIX_StopAllTracks(mixer, MIX_AudioMSToFrames(nullptr, milliseconds)) ? 1 : 0;
}

int AudioTrackMgr::updateGain(eAudioTrackTag tag, float gain, MIX_Mixer* mixer) {
    if (!mixer) return -1;
    for (auto& entry : pImpl->objects) {
        AudioTrack* track = static_cast<AudioTrack*>(entry.second);
        if (track->getTag() != tag) continue;
        // Each track is filed in the mixer under a tag named after its ID.
        char mixerTag[16];
        SDL_snprintf(mixerTag, sizeof mixerTag, "%#x", static_cast<unsigned>(track->getID()));
        MIX_SetTagGain(mixer, mixerTag, gain);
    }
    return 0;
}

}  // namespace Orvalith
