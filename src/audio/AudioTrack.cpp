#include <Orvalith/Audio.h>
#include <Orvalith/Log.h>

#include "core/ObjectModel.h"

namespace Orvalith {

class AudioTrack::PIMPL : public PIMPL_O {
public:
    eAudioTrackTag tag = ATT_MUSIC;
};

AudioTrack::AudioTrack(uint32_t id, const String& name, eAudioTrackTag tag) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for AudioTrack allocation.");
    pImpl->id = id;
    pImpl->name = name;
    pImpl->tag = tag;
}

AudioTrack::~AudioTrack() { delete pImpl; }

eAudioTrackTag AudioTrack::getTag() const { return pImpl->tag; }

int AudioTrack::info(int) {
    Log* log = defaultLog();
    if (!log) return 0;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- AudioTrack id %#6x '%s': \n", pImpl->id, pImpl->name.c_str());
    return 1;
}

const String& AudioTrack::getName() const { return pImpl->name; }
int AudioTrack::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
