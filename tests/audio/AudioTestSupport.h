#pragma once
// Audio test helpers: WAV files written by the test (support/WavFile.h), a fixture with the audio output open on SDL's
// dummy driver, and views of the mixer's own state. The dummy driver plays in real time, so every
// wait is bounded and polls.

#include <SDL3/SDL.h>
#include <SDL3_mixer/SDL_mixer.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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

// What one play of a track takes from its decoder, as the mixer reads it: float samples at the
// source's own rate and channel count, before gain, fades and panning touch them. The mixer is held
// while the play starts and the capture is hooked on, so no sample goes by unseen. The mixer's thread
// appends while the play sounds: keep the capture alive until the kit has stopped (a fixture member).
class DecodedSamples {
public:
    bool play(MIX_Mixer* mixer, Orvalith::AudioTrack* track, int loops) {
        MIX_LockMixer(mixer);
        const bool played = track->play(loops);
        MIX_Track* instance = played ? track->impl()->currentTrack() : nullptr;
        const bool hooked = instance && MIX_SetTrackRawCallback(instance, onRaw, this);
        MIX_UnlockMixer(mixer);
        return hooked;
    }
    // Runs what() while the mixer is held; the number of samples that had arrived before it.
    size_t holding(MIX_Mixer* mixer, const std::function<void()>& what) {
        MIX_LockMixer(mixer);
        const size_t before = count();
        what();
        MIX_UnlockMixer(mixer);
        return before;
    }
    size_t count() const {
        std::lock_guard<std::mutex> hold(lock);
        return got.size();
    }
    std::vector<float> samples() const {
        std::lock_guard<std::mutex> hold(lock);
        return got;
    }
    int channels() const {
        std::lock_guard<std::mutex> hold(lock);
        return gotChannels;
    }

private:
    static void SDLCALL onRaw(void* self, MIX_Track*, const SDL_AudioSpec* spec, float* pcm, int samples) {
        DecodedSamples& d = *static_cast<DecodedSamples*>(self);
        std::lock_guard<std::mutex> hold(d.lock);
        d.gotChannels = spec->channels;
        d.got.insert(d.got.end(), pcm, pcm + samples);
    }
    mutable std::mutex lock;
    std::vector<float> got;
    int gotChannels = 0;
};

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
