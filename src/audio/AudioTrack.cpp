/*
 * Plays one sound as overlapping mixer tracks and saves its source bytes to archives and files. A
 * play starts in fadeIn, which creates a mixer track, applies the stored settings and lists an
 * Instance for it in live. Stop, pause and resume reach all plays of the sound through their
 * common mixer tag, while the setters and position calls act on the current play only. When a play
 * ends, the mixer's callback just flags its Instance; the next fadeIn destroys the mixer track and
 * keeps the record in spare for reuse. Decoded audio and source bytes may be shared between tracks
 * under a count.
 */
#include <Orvalith/Archive.h>
#include <Orvalith/Audio.h>
#include <Orvalith/Config.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <cmath>
#include <cstring>

#include "audio/AudioTrackBlock.h"
#include "audio/AudioTrackPrivate.h"
#include "core/SafeFile.h"
#include "storage/ArchivePrivate.h"

namespace Orvalith {

// Asked for on each call, not cached; callers take null to mean that there is no audio output.
MIX_Mixer* audioMixer() { return Main::Instance()->IConfigMgr()->audioGetMixer(); }

namespace {

float tagGain(eAudioTrackTag tag) { return Main::Instance()->IConfigMgr()->audioGetTagGain(tag); }

// Tests the bits in a fixed order, so a combined tag gets its first match: music and voice
// together (5) give "Music". A value with none of the three bits gives "Custom".
const char* categoryWord(eAudioTrackTag tag) {
    if (tag & ATT_MUSIC) return "Music";
    if (tag & ATT_SFX) return "SFX";
    if (tag & ATT_VOICE) return "Voice";
    return "Custom";
}

// The extension saveToFile uses when the track has no source path.
const char* extensionOfType(int type) {
    switch (type) {
        case 1: return "wav";
        case 2: return "mod";
        case 3: return "ogg";
        case 4: return "mp3";
        case 5: return "flac";
        default: return "bin";
    }
}

// Travels through writeFileSafely as the user pointer; written lets saveToFile tell its two
// failure codes apart.
struct KeptBytes {
    const unsigned char* data;
    size_t size;
    bool written = false;  // the target was opened and written to
};

// Sets the flag before writing, so that a short write still counts as a target that was opened.
bool writeKept(FILE* file, void* user) {
    KeptBytes& k = *static_cast<KeptBytes*>(user);
    k.written = true;
    return fwrite(k.data, 1, k.size, file) == k.size;
}

}  // namespace

// ---- private part

AudioTrack::PIMPL::PIMPL(unsigned int trackId, const String& trackName) {
    id = trackId;
    name = trackName;
    // Made from the ID and not the name, so a rename leaves it valid: ID 26 gives "ATT_0000001a".
    SDL_snprintf(mixerTag, sizeof mixerTag, "ATT_%08x", trackId);
}

// Frees the records only. Their mixer tracks must be gone by now (destroyInstances), because the
// callback writes to these records.
AudioTrack::PIMPL::~PIMPL() {
    for (Instance* instance : live) delete instance;
    for (Instance* instance : spare) delete instance;
}

void SDLCALL AudioTrack::PIMPL::onTrackFinished(void* data, MIX_Track*) {
    // Runs on the mixer's thread (or inside a stop call): no allocation, no lock of ours.
    Instance* instance = static_cast<Instance*>(data);
    if (!instance) return;
    // Set before current is cleared. If fadeIn puts this instance back as current after the
    // exchange below has run, it still sees the flag and clears current itself.
    instance->finished.store(true);
    Instance* expected = instance;
    // Clears current only while it names this instance; a newer play that has taken its place
    // stays current.
    instance->owner->current.compare_exchange_strong(expected, nullptr);
}

// Does the destroying that the callback must not do. It runs at the start of fadeIn, so an ended
// play keeps its mixer track until the next play or the destructor.
void AudioTrack::PIMPL::sweepFinished() {
    for (size_t i = 0; i < live.size();) {
        Instance* instance = live[i];
        if (!instance->finished.load()) {
            ++i;
            continue;
        }
        // The callback may have set finished but not yet cleared current. Without this exchange
        // currentTrack could hand out a track that is destroyed on the next line.
        Instance* expected = instance;
        current.compare_exchange_strong(expected, nullptr);
        MIX_DestroyTrack(instance->track);
        instance->track = nullptr;
        // Fills the gap with the last entry and does not advance i, so the moved entry is examined
        // next: with A ended, {A, B, C} becomes {C, B} and index 0 now checks C.
        live[i] = live.back();
        live.pop_back();
        spare.push_back(instance);
    }
}

// Ends every play at once. The records move to spare, where a later play can reuse them or the
// PIMPL destructor frees them.
void AudioTrack::PIMPL::destroyInstances(MIX_Mixer* mixer) {
    current.store(nullptr);
    for (Instance* instance : live) {
        // Without a mixer its tracks went with it.
        if (mixer) MIX_DestroyTrack(instance->track);
        instance->track = nullptr;
        spare.push_back(instance);
    }
    live.clear();
}

// The latest play, or null once it has ended, even if an older one is still sounding.
MIX_Track* AudioTrack::PIMPL::currentTrack() const {
    // Mixer tracks are destroyed on this thread only, so the one named here stays valid.
    const Instance* instance = current.load();
    return instance ? instance->track : nullptr;
}

void AudioTrack::PIMPL::apply3D(MIX_Track* track) const {
    // The mixer's listener looks along negative z: angle 0 is ahead, 90 right, 180 behind.
    const float radians = angle * 0.017453292f;
    // Angle 90 at distance 10 gives x = 10 and z near 0, to the right; angle 0 gives z = -10,
    // ahead. Height stays 0.
    const MIX_Point3D point = {std::sin(radians) * distance, 0.0f, -std::cos(radians) * distance};
    MIX_SetTrack3DPosition(track, &point);
}

// The extension with its case kept: "a/b.ogg" gives "ogg". A path without a dot gives an empty
// string.
String AudioTrack::PIMPL::format() const {
    if (sourcePath.empty()) return "unknown";
    const size_t dot = sourcePath.rfind('.');
    return dot == String::npos ? String() : sourcePath.substr(dot + 1);
}

// Makes this track a further holder of the other's audio and bytes. The count exists only once
// something is shared: it starts at 1 for the first holder and the first share makes it 2. This
// track must hold nothing of its own beforehand, as its pointers are overwritten.
void AudioTrack::PIMPL::share(PIMPL& from) {
    if (!from.sharedCount) {
        from.sharedCount = static_cast<int32_t*>(CMem::alloc(sizeof(int32_t), MM_OV8));
        if (!from.sharedCount) Internal::fatalError("Out of memory for AudioTrack allocation.");
        *from.sharedCount = 1;
    }
    audio = from.audio;
    sharedCount = from.sharedCount;
    keptBytes = from.keptBytes;
    keptSize = from.keptSize;
    ++*sharedCount;
}

// A null count means a sole owner, which frees at once. With two holders the first release leaves
// 1 and keeps the data; the second reaches 0 and frees it.
void AudioTrack::PIMPL::releaseShared() {
    if (sharedCount) --*sharedCount;
    if (!sharedCount || *sharedCount <= 0) {
        if (audio) MIX_DestroyAudio(audio);
        CMem::free(keptBytes);
        CMem::free(sharedCount);
    }
    audio = nullptr;
    keptBytes = nullptr;
    keptSize = 0;
    sharedCount = nullptr;
}

// ---- the track

AudioTrack::AudioTrack(unsigned int id, const String& name) : pImpl(new (std::nothrow) PIMPL(id, name)) {
    if (!pImpl) Internal::fatalError("Out of memory for AudioTrack allocation.");
}

AudioTrack::~AudioTrack() {
    MIX_Mixer* mixer = audioMixer();
    stop();
    // Destroying a mixer track sends no notification and waits for the mixing thread, so nothing
    // reaches this track once it is gone.
    pImpl->destroyInstances(mixer);
    // Comes after the mixer tracks are destroyed, because they play this audio.
    pImpl->releaseShared();
    delete pImpl;
}

const String& AudioTrack::getName() const { return pImpl->name; }
int AudioTrack::getID() const { return static_cast<int>(pImpl->id); }

// Starts one more play beside those already sounding. A failure at any step returns false and
// leaves neither a mixer track nor a live record behind.
bool AudioTrack::fadeIn(int fadeMs, int loops) {
    PIMPL& p = *pImpl;
    MIX_Mixer* mixer = audioMixer();
    if (!mixer) return false;
    p.sweepFinished();

    // Mode 1 plays the decoded audio, which plays can share. Mode 2 opens the source file anew for
    // each play, so overlapping plays have separate read positions.
    const bool decoded = p.loadMode == 1 && p.audio;
    const bool streamed = p.loadMode == 2 && !p.sourcePath.empty();
    if (!decoded && !streamed)
        return fail(false, LL_WARNING,
                    "[AudioTrack] Warning: Track '%s' is not correctly loaded or mode is unknown (Mode: %d).\n",
                    p.name.c_str(), p.loadMode);

    MIX_Track* track = MIX_CreateTrack(mixer);
    if (!track) return false;
    bool attached;
    if (decoded) {
        attached = MIX_SetTrackAudio(track, p.audio);
    } else {
        // The mixer closes the file with the track, or at once when it refuses it.
        SDL_IOStream* io = SDL_IOFromFile(p.sourcePath.c_str(), "rb");
        attached = io && MIX_SetTrackIOStream(track, io, true);
    }
    if (!attached) {
        MIX_DestroyTrack(track);
        return false;
    }
    MIX_TagTrack(track, p.mixerTag);
    MIX_SetTrackGain(track, tagGain(p.tag));
    if (p.pitch != 1.0f) MIX_SetTrackFrequencyRatio(track, p.pitch);
    // A distance above 0 selects 3D placement and overrides the panning. Panning of 255 on both
    // sides is full gain, the default, and needs no call.
    if (p.distance != 0) {
        p.apply3D(track);
    } else if (p.panLeft != 255 || p.panRight != 255) {
        const MIX_StereoGains gains = {p.panLeft / 255.0f, p.panRight / 255.0f};
        MIX_SetTrackStereo(track, &gains);
    }

    // Play options: a set of properties only when one differs from the mixer's default (no extra
    // loop, no fade, no loop points); making and freeing a set costs more than the rest of a play.
    SDL_PropertiesID options = 0;
    // Negative loop start or maximum length means not set; a loop start of 0 counts as set.
    if (loops != 0 || fadeMs > 0 || p.loopStart >= 0 || p.maxLength >= 0) {
        options = SDL_CreateProperties();
        SDL_SetNumberProperty(options, MIX_PROP_PLAY_LOOPS_NUMBER, loops);
        if (fadeMs > 0) SDL_SetNumberProperty(options, MIX_PROP_PLAY_FADE_IN_MILLISECONDS_NUMBER, fadeMs);
        // Seconds become whole milliseconds with the rest cut off: 1.2345 gives 1234.
        if (p.loopStart >= 0)
            SDL_SetNumberProperty(options, MIX_PROP_PLAY_LOOP_START_MILLISECOND_NUMBER,
                                  static_cast<Sint64>(p.loopStart * 1000));
        if (p.maxLength >= 0)
            SDL_SetNumberProperty(options, MIX_PROP_PLAY_MAX_MILLISECONDS_NUMBER,
                                  static_cast<Sint64>(p.maxLength * 1000));
    }

    PIMPL::Instance* instance;
    if (!p.spare.empty()) {
        instance = p.spare.back();
        p.spare.pop_back();
    } else {
        instance = new (std::nothrow) PIMPL::Instance();
        if (!instance) Internal::fatalError("Out of memory for AudioTrack allocation.");
        instance->owner = &p;
    }
    instance->track = track;
    // A reused record still carries true from its last play, and the next sweep would destroy the
    // new track as ended.
    instance->finished.store(false);
    p.live.push_back(instance);
    // Registered before the play starts, so that the end of a very short sound is not missed.
    MIX_SetTrackStoppedCallback(track, PIMPL::onTrackFinished, instance);

    // Published before the play: a sound that ends before MIX_PlayTrack returns clears it again.
    PIMPL::Instance* previous = p.current.exchange(instance);
    const bool played = MIX_PlayTrack(track, options);
    if (options) SDL_DestroyProperties(options);
    if (!played) {
        // Undoes the publication: if A was current and B fails to start, current returns to A,
        // unless B has already been cleared from it.
        PIMPL::Instance* expected = instance;
        if (p.current.compare_exchange_strong(expected, previous) && previous && previous->finished.load()) {
            // The previous instance ended while it was not current: its notification found nothing.
            expected = previous;
            p.current.compare_exchange_strong(expected, nullptr);
        }
        // The failed instance is still the last entry, since the callback never changes live.
        p.live.pop_back();
        MIX_DestroyTrack(track);
        instance->track = nullptr;
        p.spare.push_back(instance);
        return false;
    }
    return true;
}

bool AudioTrack::play(int loops) { return fadeIn(0, loops); }

// Stops all plays of this track, not just the current one. The result says only that a mixer
// exists; it is true even when nothing was playing.
bool AudioTrack::fadeOut(int ms) {
    MIX_Mixer* mixer = audioMixer();
    if (!mixer) return false;
    MIX_StopTag(mixer, pImpl->mixerTag, ms);
    return true;
}

bool AudioTrack::stop() { return fadeOut(0); }

// Acts on all plays of the track. A paused play is not finished, so the sweep leaves it alone.
bool AudioTrack::pause() {
    MIX_Mixer* mixer = audioMixer();
    if (!mixer) return false;
    MIX_PauseTag(mixer, pImpl->mixerTag);
    return true;
}

bool AudioTrack::resume() {
    MIX_Mixer* mixer = audioMixer();
    if (!mixer) return false;
    MIX_ResumeTag(mixer, pImpl->mixerTag);
    return true;
}

// Position of the current play in milliseconds, or -1 when there is none or the mixer cannot tell.
int AudioTrack::getPosition() const {
    MIX_Track* track = pImpl->currentTrack();
    if (!track) return -1;
    const Sint64 frames = MIX_GetTrackPlaybackPosition(track);
    if (frames < 0) return -1;
    const Sint64 ms = MIX_TrackFramesToMS(track, frames);
    return ms < 0 ? -1 : static_cast<int>(ms);
}

// Moves the current play only. With nothing playing it returns true, but the position is not
// remembered for the next play.
bool AudioTrack::setPosition(int ms) {
    if (ms < 0) return false;
    MIX_Track* track = pImpl->currentTrack();
    if (!track) return true;
    const Sint64 frames = MIX_TrackMSToFrames(track, ms);
    if (frames < 0) return false;
    return MIX_SetTrackPlaybackPosition(track, frames);
}

// Kept for later plays and applied to the current one; older plays still sounding keep their
// ratio.
bool AudioTrack::setPitch(float ratio) {
    pImpl->pitch = ratio;
    if (MIX_Track* track = pImpl->currentTrack()) MIX_SetTrackFrequencyRatio(track, ratio);
    return true;
}

float AudioTrack::getPitch() const { return pImpl->pitch; }

bool AudioTrack::setPanning(unsigned char left, unsigned char right) {
    PIMPL& p = *pImpl;
    p.panLeft = left;
    p.panRight = right;
    // Leaves 3D placement; otherwise the next fadeIn would place the sound by distance and ignore
    // this panning.
    p.distance = 0;
    if (MIX_Track* track = p.currentTrack()) {
        const MIX_StereoGains gains = {left / 255.0f, right / 255.0f};
        MIX_SetTrackStereo(track, &gains);
    }
    return true;
}

// Read by fadeIn only, so plays already sounding are unaffected. A negative value switches that
// limit off.
bool AudioTrack::setLoopPoints(double startSeconds, double maxSeconds) {
    pImpl->loopStart = startSeconds;
    pImpl->maxLength = maxSeconds;
    return true;
}

// The panning values are kept, but later plays ignore them while the distance is above 0.
bool AudioTrack::setPosition3D(short angle, unsigned char distance) {
    PIMPL& p = *pImpl;
    p.angle = angle;
    p.distance = distance;
    if (MIX_Track* track = p.currentTrack()) p.apply3D(track);
    return true;
}

bool AudioTrack::setDistance(unsigned char distance) { return setPosition3D(pImpl->angle, distance); }

eAudioTrackTag AudioTrack::getTag() const { return pImpl->tag; }

// Changes the category and with it the gain of the current play. The mixer tag is separate, so
// stop and pause still find every play.
bool AudioTrack::setTag(eAudioTrackTag tag) {
    pImpl->tag = tag;
    if (MIX_Track* track = pImpl->currentTrack()) MIX_SetTrackGain(track, tagGain(tag));
    return true;
}

// Either pointer may be null when that part is not wanted.
bool AudioTrack::getInfo(String* format, AudioInfo* info) const {
    if (format) *format = pImpl->format();
    if (info) *info = pImpl->info;
    return true;
}

int AudioTrack::info(int) {
    const PIMPL& p = *pImpl;
    Log* log = defaultLog();
    if (!log) return 1;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Track id %#6x '%s' [%s] (%s):\n", p.id, p.name.c_str(), categoryWord(p.tag),
             p.loadMode == 1 ? "Loaded" : "Stream");
    log->pushIndent(2);
    log->msg(LL_INFO, "Duration: %.1fs - Channels: %d - Freq: %dHz - Bitrate: %d Kbps\n",
             static_cast<double>(p.info.duration / 1000.0f), p.info.channels, p.info.frequency, p.info.bitrate);
    log->msg(LL_INFO, "Pitch: %.2f - Type: '%s' - Status: %s\n", static_cast<double>(p.pitch), p.format().c_str(),
             p.current.load() ? "Playing (Instance Active)" : "Stopped");
    String extension;
    const size_t dot = p.sourcePath.rfind('.');
    if (dot != String::npos) extension = p.sourcePath.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(SDL_toupper(static_cast<unsigned char>(c)));
    char raw[64] = "None";
    if (p.keptBytes) {
        // Whole kilobytes, rounded down; n is the length so far, where the holder count is
        // appended: 51200 bytes with three holders give "50 KB (Refs: 3)".
        const int n = SDL_snprintf(raw, sizeof raw, "%d KB", p.keptSize / 1024);
        if (p.sharedCount && *p.sharedCount > 1)
            SDL_snprintf(raw + n, sizeof raw - static_cast<size_t>(n), " (Refs: %d)", *p.sharedCount);
    }
    log->msg(LL_INFO, "Source: '%s' - Format: '%s' - Raw data: %s\n",
             p.sourcePath.empty() ? "Memory/Archive" : p.sourcePath.c_str(), extension.c_str(), raw);
    log->popIndent();
    return 1;
}

// ---- archive blocks and files

int AudioTrack::save(int archiveId, const String& name) {
    const PIMPL& p = *pImpl;
    // What is stored is the kept source bytes, never the decoded audio, so a track without them
    // cannot be saved.
    if (!p.keptBytes || p.keptSize <= 0) return -255;
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return -1792;

    AudioTrackBlock header;
    header.format = p.format();
    header.sourcePath = p.sourcePath;
    header.name = name.empty() ? p.name : name;
    header.info = p.info;
    header.info.size = p.keptSize;
    header.loadMode = static_cast<uint32_t>(p.loadMode);
    header.tag = static_cast<uint32_t>(p.tag);
    unsigned char* data = header.build(p.keptBytes, p.keptSize);
    if (!data) return -1536;

    Archive::Block b;
    // Sampled formats compress well; already compressed ones are encrypted instead.
    b.store = p.info.type == 1 || p.info.type == 2 ? ABS_ZLIB : ABS_AES;
    AudioTrackBlock::describe(b, header.name);
    b.data = data;
    b.size = static_cast<unsigned int>(kAudioTrackHeaderSize) + static_cast<unsigned int>(p.keptSize);
    const int rc = archive->blockAdd(b);
    // The buffer from build belongs to this function and is freed whether or not the block was
    // added.
    CMem::free(data);
    return rc;
}

int AudioTrack::save(const String& archiveFile, const String& name) {
    if (archiveFile.empty()) return -502;
    const int id = PIMPL_M::openArchiveForSave(archiveFile);
    if (id < 0) return id;
    // The save runs first, as an argument, and its code is handed on to the closing step.
    return closeArchiveAfterSave(id, save(id, name));
}

int AudioTrack::saveToFile(const String& requested) {
    const PIMPL& p = *pImpl;
    if (requested.empty()) return -512;
    if (!p.keptBytes || p.keptSize <= 0)
        return fail(-255, LL_WARNING,
                    "\n[AudioTrack] Warning: Cannot save '%s'. 'Keep Source Data' was disabled when this track was "
                    "loaded, or it is using streaming mode.\n",
                    p.name.c_str());
    String path = requested;
    // One kind of separator before the path is split into directory and name.
    for (char& c : path)
        if (c == '\\') c = '/';
    Tool* tool = Main::Instance()->ITool();
    String dir, base;
    tool->fileGetDir(path, dir);
    tool->fileGetName(path, base);
    String extension;
    if (!p.sourcePath.empty()) {
        const size_t dot = p.sourcePath.rfind('.');
        if (dot != String::npos) extension = p.sourcePath.substr(dot + 1);
    } else {
        // The bytes are written unconverted, so the extension follows the source and not the
        // caller's wish.
        extension = extensionOfType(p.info.type);
    }
    // A bare file name lands in the current directory, not in the root.
    String target = dir.empty() ? String() : dir + "/";
    target += base + "." + extension;
    tool->dirCreate(target);
    KeptBytes kept = {p.keptBytes, static_cast<size_t>(p.keptSize)};
    // -1024 means that writing began and failed, -768 that writeKept was never reached.
    if (Internal::writeFileSafely(target.c_str(), writeKept, &kept)) return 0;
    return kept.written ? -1024 : -768;
}

}  // namespace Orvalith
