/*
 * Creates, loads, renames and closes audio tracks, and stops, pauses, resumes or fades them all
 * together or by tag. A load settles the name, registers an empty track through create, fills in
 * its fields and passes a buffer of source bytes to finalizeAudioLoad for decoding. File and
 * archive loads skip the decoding when an open track of the same source path has sound to share,
 * and a streamed file is only checked for existence. Since the track is registered before its
 * sound is there, a load that fails later has to close it again. Loads return a track ID, or a
 * negative error code.
 */
#include <Orvalith/Archive.h>
#include <Orvalith/Audio.h>
#include <Orvalith/Config.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <cstdio>
#include <cstring>

#include "audio/AudioTrackBlock.h"
#include "audio/AudioTrackPrivate.h"
#include "core/Internal.h"

namespace Orvalith {

namespace {

// The sign bit is clear, so an ID built on this prefix stays positive as an int and cannot be
// mistaken for a negative error code.
constexpr uint32_t kTrackPrefix = 0x20000000;
constexpr unsigned int kTrackVersion = 10;
// Files are read whole into one buffer whose size is kept as a signed 32-bit count: 2 GiB or more
// is refused before reading.
constexpr int64_t kMaxFileSize = int64_t{1} << 31;

const ManagerTraits kAudioTraits = {
    .tag = "AudioTrackMgr",
    .heading = "\n[AudioTrack Manager] Info:\n",
    .noneLine = "- There is not any AudioTrack created.\n",
    .createInUse = "\n[AudioTrackMgr] Warning: couldn't create new track '%s' as its name is already in use.\n",
    .renameInUse = "\n[AudioTrackMgr] Warning: couldn't modify name to '%s' as it is already in use.\n",
    .nameInUse = -255,
    .duplicateId = -254,
    .notFound = -1791,
    .totalLine = "Total unique elements opened: %d\n",
    .maximumLine = "Maximum unique elements opened: %d\n",
    .currentLine = "Current unique elements opened: %d\n"};

constexpr const char* kLoadFailed = "\n[AudioTrackMgr] Error: '%s' could not be loaded: %s.\n";

Tool* tool() { return Main::Instance()->ITool(); }

// What is wrong with the fmt chunk of a RIFF WAVE file for the mixer, whose WAV reader divides
// by the channel count, the block size and the frame size without checking them; null when
// nothing is (also for bytes that are no WAV, which the mixer judges itself).
const char* wavHeaderFault(const unsigned char* bytes, size_t size) {
    // Both readers are little-endian and check no bounds, so the caller must know that 2 or 4
    // bytes exist at the offset. The cast to unsigned keeps the later shift by 16 from overflowing
    // a signed int.
    const auto u16 = [bytes](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    const auto u32 = [&u16](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return nullptr;
    // Walks the chunks after the 12-byte RIFF header. The loop condition guarantees a whole 8-byte
    // chunk header, so size - at - 8 below cannot wrap around.
    for (size_t at = 12; at + 8 <= size;) {
        const size_t length = u32(at + 4);
        if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
            // Tests both the declared length and the bytes really present, as the reads below
            // reach 16 bytes into the chunk body.
            if (length < 16 || size - at - 8 < 16) return "fmt chunk too short";
            const uint32_t format = u16(at + 8), channels = u16(at + 10), rate = u32(at + 12);
            const uint32_t blockAlign = u16(at + 20), bits = u16(at + 22);
            if (channels == 0) return "no channels";
            // SDL plays at most 8; far more make the reader's 16-bit frame size wrap to 0.
            if (channels > 8) return "more than 8 channels";
            if (rate == 0) return "no sample rate";
            if (blockAlign == 0) return "no block size";
            // PCM, float and extensible frames are whole bytes per channel.
            if ((format == 1 || format == 3 || format == 0xFFFE) && bits < 8) return "samples under 8 bits";
            return nullptr;
        }
        // A chunk that runs past the end stops the search without a fault and leaves the verdict
        // to the mixer. It also bounds length, so the step below cannot overflow at.
        if (size - at - 8 < length) return nullptr;
        // Chunks are padded to an even length: one of 5 bytes at offset 12 puts the next at 12 + 8
        // + 5 + 1 = 26.
        at += 8 + length + (length & 1);
    }
    return nullptr;
}

}  // namespace

class AudioTrackMgr::PIMPL : public PIMPL_M {
public:
    PIMPL() : PIMPL_M(kTrackPrefix, kAudioTraits) {}

    bool keepSourceData = false;

    // The cast holds because create puts nothing but AudioTrack objects into this manager.
    AudioTrack* find(int id) const { return static_cast<AudioTrack*>(PIMPL_M::find(id)); }
    // Dereferences the result of find unchecked, so it is only for an ID that create has just
    // returned.
    AudioTrack::PIMPL* track(int id) const { return find(id)->impl(); }

    // The shared naming step of file and archive loads: 0 and a usable name in name, or the ID of
    // the open track of that name when duplicates are not wanted.
    int nameStep(String& name, int allowDuplicate) const {
        if (name.size() > 63) name.resize(63);
        const uint32_t open = checkName(name);
        if (open == 0) return 0;
        // The caller returns this ID as its own result, so a load without duplicates yields the
        // track already open and reads nothing.
        if (allowDuplicate < 1) return static_cast<int>(open);
        char suffix[16];
        // With stat.total at 12 the suffix is "_c12"; a 63-character name is then cut to 59 and
        // ends at 63 again. The new name is not looked up here: create does that and fails if it
        // is taken too.
        const int n = SDL_snprintf(suffix, sizeof suffix, "_c%u", stat.total);
        // The suffix replaces the end of a long name, so the name stays distinct once stored.
        if (name.size() + static_cast<size_t>(n) > 63) name.resize(63 - static_cast<size_t>(n));
        name += suffix;
        return 0;
    }

    // A loaded track of that source path holding decoded sound, or null.
    AudioTrack::PIMPL* sharable(const String& path, const AudioTrack::PIMPL* except) const {
        // The paths are compared exactly, case included. The new track is already among the
        // objects when the loads ask, hence except.
        for (const auto& entry : objects) {
            AudioTrack::PIMPL* other = static_cast<AudioTrack*>(entry.second)->impl();
            if (other != except && other->loadMode == 1 && other->audio && other->sourcePath == path) return other;
        }
        return nullptr;
    }

    // Decodes bytes (taken over) into the track.
    int finalizeAudioLoad(AudioTrack* track, char* bytes, int size, MIX_Mixer* mixer);

    static void extraLines(const PIMPL_M& base, Log* log);
};

// Owns bytes from the call on: they are freed on failure, and on success freed or kept by the
// track. The caller must not touch them afterwards, but must close the track when the result is
// negative.
int AudioTrackMgr::PIMPL::finalizeAudioLoad(AudioTrack* track, char* bytes, int size, MIX_Mixer* mixer) {
    AudioTrack::PIMPL& t = *track->impl();
    if (const char* fault = wavHeaderFault(reinterpret_cast<const unsigned char*>(bytes), static_cast<size_t>(size))) {
        CMem::free(bytes);
        // The loads put SDL_GetError() into their log message, so the fault is stored there like
        // one of the mixer's own.
        SDL_SetError("damaged WAV header (%s)", fault);
        return -235;
    }
    // The stream reads bytes in place without copying them, so they must stay allocated until the
    // load below returns.
    SDL_IOStream* io = SDL_IOFromConstMem(bytes, static_cast<size_t>(size));
    if (!io) {
        CMem::free(bytes);
        return -236;
    }
    // Decoded whole now; the mixer closes the stream whether or not it succeeds.
    t.audio = MIX_LoadAudio_IO(mixer, io, true, true);
    if (!t.audio) {
        CMem::free(bytes);
        return -235;
    }
    // Lives on the heap because tracks that share the sound point to the same count; this track is
    // its first owner.
    t.sharedCount = static_cast<int32_t*>(CMem::alloc(sizeof(int32_t), MM_OV8));
    if (!t.sharedCount) Internal::fatalError("Out of memory for AudioTrack allocation.");
    *t.sharedCount = 1;
    // The sound is fully decoded by now, so the source bytes are no longer needed for playing and
    // stay only on request.
    if (keepSourceData) {
        t.keptBytes = reinterpret_cast<unsigned char*>(bytes);
        t.keptSize = size;
    } else {
        CMem::free(bytes);
    }
    // A negative result means an unknown or endless length, which is recorded as a duration of 0.
    const Sint64 frames = MIX_GetAudioDuration(t.audio);
    t.info.duration = frames < 0 ? 0 : static_cast<int32_t>(MIX_AudioFramesToMS(t.audio, frames));
    t.info.size = size;
    SDL_AudioSpec spec;
    // If the format cannot be read, frequency and channels keep their earlier values, such as
    // those of an archive header.
    if (MIX_GetAudioFormat(t.audio, &spec)) {
        t.info.frequency = spec.freq;
        t.info.channels = spec.channels;
    }
    const double seconds = t.info.duration / 1000.0;
    // The average over the whole file in kbit/s: 480000 bytes lasting 30 s give 480000 * 8 / 30 /
    // 1000 = 128. Durations of 0 or 1 ms are left out, and bitrate then keeps its earlier value.
    // The factor 8.0 moves the product to double, where a large size cannot overflow.
    if (size > 0 && t.info.duration > 0 && seconds > 0.001)
        t.info.bitrate = static_cast<int32_t>(size * 8.0 / seconds / 1000);
    return 0;
}

// Passed to dump as a callback, which is why it is static and gets the base type; the cast back
// relies on being used with this manager only.
void AudioTrackMgr::PIMPL::extraLines(const PIMPL_M& base, Log* log) {
    const PIMPL& p = static_cast<const PIMPL&>(base);
    ConfigMgr* config = Main::Instance()->IConfigMgr();
    log->msg(LL_INFO, "Keep Source Data: %s\n", p.keepSourceData ? "Yes" : "No");
    log->msg(LL_INFO, "Tag Gains: Music %.2f - SFX %.2f - Voice %.2f - Custom %.2f\n",
             static_cast<double>(config->audioGetTagGain(ATT_MUSIC)), static_cast<double>(config->audioGetTagGain(ATT_SFX)),
             static_cast<double>(config->audioGetTagGain(ATT_VOICE)),
             static_cast<double>(config->audioGetTagGain(ATT_CUSTOM)));
    String decoders = "Decoders: ";
    const int count = MIX_GetNumAudioDecoders();
    for (int i = 0; i < count; ++i) {
        if (i > 0) decoders += " - ";
        const char* name = MIX_GetAudioDecoder(i);
        decoders += name ? name : "?";
    }
    if (count <= 0) decoders += "none";
    log->msg(LL_INFO, "%s\n", decoders.c_str());
}

AudioTrackMgr::AudioTrackMgr() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for AudioTrackMgr allocation.");
}

AudioTrackMgr::~AudioTrackMgr() {
    // Playing ends first, while the tracks and their records still exist.
    stopAll();
    pImpl->reportLeftovers(0, this);
    delete pImpl;
}

int AudioTrackMgr::info(int arg) { return pImpl->dump(arg, PIMPL::extraLines); }

// The loads register their tracks here too, so closed audio, an invalid name or one in use stops
// them before any sound is read or decoded.
int AudioTrackMgr::create(const String& requested, unsigned int version) {
    PIMPL& p = *pImpl;
    if (!Main::Instance()->IConfigMgr()->audioStatus(nullptr, nullptr, nullptr))
        return fail(-224, LL_WARNING, "\n[AudioTrackMgr] Warning: Audio system is not initialized.\n");
    String name = requested;
    if (PIMPL_M::checkString(name, 64, false) != 0) return kAudioTraits.invalidName;
    if (p.checkName(name) != 0) return fail(kAudioTraits.nameInUse, LL_WARNING, kAudioTraits.createInUse, name.c_str());
    if (version != kTrackVersion)
        return fail(-240, LL_WARNING, "\n[AudioTrackMgr] Warning: requested audio version '%d' is not supported.\n",
                    static_cast<int>(version));
    // The lambda lets the shared createObject make the concrete type; it yields null when memory
    // runs out.
    return p.createObject(name, [](uint32_t id, const String& n) -> ObjectBase* {
        return new (std::nothrow) AudioTrack(id, n);
    });
}

int AudioTrackMgr::loadFromFile(const String& file, const String& requested, eAudioTrackTag tag, eAudioLoadMode mode,
                                int allowDuplicate) {
    PIMPL& p = *pImpl;
    String path = file;
    // One separator style lets sharable match "snd\a.wav" with "snd/a.wav", as it compares the
    // stored text.
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty()) return -511;
    String name = requested;
    if (name.empty()) tool()->fileGetName(path, name);
    if (PIMPL_M::checkString(name, 64, false) != 0) return -511;
    if (const int open = p.nameStep(name, allowDuplicate)) return open;
    const int id = create(name, kTrackVersion);
    if (id < 0) return id;

    AudioTrack::PIMPL& t = *p.track(id);
    t.tag = tag;
    t.sourcePath = path;
    String extension;
    tool()->fileGetExtension(path, extension);
    t.info.type = Internal::getAudioTypeFromExt(extension);
    // An explicit mode is taken as given; ALM_AUTO streams types 3 to 5 and decodes the others
    // whole.
    t.loadMode = mode != ALM_AUTO ? mode : (t.info.type >= 3 && t.info.type <= 5 ? ALM_STREAM : ALM_LOAD);

    // A streamed track needs neither the mixer nor any decoding here, so of its info only the type
    // is filled in.
    if (t.loadMode == ALM_STREAM) {
        if (tool()->fileExists(path)) return id;
        close(id);
        return -768;
    }
    MIX_Mixer* mixer = audioMixer();
    if (!mixer) {
        close(id);
        return -253;
    }
    // Saves reading and decoding the file again. The other track's info is copied as well, since
    // nothing is measured on this path.
    if (AudioTrack::PIMPL* other = p.sharable(path, &t)) {
        t.share(*other);
        t.info = other->info;
        return id;
    }

    FILE* in = fopen(path.c_str(), "rb");
    if (!in) {
        close(id);
        return fail(-768, LL_ERROR, "\n[AudioTrackMgr] Error: '%s' audio file could not be opened.\n", path.c_str());
    }
    // The start value of -1 covers a failed seek, and ftell reports its own failure as -1, so one
    // test below catches both.
    int64_t size = -1;
    if (fseek(in, 0, SEEK_END) == 0) size = ftell(in);
    if (size < 0 || fseek(in, 0, SEEK_SET) != 0) {
        fclose(in);
        close(id);
        return fail(-1280, LL_ERROR, "\n[AudioTrackMgr] Error: '%s' could not be fully read.\n", path.c_str());
    }
    // Must come before the size is narrowed to int: 2147483647 bytes still pass, 2147483648 do
    // not.
    if (size >= kMaxFileSize) {
        fclose(in);
        close(id);
        return -1536;
    }
    if (size == 0) {
        fclose(in);
        close(id);
        return fail(-235, LL_ERROR, kLoadFailed, path.c_str(), "the file is empty");
    }
    char* bytes = static_cast<char*>(CMem::alloc(static_cast<size_t>(size), MM_OV8));
    if (!bytes) {
        fclose(in);
        close(id);
        return -1536;
    }
    const size_t got = fread(bytes, 1, static_cast<size_t>(size), in);
    fclose(in);
    if (got != static_cast<size_t>(size)) {
        CMem::free(bytes);
        close(id);
        return fail(-1280, LL_ERROR, "\n[AudioTrackMgr] Error: '%s' could not be fully read.\n", path.c_str());
    }
    // The buffer has changed hands, so the failure branch closes the track but does not free
    // bytes.
    const int rc = p.finalizeAudioLoad(p.find(id), bytes, static_cast<int>(size), mixer);
    if (rc < 0) {
        close(id);
        return fail(rc, LL_ERROR, kLoadFailed, path.c_str(), SDL_GetError());
    }
    return id;
}

// Loads from memory that stays the caller's. If the name is already open, that track's ID is
// returned and data is ignored.
int AudioTrackMgr::loadFromBuffer(const void* data, int size, const String& requested, const String& extension,
                                  eAudioTrackTag tag) {
    PIMPL& p = *pImpl;
    if (!data || size < 1) return -511;
    if (requested.empty()) return -510;
    if (extension.empty()) return -509;
    String name = requested;
    if (name.size() > 63) name.resize(63);
    if (const uint32_t open = p.checkName(name)) return static_cast<int>(open);
    // The character returned here has to be held until the track exists, because
    // restoreReservedPrefix needs the object.
    const char reserved = PIMPL_M::cleanReservedPrefix(name);
    const int id = create(name, kTrackVersion);
    if (id < 0) return id;

    AudioTrack::PIMPL& t = *p.track(id);
    p.restoreReservedPrefix(p.find(id), reserved);
    t.tag = tag;
    t.loadMode = ALM_LOAD;
    String lower = extension;
    tool()->strToLowerCase(lower);
    // There is no file, so a path is made up: "beep" with "WAV" becomes "beep.wav", from whose
    // ending format() can tell the type.
    t.sourcePath = name + "." + lower;
    t.info.type = Internal::getAudioTypeFromExt(lower);

    // finalizeAudioLoad frees or keeps its buffer, so it needs a CMem copy and cannot be given the
    // caller's data.
    char* copy = static_cast<char*>(CMem::alloc(static_cast<size_t>(size), MM_OV8));
    if (!copy) {
        close(id);
        return -1536;
    }
    std::memcpy(copy, data, static_cast<size_t>(size));
    MIX_Mixer* mixer = audioMixer();
    if (!mixer) {
        CMem::free(copy);
        close(id);
        return -253;
    }
    const int rc = p.finalizeAudioLoad(p.find(id), copy, size, mixer);
    if (rc < 0) {
        close(id);
        return fail(rc, LL_ERROR, kLoadFailed, name.c_str(), SDL_GetError());
    }
    return id;
}

// Keeps two names: blockName finds the block in the archive, while name may gain a duplicate
// suffix and becomes the track's.
int AudioTrackMgr::load(int archiveId, const String& requested, int allowDuplicate) {
    PIMPL& p = *pImpl;
    String name = requested;
    String blockName = requested;
    if (blockName.size() > 63) blockName.resize(63);
    if (const int open = p.nameStep(name, allowDuplicate)) return open;
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return -1792;

    Archive::Block b;
    AudioTrackBlock::describe(b, blockName);
    const int loaded = archive->blockLoad(b);
    if (loaded < 0) return loaded;
    AudioTrackBlock header;
    // Has to succeed before header.info.size is used, because it proves that many bytes follow the
    // header and so keeps the memcpy below inside the block. From here on, every way out must
    // release the block's data.
    if (!header.parse(b.data, b.size)) {
        archive->blockLoadReleaseData(b);
        return fail(-1280, LL_ERROR, "\n[AudioTrackMgr] Error: '%s' is not a valid audio track block.\n",
                    blockName.c_str());
    }

    const char reserved = PIMPL_M::cleanReservedPrefix(name);
    const int id = create(name, kTrackVersion);
    if (id < 0) {
        archive->blockLoadReleaseData(b);
        return id;
    }
    AudioTrack::PIMPL& t = *p.track(id);
    p.restoreReservedPrefix(p.find(id), reserved);
    t.loadMode = ALM_LOAD;
    t.tag = static_cast<eAudioTrackTag>(header.tag);
    t.sourcePath = header.sourcePath;
    t.info = header.info;

    // Here the info from the block's header stays, unlike in loadFromFile, which copies that of
    // the other track.
    if (AudioTrack::PIMPL* other = p.sharable(t.sourcePath, &t)) {
        t.share(*other);
        archive->blockLoadReleaseData(b);
        return id;
    }
    char* bytes = static_cast<char*>(CMem::alloc(static_cast<size_t>(header.info.size), MM_OV8));
    if (!bytes) {
        archive->blockLoadReleaseData(b);
        close(id);
        return -1536;
    }
    std::memcpy(bytes, static_cast<const unsigned char*>(b.data) + kAudioTrackHeaderSize,
                static_cast<size_t>(header.info.size));
    // The source bytes are copied by now, so the block goes before decoding and the later failure
    // paths have only bytes and the track to clean up.
    archive->blockLoadReleaseData(b);
    MIX_Mixer* mixer = audioMixer();
    if (!mixer) {
        CMem::free(bytes);
        close(id);
        return -255;
    }
    const int rc = p.finalizeAudioLoad(p.find(id), bytes, header.info.size, mixer);
    if (rc < 0) {
        close(id);
        return fail(rc, LL_ERROR, kLoadFailed, blockName.c_str(), SDL_GetError());
    }
    return id;
}

int AudioTrackMgr::load(const String& archiveFile, const String& name, int allowDuplicate) {
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int archiveId = archives->load(archiveFile, nullptr, 0);
    if (archiveId < 0) return archiveId;
    const int rc = load(archiveId, name, allowDuplicate);
    // The archive is closed whether or not the load succeeded; the track holds its own copy of
    // what it needs.
    archives->close(archiveId);
    return rc;
}

int AudioTrackMgr::remove(int archiveId, const String& requested) {
    String name = requested;
    if (PIMPL_M::checkString(name, 64, false) != 0) return -511;
    // A block is not deleted while a track of the same name is open.
    if (pImpl->checkName(name) != 0) return -255;
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return -1791;
    Archive::Block b;
    AudioTrackBlock::describe(b, name);
    return archive->blockDelete(b);
}

bool AudioTrackMgr::exist(int archiveId, const String& name) {
    return PIMPL_M::exist(archiveId, name, kAudioTrackBlockType);
}

bool AudioTrackMgr::exist(const String& archiveFile, const String& name) {
    return PIMPL_M::exist(archiveFile, name, kAudioTrackBlockType);
}

AudioTrack* AudioTrackMgr::get(int id) {
    if (id == 0) return nullptr;
    return pImpl->find(id);
}

bool AudioTrackMgr::close(int id) { return pImpl->closeObjects(id); }

int AudioTrackMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

int AudioTrackMgr::setName(int id, const String& requested) {
    PIMPL& p = *pImpl;
    String name = requested;
    if (PIMPL_M::checkString(name, 64, false) != 0) return kAudioTraits.invalidName;
    AudioTrack* track = p.find(id);
    if (!track) return kAudioTraits.notFound;
    // Must precede checkName, which would find the track's own name in use and refuse a rename
    // that changes nothing.
    if (track->getName() == name) return 0;
    if (p.checkName(name) != 0) return fail(-254, LL_WARNING, kAudioTraits.renameInUse, name.c_str());
    p.setObjectName(track, name);
    return 0;
}

bool AudioTrackMgr::stopAll() { return fadeOutAll(0); }

// A time of 0 stops at once, which is how stopAll uses it. Without an open mixer the result is
// false.
bool AudioTrackMgr::fadeOutAll(int milliseconds) {
    MIX_Mixer* mixer = audioMixer();
    return mixer && MIX_StopAllTracks(mixer, milliseconds);
}

bool AudioTrackMgr::pauseAll() {
    MIX_Mixer* mixer = audioMixer();
    return mixer && MIX_PauseAllTracks(mixer);
}

bool AudioTrackMgr::resumeAll() {
    MIX_Mixer* mixer = audioMixer();
    return mixer && MIX_ResumeAllTracks(mixer);
}

namespace {
// Runs action on the tracks with this tag and returns true even when there are none. The action
// must not create or close tracks, as that would change objects during the loop.
template <class Action>
bool forTag(const PIMPL_M& p, eAudioTrackTag tag, Action action) {
    for (const auto& entry : p.objects) {
        AudioTrack* track = static_cast<AudioTrack*>(entry.second);
        if (track->getTag() == tag) action(*track);
    }
    return true;
}
}  // namespace

bool AudioTrackMgr::stopTag(eAudioTrackTag tag) {
    return forTag(*pImpl, tag, [](AudioTrack& t) { t.stop(); });
}

bool AudioTrackMgr::fadeOutTag(eAudioTrackTag tag, int milliseconds) {
    return forTag(*pImpl, tag, [milliseconds](AudioTrack& t) { t.fadeOut(milliseconds); });
}

bool AudioTrackMgr::pauseTag(eAudioTrackTag tag) {
    return forTag(*pImpl, tag, [](AudioTrack& t) { t.pause(); });
}

bool AudioTrackMgr::resumeTag(eAudioTrackTag tag) {
    return forTag(*pImpl, tag, [](AudioTrack& t) { t.resume(); });
}

bool AudioTrackMgr::setKeepSourceData(bool keep) {
    // Affects later decodes only: tracks already loaded neither drop nor gain source bytes.
    pImpl->keepSourceData = keep;
    return true;
}

bool AudioTrackMgr::getKeepSourceData() const { return pImpl->keepSourceData; }

int AudioTrackMgr::updateGain(eAudioTrackTag tag, float gain, MIX_Mixer* mixer) {
    if (!mixer) return -1;
    // Each track carries its own mixer tag made from its ID, so the gain of a kit tag has to be
    // set track by track.
    forTag(*pImpl, tag, [mixer, gain](AudioTrack& t) { MIX_SetTagGain(mixer, t.impl()->mixerTag, gain); });
    return 0;
}

}  // namespace Orvalith
