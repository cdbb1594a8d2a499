// Audio tracks kept as "OV8_AUDIOTRACK" blocks of CDC archives and written back to files: the
// header byte for byte, store modes, loading back with sharing, removal, and damaged blocks.
#include "AudioTestSupport.h"

#include <unistd.h>

#include <cstring>

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

// The block header as the file holds it, read here without the kit's own reader.
struct RawHeader {
    explicit RawHeader(const unsigned char* d) : data(d) {}
    uint32_t u32(size_t at) const {
        // The lowest address holds the least significant byte, so 0A 00 00 00 reads as 10. The top
        // byte is widened to unsigned before its shift, because a promoted int would overflow for
        // bytes of 0x80 and up.
        return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    }
    int32_t i32(size_t at) const { return static_cast<int32_t>(u32(at)); }
    std::string text(size_t at, size_t n) const {
        const char* s = reinterpret_cast<const char*>(data + at);
        // Stops at the first zero byte or after n bytes, so a field that is full to its end is
        // read without running into the next one.
        return std::string(s, strnlen(s, n));
    }
    bool zero(size_t at, size_t n) const {
        for (size_t i = 0; i < n; ++i)
            if (data[at + i] != 0) return false;
        return true;
    }
    // Borrowed, not copied: the string holding the block's bytes must outlive the reader.
    const unsigned char* data;
};

// Each test works on its own new archive in the temporary directory, opened by SetUp, so blocks
// stored by one test are not seen by another.
class AudioTrackBlockTest : public AudioTest {
public:
    void SetUp() override {
        AudioTest::SetUp();
        archivePath = temp.file("sounds.cdc");
        archiveId = kit->IArchiveMgr()->create(archivePath.c_str(), 0);
        ASSERT_GT(archiveId, 0);
        archive = kit->IArchiveMgr()->get(archiveId);
    }
    // Name and type together are the key that searches, loads and adds are given; the other fields
    // stay as Block's constructor leaves them until a call or the caller fills them.
    Archive::Block block(const char* name) {
        Archive::Block b;
        kit->ITool()->szCopy(b.name, name, sizeof b.name);
        kit->ITool()->szCopy(b.type, "OV8_AUDIOTRACK", sizeof b.type);
        return b;
    }
    // The stored bytes of a block.
    std::string stored(const char* name) {
        Archive::Block b = block(name);
        // EXPECT rather than ASSERT, since a fatal assertion can only return from a void function
        // and this one returns the bytes.
        EXPECT_EQ(archive->blockLoad(b), 0);
        // The bytes are copied out by length, zeros included, before the block's data is released
        // on the next line.
        std::string bytes(static_cast<const char*>(b.data), b.size);
        archive->blockLoadReleaseData(b);
        return bytes;
    }
    // Puts hand-made bytes into the archive, bypassing the track's own save, so a test can present
    // a header that save would not write. A failed assertion here leaves only this helper, not the
    // calling test.
    void store(const char* name, const std::string& bytes) {
        Archive::Block b = block(name);
        b.store = ABS_RAW;
        b.data = const_cast<char*>(bytes.data());
        b.size = static_cast<unsigned int>(bytes.size());
        ASSERT_GE(archive->blockAdd(b), 0);
    }
    std::string archivePath;
    int archiveId = 0;
    Archive* archive = nullptr;
};

TEST_F(AudioTrackBlockTest, HeaderBytesAndStoreModes) {
    // Must come before the load: a track loaded without its source bytes kept has nothing to save
    // and returns -255.
    ASSERT_TRUE(tracks->setKeepSourceData(true));
    const std::string path = wav("theme.wav", 1000);
    const std::string source = readFile(path);
    const int id = tracks->loadFromFile(path.c_str(), "theme", ATT_MUSIC, ALM_LOAD, 0);
    ASSERT_GT(id, 0);
    // An empty block name makes save use the track's own name, here "theme".
    ASSERT_EQ(tracks->get(id)->save(archiveId, ""), 0);

    Archive::Block found = block("theme");
    // The search fills in how the block is stored; the key built above carries only its name and
    // type.
    ASSERT_GE(archive->blockSearch(found), 0);
    EXPECT_EQ(found.store, ABS_ZLIB);
    const std::string bytes = stored("theme");
    // The block is a header of 1024 bytes followed by the unchanged source file.
    ASSERT_EQ(bytes.size(), 1024 + source.size());
    const RawHeader h(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(h.u32(0), 10u);
    EXPECT_TRUE(h.zero(4, 28));
    EXPECT_EQ(h.text(32, 8), "wav");
    EXPECT_EQ(h.text(40, 255), path);
    EXPECT_EQ(h.text(295, 64), "theme");
    // The text fields lie end to end: 40 + 255 = 295 and 295 + 64 = 359. This one zero byte brings
    // the integers that follow to offset 360, a multiple of four.
    EXPECT_TRUE(h.zero(359, 1));
    EXPECT_EQ(h.i32(360), static_cast<int32_t>(source.size()));
    EXPECT_EQ(h.i32(364), 1);
    EXPECT_EQ(h.i32(368), 8000);
    EXPECT_EQ(h.i32(372), 1);
    EXPECT_EQ(h.i32(376), 1000);
    EXPECT_EQ(h.i32(380), 128);
    EXPECT_EQ(h.u32(384), 1u);
    EXPECT_EQ(h.u32(388), static_cast<uint32_t>(ATT_MUSIC));
    // The rest of the header is zero up to its end: 392 + 632 = 1024.
    EXPECT_TRUE(h.zero(392, 632));
    EXPECT_EQ(bytes.substr(1024), source);

    // Bytes named OGG are stored encrypted; the source path is name.ogg.
    const int jingle =
        tracks->loadFromBuffer(source.data(), static_cast<int>(source.size()), "jingle", "OGG", ATT_SFX);
    ASSERT_GT(jingle, 0);
    ASSERT_EQ(tracks->get(jingle)->save(archiveId, "j2"), 0);
    Archive::Block encrypted = block("j2");
    ASSERT_GE(archive->blockSearch(encrypted), 0);
    EXPECT_EQ(encrypted.store, ABS_AES);
    const std::string j = stored("j2");
    const RawHeader jh(reinterpret_cast<const unsigned char*>(j.data()));
    // The data is still the WAV file's, so the header follows the type named at loading, in lower
    // case, and not the content.
    EXPECT_EQ(jh.text(32, 8), "ogg");
    EXPECT_EQ(jh.text(40, 255), "jingle.ogg");
    // The header takes the block name given to save, while the source path above keeps the track's
    // name.
    EXPECT_EQ(jh.text(295, 64), "j2");
    EXPECT_EQ(jh.i32(364), 3);

    // The archive file form opens the existing file and closes it again.
    ASSERT_EQ(tracks->get(id)->save(archivePath.c_str(), "again"), 0);
    EXPECT_TRUE(tracks->exist(archivePath.c_str(), "again"));
    EXPECT_EQ(tracks->get(id)->save("", "x"), -502);
    EXPECT_EQ(tracks->get(id)->save(0x02000099, "x"), -1792);
}

TEST_F(AudioTrackBlockTest, LoadingBackSharesAndTakesTheHeader) {
    ASSERT_TRUE(tracks->setKeepSourceData(true));
    const std::string path = wav("fx.wav", 1000);
    const int id = tracks->loadFromFile(path.c_str(), "fx", ATT_VOICE, ALM_LOAD, 0);
    ASSERT_EQ(tracks->get(id)->save(archiveId, "fx"), 0);
    ASSERT_TRUE(tracks->close(id));

    // A header claiming another load mode still loads into memory.
    std::string bytes = stored("fx");
    // The load mode is the integer at 384, stored low byte first and written as 1 for ALM_LOAD, so
    // changing this one byte makes it 2.
    bytes[384] = 2;
    store("fx", bytes);

    const int first = tracks->load(archiveId, "fx", 0);
    ASSERT_GT(first, 0);
    AudioTrack* a = tracks->get(first);
    EXPECT_EQ(a->impl()->loadMode, ALM_LOAD);
    EXPECT_EQ(a->getTag(), ATT_VOICE);
    EXPECT_EQ(str(a->impl()->sourcePath), path);
    EXPECT_TRUE(a->play(0));
    // With 0 as the last argument, a repeated load hands back the track already open under that
    // name.
    EXPECT_EQ(tracks->load(archiveId, "fx", 0), first);

    // With 1 a separate track is made. Although the archive is now named by path instead of id,
    // both tracks end up on the same decoded audio.
    const int second = tracks->load(archivePath.c_str(), "fx", 1);
    ASSERT_GT(second, first);
    AudioTrack* b = tracks->get(second);
    EXPECT_EQ(b->impl()->audio, a->impl()->audio);
    b->info(0);
    // One second at 8000 Hz in 16-bit mono is 16,000 bytes, which is 15 whole KB; the two
    // references are the two tracks.
    EXPECT_NE(logText().find("Raw data: 15 KB (Refs: 2)"), std::string::npos);

    // An archive load may carry a reserved name.
    ASSERT_EQ(b->save(archiveId, "@ov8/audio/x"), 0);
    const int reserved = tracks->load(archiveId, "@ov8/audio/x", 0);
    ASSERT_GT(reserved, 0);
    EXPECT_EQ(str(tracks->get(reserved)->getName()), "@ov8/audio/x");

    // The codes tell the failures apart: -1792 for an unknown archive id, -1791 for a block the
    // archive lacks. For remove, an unknown archive id gives -1791 instead.
    EXPECT_EQ(tracks->load(0x02000099, "other", 0), -1792);
    EXPECT_EQ(tracks->load(archiveId, "nothing", 0), -1791);
}

TEST_F(AudioTrackBlockTest, RemoveAndExist) {
    ASSERT_TRUE(tracks->setKeepSourceData(true));
    const int id = tracks->loadFromFile(wav("r.wav", 100).c_str(), "r", ATT_SFX, ALM_LOAD, 0);
    ASSERT_EQ(tracks->get(id)->save(archiveId, ""), 0);
    EXPECT_TRUE(tracks->exist(archiveId, "r"));
    EXPECT_EQ(tracks->remove(archiveId, "r"), -255);  // open under that name
    EXPECT_TRUE(tracks->exist(archiveId, "r"));
    ASSERT_TRUE(tracks->close(id));
    EXPECT_GE(tracks->remove(archiveId, "r"), 0);
    EXPECT_FALSE(tracks->exist(archiveId, "r"));
    EXPECT_FALSE(tracks->exist(archivePath.c_str(), "r"));
    // Names starting with @ are refused here before anything is removed, although save and load
    // accept them.
    EXPECT_EQ(tracks->remove(archiveId, "@r"), -511);
    EXPECT_EQ(tracks->remove(0x02000099, "r"), -1791);
    EXPECT_FALSE(tracks->exist(0x02000099, "r"));
    EXPECT_FALSE(tracks->exist(temp.file("none.cdc").c_str(), "r"));
}

TEST_F(AudioTrackBlockTest, SourceBytesGoBackToFiles) {
    const std::string path = wav("kept.wav", 200);
    const std::string source = readFile(path);
    const int plain = tracks->loadFromFile(path.c_str(), "plain", ATT_SFX, ALM_LOAD, 0);
    // Nothing has switched on the keeping of source data yet, so this track was loaded without it
    // and both ways of saving fail alike.
    ASSERT_EQ(tracks->get(plain)->save(archiveId, ""), -255);
    EXPECT_EQ(tracks->get(plain)->saveToFile(temp.file("x.wav").c_str()), -255);
    EXPECT_NE(logText().find("[AudioTrack] Warning: Cannot save 'plain'. 'Keep Source Data' was disabled"),
              std::string::npos);

    // Another file: a load of the same path would share the first track's (absent) bytes.
    ASSERT_TRUE(tracks->setKeepSourceData(true));
    const std::string copy = wav("copy.wav", 200);
    const int id = tracks->loadFromFile(copy.c_str(), "kept", ATT_SFX, ALM_LOAD, 0);
    AudioTrack* t = tracks->get(id);
    EXPECT_EQ(t->saveToFile(""), -512);
    // The extension becomes the source's; missing directories are made.
    ASSERT_EQ(t->saveToFile(temp.file("out/deep/x.dat").c_str()), 0);
    EXPECT_EQ(readFile(temp.file("out/deep/x.wav")), source);
    EXPECT_FALSE(std::filesystem::exists(temp.file("out/deep/x.dat")));

    // A bare file name lands in the current directory.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(temp.path().c_str()), 0);
    const int rc = t->saveToFile("bare.bin");
    // The working directory belongs to the whole process, so it is put back before rc is checked;
    // a failed assertion in between would leave later tests in the temporary directory.
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(readFile(temp.file("bare.wav")), source);

    // A target that can't be created.
    writeFile(temp.file("file"), "x");
    // "file" is a regular file, so no directory can be made beneath it.
    EXPECT_EQ(t->saveToFile(temp.file("file/sub/y.wav").c_str()), -768);
}

TEST_F(AudioTrackBlockTest, DamagedBlocksAreRefused) {
    ASSERT_TRUE(tracks->setKeepSourceData(true));
    const int id = tracks->loadFromFile(wav("good.wav", 100).c_str(), "good", ATT_SFX, ALM_LOAD, 0);
    ASSERT_EQ(tracks->get(id)->save(archiveId, ""), 0);
    // With the track closed, the count of 0 checked below can only be disturbed by a damaged block
    // that was accepted.
    ASSERT_TRUE(tracks->close(id));
    const std::string good = stored("good");
    auto withSize = [&](int32_t size) {
        std::string b = good;
        // Writes the source size at offset 360, low byte first; -1 becomes four FF bytes.
        for (int i = 0; i < 4; ++i) b[360 + i] = static_cast<char>(static_cast<uint32_t>(size) >> (8 * i));
        return b;
    };
    std::string pathWithoutEnd = good;
    // Fills all 255 bytes of the path field, 40 to 294, leaving no terminating zero; the name at
    // 295 is untouched.
    std::memset(pathWithoutEnd.data() + 40, 'a', 255);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"100 bytes", good.substr(0, 100)},
        {"size -1", withSize(-1)},
        {"size 0", withSize(0)},
        {"size past the end", withSize(static_cast<int32_t>(good.size() - 1024 + 1))},
        {"path without its end", pathWithoutEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store("bad", c.bytes);
        // Every case logs the same message, so only text added after this point counts; otherwise
        // the first refusal would satisfy the later cases.
        const size_t logBefore = logText().size();
        EXPECT_EQ(tracks->load(archiveId, "bad", 1), -1280);
        EXPECT_EQ(tracks->getCount(), 0);
        EXPECT_NE(logText().substr(logBefore).find("'bad' is not a valid audio track block."), std::string::npos);
    }
    // The intact block still loads.
    EXPECT_GT(tracks->load(archiveId, "good", 0), 0);
}

}  // namespace
