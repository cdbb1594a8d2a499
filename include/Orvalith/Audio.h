#pragma once
// Audio tracks and their manager, playing on the mixer that ConfigMgr opens.

#include <Orvalith/Object.h>
#include <Orvalith/Types.h>

struct MIX_Mixer;

namespace Orvalith {

class ORV_API AudioTrack : public ObjectBase {
public:
    class PIMPL;
    AudioTrack(uint32_t id, const String& name, eAudioTrackTag tag);
    ~AudioTrack() override;
    eAudioTrackTag getTag() const;

    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;

private:
    PIMPL* pImpl;
};

class ORV_API AudioTrackMgr : public ManagerBase {
public:
    class PIMPL;
    AudioTrackMgr();
    // Warns about tracks left open, then deletes them.
    ~AudioTrackMgr() override;

    int create(const String& name, unsigned int version = 0) override;
    // The track; null for 0 or an ID that is not open.
    AudioTrack* get(int id);
    // Deletes one track, or every track with id 0 (then true).
    bool close(int id) override;
    int getCount() const override;
    int setName(int id, const String& name) override;
    int info(int arg) override;

    // While the audio output is open, stops every playing track with a fade-out and returns the
    // mixer's result (1 on success); 0 without effect while it is closed.
    int fadeOutAll(int milliseconds);
    // Sets the gain of every open track of that tag; -1 when mixer is null, else 0.
    int updateGain(eAudioTrackTag tag, float gain, MIX_Mixer* mixer);

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
