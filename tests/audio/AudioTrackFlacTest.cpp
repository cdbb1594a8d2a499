// FLAC tracks played on the mixer, against the PCM they were encoded from: every frame from the
// first one, after seeks and at loop points, decoded in memory and streamed from the file.
#include "AudioTestSupport.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>
#include <deque>

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlock = 4096;                // frames per FLAC block, as the flac tool writes them
constexpr int kFrames = 5 * kBlock + 1000;  // five whole blocks and a short last one
constexpr int kSeekMs = 100;
constexpr int kSeekFrame = kSeekMs * kRate / 1000;  // inside the second block, not on its edge

// Left rises by one a frame from -32768, right falls from 32767: each value tells where it sits.
std::vector<int16_t> ramp() {
    std::vector<int16_t> pcm(static_cast<size_t>(kFrames) * kChannels);
    for (int i = 0; i < kFrames; ++i) {
        pcm[2 * static_cast<size_t>(i)] = static_cast<int16_t>(i - 32768);
        pcm[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(32767 - i);
    }
    return pcm;
}

// The bytes of a FLAC file holding 16-bit interleaved PCM, encoded by libFLAC with the flac tool's
// default compression (level 5, blocks of 4,096 frames); empty when the encoder fails.
std::string flacBytes(const std::vector<int16_t>& pcm, int channels, int rate) {
    struct Sink {
        std::string bytes;
        size_t at = 0;
    } sink;
    auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t,
                    void* user) {
        Sink& s = *static_cast<Sink*>(user);
        if (s.at + bytes > s.bytes.size()) s.bytes.resize(s.at + bytes);
        std::memcpy(&s.bytes[s.at], buffer, bytes);
        s.at += bytes;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    // The encoder comes back to the stream information at the end to fill in its length and checksum.
    auto seek = [](const FLAC__StreamEncoder*, FLAC__uint64 offset, void* user) {
        static_cast<Sink*>(user)->at = static_cast<size_t>(offset);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    };
    auto tell = [](const FLAC__StreamEncoder*, FLAC__uint64* offset, void* user) {
        *offset = static_cast<Sink*>(user)->at;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    };
    const uint32_t frames = static_cast<uint32_t>(pcm.size() / static_cast<size_t>(channels));
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (!encoder) return {};
    bool ok = FLAC__stream_encoder_set_channels(encoder, static_cast<uint32_t>(channels)) &&
              FLAC__stream_encoder_set_bits_per_sample(encoder, 16) &&
              FLAC__stream_encoder_set_sample_rate(encoder, static_cast<uint32_t>(rate)) &&
              FLAC__stream_encoder_set_compression_level(encoder, 5) &&
              FLAC__stream_encoder_set_blocksize(encoder, kBlock) &&
              FLAC__stream_encoder_set_total_samples_estimate(encoder, frames) &&
              FLAC__stream_encoder_init_stream(encoder, write, seek, tell, nullptr, &sink) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (ok) {
        const std::vector<FLAC__int32> wide(pcm.begin(), pcm.end());
        ok = FLAC__stream_encoder_process_interleaved(encoder, wide.data(), frames);
        ok = FLAC__stream_encoder_finish(encoder) && ok;
    }
    FLAC__stream_encoder_delete(encoder);
    return ok ? sink.bytes : std::string();
}

// Whether the decoded float samples are exactly the frames expected (16-bit samples become float
// without loss); else where they part, as 16-bit values, with the first sample and the frame counts.
::testing::AssertionResult sameFrames(const std::vector<float>& got, const std::vector<int16_t>& want) {
    auto value = [](float f) { return static_cast<long>(f * 32768.0f); };
    const size_t n = std::min(got.size(), want.size());
    size_t at = 0;
    while (at < n && got[at] * 32768.0f == static_cast<float>(want[at])) ++at;
    if (at == n && got.size() == want.size()) return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure();
    result << got.size() / kChannels << " frames decoded, " << want.size() / kChannels << " expected";
    if (!got.empty() && !want.empty())
        result << "; first sample " << value(got[0]) << " (expected " << want[0] << ")";
    if (at < n)
        result << "; frame " << at / kChannels << " channel " << at % kChannels << " is " << value(got[at])
               << ", expected " << want[at];
    return result;
}

class AudioTrackFlacTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        pcm = ramp();
        const std::string bytes = flacBytes(pcm, kChannels, kRate);
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
        path = temp.file("ramp.flac");
        writeFile(path, bytes);
    }
    AudioTrack* load(const std::string& name, eAudioLoadMode mode) {
        const int id = tracks->loadFromFile(path.c_str(), name.c_str(), ATT_MUSIC, mode, 0);
        EXPECT_GT(id, 0) << name;
        return tracks->get(id);
    }
    // Frames [from, kFrames) of the ramp appended to out.
    void appendFrom(std::vector<int16_t>& out, int from) const {
        out.insert(out.end(), pcm.begin() + static_cast<ptrdiff_t>(from) * kChannels, pcm.end());
    }
    bool ended(AudioTrack* t) {
        return waitFor([&] { return playingTracks(mixer, mixerTagOf(t->getID())) == 0; }, 10000);
    }
    // Owned here so it outlives the kit, whose mixer thread writes into it.
    DecodedSamples& capture() { return captures.emplace_back(); }

    std::vector<int16_t> pcm;
    std::string path;
    std::deque<DecodedSamples> captures;
};

TEST_F(AudioTrackFlacTest, EveryFrameFromTheFirstAndAtEveryLoop) {
    struct Case {
        const char* name;
        eAudioLoadMode mode;
        int loops;
        double loopStart;  // seconds; negative: loops restart at the beginning
    };
    const Case cases[] = {
        {"decoded", ALM_LOAD, 0, -1},
        {"streamed", ALM_STREAM, 0, -1},
        {"decoded_loop", ALM_LOAD, 1, -1},
        {"streamed_loop", ALM_STREAM, 1, -1},
        {"decoded_loop_point", ALM_LOAD, 2, kSeekMs / 1000.0},
        {"streamed_loop_point", ALM_STREAM, 2, kSeekMs / 1000.0},
    };
    std::vector<AudioTrack*> played;
    std::vector<DecodedSamples*> decoded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioTrack* t = load(c.name, c.mode);
        ASSERT_NE(t, nullptr);
        if (c.loopStart >= 0) {
            ASSERT_TRUE(t->setLoopPoints(c.loopStart, -1));
        }
        DecodedSamples& d = capture();
        ASSERT_TRUE(d.play(mixer, t, c.loops));
        played.push_back(t);
        decoded.push_back(&d);
    }
    for (size_t i = 0; i < played.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ended(played[i]));
        std::vector<int16_t> want;
        appendFrom(want, 0);
        for (int loop = 0; loop < c.loops; ++loop) appendFrom(want, c.loopStart < 0 ? 0 : kSeekFrame);
        EXPECT_EQ(decoded[i]->channels(), kChannels);
        EXPECT_TRUE(sameFrames(decoded[i]->samples(), want));
    }

    // The sound decoded in memory holds the whole file.
    AudioTrack::PIMPL& loaded = *played[0]->impl();
    ASSERT_NE(loaded.audio, nullptr);
    EXPECT_EQ(MIX_GetAudioDuration(loaded.audio), kFrames);
    EXPECT_EQ(loaded.info.duration, MIX_AudioFramesToMS(loaded.audio, kFrames));
    EXPECT_EQ(loaded.info.frequency, kRate);
    EXPECT_EQ(loaded.info.channels, kChannels);
}

TEST_F(AudioTrackFlacTest, SeeksLandOnTheirFrame) {
    struct Case {
        const char* name;
        eAudioLoadMode mode;
        bool whilePlaying;  // else before the first frame is decoded
    };
    const Case cases[] = {
        {"decoded_at_start", ALM_LOAD, false},
        {"streamed_at_start", ALM_STREAM, false},
        {"decoded_while_playing", ALM_LOAD, true},
        {"streamed_while_playing", ALM_STREAM, true},
    };
    std::vector<AudioTrack*> played;
    std::vector<DecodedSamples*> decoded;
    std::vector<size_t> seekedAt;  // samples decoded before the seek
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioTrack* t = load(c.name, c.mode);
        ASSERT_NE(t, nullptr);
        DecodedSamples& d = capture();
        if (c.whilePlaying) {
            // Looping for ever, so a busy machine cannot let the play end before the seek.
            ASSERT_TRUE(d.play(mixer, t, -1));
        } else {
            d.holding(mixer, [&] {
                ASSERT_TRUE(d.play(mixer, t, 0));
                ASSERT_TRUE(t->setPosition(kSeekMs));
            });
        }
        played.push_back(t);
        decoded.push_back(&d);
        seekedAt.push_back(0);
    }
    for (size_t i = 0; i < played.size(); ++i) {
        if (!cases[i].whilePlaying) continue;
        SCOPED_TRACE(cases[i].name);
        DecodedSamples& d = *decoded[i];
        ASSERT_TRUE(waitFor([&] { return d.count() > 0; }, 5000));
        seekedAt[i] = d.holding(mixer, [&] { ASSERT_TRUE(played[i]->setPosition(kSeekMs)); });
    }
    for (size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // What came before the seek (the ramp over and over), then everything from the frame sought
        // and, for the looping plays, the whole ramp once more.
        std::vector<int16_t> want;
        for (size_t k = 0; k < seekedAt[i]; ++k) want.push_back(pcm[k % pcm.size()]);
        appendFrom(want, kSeekFrame);
        if (cases[i].whilePlaying) {
            appendFrom(want, 0);
            DecodedSamples& d = *decoded[i];
            ASSERT_TRUE(waitFor([&] { return d.count() >= want.size(); }, 10000));
            ASSERT_TRUE(played[i]->stop());
        }
        ASSERT_TRUE(ended(played[i]));
        std::vector<float> got = decoded[i]->samples();
        if (cases[i].whilePlaying && got.size() > want.size()) got.resize(want.size());
        EXPECT_TRUE(sameFrames(got, want));
    }
}

}  // namespace
