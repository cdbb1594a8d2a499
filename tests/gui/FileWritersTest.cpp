// Every writer of a whole file the kit owns, against what it may find at its path: a symbolic link
// (whole chains of them) is written through and stays, to wherever it leads when its directory is
// there; a link that leads nowhere it can be made, or a file this process may only read, fails with
// the writer's code and leaves everything as it was. A process killed during a save leaves the
// whole old file or the whole new one at the path, and beside it nothing but, killed in the instant
// between a whole file's naming and its rename, that whole file under a name of the kit's.

#include <Orvalith.h>
#include <SDL3/SDL.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "graphics/GraphicsTestSupport.h"
#include "support/FileMaking.h"
#include "support/NoiseBytes.h"
#include "support/TestSupport.h"
#include "support/Unprivileged.h"

using namespace Orvalith;
using OrvalithTest::asUnprivilegedUser;
using OrvalithTest::kCouldNotDrop;
using OrvalithTest::KitTest;
using OrvalithTest::kMakings;
using OrvalithTest::Making;
using OrvalithTest::MakingFiles;
using OrvalithTest::readFile;
using OrvalithTest::TempDir;
using OrvalithTest::writeFile;

namespace {

namespace fs = std::filesystem;

Main* ov() { return Main::Instance(); }

constexpr uid_t kNobody = 65534;

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isPNG(const std::string& bytes) {
    return startsWith(bytes, "\x89PNG\r\n\x1a\n") && endsWith(bytes, std::string("IEND\xae\x42\x60\x82", 8));
}

int addBlock(int archive, const std::string& name, const std::string& bytes);

int imageOfNoise(const char* name, int w, int h, unsigned seed) {
    SDL_Surface* s = OrvalithTest::noiseSurface(w, h, seed);
    const int id = ov()->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id;
}

// ---- What lies at the path -------------------------------------------------------------------------

// One writer of a whole file: the name it writes in its directory, its code for a file that could
// not be written, the save (its code: a writer that answers true or false gives 0 or -1) and
// whether bytes are what it writes.
struct Writer {
    std::string name;
    const char* file;
    int failure;
    std::function<int(const std::string& path)> save;
    std::function<bool(const std::string& bytes)> holds;
};

// What is under a directory, by path relative to it, as it lies (links not followed).
struct Entry {
    std::string kind;   // "link to <target>", "file <mode> of <uid>:<gid>", "directory <mode> of <uid>"
    std::string bytes;  // a file's
    bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

Tree treeOf(const std::string& dir) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st;
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        Entry entry;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        if (S_ISLNK(st.st_mode)) {
            entry.kind = "link to " + fs::read_symlink(e.path()).string();
        } else if (S_ISREG(st.st_mode)) {
            entry.kind = std::string("file ") + mode + " of " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
            entry.bytes = readFile(e.path().string());
        } else {
            entry.kind = std::string("directory ") + mode + " of " + std::to_string(st.st_uid);
        }
        tree[e.path().lexically_relative(dir).string()] = entry;
    }
    return tree;
}

// What a save meets at slot/<file> in dir (with dir/real beside it), and what it must do: go in,
// its bytes then at writtenAt (relative to dir), or fail with the writer's code, leaving
// everything as it was. unprivileged rows run as a user file permissions apply to, to whom dir
// belongs.
struct Meeting {
    const char* name;
    bool unprivileged;
    std::function<void(const std::string& dir, const std::string& file)> put;
    const char* writtenAt;  // null: the save fails
};

const Meeting kMeetings[] = {
    {"OwnFile", false,
     [](const std::string& dir, const std::string& file) { writeFile(dir + "/slot/" + file, "earlier\n"); },
     "slot/"},
    {"LinkToAFile", false,
     [](const std::string& dir, const std::string& file) {
         writeFile(dir + "/real/" + file, "earlier\n");
         fs::create_symlink("../real/" + file, dir + "/slot/" + file);
     },
     "real/"},
    {"DanglingLink", false,
     [](const std::string& dir, const std::string& file) { fs::create_symlink("../real/" + file, dir + "/slot/" + file); },
     "real/"},
    // A relative link, then an absolute one, which leads nowhere yet.
    {"ChainOfLinksLeadingNowhere", false,
     [](const std::string& dir, const std::string& file) {
         fs::create_symlink("second", dir + "/slot/" + file);
         fs::create_symlink(dir + "/real/" + file, dir + "/slot/second");
     },
     "real/"},
    {"LinkIntoAMissingDirectory", false,
     [](const std::string& dir, const std::string& file) { fs::create_symlink("../missing/" + file, dir + "/slot/" + file); },
     nullptr},
    {"LinkLoop", false,
     [](const std::string& dir, const std::string& file) {
         fs::create_symlink("second", dir + "/slot/" + file);
         fs::create_symlink(file, dir + "/slot/second");
     },
     nullptr},
    {"OwnWritableFileUnprivileged", true,
     [](const std::string& dir, const std::string& file) { writeFile(dir + "/slot/" + file, "earlier\n"); }, "slot/"},
    {"OwnReadOnlyFile", true,
     [](const std::string& dir, const std::string& file) {
         writeFile(dir + "/slot/" + file, "earlier\n");
         ::chmod((dir + "/slot/" + file).c_str(), 0444);
     },
     nullptr},
    {"LinkToAnOwnReadOnlyFile", true,
     [](const std::string& dir, const std::string& file) {
         writeFile(dir + "/real/" + file, "earlier\n");
         ::chmod((dir + "/real/" + file).c_str(), 0444);
         fs::create_symlink("../real/" + file, dir + "/slot/" + file);
     },
     nullptr},
    // Root's, readable by all: the directory is the user's, the file is not.
    {"AnotherUsersFile", true,
     [](const std::string& dir, const std::string& file) {
         writeFile(dir + "/slot/" + file, "earlier\n");
         ::chmod((dir + "/slot/" + file).c_str(), 0644);
     },
     nullptr},
};

// Runs save as the row asks: in this process, or as an unprivileged user. Its code, or nothing
// when the user could not be taken (result gives why).
bool runAs(bool unprivileged, const std::function<int()>& save, int& rc, std::string& why) {
    if (!unprivileged) {
        rc = save();
        return true;
    }
    // The child's code comes back through a page both processes share.
    void* page = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        why = "no shared page";
        return false;
    }
    int* shared = static_cast<int*>(page);
    *shared = INT_MIN;
    const int result = asUnprivilegedUser([&] {
        *shared = save();
        return 0;
    });
    rc = *shared;
    ::munmap(page, sizeof(int));
    if (result == 0) return true;
    why = result == kCouldNotDrop ? "could not drop to an unprivileged user" : "the child ended with " + std::to_string(result);
    return false;
}

class FileWriters : public KitTest {
protected:
    // Every writer, with what it saves made in the kit.
    std::vector<Writer> writers() {
        XMLMgr* documents = ov()->IXMLMgr();
        const int doc = documents->create("doc", 0);
        documents->get(doc)->setAttributeString("marker", "written");
        const int image = imageOfNoise("pic", 24, 16, 3);
        const int sceneId = ov()->ISceneMgr()->create("world", 0);
        Scene* scene = ov()->ISceneMgr()->get(sceneId);
        EXPECT_EQ(scene->createLayer("things", SLT_OBJECT, 1, 8, 0), 1);
        opened = {doc, image, sceneId};
        return {
            {"XML::saveToFile", "doc.xml", -767,
             [doc](const std::string& p) { return ov()->IXMLMgr()->get(doc)->saveToFile(p.c_str()); },
             [](const std::string& b) { return b.find("marker=\"written\"") != std::string::npos; }},
            {"ConfigMgr::save", "settings.xml", -767,
             [](const std::string& p) { return ov()->IConfigMgr()->save(p.c_str(), ""); },
             [](const std::string& b) { return b.find("<ov8_config") != std::string::npos; }},
            {"Image::saveToPNG", "pic.png", -1,
             [image](const std::string& p) { return ov()->IImageMgr()->get(image)->saveToPNG(p.c_str()) ? 0 : -1; },
             isPNG},
            {"Image::saveToBMP", "pic.bmp", -1,
             [image](const std::string& p) { return ov()->IImageMgr()->get(image)->saveToBMP(p.c_str()) ? 0 : -1; },
             [](const std::string& b) { return startsWith(b, "BM") && b.size() > 24 * 16 * 3; }},
            {"Scene::save", "world.tmx", -767,
             [scene](const std::string& p) { return scene->save(p.c_str(), "", "", false); },
             [](const std::string& b) { return b.find("<objectgroup") != std::string::npos && b.find("<map ") != std::string::npos; }},
            {"Tool::vStrToFile", "lines.txt", -1,
             [](const std::string& p) {
                 vString lines;
                 lines.push_back("first");
                 lines.push_back("second");
                 return ov()->ITool()->vStrToFile(lines, p.c_str()) ? 0 : -1;
             },
             [](const std::string& b) { return b == "first\nsecond\n"; }},
        };
    }
    void closeWriters() {
        ov()->IXMLMgr()->close(opened[0]);
        ov()->IImageMgr()->close(opened[1]);
        ov()->ISceneMgr()->close(opened[2]);
    }
    std::vector<int> opened;
};

// After a save: everything under the directory as it was before, but for the file at `written`
// (relative to it; empty when the save failed), which holds what the writer writes, with the mode
// and owner it had when it was there before.
void expectOnlyWritten(const Tree& before, const Tree& after, const std::string& written,
                       const std::function<bool(const std::string& bytes)>& holds) {
    for (const auto& [path, entry] : after) {
        if (path == written) continue;
        auto was = before.find(path);
        if (was == before.end()) {
            ADD_FAILURE() << path << " appeared: " << entry.kind << " of " << entry.bytes.size() << " bytes";
        } else {
            EXPECT_TRUE(was->second == entry) << path << " was " << was->second.kind << " holding '"
                                              << was->second.bytes.substr(0, 40) << "', now " << entry.kind
                                              << " holding " << entry.bytes.size() << " bytes";
        }
    }
    for (const auto& [path, entry] : before) {
        EXPECT_TRUE(after.count(path)) << path << " (" << entry.kind << ") is gone";
    }
    if (written.empty()) return;
    auto now = after.find(written);
    if (now == after.end()) {
        ADD_FAILURE() << "nothing at " << written;
        return;
    }
    EXPECT_TRUE(startsWith(now->second.kind, "file")) << written << " is " << now->second.kind;
    EXPECT_TRUE(holds(now->second.bytes)) << written << " holds '" << now->second.bytes.substr(0, 60) << "'";
    auto was = before.find(written);
    if (was != before.end()) {
        EXPECT_EQ(now->second.kind, was->second.kind) << "the replaced file's mode or owner changed";
    }
}

TEST_F(FileWriters, ALinkIsWrittenThroughAndAFileThatMayOnlyBeReadIsKept) {
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    std::vector<std::string> skipped;
    const std::vector<Writer> all = writers();
    for (const Making& making : kMakings) {
        for (const Writer& writer : all) {
            for (const Meeting& meeting : kMeetings) {
                const std::string row = std::string(making.name) + "/" + writer.name + "/" + meeting.name;
                SCOPED_TRACE(row);
                MakingFiles files(making);
                if (std::string(meeting.name) == "AnotherUsersFile" && !root) {
                    skipped.push_back(row + " (only root makes another user's file)");
                    continue;
                }
                const std::string dir = temp.file(std::string(making.name) + "-" + writer.file + "-" + meeting.name);
                fs::create_directories(dir + "/slot");
                fs::create_directories(dir + "/real");
                meeting.put(dir, writer.file);
                if (meeting.unprivileged && root) {
                    // The user's directories and files; another user's file stays root's.
                    for (const auto& [path, entry] : treeOf(dir))
                        if (!(std::string(meeting.name) == "AnotherUsersFile" && startsWith(entry.kind, "file"))) {
                            ASSERT_EQ(::lchown((dir + "/" + path).c_str(), kNobody, kNobody), 0) << path;
                        }
                    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
                }
                const Tree before = treeOf(dir);

                int rc = 0;
                std::string why;
                if (!runAs(meeting.unprivileged, [&] { return writer.save(dir + "/slot/" + writer.file); }, rc, why)) {
                    if (why == "could not drop to an unprivileged user") {
                        skipped.push_back(row + " (" + why + ")");
                        continue;
                    }
                    ADD_FAILURE() << why;
                    continue;
                }
                EXPECT_EQ(rc, meeting.writtenAt ? 0 : writer.failure);
                expectOnlyWritten(before, treeOf(dir), meeting.writtenAt ? std::string(meeting.writtenAt) + writer.file : "",
                                  writer.holds);
            }
        }
    }
    closeWriters();
    for (const std::string& row : skipped) std::printf("[skipped] %s\n", row.c_str());
    if (root) {
        EXPECT_TRUE(skipped.empty());
    }
}

// A new archive made at a link's name: made whole where the link leads, the link staying, or, where
// it cannot be made there, a negative code and nothing changed.
TEST_F(FileWriters, ANewArchiveAtALinksNameIsMadeWhereTheLinkLeads) {
    const int doc = ov()->IXMLMgr()->create("doc", 0);
    ov()->IXMLMgr()->get(doc)->setAttributeString("marker", "archived");
    const struct {
        const char* name;
        std::function<int(const std::string& cdc)> save;
    } creating[] = {
        {"ArchiveMgr::create",
         [](const std::string& cdc) {
             const int id = ov()->IArchiveMgr()->create(cdc.c_str(), 0);
             if (id < 0) return id;
             const int rc = addBlock(id, "doc", "made");
             ov()->IArchiveMgr()->close(id);
             return rc;
         }},
        {"XML::save", [doc](const std::string& cdc) { return ov()->IXMLMgr()->get(doc)->save(cdc.c_str(), "doc"); }},
    };
    const std::set<std::string> atLinks = {"DanglingLink", "ChainOfLinksLeadingNowhere", "LinkIntoAMissingDirectory",
                                           "LinkLoop"};
    for (const Making& making : kMakings) {
        for (const auto& op : creating) {
            for (const Meeting& meeting : kMeetings) {
                if (!atLinks.count(meeting.name)) continue;
                const std::string row = std::string(making.name) + "/" + op.name + "/" + meeting.name;
                SCOPED_TRACE(row);
                MakingFiles files(making);
                const std::string dir = temp.file(std::string(making.name) + "-" + op.name + "-" + meeting.name);
                fs::create_directories(dir + "/slot");
                fs::create_directories(dir + "/real");
                meeting.put(dir, "new.cdc");
                const Tree before = treeOf(dir);

                const int rc = op.save(dir + "/slot/new.cdc");
                if (meeting.writtenAt) {
                    EXPECT_EQ(rc, 0);
                } else {
                    EXPECT_LT(rc, 0);
                }
                expectOnlyWritten(before, treeOf(dir), meeting.writtenAt ? std::string(meeting.writtenAt) + "new.cdc" : "",
                                  [](const std::string& bytes) { return startsWith(bytes, "CDC"); });
                if (meeting.writtenAt) {
                    // Through the link, as the application names it.
                    const int id = ov()->IArchiveMgr()->load((dir + "/slot/new.cdc").c_str(), nullptr, 0);
                    EXPECT_GT(id, 0);
                    if (id > 0) {
                        EXPECT_EQ(ov()->IArchiveMgr()->get(id)->getBlockCount(), 1);
                        ov()->IArchiveMgr()->close(id);
                    }
                }
                EXPECT_EQ(ov()->IArchiveMgr()->getCount(), 0);
            }
        }
    }
    ov()->IXMLMgr()->close(doc);
}

// ---- A kill during a save --------------------------------------------------------------------------

// A save that a child process runs over and over until it is killed, alternating two versions. In
// the child, make() builds both versions in the kit and save(n) stores version n % 2; in the test,
// prepare() stores the first version, and whole() says what is wrong with the file at the path
// ("" when it is one of the two versions, whole).
struct LoopedSave {
    const char* name;
    const char* file;
    std::function<void()> make;
    std::function<int(const std::string& path, int n)> save;
    std::function<void(const std::string& path)> prepare;
    std::function<std::string(const std::string& path)> whole;
};

// Two documents of about 1.4 MB.
int largeDocument(int version) {
    const int id = ov()->IXMLMgr()->create(version ? "b" : "a", 0);
    XML* doc = ov()->IXMLMgr()->get(id);
    for (int i = 0; i < 20000; ++i) {
        doc->nodeFirst();
        doc->nodeCreate("item");
        doc->setAttributeString("value", (std::to_string(version) + ":" + std::to_string(i) + std::string(50, 'v')).c_str());
    }
    return id;
}

// What the child saves (both versions), and the bytes of each as saved.
int made[2] = {0, 0};
std::string references[2];

// The blocks of the archive the defragmentation loop packs, each of 2 MB.
constexpr int kArchiveBlocks = 4;
constexpr size_t kArchiveBlock = 2u << 20;

std::string archiveBlock(int i) { return OrvalithTest::noiseBytes(kArchiveBlock, unsigned(i) + 11); }

int addBlock(int archive, const std::string& name, const std::string& bytes) {
    Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "%s", name.c_str());
    std::snprintf(b.type, sizeof b.type, "OV8_FILE");
    b.store = ABS_RAW;
    b.data = const_cast<char*>(bytes.data());
    b.size = uint32_t(bytes.size());
    return ov()->IArchiveMgr()->get(archive)->blockAdd(b);
}

// What a save of exact bytes saves: version v made by make(v), saved by save(id, path) (its code),
// closed by close(id).
struct Versions {
    std::function<int(int version)> make;
    std::function<int(int id, const std::string& path)> save;
    std::function<void(int id)> close;
};

// A save whose file holds exactly the bytes of one version or the other.
LoopedSave exactBytes(const char* name, const char* file, const Versions& versions) {
    return {name, file,
            [versions] {
                made[0] = versions.make(0);
                made[1] = versions.make(1);
            },
            [versions](const std::string& p, int n) { return versions.save(made[n % 2], p); },
            [versions, file](const std::string& p) {
                // Both versions as this kit writes them; the first one then lies at the path.
                for (int v = 0; v < 2; ++v) {
                    const int id = versions.make(v);
                    const std::string at = fs::path(p).parent_path().string() + "/version" + std::to_string(v) + "-" + file;
                    references[v] = versions.save(id, at) == 0 ? readFile(at) : "version " + std::to_string(v) + " not saved";
                    versions.close(id);
                    if (v == 0)
                        fs::rename(at, p);
                    else
                        fs::remove(at);
                }
            },
            [](const std::string& p) -> std::string {
                const std::string now = readFile(p);
                return now == references[0] || now == references[1] ? "" : "neither version: " + std::to_string(now.size()) + " bytes";
            }};
}

const LoopedSave kLoopedSaves[] = {
    exactBytes("XML", "out.xml",
               {largeDocument, [](int id, const std::string& p) { return ov()->IXMLMgr()->get(id)->saveToFile(p.c_str()); },
                [](int id) { ov()->IXMLMgr()->close(id); }}),
    exactBytes("PNG", "out.png",
               {[](int v) { return imageOfNoise(v ? "b" : "a", 640, 640, unsigned(v) + 1); },
                [](int id, const std::string& p) { return ov()->IImageMgr()->get(id)->saveToPNG(p.c_str()) ? 0 : -1; },
                [](int id) { ov()->IImageMgr()->close(id); }}),
    // Each pass packs the archive into a table of another size than it has, so every pass writes
    // it anew.
    {"Defrag", "out.cdc", [] {},
     [](const std::string& p, int) {
         ArchiveMgr* archives = ov()->IArchiveMgr();
         const int id = archives->load(p.c_str(), nullptr, 0);
         if (id < 0) return id;
         const int limit = archives->get(id)->getBlockLimit() == 200 ? 300 : 200;
         archives->close(id);
         return archives->defrag(p.c_str(), unsigned(limit));
     },
     [](const std::string& p) {
         const int id = ov()->IArchiveMgr()->create(p.c_str(), 0);
         for (int i = 0; i < kArchiveBlocks; ++i) addBlock(id, "block" + std::to_string(i), archiveBlock(i));
         // Block 0 again, larger: its first version's room is left for a defragmentation to pack.
         addBlock(id, "block0", archiveBlock(0) + "more");
         ov()->IArchiveMgr()->close(id);
     },
     [](const std::string& p) -> std::string {
         ArchiveMgr* archives = ov()->IArchiveMgr();
         const int id = archives->load(p.c_str(), nullptr, 0);
         if (id < 0) return "does not load: " + std::to_string(id);
         Archive* archive = archives->get(id);
         std::string wrong;
         for (int i = 0; i < kArchiveBlocks && wrong.empty(); ++i) {
             Archive::Block b;
             std::snprintf(b.name, sizeof b.name, "block%d", i);
             std::snprintf(b.type, sizeof b.type, "OV8_FILE");
             b.data = nullptr;
             if (archive->blockLoad(b) != 0) {
                 wrong = std::string("block ") + b.name + " does not load";
                 continue;
             }
             const std::string want = i == 0 ? archiveBlock(0) + "more" : archiveBlock(i);
             if (std::string(static_cast<char*>(b.data), b.size) != want) wrong = std::string("block ") + b.name + " differs";
             archive->blockLoadReleaseData(b);
         }
         archives->close(id);
         return wrong;
     }},
};

constexpr const char* kLoopVariable = "ORVALITH_SAVE_LOOP";

// The child's part: saves over and over into path, writing one byte to fd after each save, until
// it is killed (or, should nobody kill it, for at most a minute).
[[noreturn]] void saveUntilKilled(const LoopedSave& kind, const std::string& path, int fd) {
    Main::Instance();
    kind.make();
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int n = 1; std::chrono::steady_clock::now() < end; ++n) {
        if (kind.save(path, n) != 0) ::_exit(3);
        if (::write(fd, "s", 1) != 1) ::_exit(4);
    }
    ::_exit(5);
}

// Waits up to ms for one byte from fd: true when it came.
bool byteWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, ms) == 1 && ::read(fd, &c, 1) == 1;
}

void PrintTo(const LoopedSave& save, std::ostream* os) { *os << save.name; }

class KillDuringASave : public ::testing::TestWithParam<LoopedSave> {};

// The test binary run again as the child that saves: the same test, told by the environment which
// save to run, where, and where to report each save.
TEST_P(KillDuringASave, LeavesAWholeFileAtThePathAndNothingCutShortBesideIt) {
    const LoopedSave& kind = GetParam();
    if (const char* loop = std::getenv(kLoopVariable)) {
        const std::string spec = loop;
        const size_t space = spec.find(' ');
        saveUntilKilled(kind, spec.substr(space + 1), std::atoi(spec.substr(0, space).c_str()));
    }
    TempDir temp;
    const std::string dir = temp.file("saves"), path = dir + "/" + kind.file;
    fs::create_directories(dir);
    Main::Instance();
    kind.prepare(path);
    ASSERT_EQ(kind.whole(path), "");

    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Fewer under the sanitizers, whose children start and save many times slower.
    constexpr int kKills = OrvalithTest::stressOps(30);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int kills = 0, left = 0, cutShort = 0;
    uintmax_t leftBytes = 0;
    for (int k = 0; k < kKills && std::chrono::steady_clock::now() < deadline; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k + 1));
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        // Prepared before the fork: the child only execs.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string(kLoopVariable) + "=" + std::to_string(pipeFds[1]) + " " + path);
        std::vector<char*> envp, argv{const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::fcntl(pipeFds[1], F_SETFD, 0);  // the child's end stays open across exec
            ::execve("/proc/self/exe", argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // Two saves done: the second tells how long one takes; the kill comes within two more.
        const bool first = byteWithin(pipeFds[0], 30000);
        const auto started = std::chrono::steady_clock::now();
        const bool second = first && byteWithin(pipeFds[0], 30000);
        const auto oneSave = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        if (second) {
            std::uniform_int_distribution<long long> within(0, 2 * oneSave.count());
            ::usleep(useconds_t(within(random)));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);
        ASSERT_TRUE(second) << "the child did not save twice (" << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "killed") << ")";
        ++kills;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name == kind.file) continue;
            ++left;
            leftBytes += fs::is_regular_file(fs::symlink_status(e.path())) ? fs::file_size(e.path()) : 0;
            const bool fresh = name.size() == std::string(kind.file).size() + 7 && startsWith(name, std::string(kind.file) + ".");
            const std::string wrong = fresh ? kind.whole(e.path().string()) : "not a name of the kit's";
            if (!wrong.empty()) {
                ++cutShort;
                ADD_FAILURE() << name << " is left beside the path: " << wrong;
            }
            fs::remove_all(e.path());  // each kill counts what it left alone
        }
        ASSERT_EQ(kind.whole(path), "");
    }
    std::printf("[kills] %s: %d kills (seed %u), %d files left beside the path (%ju bytes), %d of them not whole\n",
                kind.name, kills, seed, left, leftBytes, cutShort);
    // Only a kill in the instant between the name a whole file takes and its rename over the path
    // leaves that name: a whole file, and rarely (two system calls of a save). One kill in ten may
    // land there, rounded up, so that the few kills of a sanitizer build may still meet it once.
    EXPECT_EQ(cutShort, 0) << "files cut short were left beside the path";
    EXPECT_LE(left, (kills + 9) / 10) << "more files were left than that instant explains";
    EXPECT_GE(kills, kKills * 2 / 3) << "too few kills within the time";
    Main::Terminate();
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, KillDuringASave, ::testing::ValuesIn(kLoopedSaves),
                         [](const ::testing::TestParamInfo<LoopedSave>& info) { return std::string(info.param.name); });

}  // namespace
