// The audio track manager: creation and loading codes, load modes, sharing of decoded sound,
// category operations and gains, and the state dump.
#include "AudioTestSupport.h"

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

// Adds nothing to AudioTest: it gives the tests below their own group name and gives CodeCase a
// fixture type to pass to its calls.
class AudioTrackMgrTest : public AudioTest {};

// One row of a table of manager calls. The rows run in order on the same manager, so a row may
// rely on the tracks made before the table but must not add or close one.
struct CodeCase {
    const char* what;
    // The fixture comes in as a parameter, so a lambda needs a capture just for the test's local
    // values, such as a path, the WAV bytes or an ID.
    std::function<int(AudioTrackMgrTest&)> call;
    int expected;
    const char* line;  // a text the log must hold afterwards, or null when the call logs nothing
};

TEST_F(AudioTrackMgrTest, CodesOfCreateLoadersAndSetName) {
    const std::string clip = wav("clip.wav", 100);
    const std::string bytes = wavBytes(framesOf(100));
    const int first = tracks->create("first");
    const int second = tracks->create("second");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // IDs start at 0x20000000 in a new manager and go up by one with each of these two tracks. The
    // unknown ID in the rename row, 0x20000099, is therefore far beyond any track made here.
    EXPECT_EQ(first, 0x20000000);
    EXPECT_EQ(second, 0x20000001);
    const std::string missing = temp.file("missing.wav");

    // The code depends on the call and on the argument at fault. A taken name gives -255 from
    // create but -254 from setName, and a buffer load gives -511 for its data or size, -510 for
    // its name and -509 for its extension. A missing file gives -768 in both modes, but a log line
    // is expected just from the loaded one.
    const CodeCase cases[] = {
        {"empty name", [](AudioTrackMgrTest& t) { return t.tracks->create(""); }, -511, nullptr},
        {"reserved name", [](AudioTrackMgrTest& t) { return t.tracks->create("#x"); }, -511, nullptr},
        {"name in use", [](AudioTrackMgrTest& t) { return t.tracks->create("first"); }, -255,
         "couldn't create new track 'first' as its name is already in use."},
        {"version 9", [](AudioTrackMgrTest& t) { return t.tracks->create("v9", 9); }, -240,
         "requested audio version '9' is not supported."},
        {"file: empty path", [](AudioTrackMgrTest& t) { return t.tracks->loadFromFile("", "x", ATT_SFX, ALM_LOAD, 0); },
         -511, nullptr},
        {"file: reserved name",
         [&](AudioTrackMgrTest& t) { return t.tracks->loadFromFile(clip.c_str(), "@x", ATT_SFX, ALM_LOAD, 0); }, -511, nullptr},
        {"file: missing, streamed",
         [&](AudioTrackMgrTest& t) { return t.tracks->loadFromFile(missing.c_str(), "m2", ATT_SFX, ALM_STREAM, 0); }, -768,
         nullptr},
        {"file: missing, loaded",
         [&](AudioTrackMgrTest& t) { return t.tracks->loadFromFile(missing.c_str(), "m1", ATT_SFX, ALM_LOAD, 0); }, -768,
         "missing.wav' audio file could not be opened."},
        {"buffer: no data",
         [](AudioTrackMgrTest& t) { return t.tracks->loadFromBuffer(nullptr, 10, "b", "wav", ATT_SFX); }, -511, nullptr},
        {"buffer: size 0",
         [&](AudioTrackMgrTest& t) { return t.tracks->loadFromBuffer(bytes.data(), 0, "b", "wav", ATT_SFX); }, -511,
         nullptr},
        {"buffer: empty name",
         [&](AudioTrackMgrTest& t) {
             // Data, size and extension are good here, so -510 can come only from the empty name.
             // The next row does the same for the extension and its -509.
             return t.tracks->loadFromBuffer(bytes.data(), static_cast<int>(bytes.size()), "", "wav", ATT_SFX);
         },
         -510, nullptr},
        {"buffer: empty extension",
         [&](AudioTrackMgrTest& t) {
             return t.tracks->loadFromBuffer(bytes.data(), static_cast<int>(bytes.size()), "b", "", ATT_SFX);
         },
         -509, nullptr},
        {"buffer: not audio",
         [](AudioTrackMgrTest& t) { return t.tracks->loadFromBuffer("not a sound at all", 18, "junk", "wav", ATT_SFX); },
         -235, "'junk' could not be loaded:"},
        {"rename: unknown ID", [](AudioTrackMgrTest& t) { return t.tracks->setName(0x20000099, "z"); }, -1791, nullptr},
        {"rename: invalid", [&](AudioTrackMgrTest& t) { return t.tracks->setName(first, "@z"); }, -511, nullptr},
        {"rename: taken", [&](AudioTrackMgrTest& t) { return t.tracks->setName(first, "second"); }, -254,
         "couldn't modify name to 'second' as it is already in use."},
        {"rename: own name", [&](AudioTrackMgrTest& t) { return t.tracks->setName(first, "first"); }, 0, nullptr},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int count = tracks->getCount();
        // The log keeps growing through the test. Cutting it at this offset stops a message from
        // an earlier row from satisfying, or failing, the current one.
        const size_t logBefore = logText().size();
        EXPECT_EQ(c.call(*this), c.expected);
        EXPECT_EQ(tracks->getCount(), count);  // a failed call leaves no track behind
        const std::string added = logText().substr(logBefore);
        // A null line forbids just text with the audio track prefix, so log output from other
        // parts of the kit does not fail the row.
        if (c.line)
            EXPECT_NE(added.find(c.line), std::string::npos) << added;
        else
            EXPECT_EQ(added.find("[AudioTrack"), std::string::npos) << added;
    }
    // The refused renames and the rename to its own name have left the first track's name as it
    // was.
    EXPECT_EQ(str(tracks->get(first)->getName()), "first");

    // Buffer loads keep a reserved first character; a second load finds the track again.
    const int reserved = tracks->loadFromBuffer(bytes.data(), static_cast<int>(bytes.size()), "@ov8/x", "wav", ATT_SFX);
    ASSERT_GT(reserved, 0);
    EXPECT_EQ(str(tracks->get(reserved)->getName()), "@ov8/x");
    // A buffer load under a name in use returns the existing track's ID, where create refuses the
    // same situation with -255.
    EXPECT_EQ(tracks->loadFromBuffer(bytes.data(), static_cast<int>(bytes.size()), "@ov8/x", "wav", ATT_SFX), reserved);

    // With the audio output closed nothing can be created (every track went with it).
    ASSERT_TRUE(config->audioClose());
    EXPECT_EQ(tracks->getCount(), 0);
    const size_t logBefore = logText().size();
    EXPECT_EQ(tracks->create("late"), -224);
    // The clip exists and create was given a free name, so -224 can be blamed on nothing but the
    // closed output. The two refused calls must log one warning each, which makes the 2 counted
    // below.
    EXPECT_EQ(tracks->loadFromFile(clip.c_str(), "", ATT_SFX, ALM_LOAD, 0), -224);
    EXPECT_EQ(countOf(logText().substr(logBefore), "[AudioTrackMgr] Warning: Audio system is not initialized."), 2u);
    // With the output closed these report false even though there is nothing to act on. With it
    // open, close(0) closes the tracks and returns true, as DumpAndLeftovers shows.
    EXPECT_FALSE(tracks->close(0));
    EXPECT_FALSE(tracks->stopAll());
    EXPECT_FALSE(tracks->fadeOutAll(100));
}

TEST_F(AudioTrackMgrTest, WavHeadersTheMixerCannotDecodeAreRefused) {
    // The mixer's WAV reader divides by the channel count and the frame size: a header without
    // them, or with so many channels that its frame size wraps to 0, must not reach it. Fields of the fmt chunk: channels at 22, rate at 24, block align
    // at 32, bits per sample at 34.
    const std::string good = wavBytes(framesOf(50));
    // A single damage to a good WAV: the given bytes overwrite the header from offset at.
    struct Case {
        const char* what;
        size_t at;
        std::vector<unsigned char> bytes;
    };
    // WAV fields are little-endian, low byte first: {0, 0x40} is 0x4000, which is 16384 channels,
    // and {4, 0} is 4 bits per sample.
    const Case cases[] = {
        {"no channels", 22, {0, 0}},
        {"16384 channels", 22, {0, 0x40}},
        {"no rate", 24, {0, 0, 0, 0}},
        {"no block align", 32, {0, 0}},
        {"PCM of 4 bits", 34, {4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so exactly one field is wrong and the refusal can be
        // tied to it.
        std::string bytes = good;
        for (size_t i = 0; i < c.bytes.size(); ++i) bytes[c.at + i] = static_cast<char>(c.bytes[i]);
        const size_t logBefore = logText().size();
        // The same name serves every case. That works because a failed load leaves no track;
        // otherwise the next load would find that track and return its ID.
        EXPECT_EQ(tracks->loadFromBuffer(bytes.data(), static_cast<int>(bytes.size()), "damaged", "wav", ATT_SFX), -235);
        EXPECT_EQ(tracks->getCount(), 0);
        // Bytes that are no audio at all give -235 too, so the code alone does not show where the
        // load stopped. The text proves that the header check refused it.
        EXPECT_NE(logText().substr(logBefore).find("'damaged' could not be loaded: damaged WAV header"),
                  std::string::npos)
            << logText().substr(logBefore);
    }
    // The same bytes whole still load, and so does a header followed by other chunks first.
    EXPECT_GT(tracks->loadFromBuffer(good.data(), static_cast<int>(good.size()), "good", "wav", ATT_SFX), 0);
    // Puts a LIST chunk between the 12-byte RIFF header and the fmt chunk: 4 bytes of ID, a size
    // of 3 in 4 bytes, "abc" and one pad byte, since RIFF chunks start at even offsets. The
    // explicit length of 12 is needed because the text holds zero bytes, at which a plain C string
    // would end.
    std::string listed = good.substr(0, 12) + std::string("LIST\x03\0\0\0abc\0", 12) + good.substr(12);
    // The RIFF size counts what follows its own first 8 bytes. The insertion made the file 12
    // bytes longer, so the field at offset 4 is written again, low byte first.
    const uint32_t riffSize = static_cast<uint32_t>(listed.size() - 8);
    for (int i = 0; i < 4; ++i) listed[4 + i] = static_cast<char>(riffSize >> (8 * i));
    EXPECT_GT(tracks->loadFromBuffer(listed.data(), static_cast<int>(listed.size()), "listed", "wav", ATT_SFX), 0);
    // The clip is mono, so the high byte of the count is already 0 and clearing the low byte at
    // offset 34 leaves no channels. A check that read offset 22 without walking the chunks would
    // miss this.
    listed[12 + 22] = 0;  // its channels, 12 bytes later
    // A new name is needed: "listed" is now in use, and loading it again would return that track
    // without looking at the bytes.
    EXPECT_EQ(tracks->loadFromBuffer(listed.data(), static_cast<int>(listed.size()), "listed2", "wav", ATT_SFX), -235);
}

// A game that loads its sounds before ConfigMgr::audioInit meets the closed-audio code from every
// loader (and after audioClose, from an archive too), with the warning and no track left behind.
class AudioTrackMgrClosed : public KitTest {};

// Runs the loaders before audioInit, then opens the output just long enough to save an archive,
// and closes it again to try the archive loader.
TEST_F(AudioTrackMgrClosed, EveryLoaderGivesTheClosedCodeBeforeAudioInit) {
    AudioTrackMgr* tracks = kit->IAudioTrackMgr();
    const std::string clip = temp.file("clip.wav");
    writeFile(clip, wavBytes(framesOf(50)));
    const std::string bytes = wavBytes(framesOf(50));
    // The missing file is expected to give -224 and not -768, which pins the order of the checks:
    // the state of the output is tested before the file is opened.
    const struct {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"create", [&] { return tracks->create("early"); }},
        {"file, loaded", [&] { return tracks->loadFromFile(clip.c_str(), "", ATT_SFX, ALM_LOAD, 0); }},
        {"file, streamed", [&] { return tracks->loadFromFile(clip.c_str(), "", ATT_MUSIC, ALM_STREAM, 0); }},
        {"file, missing", [&] { return tracks->loadFromFile(temp.file("none.wav").c_str(), "", ATT_SFX, ALM_AUTO, 0); }},
        {"buffer", [&] { return tracks->loadFromBuffer(bytes.data(), static_cast<int>(bytes.size()), "b", "wav", ATT_SFX); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t logBefore = logText().size();
        EXPECT_EQ(c.call(), -224);
        EXPECT_EQ(tracks->getCount(), 0);
        EXPECT_EQ(countOf(logText().substr(logBefore), "[AudioTrackMgr] Warning: Audio system is not initialized."),
                  1u);
    }

    ConfigMgr* config = kit->IConfigMgr();
    ASSERT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    // Switched on before the load, so that the track still holds its source bytes when save writes
    // it to the archive.
    ASSERT_TRUE(tracks->setKeepSourceData(true));
    const int id = tracks->loadFromFile(clip.c_str(), "kept", ATT_SFX, ALM_LOAD, 0);
    ASSERT_GT(id, 0);
    const std::string archive = temp.file("sounds.cdc");
    ASSERT_EQ(tracks->get(id)->save(archive.c_str(), ""), 0);
    ASSERT_TRUE(config->audioClose());
    // The archive was saved without error just above, so -224 here speaks of the closed output and
    // not of an unreadable file.
    EXPECT_EQ(tracks->load(archive.c_str(), "kept", 0), -224);
    EXPECT_EQ(tracks->getCount(), 0);
}

// Names are cut to 63 characters, so a lookup has to cut the requested name in the same way or a
// second load would create another track. 64 is the first length that loses a character.
TEST_F(AudioTrackMgrTest, LongNamesAreFoundAgain) {
    const std::string clip = wav("clip.wav", 50);
    const std::string bytes = wavBytes(framesOf(50));
    for (size_t length : {64u, 70u}) {
        SCOPED_TRACE(length);
        // The letter changes with the length: 64 % 26 is 12, giving 'm', and 70 % 26 is 18, giving
        // 's'. With one letter for both, the cut names would be equal and the second round would
        // find the first round's track.
        const std::string fileName(length, static_cast<char>('a' + length % 26));
        const int id = tracks->loadFromFile(clip.c_str(), fileName.c_str(), ATT_SFX, ALM_LOAD, 0);
        ASSERT_GT(id, 0);
        EXPECT_EQ(str(tracks->get(id)->getName()), fileName.substr(0, 63));
        EXPECT_EQ(tracks->loadFromFile(clip.c_str(), fileName.c_str(), ATT_SFX, ALM_LOAD, 0), id);

        // Upper case, 'M' and then 'S', keeps the buffer's name different from the file's.
        const std::string bufferName(length, static_cast<char>('A' + length % 26));
        const int fromBuffer =
            tracks->loadFromBuffer(bytes.data(), static_cast<int>(bytes.size()), bufferName.c_str(), "wav", ATT_SFX);
        ASSERT_GT(fromBuffer, 0);
        EXPECT_EQ(tracks->loadFromBuffer(bytes.data(), static_cast<int>(bytes.size()), bufferName.c_str(), "wav", ATT_SFX),
                  fromBuffer);

        // A duplicate of a long name ends in its own suffix instead of losing it.
        const int total = tracks->getCount();  // nothing was closed: every track created is open
        const int duplicate = tracks->loadFromFile(clip.c_str(), fileName.c_str(), ATT_SFX, ALM_LOAD, 1);
        ASSERT_GT(duplicate, 0);
        // The suffix carries the track count from before the duplicate. The first round has two
        // tracks, so the name is 60 letters and "_c2"; the second starts with three, adds two and
        // gets "_c5".
        const std::string suffix = "_c" + std::to_string(total);
        const std::string name = str(tracks->get(duplicate)->getName());
        EXPECT_EQ(name.size(), 63u);
        EXPECT_EQ(name.substr(63 - suffix.size()), suffix);
    }
}

// Covers how the load mode is chosen and when two tracks use one decoded sound. The order of the
// loads matters: the expected names and one of the IDs further down are worked out from it.
TEST_F(AudioTrackMgrTest, ModesAndSharing) {
    ASSERT_TRUE(tracks->setKeepSourceData(true));
    std::filesystem::create_directories(temp.file("music"));
    const std::string clip = wav("music/t.wav", 1000);
    // A 44-byte header and 8,000 frames of 2 bytes: one second of 16-bit mono at 8,000 Hz. The
    // size, duration and bitrate expected below follow from this.
    ASSERT_EQ(readFile(clip).size(), 16044u);
    const std::string flac = temp.file("song.flac");
    // Just the signature is real, so this file could not be decoded. The load succeeds because a
    // streamed track does not read it.
    writeFile(flac, "fLaC and not much else");

    // ALM_AUTO streams FLAC: nothing is read, the facts stay empty.
    const int streamed = tracks->loadFromFile(flac.c_str(), "", ATT_MUSIC, ALM_AUTO, 0);
    ASSERT_GT(streamed, 0);
    AudioTrack* s = tracks->get(streamed);
    // With no name given, the track is named after the file, without folder and extension.
    EXPECT_EQ(str(s->getName()), "song");
    EXPECT_EQ(s->impl()->loadMode, ALM_STREAM);
    AudioInfo info;
    String format;
    ASSERT_TRUE(s->getInfo(&format, &info));
    EXPECT_EQ(str(format), "flac");
    EXPECT_EQ(info.type, 5);
    EXPECT_EQ(info.size, 0);
    EXPECT_EQ(info.frequency, 0);
    EXPECT_EQ(info.channels, 0);
    EXPECT_EQ(info.duration, 0);

    // ALM_AUTO loads WAV and decodes it whole.
    const int loaded = tracks->loadFromFile(clip.c_str(), "", ATT_SFX, ALM_AUTO, 0);
    ASSERT_GT(loaded, 0);
    AudioTrack* a = tracks->get(loaded);
    EXPECT_EQ(str(a->getName()), "t");
    EXPECT_EQ(a->impl()->loadMode, ALM_LOAD);
    ASSERT_TRUE(a->getInfo(&format, &info));
    EXPECT_EQ(str(format), "wav");
    EXPECT_EQ(info.type, 1);
    EXPECT_EQ(info.size, 16044);
    EXPECT_EQ(info.duration, 1000);
    // In kilobits per second: 8,000 frames x 16 bits x 1 channel is 128,000 bits per second.
    EXPECT_EQ(info.bitrate, 128);
    EXPECT_EQ(info.frequency, 8000);
    EXPECT_EQ(info.channels, 1);

    // An unknown mode is kept and the file decoded, but such a track does not play.
    const int odd = tracks->loadFromFile(wav("odd.wav", 100).c_str(), "", ATT_SFX, static_cast<eAudioLoadMode>(5), 0);
    ASSERT_GT(odd, 0);
    EXPECT_EQ(tracks->get(odd)->impl()->loadMode, 5);
    EXPECT_FALSE(tracks->get(odd)->play(0));
    EXPECT_NE(logText().find("Track 'odd' is not correctly loaded or mode is unknown (Mode: 5)."), std::string::npos);

    // sameId means that the load returns the original track; shares means that a new track points
    // to the original's decoded sound.
    struct ShareCase {
        const char* what;
        std::string path;
        int allowDuplicate;
        bool sameId;
        bool shares;
    };
    // Both variants lead to the same clip. Sharing goes by the path text after backslashes are
    // treated as slashes, so "music\t.wav" matches, while the extra "/." makes a different text
    // and the file is decoded again.
    std::string backslashed = clip;
    backslashed.replace(backslashed.rfind('/'), 1, "\\");
    std::string dotted = clip;
    dotted.insert(dotted.rfind("/music/"), "/.");
    const ShareCase cases[] = {
        {"same name, no duplicate", clip, 0, true, true},
        {"duplicate", clip, 1, false, true},
        {"backslash path", backslashed, 1, false, true},
        {"dotted path", dotted, 1, false, false},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int total = tracks->getCount();  // nothing was closed: every track created is open
        const int id = tracks->loadFromFile(c.path.c_str(), "", ATT_SFX, ALM_LOAD, c.allowDuplicate);
        ASSERT_GT(id, 0);
        EXPECT_EQ(id == loaded, c.sameId);
        // The existing track came back, so there is no new name or shared sound to check.
        if (c.sameId) continue;
        // Three tracks exist before the loop and the first case adds none, so the names are t_c3,
        // t_c4 and t_c5.
        EXPECT_EQ(str(tracks->get(id)->getName()), "t_c" + std::to_string(total));
        // Compares the pointers to the decoded sound: equal means one copy in memory, not two
        // copies with the same content.
        EXPECT_EQ(tracks->get(id)->impl()->audio == a->impl()->audio, c.shares);
        AudioInfo copy;
        tracks->get(id)->getInfo(nullptr, &copy);
        EXPECT_EQ(copy.duration, 1000);
    }
    // The original and the two sharers.
    EXPECT_EQ(*a->impl()->sharedCount, 3);
    a->info(0);
    // 16,044 / 1,024 is 15.67, shown without its fraction.
    EXPECT_NE(logText().find("Raw data: 15 KB (Refs: 3)"), std::string::npos);

    // Closing the original leaves its sharers playable.
    const int duplicate = loaded + 2;
    ASSERT_TRUE(tracks->close(loaded));
    AudioTrack* d = tracks->get(duplicate);
    ASSERT_NE(d, nullptr);
    // Read through the duplicate, since the original is closed. The duplicate and the backslash
    // track remain; the dotted one was not counted.
    EXPECT_EQ(*d->impl()->sharedCount, 2);
    EXPECT_TRUE(d->play(0));
    EXPECT_EQ(taggedTracks(mixer, mixerTagOf(duplicate)), 1);
}

// Follows the share count from 2 to 1 with nothing else loaded, then closes the last sharer while
// it is playing.
TEST_F(AudioTrackMgrTest, TwoSharersAndTheirRefs) {
    ASSERT_TRUE(tracks->setKeepSourceData(true));
    const std::string clip = wav("t.wav", 1000);
    const int a = tracks->loadFromFile(clip.c_str(), "", ATT_SFX, ALM_LOAD, 0);
    const int b = tracks->loadFromFile(clip.c_str(), "", ATT_SFX, ALM_LOAD, 1);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, a);
    // One track existed when the duplicate was made, hence the suffix 1.
    EXPECT_EQ(str(tracks->get(b)->getName()), "t_c1");
    tracks->info(b);
    const std::string dump = logText();
    EXPECT_NE(dump.find("- Track id 0x20000001 't_c1' [SFX] (Loaded):"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Raw data: 15 KB (Refs: 2)"), std::string::npos) << dump;

    ASSERT_TRUE(tracks->close(a));
    AudioTrack* left = tracks->get(b);
    // Closing the first track gives up one share. The decoded sound has to survive that, as the
    // play below still needs it.
    EXPECT_EQ(*left->impl()->sharedCount, 1);
    EXPECT_TRUE(left->play(0));
    EXPECT_EQ(taggedTracks(mixer, mixerTagOf(b)), 1);
    ASSERT_TRUE(tracks->close(b));
    // Closing a playing track also removes its mixer track, so nothing is left under its tag.
    EXPECT_EQ(taggedTracks(mixer, mixerTagOf(b)), 0);
}

TEST_F(AudioTrackMgrTest, EmptyAndHugeFilesAreRefused) {
    const std::string empty = temp.file("empty.wav");
    writeFile(empty, "");
    // The file exists but holds nothing to decode, so the code is the one for undecodable data and
    // not the -768 of a missing file.
    EXPECT_EQ(tracks->loadFromFile(empty.c_str(), "", ATT_SFX, ALM_LOAD, 0), -235);
    EXPECT_NE(logText().find("empty.wav' could not be loaded:"), std::string::npos);
    EXPECT_EQ(tracks->getCount(), 0);

    // 2 GiB (a sparse file: no disk space is used) is refused before anything is read.
    const std::string huge = temp.file("huge.wav");
    writeFile(huge, "RIFF");
    // 2^31 is 2,147,483,648, one more than a 32-bit int can hold, and the size in AudioInfo is an
    // int. The shift is done in uintmax_t because 1 << 31 would not fit an int either.
    std::filesystem::resize_file(huge, uintmax_t{1} << 31);
    EXPECT_EQ(tracks->loadFromFile(huge.c_str(), "", ATT_SFX, ALM_LOAD, 0), -1536);
    EXPECT_EQ(tracks->getCount(), 0);
}

TEST_F(AudioTrackMgrTest, CategoryOperationsMatchTheTagExactly) {
    const std::string clip = wav("long.wav", 1000);
    const int music = tracks->loadFromFile(clip.c_str(), "music", ATT_MUSIC, ALM_LOAD, 1);
    const int sfx = tracks->loadFromFile(clip.c_str(), "sfx", ATT_SFX, ALM_LOAD, 1);
    // Music | SFX is neither: equality, not a bit test.
    const int both = tracks->loadFromFile(clip.c_str(), "both", static_cast<eAudioTrackTag>(ATT_MUSIC | ATT_SFX), ALM_LOAD, 1);
    ASSERT_GT(music, 0);
    ASSERT_GT(sfx, 0);
    ASSERT_GT(both, 0);
    // Looping without end keeps the one-second clip from finishing by itself, so a silent track
    // below was stopped or paused by the call under test.
    for (int id : {music, sfx, both}) ASSERT_TRUE(tracks->get(id)->play(-1));

    ASSERT_TRUE(config->audioSetTagGain(ATT_MUSIC, 0.25f));
    // Reads the gain from the mixer itself, not from the manager's own records. It gives -1 when
    // no mixer track has the tag, which no expected gain equals. The list belongs to the caller,
    // so the gain is read before SDL_free releases it.
    auto gainOf = [&](int id) {
        int count = 0;
        MIX_Track** list = MIX_GetTaggedTracks(mixer, mixerTagOf(id).c_str(), &count);
        const float gain = count > 0 ? MIX_GetTrackGain(list[0]) : -1.0f;
        SDL_free(list);
        return gain;
    };
    EXPECT_FLOAT_EQ(gainOf(music), 0.25f);
    EXPECT_FLOAT_EQ(gainOf(sfx), 1.0f);
    EXPECT_FLOAT_EQ(gainOf(both), 1.0f);
    // With null as its last argument updateGain returns -1 and changes nothing: the gain stays
    // 0.25 and does not become 0.5.
    EXPECT_EQ(tracks->updateGain(ATT_MUSIC, 0.5f, nullptr), -1);
    EXPECT_FLOAT_EQ(gainOf(music), 0.25f);

    ASSERT_TRUE(tracks->pauseTag(ATT_MUSIC));
    EXPECT_EQ(playingTracks(mixer, mixerTagOf(music)), 0);
    EXPECT_EQ(playingTracks(mixer, mixerTagOf(both)), 1);
    ASSERT_TRUE(tracks->resumeTag(ATT_MUSIC));
    EXPECT_EQ(playingTracks(mixer, mixerTagOf(music)), 1);

    ASSERT_TRUE(tracks->stopTag(ATT_SFX));
    EXPECT_EQ(playingTracks(mixer, mixerTagOf(sfx)), 0);
    EXPECT_EQ(playingTracks(mixer, mixerTagOf(music)), 1);
    EXPECT_EQ(playingTracks(mixer, mixerTagOf(both)), 1);
    // A stopped track has no current instance, and its position is then -1.
    EXPECT_EQ(tracks->get(sfx)->getPosition(), -1);

    // fadeOutAll hands the mixer milliseconds: a 1 s fade is still sounding after 50 ms and has
    // ended well before 4 s.
    ASSERT_TRUE(tracks->fadeOutAll(1000));
    // The two limits catch a wrong unit. Taken as frames, 1,000 would last about 23 ms at 44,100
    // Hz and be over by now; taken as seconds, it would outlast the 4 s wait.
    SDL_Delay(50);
    EXPECT_EQ(playingTracks(mixer, mixerTagOf(music)), 1);
    EXPECT_TRUE(waitFor([&] { return playingTracks(mixer, mixerTagOf(music)) == 0; }, 4000));
    // Needs no wait of its own: its fade began in the same call and has the same length.
    EXPECT_EQ(playingTracks(mixer, mixerTagOf(both)), 0);
}

TEST_F(AudioTrackMgrTest, DumpAndLeftovers) {
    ASSERT_GT(tracks->create("empty"), 0);
    ASSERT_TRUE(config->audioSetTagGain(ATT_VOICE, 0.5f));
    // ID 0 asks for the whole manager with its tracks, where TwoSharersAndTheirRefs passes an ID.
    tracks->info(0);
    const std::string dump = logText();
    // A track that is created but not loaded shows the defaults: category SFX, pitch 1.00, unknown
    // type and no raw data. Voice alone differs from gain 1.00 because it was changed above.
    for (const char* line :
         {"[AudioTrack Manager] Info:", "|  Total unique elements opened: 1", "|  Maximum unique elements opened: 1",
          "|  Current unique elements opened: 1", "|  Keep Source Data: No",
          "|  Tag Gains: Music 1.00 - SFX 1.00 - Voice 0.50 - Custom 1.00", "|  Decoders: ",
          "- Track id 0x20000000 'empty' [SFX] (Stream):", "Pitch: 1.00 - Type: 'unknown' - Status: Stopped",
          "Source: 'Memory/Archive' - Format: '' - Raw data: None"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    EXPECT_NE(dump.find("WAV"), std::string::npos);  // among the decoders

    ASSERT_TRUE(tracks->close(0));
    tracks->info(0);
    EXPECT_NE(logText().find("- There is not any AudioTrack created."), std::string::npos);

    // Left open on purpose: shutting the kit down must count it in its warning.
    ASSERT_GT(tracks->create("left"), 0);
    Main::Terminate();
    // Terminate has ended the kit this pointer referred to, so it is cleared against later use.
    kit = nullptr;
    EXPECT_NE(logText().find("[AudioTrackMgr] Warning: your application has left 1 elements opened."),
              std::string::npos);
}

}  // namespace

namespace Orvalith::Resources {
// Declared outside the unnamed namespace, because inside it these would be different variables
// with internal linkage and would not link to the real data. The array's bound is not known here,
// so sizeof cannot be used and the size is a variable of its own.
extern const unsigned char ov8_intro_sound[];
extern const std::size_t ov8_intro_sound_size;
}  // namespace Orvalith::Resources

namespace {

// Checks the embedded data from loading to playing, so a damaged or replaced resource fails here.
TEST_F(AudioTrackMgrTest, TheBuiltInJingleDecodes) {
    // Loaded as the intro loads it.
    const int id = tracks->loadFromBuffer(Resources::ov8_intro_sound, static_cast<int>(Resources::ov8_intro_sound_size),
                                          "@ov8/audio/IntroMusic", "OGG", ATT_SFX);
    ASSERT_GT(id, 0);
    AudioTrack* jingle = tracks->get(id);
    AudioInfo info;
    ASSERT_TRUE(jingle->getInfo(nullptr, &info));
    EXPECT_EQ(info.type, 3);
    EXPECT_EQ(info.frequency, 44100);
    EXPECT_EQ(info.channels, 2);
    // The length is in milliseconds, and 50 either way is accepted.
    EXPECT_NEAR(info.duration, 10400, 50);
    // The size is that of the encoded bytes passed in, not of the decoded sound.
    EXPECT_EQ(info.size, static_cast<int>(Resources::ov8_intro_sound_size));
    // The source path is built from name and extension: the leading '@' becomes '_' and "OGG" is
    // put in lower case. The track's name is not affected by this; a buffer load keeps the '@'
    // there.
    EXPECT_EQ(str(jingle->impl()->sourcePath), "_ov8/audio/IntroMusic.ogg");
    EXPECT_TRUE(jingle->play(0));
    EXPECT_TRUE(tracks->fadeOutAll(1000));
    // The one-second fade has only just begun, so this closes a track that is still sounding.
    EXPECT_TRUE(tracks->close(id));
}

}  // namespace
