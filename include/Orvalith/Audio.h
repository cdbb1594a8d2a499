#pragma once
// Audio tracks and their manager, playing on the mixer that ConfigMgr opens (ConfigMgr::audioInit).
//
// An AudioTrack is one named sound: decoded into memory once, or streamed from its file at every
// play. Every play starts a new instance (a mixer track), so one AudioTrack may sound several times
// at once; all its instances carry the mixer tag "ATT_%08x" of the track's ID, through which stop,
// pause, resume and fade-out reach every instance of this track and of no other. Position, pitch,
// panning and 3D position act on the newest instance (the current one) and, like the loop points,
// on every later play. Tracks that load the same file share one decoded copy.
//
// Tracks travel inside CDC archives as "OV8_AUDIOTRACK" blocks: a 1024-byte header followed by the
// undecoded file bytes (see AudioTrack::save). Blocks are untrusted input: a damaged one is refused
// with a code and a log line and leaves no track behind.
//
// Thread-safety: the API is used from the application thread only. The mixer reports the end of an
// instance on its own thread; the kit handles that internally.

#include <Orvalith/Object.h>
#include <Orvalith/Types.h>

#include <cstdint>

struct MIX_Mixer;

namespace Orvalith {

// Facts about the loaded sound; also stored in archive blocks.
struct AudioInfo {
    int32_t size = 0;       // bytes of the undecoded source file
    int32_t type = 6;       // 1 WAV/VOC/AIFF, 2 tracker module, 3 Ogg Vorbis, 4 MP3, 5 FLAC, 6 other
    int32_t frequency = 0;  // Hz
    int32_t channels = 0;
    int32_t duration = 0;   // milliseconds
    int32_t bitrate = 0;    // kbit/s
};

// How loadFromFile gets the sound.
enum eAudioLoadMode : int {
    ALM_AUTO = 0,    // Ogg Vorbis, MP3 and FLAC stream, everything else loads
    ALM_LOAD = 1,    // read and decoded into memory once
    ALM_STREAM = 2   // nothing read now; every play opens and decodes the file again
};

class ORV_API AudioTrack : public ObjectBase {
public:
    class PIMPL;
    // Tracks are made by AudioTrackMgr: category SFX, pitch 1, no panning, no 3D, no loop points.
    AudioTrack(unsigned int id, const String& name);
    // Stops every instance and releases them; the shared sound goes with its last owner.
    ~AudioTrack() override;

    // Logs the track's dump (category, mode, duration, format, status, source); returns 1.
    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;

    // Starts a new instance fading in over fadeMs (0: at once) with the mixer's loop count loops
    // (0 plays once, -1 forever); earlier instances keep playing. False when audio is closed, the
    // track holds no sound (a warning is logged), a stream file can't be opened or the mixer
    // refuses the sound.
    bool fadeIn(int fadeMs, int loops);
    // fadeIn(0, loops).
    bool play(int loops);
    // Every instance of this track fades out over ms and stops; false when audio is closed.
    bool fadeOut(int ms);
    // fadeOut(0).
    bool stop();
    // Pauses / resumes every instance of this track; false when audio is closed.
    bool pause();
    bool resume();

    // Milliseconds into the current instance; -1 when no instance is sounding.
    int getPosition() const;
    // Seeks the current instance; false for ms < 0 or when the mixer refuses; true (nothing done)
    // without a current instance.
    bool setPosition(int ms);
    // Frequency ratio of the current and later instances; true.
    bool setPitch(float ratio);
    float getPitch() const;
    // Stereo gains left / 255 and right / 255 for the current and later instances; turns 3D off
    // (255, 255 means no panning for later plays). True.
    bool setPanning(unsigned char left, unsigned char right);
    // Seconds where loops restart and after which a play ends (negative: not set), from the next
    // play on. True.
    bool setLoopPoints(double startSeconds, double maxSeconds);
    // Places the current and later instances at angle degrees (0 ahead, 90 right, 180 behind) and
    // distance; distance 0 turns 3D off for later plays. 3D wins over panning. The panning stays
    // stored. True.
    bool setPosition3D(short angle, unsigned char distance);
    // setPosition3D(stored angle, distance).
    bool setDistance(unsigned char distance);
    eAudioTrackTag getTag() const;
    // Files the track under another category; the current instance takes that category's gain.
    // True.
    bool setTag(eAudioTrackTag tag);
    // format (when given): the source file's extension, "" when its path has none, "unknown"
    // without a source; info (when given): a copy of the track's facts. True.
    bool getInfo(String* format, AudioInfo* info) const;

    // Stores the track as an "OV8_AUDIOTRACK" block named name (empty: the track's name) in the
    // open archive, zlib-compressed for WAV/VOC/AIFF and tracker modules, AES-encrypted otherwise;
    // a block of that name is replaced. blockAdd's result, or: -255 the track keeps no source
    // bytes (loaded while keep-source-data was off, or streamed); -1792 archive not open;
    // -1536 out of memory; blockAdd's codes.
    int save(int archiveId, const String& name);
    // The same into an archive file, opened (or created when missing) and closed again.
    // -502 empty file name; ArchiveMgr::load / create codes; -568 / -724 as XML::save; else as
    // above.
    int save(const String& archiveFile, const String& name);
    // Writes the source file bytes to path with its extension replaced by the source's (by type
    // when there is no source path); a path without '/' lands in the current directory. Missing
    // directories are made; the file is replaced only once fully written. 0, or: -512 empty path;
    // -255 no source bytes kept (a warning is logged); -768 the file could not be created;
    // -1024 it could not be completely written.
    int saveToFile(const String& path);

    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

class ORV_API AudioTrackMgr : public ManagerBase {
public:
    class PIMPL;
    // An empty manager (ID prefix 0x20000000), keep-source-data off; touches no audio device.
    AudioTrackMgr();
    // Stops every track, warns about tracks left open, then deletes them.
    ~AudioTrackMgr() override;

    // Logs the counters, keep-source-data, tag gains and decoders, then every track (0), one track
    // (its ID) or none (-1). 1, or 0 without a default log.
    int info(int arg) override;

    // An empty track (it plays nothing until loaded). The ID, or: -224 audio closed (warning);
    // -511 empty name or a first character '#' or '@'; -255 name in use (warning); -240 version
    // other than 10 (warning); -254 ID present. Names are cut to 63 characters.
    int create(const String& name, unsigned int version = 10) override;

    // A track from an audio file ('\' read as '/'), named name or, when empty, the file name
    // without directory and extension. An open track of that name is returned as it is when
    // allowDuplicate < 1; otherwise the new track is named name + "_c" + the number of tracks
    // created so far. ALM_AUTO streams Ogg Vorbis, MP3 and FLAC. A streamed file is only checked to
    // exist; a loaded one whose path another loaded track has shares that track's sound.
    // The ID, or create's codes (-224 while audio is closed: before ConfigMgr::audioInit or after
    // audioClose), or: -511 empty path or invalid name; -768 the file can't be opened or is
    // missing (logged when loading, silent when streaming); -253 audio open but without a mixer;
    // -1536 out of memory or a file of 2 GiB or more; -1280 short read (logged); -235 the mixer
    // can't decode it or the file is empty, -236 no memory stream (both logged with the mixer's
    // error).
    int loadFromFile(const String& file, const String& name, eAudioTrackTag tag, eAudioLoadMode mode,
                     int allowDuplicate);
    // A track from the bytes of an audio file in memory (copied), whose format extension names
    // ("OGG", "wav"...). Names may start with the reserved '#' or '@'. An open track of that name is
    // returned as it is. The ID, or: -511 no data; -510 empty name; -509 empty extension; create's
    // codes (-224 audio closed); -1536 out of memory; -253 audio open but without a mixer; -235 /
    // -236 as loadFromFile.
    int loadFromBuffer(const void* data, int size, const String& name, const String& extension,
                       eAudioTrackTag tag);

    // A track from the "OV8_AUDIOTRACK" block name of an open archive (reserved names allowed);
    // allowDuplicate as loadFromFile. The ID, or: -1792 archive not open; blockLoad's codes;
    // -1280 damaged block (logged); create's codes (-224 audio closed); -1536 out of memory; -255
    // audio open but without a mixer; -235 / -236 as loadFromFile.
    int load(int archiveId, const String& name, int allowDuplicate);
    // The same from an archive file, opened and closed again; ArchiveMgr::load's codes.
    int load(const String& archiveFile, const String& name, int allowDuplicate);
    // Deletes the block name from an open archive. blockDelete's result, or: -511 invalid name;
    // -255 a track of that name is open; -1791 archive not open (unlike save and load).
    int remove(int archiveId, const String& name);
    // Whether the open archive / the archive file holds an "OV8_AUDIOTRACK" block of that name.
    bool exist(int archiveId, const String& name);
    bool exist(const String& archiveFile, const String& name);

    // The track; null for 0 or an ID that is not open.
    AudioTrack* get(int id);
    // Deletes one track, or every track with id 0; false when nothing was closed (also close(0)
    // without tracks).
    bool close(int id) override;
    int getCount() const override;
    // 0 (also for the track's own name), or: -511 invalid name; -1791 unknown ID; -254 name in use
    // (warning).
    int setName(int id, const String& name) override;

    // Stop, fade out, pause or resume every track of the mixer; the mixer's result, false while
    // audio is closed.
    bool stopAll();
    bool fadeOutAll(int milliseconds);
    bool pauseAll();
    bool resumeAll();
    // The same for every open track whose category equals tag (not a bit test); true.
    bool stopTag(eAudioTrackTag tag);
    bool fadeOutTag(eAudioTrackTag tag, int milliseconds);
    bool pauseTag(eAudioTrackTag tag);
    bool resumeTag(eAudioTrackTag tag);

    // While set, loads keep the undecoded file bytes, which save and saveToFile need. Affects only
    // later loads. True.
    bool setKeepSourceData(bool keep);
    bool getKeepSourceData() const;

    // Sets the gain of every open track whose category equals tag (ConfigMgr::audioSetTagGain
    // calls it); -1 when mixer is null, else 0.
    int updateGain(eAudioTrackTag tag, float gain, MIX_Mixer* mixer);

    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
