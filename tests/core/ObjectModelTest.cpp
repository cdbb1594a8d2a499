// ID and name rules of the shared manager implementation, seen through real managers.
#include "support/TestSupport.h"

#include "core/ObjectModel.h"
#include "support/NameIndexCheck.h"

#include <iterator>
#include <new>

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// One name and the answer create() should give: -1 for an empty name or a reserved first
// character, -2 for a name in use, otherwise the new ID.
struct NameCase {
    const char* label;
    std::string name;
    int expected;  // >= 0: an ID is expected; else the code
};

class LogMgrNames : public KitTest {};

TEST_F(LogMgrNames, CreateFollowsTheNameRules) {
    LogMgr* logs = kit->ILogMgr();
    const std::string long63(63, 'a');
    // The order matters, since all cases run on one manager: "in use" needs "plain" before it, and
    // the last needs the 63-character name. Refused names use up no ID, so after 0x03000001 for
    // "game" the next success gets 0x03000002 despite two refusals in between.
    const NameCase cases[] = {
        {"empty", "", -1},
        {"reserved #", "#x", -1},
        {"reserved @", "@ov8/x", -1},
        {"plain", "game", 0x03000001},
        {"in use", "game", -2},
        {"default in use", "default", -2},
        {"63 characters", long63, 0x03000002},
        {"cut to 63 collides", long63 + "b", -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(logs->create(c.name.c_str()), c.expected);
    }
    // A name is kept up to 63 characters. The last case has 64, is cut to the same 63 and so
    // collides.
    EXPECT_EQ(logs->get(0x03000002)->getName().size(), 63u);
    EXPECT_EQ(OrvalithTest::countOf(logText(), "couldn't create new log 'game' as its name is already in use."), 1u);
    // The default log, "game" and the 63-character one.
    EXPECT_EQ(logs->getCount(), 3);
}

TEST_F(LogMgrNames, IdsAreNeverReused) {
    LogMgr* logs = kit->ILogMgr();
    int a = logs->create("a");
    EXPECT_EQ(a, 0x03000001);
    EXPECT_TRUE(logs->close(a));
    EXPECT_FALSE(logs->close(a));
    EXPECT_EQ(logs->get(a), nullptr);
    // Closing frees the name but not the number: "a" can be created again, under the next ID.
    EXPECT_EQ(logs->create("a"), 0x03000002);
}

// The codes are -1 for an unusable name, -2 for one in use, -3 for an unknown ID and 0 for
// success. The refused attempts leave "a" in place, so the final rename starts from it.
TEST_F(LogMgrNames, RenameRules) {
    LogMgr* logs = kit->ILogMgr();
    int a = logs->create("a");
    logs->create("b");
    EXPECT_EQ(logs->setName(a, ""), -1);
    EXPECT_EQ(logs->setName(a, "@x"), -1);
    EXPECT_EQ(logs->setName(a, "b"), -2);
    EXPECT_EQ(logs->setName(a, "a"), -2);  // its own name counts as in use
    EXPECT_EQ(logs->setName(0x03000099, "zz"), -3);
    EXPECT_EQ(logs->setName(a, "renamed"), 0);
    EXPECT_EQ(logs->get(a)->getName(), "renamed");
    EXPECT_NE(logText().find("couldn't modify the log name to 'a' as it is already in use."), std::string::npos);
}

TEST_F(LogMgrNames, DefaultLogSurvivesCloseAll) {
    LogMgr* logs = kit->ILogMgr();
    logs->create("a");
    logs->create("b");
    // The default log cannot be closed by its own ID. close(0) means all the others, and answers
    // false when none is left to close, as in the second call.
    EXPECT_FALSE(logs->close(0x03000000));
    EXPECT_TRUE(logs->close(0));
    EXPECT_FALSE(logs->close(0));
    EXPECT_EQ(logs->getCount(), 1);
    EXPECT_EQ(logs->get(0), log);
}

// checkString works on the string in place: it cuts 70 characters to 63 for a limit of 64, and
// leaves a refused "#a" as it was. Its -2 means a reserved first character, whereas the log
// manager's create() answers -1 for that and keeps -2 for a name in use.
TEST(ObjectModelStrings, CheckStringAndReservedPrefix) {
    struct {
        std::string in;
        bool allowReserved;
        int code;
        std::string out;
    } cases[] = {
        {"", true, -1, ""},        {"#a", false, -2, "#a"},         {"#a", true, 0, "#a"},
        {"@b", false, -2, "@b"},   {std::string(70, 'x'), false, 0, std::string(63, 'x')},
        {"ok", false, 0, "ok"},
    };
    for (auto& c : cases) {
        String name = c.in.c_str();
        EXPECT_EQ(PIMPL_M::checkString(name, 64, c.allowReserved), c.code) << c.in;
        EXPECT_EQ(std::string(name.c_str()), c.out);
    }
    String reserved = "#S_hero";
    // The reserved character is swapped for '_' and returned, so the caller can put it back later:
    // "#S_hero" becomes "_S_hero" and then "#S_hero" again. The return value has to be kept, as
    // the cleaned name no longer tells which character it was.
    char c = PIMPL_M::cleanReservedPrefix(reserved);
    EXPECT_EQ(c, '#');
    EXPECT_EQ(reserved, "_S_hero");
    PIMPL_M::restoreReservedPrefix(reserved, c);
    EXPECT_EQ(reserved, "#S_hero");
    String plain = "plain";
    // 0 says there was nothing to replace, and restoring with 0 leaves the name alone.
    EXPECT_EQ(PIMPL_M::cleanReservedPrefix(plain), 0);
    PIMPL_M::restoreReservedPrefix(plain, 0);
    EXPECT_EQ(plain, "plain");
}

// A bare object for driving the shared manager part alone.
class Plain : public ObjectBase {
public:
    Plain(uint32_t id, const String& name) {
        state.id = id;
        state.name = name;
    }
    int info(int) override { return 1; }
    const String& getName() const override { return state.name; }
    int getID() const override { return static_cast<int>(state.id); }

private:
    PIMPL_O state;
};

const ManagerTraits kPlainTraits = {"PlainMgr", "\n[Plain Manager] Info:\n", "- none\n", "'%s' in use\n", "'%s' in use\n"};

// The factory handed to createObject. With nothrow, a failed allocation of the object comes back
// as null instead of an exception.
ObjectBase* makePlain(uint32_t id, const String& name) { return new (std::nothrow) Plain(id, name); }

// IDs are handed out upwards from the base, here to a, b and c as 0x7E000000 to 0x7E000002. The
// part answers with raw codes: -255 for a name in use and -1791 for an unknown ID, where the log
// manager's public calls give -2 and -3.
TEST(NameIndex, FollowsCreateRenameCloseAndDetach) {
    PIMPL_M m(0x7E000000, kPlainTraits);
    const int a = m.createObject("a", makePlain);
    const int b = m.createObject("b", makePlain);
    const int c = m.createObject("c", makePlain);
    ASSERT_EQ(a, 0x7E000000);
    EXPECT_EQ(m.createObject("a", makePlain), -255);
    // An empty text means that the index and the objects agree.
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(m), "");

    // Renames: the old name is free at once, the new one taken; its own name counts as taken.
    EXPECT_EQ(m.rename(b, "d"), 0);
    EXPECT_EQ(m.rename(c, "d"), -255);
    EXPECT_EQ(m.rename(c, "c"), -255);
    EXPECT_EQ(m.rename(0x7E0000FF, "e"), -1791);
    EXPECT_EQ(m.checkName("b"), 0u);
    EXPECT_EQ(m.checkName("d"), uint32_t(b));
    // The refused second "a" used no ID, so the fourth object gets number 3.
    EXPECT_EQ(m.createObject("b", makePlain), 0x7E000003);
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(m, {"b"}), "");

    // Names shared as children share their root's: the lowest ID answers, in whatever order the
    // sharers took the name, and the next lowest once it closes.
    const int late = m.createObject("fork", makePlain);
    const int later = m.createObject("fork2", makePlain);
    // setObjectName skips the in-use check that rename makes, which is how several objects come to
    // share a name. The higher ID takes "c" first, so the order of adding differs from the order
    // of the IDs: 2, 5, 4.
    m.setObjectName(m.find(later), "c");
    m.setObjectName(m.find(late), "c");
    EXPECT_EQ(m.checkName("c"), uint32_t(c));
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(m, {"fork", "fork2"}), "");
    EXPECT_TRUE(m.closeObjects(c));
    EXPECT_EQ(m.checkName("c"), uint32_t(late));
    // An object taken out without being deleted takes its name along.
    ObjectBase* held = m.find(late);
    // Detaching hands the object over to the test, which has to delete it. The pointer is fetched
    // beforehand because the manager can no longer find the object afterwards.
    m.detachObject(m.objects.find(uint32_t(late)));
    delete held;
    EXPECT_EQ(m.checkName("c"), uint32_t(later));
    // Six objects were created; closing c and detaching late leaves four.
    EXPECT_EQ(m.stat.current, 4u);

    // A loader's reserved first character comes back through the index too.
    const int loaded = m.createObject("_kit", makePlain);
    m.restoreReservedPrefix(m.find(loaded), '@');
    EXPECT_EQ(m.checkName("@kit"), uint32_t(loaded));
    EXPECT_EQ(m.checkName("_kit"), 0u);
    // An object the manager does not hold changes its name without touching the index.
    Plain outside(0x7E000000, "outside");
    m.setObjectName(&outside, "a");
    EXPECT_EQ(outside.getName(), "a");
    EXPECT_EQ(m.checkName("outside"), 0u);
    EXPECT_EQ(m.checkName("a"), uint32_t(a));

    // Closing all but the kept ones frees exactly the closed names.
    EXPECT_TRUE(m.closeObjects(0, [&](ObjectBase* o) { return o->getID() == a; }));
    EXPECT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(OrvalithTest::nameIndexMismatch(m, {"b", "c", "d", "@kit", "fork"}), "");
    EXPECT_TRUE(m.closeObjects(a));
    EXPECT_EQ(m.checkName("a"), 0u);
    // Numbers 0 to 6 are used up, so even an emptied manager continues with 7.
    EXPECT_EQ(m.createObject("a", makePlain), 0x7E000007);
}

// Many random creates, renames, shared names and closes over a few names, checked against the
// objects after every step.
TEST(NameIndex, StaysRightThroughRandomChanges) {
    // The seed is fixed, so a failure at a given step can be repeated.
    PIMPL_M m(0x7E000000, kPlainTraits);
    const char* pool[] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped before the modulo.
        return (seed >> 8) % n;
    };
    auto anyOpen = [&m, &next]() -> ObjectBase* {
        // Without this check an empty manager would lead to next(0), a division by zero.
        if (m.objects.empty()) return nullptr;
        auto it = m.objects.begin();
        std::advance(it, next(uint32_t(m.objects.size())));
        return it->second;
    };
    for (int step = 0; step < 3000; ++step) {
        const char* name = pool[next(8)];
        // Two chances in five create, and one each renames, shares or closes. Results are ignored
        // because with eight names a refusal is an ordinary outcome; what counts is that the index
        // stays right after it.
        switch (next(5)) {
            case 0:
            case 1: m.createObject(name, makePlain); break;
            case 2:
                if (ObjectBase* o = anyOpen()) m.rename(o->getID(), name);
                break;
            case 3:
                if (ObjectBase* o = anyOpen()) m.setObjectName(o, name);  // shared, as a child's
                break;
            case 4:
                if (ObjectBase* o = anyOpen()) m.closeObjects(o->getID());
                break;
        }
        const std::string mismatch =
            OrvalithTest::nameIndexMismatch(m, {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"});
        ASSERT_EQ(mismatch, "") << "after step " << step;
    }
}

class ManagerDumps : public KitTest {};

TEST_F(ManagerDumps, SummaryEmptyAndObjectTexts) {
    AudioTrackMgr* tracks = kit->IAudioTrackMgr();
    // -1 asks for the summary alone, which ends in a blank line after the decoders; 0 goes on to
    // the list of objects, or the line saying there are none. Both texts are looked for in the
    // same log.
    tracks->info(-1);
    tracks->info(0);
    const std::string text = logText();
    // The counters, the manager's own lines, then the objects (none here).
    const std::string summary =
        "\n[AudioTrack Manager] Info:\n|  Total unique elements opened: 0\n|  Maximum unique elements opened: 0\n"
        "|  Current unique elements opened: 0\n|  Keep Source Data: No\n";
    EXPECT_NE(text.find(summary), std::string::npos) << text;
    EXPECT_NE(text.find("|  Decoders: none\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("|  Decoders: none\n|  \n|  - There is not any AudioTrack created.\n\n"), std::string::npos)
        << text;

    kit->ILogMgr()->create("second");
    kit->ILogMgr()->info(0);
    const std::string dump = logText();
    // The default log counts as an element, so one created log makes two.
    EXPECT_NE(dump.find("|  Total elements opened: 2\n|  Maximum elements opened: 2\n|  Current elements opened: 2\n"),
              std::string::npos);
    EXPECT_NE(dump.find("|  - Log id 0x3000001 'second': \n|    LogMode: LM_NULL - LogLevel: LL_INFO\n"
                        "|    Status: disabled - TimeStamp: disabled\n|    File ''\n"),
              std::string::npos)
        << dump;
}

// Main is started and ended by hand rather than by the fixture, because the messages under test
// are written during Terminate itself. They go to a file, which can still be read once the kit and
// its logs are gone.
TEST(ManagerShutdown, LeftoversAreReportedThenDumpedAtDebugLevel) {
    OrvalithTest::TempDir temp;
    const std::string path = temp.file("shutdown.log");
    Main* kit = Main::Instance();
    ASSERT_TRUE(kit->ILogMgr()->get(0)->init("Shutdown", LL_DEBUG, LM_FILE, path.c_str()));
    kit->ILogMgr()->create("left1");
    kit->ILogMgr()->create("left2");
    ASSERT_TRUE(kit->IConfigMgr()->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    ASSERT_GT(kit->IAudioTrackMgr()->create("track"), 0);
    Main::Terminate();
    EXPECT_FALSE(Main::isInit());
    const std::string text = OrvalithTest::readFile(path);
    EXPECT_NE(text.find("\n[AudioTrackMgr] Warning: your application has left 1 elements opened.\n"
                        "\n[AudioTrack Manager] Info:\n"),
              std::string::npos)
        << text;
    // Only left1 and left2 are counted; the default log is not a leftover.
    EXPECT_NE(text.find("\n[LogMgr] Warning: your application has left 2 elements opened.\n"), std::string::npos);
    // Shut-down order: audio before the timer and screens, the closing line before the logs go.
    EXPECT_LT(text.find("[AudioTrackMgr] Warning"), text.find("VEZ closed."));
    EXPECT_LT(text.find("VEZ closed."), text.find("[LogMgr] Warning"));
}

}  // namespace
