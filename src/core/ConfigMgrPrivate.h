#pragma once
#include <Orvalith/Config.h>

#include "core/ObjectModel.h"

namespace Orvalith {

class ConfigMgr::PIMPL : public PIMPL_M {
public:
    // The setup dialog's state.
    class SetupMgr;

    // Every value at its start-up default; the setup dialog is created with it (fatal when
    // memory runs out).
    PIMPL();
    // The setup dialog goes first, then the screens.
    ~PIMPL() override;

    int audioOpen = 0;
    int audioDriver = CAD_DEFAULT;
    // The values the output was last opened with (22050 until the first opening).
    int sampleFormat = CAS_S16;
    int frequency = CAF_22050;
    int channels = CAM_STEREO;
    float masterGain = 1.0f;
    float musicGain = 1.0f;
    float sfxGain = 1.0f;
    float voiceGain = 1.0f;
    float customGain = 1.0f;
    MIX_Mixer* mixer = nullptr;
    SetupMgr* setup = nullptr;

    // SDL's audio subsystem is reference-counted and may be the application's too: only what
    // audioInit initialised itself is quit again.
    bool audioSubsystemOwned = false;
    // audioInit forced SDL_AUDIO_DRIVER; the default driver lets SDL choose again.
    bool audioHintSet = false;
    // Screen IDs of the frame being called back (kept to avoid an allocation per frame).
    Vector<uint32_t> frameIds;

    // Destroys the mixer, ends the mixer library and quits SDL's audio when audioInit started it.
    void releaseAudio();

private:
    // The setup dialog is built and freed beside its own code (src/setup): the core knows it by
    // name only. Null when memory runs out.
    static SetupMgr* newSetup();
    static void deleteSetup(SetupMgr* setup);
};

}  // namespace Orvalith
