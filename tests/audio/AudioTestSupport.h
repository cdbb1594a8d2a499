#pragma once
// Audio test helpers: WAV files written by the test (support/WavFile.h), a fixture with the audio output open on SDL's
// dummy driver, and views of the mixer's own state. The dummy driver plays in real time, so every
// wait is bounded and polls.

#include <SDL3/SDL.h>
#include <SDL3_mixer/SDL_mixer.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "audio/AudioTrackPrivate.h"
#include "support/TestSupport.h"
#include "support/WavFile.h"

namespace OrvalithTest {

// A kit string as a standard one, for comparisons.
inline std::string str(const Orvalith::String& s) { return std::string(s.c_str(), s.size()); }

// Frames of a clip of ms milliseconds at 8000 Hz.
inline int framesOf(int ms) { return ms * 8; }

inline std::string mixerTagOf(int id) {
    char tag[16];
    SDL_snprintf(tag, sizeof tag, "ATT_%08x", static_cast<unsigned>(id));
    return tag;
}

// Mixer tracks carrying the tag, and how many of them are playing.
inline int taggedTracks(MIX_Mixer* mixer, const std::string& tag, int* playing = nullptr) {
    int count = 0;
    MIX_Track** tracks = MIX_GetTaggedTracks(mixer, tag.c_str(), &count);
    if (playing) {
        *playing = 0;
        for (int i = 0; i < count; ++i) *playing += MIX_TrackPlaying(tracks[i]) ? 1 : 0;
    }
    SDL_free(tracks);
    return count;
}

inline int playingTracks(MIX_Mixer* mixer, const std::string& tag) {
    int playing = 0;
    taggedTracks(mixer, tag, &playing);
    return playing;
}

// The kit started with its log in a file and the audio output open at 44,100 Hz stereo.
class AudioTest : public KitTest {
public:
    void SetUp() override {
        KitTest::SetUp();
        config = kit->IConfigMgr();
        tracks = kit->IAudioTrackMgr();
        ASSERT_TRUE(config->audioInit(Orvalith::CAF_DEFAULT, Orvalith::CAS_DEFAULT, Orvalith::CAM_DEFAULT));
        mixer = config->audioGetMixer();
        ASSERT_NE(mixer, nullptr);
    }
    // Writes a WAV of ms milliseconds (8000 Hz mono) into the temporary directory.
    std::string wav(const std::string& name, int ms) {
        const std::string path = temp.file(name);
        writeFile(path, wavBytes(framesOf(ms)));
        return path;
    }
    Orvalith::ConfigMgr* config = nullptr;
    Orvalith::AudioTrackMgr* tracks = nullptr;
    MIX_Mixer* mixer = nullptr;
};

}  // namespace OrvalithTest
