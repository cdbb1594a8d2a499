#pragma once
// The state of an audio track, shared by the track, its manager and the archive block code.

#include <Orvalith/Audio.h>

#include <SDL3_mixer/SDL_mixer.h>

#include <atomic>
#include <cstdint>

#include "core/ObjectModel.h"

namespace Orvalith {

// The mixer while audio is open, else null.
MIX_Mixer* audioMixer();

class AudioTrack::PIMPL : public PIMPL_O {
public:
    // One play of the track. The mixer's thread only sets finished and clears the owner's current
    // instance; everything else is the application thread's, which also destroys the mixer track.
    struct Instance : public CMemAllocator {
        PIMPL* owner = nullptr;
        MIX_Track* track = nullptr;
        std::atomic<bool> finished{false};
    };

    PIMPL(unsigned int id, const String& name);
    ~PIMPL() override;

    MIX_Audio* audio = nullptr;   // decoded sound (load mode 1), shared with tracks of the same source
    String sourcePath;            // '/'-separated file path, "name.ext" for buffers, the recorded path
    int32_t* sharedCount = nullptr;  // owners of audio and kept bytes
    std::atomic<Instance*> current{nullptr};  // the newest instance while it sounds
    unsigned char* keptBytes = nullptr;       // undecoded source bytes, when kept
    int32_t keptSize = 0;
    eAudioTrackTag tag = ATT_SFX;
    int32_t loadMode = 0;         // 1 decoded, 2 streamed, anything else unplayable
    char mixerTag[16] = {};       // "ATT_%08x" of the ID
    float pitch = 1.0f;
    uint8_t panLeft = 255;
    uint8_t panRight = 255;
    uint8_t distance = 0;         // 0: no 3D position
    int16_t angle = 0;
    double loopStart = -1.0;      // seconds; negative: not set
    double maxLength = -1.0;
    AudioInfo info;

    // Instances not yet destroyed (sounding or finished since the last sweep), and spare records.
    Vector<Instance*> live;
    Vector<Instance*> spare;

    static void SDLCALL onTrackFinished(void* instance, MIX_Track* track);

    // Destroys the mixer tracks of instances that have finished.
    void sweepFinished();
    // Destroys every instance's mixer track without a notification (the mixer must still exist).
    void destroyInstances(MIX_Mixer* mixer);
    // The current instance's mixer track, or null.
    MIX_Track* currentTrack() const;
    void apply3D(MIX_Track* track) const;
    // The text after the last '.' of the source path; "unknown" without a source path.
    String format() const;
    // Takes over the sound, kept bytes and count of another track of the same source.
    void share(PIMPL& from);
    // Drops this track's share of the sound; the last owner frees it.
    void releaseShared();
};

}  // namespace Orvalith
