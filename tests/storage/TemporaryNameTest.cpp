// Files the kit writes before they take their place: a defragmentation's packed copy, a plain file
// written anew, a new archive. They have no name meanwhile where the file system offers unnamed
// files, else a name of the kit's own beside the path; a replaced file takes a fresh name of the
// kit's for the instant before the rename either way. Whatever lies at a name beside them (a link,
// a file, a directory) stays as it was; a replaced file keeps its owner, group and mode; a new
// archive never replaces a file made at its path meanwhile.

#include <Orvalith/Archive.h>

#include <filesystem>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/SafeFile.h"
#include "storage/ArchiveWriteFault.h"
#include "support/FileMaking.h"
#include "support/TestSupport.h"
#include "support/Unprivileged.h"

using namespace Orvalith;
using OrvalithTest::asUnprivilegedUser;
using OrvalithTest::countOf;
using OrvalithTest::kCouldNotDrop;
using OrvalithTest::KitTest;
using OrvalithTest::kMakings;
using OrvalithTest::Making;
using OrvalithTest::MakingFiles;
using OrvalithTest::readFile;
using OrvalithTest::writeFile;

namespace {

namespace fs = std::filesystem;

Main* ov() { return Main::Instance(); }

Archive::Block block(const char* name) {
    Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "%s", name);
    std::snprintf(b.type, sizeof b.type, "OV8_TEST");
    return b;
}

int addText(Archive* a, const char* name, const std::string& text, eArchiveBlockStore store) {
    Archive::Block b = block(name);
    b.store = store;
    b.data = const_cast<char*>(text.data());
    b.size = uint32_t(text.size());
    return a->blockAdd(b);
}

// The block's text, or the load's code as text.
std::string loadText(Archive* a, const char* name) {
    Archive::Block b = block(name);
    const int rc = a->blockLoad(b);
    if (rc != 0) return "code " + std::to_string(rc);
    std::string s(static_cast<const char*>(b.data), b.size);
    a->blockLoadReleaseData(b);
    return s;
}

// The text of block name in the archive file at p, or what kept it from loading.
std::string textIn(const std::string& p, const char* name) {
    const int id = ov()->IArchiveMgr()->load(p.c_str(), nullptr, 0);
    if (id < 0) return "load code " + std::to_string(id);
    std::string text = loadText(ov()->IArchiveMgr()->get(id), name);
    ov()->IArchiveMgr()->close(id);
    return text;
}

const std::string kPacked(5000, 'q');

// An archive whose block "a" was stored twice, so that a defragmentation has something to pack.
void makeFragmented(const std::string& p) {
    const int id = ov()->IArchiveMgr()->create(p.c_str(), 0);
    ASSERT_GT(id, 0);
    ASSERT_EQ(addText(ov()->IArchiveMgr()->get(id), "a", "first", ABS_ZLIB), 0);
    ASSERT_EQ(addText(ov()->IArchiveMgr()->get(id), "a", kPacked, ABS_RAW), 0);  // does not fit the first's room
    ASSERT_TRUE(ov()->IArchiveMgr()->close(id));
}

// A document whose printed text holds `marker`.
int markedDocument(const char* marker) {
    XMLMgr* documents = ov()->IXMLMgr();
    const int doc = documents->create("doc", 0);
    XML* xml = documents->get(doc);
    if (!xml || !xml->setAttributeString("marker", marker)) return -1;
    return doc;
}

std::set<std::string> entriesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// ---- Something of the user's at a name beside the file --------------------------------------------

// One operation that writes a file before it takes its place. In dir: prepare() makes what it
// works on and gives the file it writes; run() its code; whole() what is wrong with the result
// ("" when nothing is). A new archive goes straight to its path when it has no name meanwhile
// (placedStraight): no name of the kit's is tried then.
struct Operation {
    const char* name;
    std::function<std::string(const std::string& dir)> prepare;
    std::function<int(const std::string& file)> run;
    std::function<std::string(const std::string& file)> whole;
    bool placedStraight = false;
};

const Operation kOperations[] = {
    {"Defrag",
     [](const std::string& dir) {
         const std::string p = dir + "/p.cdc";
         makeFragmented(p);
         return p;
     },
     [](const std::string& p) { return ov()->IArchiveMgr()->defrag(p.c_str(), 0); },
     [](const std::string& p) -> std::string {
         if (fs::is_symlink(p)) return "the archive became a link";
         if (textIn(p, "a") != kPacked) return "block a: " + textIn(p, "a").substr(0, 40);
         return fs::file_size(p) == 264u + 128 * 128 + kPacked.size() ? "" : "not packed";
     }},
    {"PlainFileSave",
     [](const std::string& dir) {
         const std::string p = dir + "/doc.xml";
         writeFile(p, "earlier\n");
         return p;
     },
     [](const std::string& p) {
         const int doc = markedDocument("plain");
         const int rc = ov()->IXMLMgr()->get(doc)->saveToFile(p.c_str());
         ov()->IXMLMgr()->close(doc);
         return rc;
     },
     [](const std::string& p) -> std::string {
         if (fs::is_symlink(p)) return "the file became a link";
         return readFile(p).find("marker=\"plain\"") != std::string::npos ? "" : "holds: " + readFile(p);
     }},
    {"FirstSaveIntoANewArchive",
     [](const std::string& dir) { return dir + "/new.cdc"; },
     [](const std::string& p) {
         const int doc = markedDocument("archived");
         const int rc = ov()->IXMLMgr()->get(doc)->save(p.c_str(), "doc");
         ov()->IXMLMgr()->close(doc);
         return rc;
     },
     [](const std::string& p) -> std::string {
         const int doc = ov()->IXMLMgr()->load(p.c_str(), "doc");
         if (doc < 0) return "the document does not load: " + std::to_string(doc);
         const String marker = ov()->IXMLMgr()->get(doc)->getAttributeString("marker", "");
         ov()->IXMLMgr()->close(doc);
         return marker == "archived" ? "" : "marker " + std::string(marker.c_str());
     },
     true},
    {"CreateArchive",
     [](const std::string& dir) { return dir + "/made.cdc"; },
     [](const std::string& p) {
         const int id = ov()->IArchiveMgr()->create(p.c_str(), 0);
         if (id < 0) return id;
         const int rc = addText(ov()->IArchiveMgr()->get(id), "a", "made", ABS_ZLIB);
         ov()->IArchiveMgr()->close(id);
         return rc;
     },
     [](const std::string& p) -> std::string { return textIn(p, "a") == "made" ? "" : "block a: " + textIn(p, "a"); },
     true},
};

// What a user may have at the name the kit once wrote its temporary file under, "<file>.tmp": put(at)
// makes it (files it points to or holds go beside, in dir), kept(at) what changed about it ("" when
// nothing did).
struct InTheWay {
    const char* name;
    std::function<void(const std::string& at, const std::string& dir)> put;
    std::function<std::string(const std::string& at, const std::string& dir)> kept;
};

const InTheWay kInTheWay[] = {
    {"LinkToAUserFile",
     [](const std::string& at, const std::string& dir) {
         writeFile(dir + "/notes.txt", "the user's notes\n");
         fs::create_symlink("notes.txt", at);
     },
     [](const std::string& at, const std::string& dir) -> std::string {
         if (!fs::is_symlink(at) || fs::read_symlink(at) != "notes.txt") return "the link changed";
         const std::string notes = readFile(dir + "/notes.txt");
         return notes == "the user's notes\n" ? "" : "notes.txt now holds " + std::to_string(notes.size()) + " bytes";
     }},
    {"DanglingLink",
     [](const std::string& at, const std::string&) { fs::create_symlink("nowhere.txt", at); },
     [](const std::string& at, const std::string& dir) -> std::string {
         if (!fs::is_symlink(at) || fs::read_symlink(at) != "nowhere.txt") return "the link changed";
         return fs::exists(fs::symlink_status(dir + "/nowhere.txt")) ? "the file it names was made" : "";
     }},
    {"UserFile",
     [](const std::string& at, const std::string&) { writeFile(at, "the user's own file\n"); },
     [](const std::string& at, const std::string&) -> std::string {
         if (!fs::is_regular_file(fs::symlink_status(at))) return "the file is gone";
         return readFile(at) == "the user's own file\n" ? "" : "the file changed";
     }},
    {"Directory",
     [](const std::string& at, const std::string&) {
         fs::create_directory(at);
         writeFile(at + "/inside.txt", "inside\n");
     },
     [](const std::string& at, const std::string&) -> std::string {
         if (!fs::is_directory(fs::symlink_status(at))) return "the directory is gone";
         return readFile(at + "/inside.txt") == "inside\n" && entriesIn(at).size() == 1 ? "" : "its contents changed";
     }},
};

class TemporaryNames : public KitTest {};

// The suffixes the kit's temporary names take while a test sets them: kFirstBits, then one more
// at each name tried. nameBitsTried counts the names tried.
constexpr uint64_t kFirstBits = 0x5eed;
unsigned nameBitsTried = 0;
uint64_t countingBits() { return kFirstBits + nameBitsTried++; }
// Every name tried is the same one.
uint64_t sameBits() {
    ++nameBitsTried;
    return kFirstBits;
}

// Sets where the suffixes of temporary names come from for as long as it lives.
class NameBits {
public:
    explicit NameBits(uint64_t (*next)()) {
        nameBitsTried = 0;
        Internal::setTemporaryNameBits(next);
    }
    ~NameBits() { Internal::setTemporaryNameBits(nullptr); }
};

// Where the thing in the way lies: the name the kit once wrote its temporary file under, and the
// first name it tries now (so it must try another).
struct Where {
    const char* name;
    std::function<std::string(const std::string& file)> at;
};

const Where kWhere[] = {
    {"OldName", [](const std::string& file) { return file + ".tmp"; }},
    {"FirstNameTried", [](const std::string& file) { return Internal::temporaryName(file, kFirstBits); }},
};

TEST_F(TemporaryNames, WhatLiesAtANameBesideTheFileStaysAsItWas) {
    for (const Making& making : kMakings) {
        for (const Operation& op : kOperations) {
            for (const InTheWay& way : kInTheWay) {
                for (const Where& where : kWhere) {
                    const std::string row = std::string(making.name) + "/" + op.name + "/" + way.name + "/" + where.name;
                    SCOPED_TRACE(row);
                    MakingFiles files(making);
                    const std::string dir = temp.file(row);
                    fs::create_directories(dir);
                    const std::string file = op.prepare(dir);
                    ASSERT_FALSE(HasFatalFailure());
                    const std::string at = where.at(file);
                    way.put(at, dir);
                    std::set<std::string> expected = entriesIn(dir);
                    expected.insert(fs::path(file).filename().string());

                    NameBits bits(countingBits);
                    EXPECT_GE(op.run(file), 0);
                    if (op.placedStraight && !making.named) {
                        EXPECT_EQ(nameBitsTried, 0u) << "a new archive took a name of the kit's before its path";
                    } else {
                        EXPECT_GE(nameBitsTried, 1u) << "no temporary name was tried";
                    }
                    EXPECT_EQ(way.kept(at, dir), "");
                    EXPECT_EQ(op.whole(file), "");
                    EXPECT_EQ(entriesIn(dir), expected) << "a temporary file was left, or something went";
                    EXPECT_EQ(ov()->IArchiveMgr()->getCount(), 0);
                }
            }
        }
    }
}

// Every name the kit tries is taken: the operation fails, nothing at the name or the file changes,
// and nothing of the operation's own is left. (A new archive with no name meanwhile tries none.)
TEST_F(TemporaryNames, EveryNameTakenFailsLeavingEverythingAsItWas) {
    for (const Making& making : kMakings) {
        for (const Operation& op : kOperations) {
            if (op.placedStraight && !making.named) continue;
            for (const InTheWay& way : kInTheWay) {
                const std::string row = std::string(making.name) + "/" + op.name + "/" + way.name;
                SCOPED_TRACE(row);
                MakingFiles files(making);
                const std::string dir = temp.file(row);
                fs::create_directories(dir);
                const std::string file = op.prepare(dir);
                ASSERT_FALSE(HasFatalFailure());
                const std::string at = Internal::temporaryName(file, kFirstBits);
                way.put(at, dir);
                const std::set<std::string> before = entriesIn(dir);
                const bool existed = fs::exists(file);
                const std::string bytes = existed ? readFile(file) : "";

                NameBits bits(sameBits);
                EXPECT_LT(op.run(file), 0);
                EXPECT_GE(nameBitsTried, 2u) << "the name was tried only once";
                EXPECT_EQ(way.kept(at, dir), "");
                EXPECT_EQ(entriesIn(dir), before) << "a file was left, or something went";
                EXPECT_EQ(fs::exists(file), existed);
                if (existed) {
                    EXPECT_TRUE(readFile(file) == bytes) << "the file changed";
                }
                EXPECT_EQ(ov()->IArchiveMgr()->getCount(), 0);
            }
        }
    }
}

// ---- Owner, group and mode of a replaced file ----------------------------------------------------

struct Replacing {
    const char* name;
    std::function<std::string(const std::string& dir)> prepare;
    std::function<int(const std::string& file)> run;
    // As the file's owner: 0 when the result opens and can be written as before.
    std::function<int(const std::string& file)> usable;
};

const Replacing kReplacing[] = {
    {"Defrag", kOperations[0].prepare, kOperations[0].run,
     [](const std::string& p) {
         const int id = ov()->IArchiveMgr()->load(p.c_str(), nullptr, 0);
         if (id < 0) return 10;
         Archive* a = ov()->IArchiveMgr()->get(id);
         const bool written = loadText(a, "a") == kPacked && addText(a, "b", "the owner's", ABS_ZLIB) == 0;
         ov()->IArchiveMgr()->close(id);
         return written ? 0 : 11;
     }},
    {"PlainFileSave", kOperations[1].prepare, kOperations[1].run,
     [](const std::string& p) {
         FILE* f = std::fopen(p.c_str(), "r+");
         if (!f) return 10;
         std::fclose(f);
         return 0;
     }},
};

// Run as root on a file of another user: the file that takes its place is still that user's, in
// their group, with its mode, and they can still open it for writing.
TEST_F(TemporaryNames, AReplacedFileKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    for (const Making& making : kMakings) {
        for (const Replacing& op : kReplacing) {
            for (const mode_t mode : {mode_t(0640), mode_t(0600)}) {
                const std::string row = std::string(making.name) + "/" + op.name + "/" + std::to_string(mode);
                SCOPED_TRACE(row);
                MakingFiles files(making);
                const std::string dir = temp.file(row);
                fs::create_directories(dir);
                ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
                const std::string file = op.prepare(dir);
                ASSERT_FALSE(HasFatalFailure());
                ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
                ASSERT_EQ(::chmod(file.c_str(), mode), 0);

                EXPECT_EQ(op.run(file), 0);
                struct stat st;
                ASSERT_EQ(::lstat(file.c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, 65534u);
                EXPECT_EQ(st.st_gid, 65534u);
                EXPECT_EQ(st.st_mode, S_IFREG | mode);
                const int result = asUnprivilegedUser([&] { return op.usable(file); });
                if (result == kCouldNotDrop) GTEST_SKIP() << "root could not drop to an unprivileged user";
                EXPECT_EQ(result, 0) << "the owner cannot use the file";
            }
        }
    }
}

// ---- A file made at the path of a new archive while it is written --------------------------------

struct Creating {
    const char* name;
    std::function<int(const std::string& p)> run;
};

const Creating kCreating[] = {
    {"FirstSaveIntoANewArchive", kOperations[2].run},
    {"CreateArchive", kOperations[3].run},
};

// Someone makes a file at the path between the first write of the new archive and its end: the
// archive does not replace it (nor write into it); the operation fails with an error line and
// leaves nothing of its own.
TEST_F(TemporaryNames, AFileMadeAtTheArchivesPathMeanwhileStays) {
    for (const Making& making : kMakings) {
        for (const Creating& op : kCreating) {
            const std::string row = std::string(making.name) + "/" + op.name;
            SCOPED_TRACE(row);
            MakingFiles files(making);
            const std::string dir = temp.file(row);
            fs::create_directories(dir);
            const std::string p = dir + "/new.cdc";
            struct Put {
                std::string path;
            } put{p};
            Internal::atArchiveWrite(
                1, [](void* user) { writeFile(static_cast<Put*>(user)->path, "made meanwhile\n"); }, &put);
            const int rc = op.run(p);
            Internal::atArchiveWrite(0, nullptr, nullptr);
            EXPECT_EQ(rc, -568);
            EXPECT_TRUE(readFile(p) == "made meanwhile\n") << "the file now holds " << readFile(p).size() << " bytes";
            EXPECT_EQ(entriesIn(dir), std::set<std::string>{"new.cdc"});
            EXPECT_EQ(ov()->IArchiveMgr()->getCount(), 0);
        }
    }
    for (const Making& making : kMakings)
        EXPECT_EQ(countOf(logText(), "[ArchiveMgr] Error: '" + temp.file(std::string(making.name) + "/FirstSaveIntoANewArchive/new.cdc") +
                                         "' was made by someone else while a save wrote it; the save is not kept.\n"),
                  1u);
}

}  // namespace
