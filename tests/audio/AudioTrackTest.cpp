// Audio tracks playing on the mixer: instances, their settings, loop points, and the lifecycle of
// mixer tracks while sounds end on the mixer's thread.
#include "AudioTestSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>

using namespace Orvalith;
using namespace OrvalithTest;

namespace {
// Milliseconds MIX_PlayTrack waits after the mixer accepted the play (0: none).
std::atomic<int> playTrackDelayMs{0};
}  // namespace

// The kit's objects are linked into this program, so this definition stands in for the mixer's
// MIX_PlayTrack: it can hold the return back until a short sound has ended on the mixer's thread,
// as a busy machine may.
extern "C" bool MIX_PlayTrack(MIX_Track* track, SDL_PropertiesID options) {
    using Play = bool (*)(MIX_Track*, SDL_PropertiesID);
    static const Play real = reinterpret_cast<Play>(dlsym(RTLD_NEXT, "MIX_PlayTrack"));
    const bool played = real(track, options);
    if (const int ms = playTrackDelayMs.load()) SDL_Delay(static_cast<Uint32>(ms));
    return played;
}

namespace {

class AudioTrackTest : public AudioTest {
protected:
    // A loaded track of a clip of ms milliseconds.
    AudioTrack* clip(const std::string& name, int ms) {
        const int id = tracks->loadFromFile((wav(name + ".wav", ms)).c_str(), name.c_str(), ATT_SFX, ALM_LOAD, 0);
        EXPECT_GT(id, 0);
        return tracks->get(id);
    }
    std::string tagOf(AudioTrack* t) { return mixerTagOf(t->getID()); }
};

TEST_F(AudioTrackTest, DefaultsAndAnEmptyTrack) {
    const int id = tracks->create("empty");
    AudioTrack* t = tracks->get(id);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->impl()->mixerTag, "ATT_20000000");
    EXPECT_EQ(t->getTag(), ATT_SFX);
    EXPECT_FLOAT_EQ(t->getPitch(), 1.0f);
    EXPECT_EQ(t->getPosition(), -1);
    EXPECT_FALSE(t->play(0));
    EXPECT_NE(logText().find("[AudioTrack] Warning: Track 'empty' is not correctly loaded or mode is unknown (Mode: 0)."),
              std::string::npos);
    EXPECT_EQ(taggedTracks(mixer, "ATT_20000000"), 0);
    EXPECT_FALSE(t->setPosition(-1));
    EXPECT_TRUE(t->setPosition(500));  // no instance: nothing to seek
    String format;
    AudioInfo info;
    ASSERT_TRUE(t->getInfo(&format, &info));
    EXPECT_EQ(str(format), "unknown");
    EXPECT_EQ(info.type, 6);
    EXPECT_EQ(info.size, 0);
}

TEST_F(AudioTrackTest, InstancesOverlapAndStopTogether) {
    AudioTrack* t = clip("tone", 1000);
    AudioTrack* other = clip("other", 1000);
    ASSERT_TRUE(t->play(0));
    MIX_Track* first = t->impl()->currentTrack();
    ASSERT_TRUE(t->play(0));
    MIX_Track* second = t->impl()->currentTrack();
    ASSERT_TRUE(other->play(0));
    EXPECT_NE(first, second);
    EXPECT_EQ(taggedTracks(mixer, tagOf(t)), 2);
    EXPECT_EQ(playingTracks(mixer, tagOf(t)), 2);

    // Position is the newest instance's: seek it and see only it move.
    ASSERT_TRUE(t->setPosition(600));
    const int position = t->getPosition();
    EXPECT_GE(position, 600);
    EXPECT_LT(position, 950);
    EXPECT_LT(MIX_TrackFramesToMS(first, MIX_GetTrackPlaybackPosition(first)), 500);

    ASSERT_TRUE(t->pause());
    EXPECT_EQ(playingTracks(mixer, tagOf(t)), 0);
    EXPECT_TRUE(MIX_TrackPaused(first));
    ASSERT_TRUE(t->resume());
    EXPECT_EQ(playingTracks(mixer, tagOf(t)), 2);

    ASSERT_TRUE(t->stop());
    EXPECT_EQ(playingTracks(mixer, tagOf(t)), 0);
    EXPECT_EQ(playingTracks(mixer, tagOf(other)), 1);  // the tag reaches no other track
    EXPECT_EQ(t->getPosition(), -1);
    t->info(0);
    EXPECT_NE(logText().find("Pitch: 1.00 - Type: 'wav' - Status: Stopped"), std::string::npos);
}

TEST_F(AudioTrackTest, SettersReachThePlayingInstanceAndLaterPlays) {
    ASSERT_TRUE(config->audioSetTagGain(ATT_VOICE, 0.3f));
    AudioTrack* t = clip("loop", 1000);
    ASSERT_TRUE(t->play(-1));
    auto current = [&] { return t->impl()->currentTrack(); };
    auto point = [&](MIX_Track* track) {
        MIX_Point3D p = {-99, -99, -99};
        EXPECT_TRUE(MIX_GetTrack3DPosition(track, &p));
        return p;
    };
    struct SetterCase {
        const char* what;
        std::function<bool()> set;
        std::function<void(MIX_Track*)> check;
    };
    const SetterCase cases[] = {
        {"pitch", [&] { return t->setPitch(1.5f); },
         [](MIX_Track* m) { EXPECT_FLOAT_EQ(MIX_GetTrackFrequencyRatio(m), 1.5f); }},
        {"category", [&] { return t->setTag(ATT_VOICE); },
         [&](MIX_Track* m) {
             EXPECT_FLOAT_EQ(MIX_GetTrackGain(m), 0.3f);
             EXPECT_EQ(t->getTag(), ATT_VOICE);
         }},
        {"3D ahead", [&] { return t->setPosition3D(0, 10); },
         [&](MIX_Track* m) {
             const MIX_Point3D p = point(m);
             EXPECT_NEAR(p.x, 0.0f, 1e-4);
             EXPECT_NEAR(p.y, 0.0f, 1e-4);
             EXPECT_NEAR(p.z, -10.0f, 1e-4);
         }},
        {"3D right", [&] { return t->setPosition3D(90, 10); },
         [&](MIX_Track* m) {
             const MIX_Point3D p = point(m);
             EXPECT_NEAR(p.x, 10.0f, 1e-4);
             EXPECT_NEAR(p.z, 0.0f, 1e-4);
         }},
        {"3D behind", [&] { return t->setPosition3D(180, 10); },
         [&](MIX_Track* m) {
             const MIX_Point3D p = point(m);
             EXPECT_NEAR(p.x, 0.0f, 1e-4);
             EXPECT_NEAR(p.z, 10.0f, 1e-4);
         }},
        {"distance keeps the angle", [&] { return t->setDistance(20); },
         [&](MIX_Track* m) {
             const MIX_Point3D p = point(m);
             EXPECT_NEAR(p.x, 0.0f, 1e-4);
             EXPECT_NEAR(p.z, 20.0f, 1e-4);
         }},
        {"seek", [&] { return t->setPosition(500); },
         [&](MIX_Track*) {
             EXPECT_GE(t->getPosition(), 500);
             EXPECT_LT(t->getPosition(), 900);
         }},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.set());
        c.check(current());
    }

    // A later play takes every stored setting.
    ASSERT_TRUE(t->play(-1));
    MIX_Track* later = current();
    EXPECT_FLOAT_EQ(MIX_GetTrackFrequencyRatio(later), 1.5f);
    EXPECT_FLOAT_EQ(MIX_GetTrackGain(later), 0.3f);
    EXPECT_NEAR(point(later).z, 20.0f, 1e-4);

    // Panning turns 3D off, for the next play too, and keeps the stored angle.
    ASSERT_TRUE(t->setPanning(255, 0));
    EXPECT_EQ(t->impl()->distance, 0);
    ASSERT_TRUE(t->play(-1));
    const MIX_Point3D flat = point(current());
    EXPECT_FLOAT_EQ(flat.x, 0.0f);
    EXPECT_FLOAT_EQ(flat.z, 0.0f);
    EXPECT_EQ(t->impl()->angle, 180);
    ASSERT_TRUE(t->stop());
}

TEST_F(AudioTrackTest, PlayOptionsReachTheMixer) {
    AudioTrack* t = clip("opts", 1000);
    struct OptionCase {
        const char* what;
        int fadeMs, loops;
        bool fading;
    };
    const OptionCase cases[] = {
        {"plain", 0, 0, false},
        {"three extra loops", 0, 3, false},
        {"fade in", 400, 0, true},
        {"forever, fading in", 200, -1, true},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(t->fadeIn(c.fadeMs, c.loops));
        MIX_Track* m = t->impl()->currentTrack();
        EXPECT_EQ(MIX_GetTrackLoops(m), c.loops);
        EXPECT_EQ(MIX_GetTrackFadeFrames(m) > 0, c.fading);
    }
    // fadeOut fades every instance, then they stop.
    ASSERT_TRUE(t->fadeOut(200));
    EXPECT_LT(MIX_GetTrackFadeFrames(t->impl()->currentTrack()), 0);  // negative: fading out
    EXPECT_TRUE(waitFor([&] { return playingTracks(mixer, tagOf(t)) == 0; }, 2000));
    EXPECT_EQ(t->getPosition(), -1);
}

TEST_F(AudioTrackTest, LoopPointsTakeEffectAtTheNextPlay) {
    // A: one extra loop from 0.9 s (about 1.1 s in all); B: one extra loop of the whole clip (2 s);
    // C: ends after 0.1 s.
    AudioTrack* a = clip("a", 1000);
    AudioTrack* b = clip("b", 1000);
    AudioTrack* c = clip("c", 1000);
    ASSERT_TRUE(a->setLoopPoints(0.9, -1));
    ASSERT_TRUE(c->setLoopPoints(-1, 0.1));
    ASSERT_TRUE(a->play(1));
    ASSERT_TRUE(b->play(1));
    ASSERT_TRUE(c->play(0));
    EXPECT_TRUE(waitFor([&] { return playingTracks(mixer, tagOf(c)) == 0; }, 700));
    EXPECT_EQ(playingTracks(mixer, tagOf(a)), 1);
    EXPECT_TRUE(waitFor([&] { return playingTracks(mixer, tagOf(a)) == 0; }, 1600));
    EXPECT_EQ(playingTracks(mixer, tagOf(b)), 1);
    EXPECT_TRUE(waitFor([&] { return playingTracks(mixer, tagOf(b)) == 0; }, 2500));
}

// ---- lifecycle: the mixer reports ends on its own thread

class AudioLifecycleThreads : public AudioTrackTest {};

TEST_F(AudioLifecycleThreads, ThousandPlaysInBurstsLeaveOneMixerTrack) {
    AudioTrack* t = clip("blip", 20);
    const std::string tag = tagOf(t);
    int failed = 0;
    for (int burst = 0; burst < 20; ++burst) {
        for (int i = 0; i < 50; ++i) failed += t->play(0) ? 0 : 1;
        ASSERT_TRUE(waitFor([&] { return playingTracks(mixer, tag) == 0; }, 3000)) << "burst " << burst;
    }
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(waitFor([&] { return t->getPosition() == -1; }, 1000));
    // Every finished mixer track is destroyed at the next play.
    ASSERT_TRUE(t->play(0));
    EXPECT_EQ(taggedTracks(mixer, tag), 1);
}

TEST_F(AudioLifecycleThreads, OneFrameClipNeverLeavesAStaleCurrentInstance) {
    const std::string path = temp.file("one.wav");
    writeFile(path, wavBytes(1));
    AudioTrack* t = tracks->get(tracks->loadFromFile(path.c_str(), "", ATT_SFX, ALM_LOAD, 0));
    ASSERT_NE(t, nullptr);
    const std::string tag = tagOf(t);
    // The sound ends before play returns: its end must still clear the current instance.
    playTrackDelayMs.store(40);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(t->play(0));
        ASSERT_TRUE(waitFor([&] { return playingTracks(mixer, tag) == 0; }, 2000));
        ASSERT_EQ(t->getPosition(), -1) << "play " << i;
        ASSERT_EQ(t->impl()->current.load(), nullptr) << "play " << i;
    }
    playTrackDelayMs.store(0);
    for (int burst = 0; burst < 100; ++burst) {
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(t->play(0));
        ASSERT_TRUE(waitFor([&] { return playingTracks(mixer, tag) == 0; }, 2000)) << "burst " << burst;
        // Every instance ended, and each end was reported: none may still be current.
        ASSERT_EQ(t->getPosition(), -1) << "burst " << burst;
        ASSERT_EQ(t->impl()->current.load(), nullptr) << "burst " << burst;
    }
    t->info(0);
    EXPECT_NE(logText().find("Status: Stopped"), std::string::npos);
}

TEST_F(AudioLifecycleThreads, ClosingATrackWithTenInstancesSounding) {
    AudioTrack* t = clip("ten", 1000);
    AudioTrack* keep = clip("keep", 1000);
    const int id = t->getID();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(t->play(0));
    ASSERT_TRUE(keep->play(0));
    EXPECT_EQ(playingTracks(mixer, mixerTagOf(id)), 10);
    ASSERT_TRUE(tracks->close(id));
    EXPECT_EQ(taggedTracks(mixer, mixerTagOf(id)), 0);
    // The mixer keeps mixing the other track while nothing of the closed one is left to notify. Under
    // a loaded machine the mixer thread may not have run yet, so wait for it rather than a fixed time.
    EXPECT_TRUE(waitFor([&] { return keep->getPosition() > 0; }, 800));
    EXPECT_EQ(playingTracks(mixer, tagOf(keep)), 1);
}

TEST_F(AudioLifecycleThreads, ClosingTheAudioOutputWhilePlaying) {
    AudioTrack* t = clip("busy", 1000);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(t->play(-1));
    ASSERT_TRUE(config->audioClose());
    EXPECT_EQ(tracks->getCount(), 0);
}

// A streamed WAV played 2,000 times in a process allowed 256 open files: finished instances must
// give their files back. A child process carries the limit, so the test runner keeps its own.
TEST(AudioStreamFilesThreads, TwoThousandPlaysWithinTwoHundredFiftySixFiles) {
    TempDir temp;
    const std::string path = temp.file("stream.wav");
    writeFile(path, wavBytes(framesOf(20)));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit = {256, 256};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(10);
        Main* kit = Main::Instance();
        if (!kit->IConfigMgr()->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT)) _exit(11);
        MIX_Mixer* mixer = kit->IConfigMgr()->audioGetMixer();
        AudioTrackMgr* tracks = kit->IAudioTrackMgr();
        const int id = tracks->loadFromFile(path.c_str(), "", ATT_SFX, ALM_STREAM, 0);
        if (id <= 0) _exit(12);
        AudioTrack* t = tracks->get(id);
        const std::string tag = mixerTagOf(id);
        int failed = 0;
        for (int burst = 0; burst < 40; ++burst) {
            for (int i = 0; i < 50; ++i) failed += t->play(0) ? 0 : 1;
            if (!waitFor([&] { return playingTracks(mixer, tag) == 0; }, 5000)) _exit(13);
        }
        Main::Terminate();
        _exit(failed == 0 ? 0 : 14);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 1200 && done == 0; ++i) {  // at most 120 s
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) usleep(100000);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child did not finish in time";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 limit, 11 audio, 12 load, 13 wait, 14 a play failed";
}

}  // namespace
