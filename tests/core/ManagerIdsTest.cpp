// The end of a manager's IDs: each manager hands out the IDs of its 24-bit count and then refuses
// to make objects, by every path that makes one, without touching an object it holds. The test hook
// moves a count near its end instead of making 16 million objects.
#include "support/TestSupport.h"

#include "core/ObjectModel.h"
#include "graphics/FontStrip.h"

#include <SDL3/SDL.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

constexpr uint32_t kLastCount = PIMPL_M::kIdsPerRun - 1;

std::string refusal(const char* tag, const std::string& name) {
    return std::string("[") + tag + "] Error: couldn't create '" + name + "' as all 16777216 IDs of this run have been handed out.";
}

// Refusal lines of that manager in text for a name that ends in `name` (an archive's is its path).
size_t refusals(const std::string& text, const char* tag, const char* name) {
    const std::string head = std::string("[") + tag + "] Error: couldn't create '";
    const std::string tail = std::string(name) + "' as all 16777216 IDs of this run have been handed out.";
    size_t found = 0;
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.size() >= head.size() + tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            ++found;
    }
    return found;
}

int imageOf(SDL_Surface* s, const char* name) {
    if (!s) return -1;
    const int id = Main::Instance()->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id;
}

// An 8 x 8 opaque image for a resource to take.
int freshImage(const char* name) {
    return imageOf(OrvalithTest::filledSurface(8, 8, SDL_PIXELFORMAT_ARGB8888, {10, 20, 30, 255}), name);
}

// A strip a font takes.
int stripImage(const char* name) { return imageOf(OrvalithTest::fontStrip(OrvalithTest::StripLayout()), name); }

// A path other than create that makes an object (a load, a child, a copy), given the first object,
// and the code it must refuse with once the count is used up.
struct OtherPath {
    const char* what;
    int code;
    std::function<int(int first)> make;
};

// One manager as the table sees it.
struct Maker {
    const char* tag;
    uint32_t countOwner;  // the prefix the hook knows the manager by
    uint32_t idPrefix;    // the top byte of the IDs it hands out here
    int inUse;            // the manager's ID-in-use code, which create refuses with
    std::function<int(const char* name)> make;
    std::vector<OtherPath> others;
    std::function<const void*(int id)> get;
    std::function<int()> count;
};

class ManagerIds : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }

    // A resource of a kind that takes an image, with one assigned, so that a child can be made.
    template <class Mgr>
    static int resourceWithImage(Mgr* mgr, const char* name, int (*image)(const char*)) {
        const int id = mgr->create(name);
        if (id < 0) return id;
        const std::string imageName = std::string("img-") + name;
        if (mgr->get(id)->assignImage(image(imageName.c_str()), true) != 0) return -1;
        return id;
    }
    template <class Mgr>
    Maker resource(const char* tag, uint32_t prefix, int inUse, Mgr* mgr, int (*image)(const char*) = freshImage) {
        return {tag,
                prefix,
                prefix,
                inUse,
                [mgr, image](const char* n) { return resourceWithImage(mgr, n, image); },
                {{"child", inUse, [mgr](int first) { return mgr->child(first); }}},
                [mgr](int id) -> const void* { return mgr->get(id); },
                [mgr] { return mgr->getCount(); }};
    }
};

TEST_F(ManagerIds, EveryManagerRefusesOnceItsCountIsUsedUp) {
    ASSERT_TRUE(kit->IConfigMgr()->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    LogMgr* logs = kit->ILogMgr();
    ConfigMgr* screens = kit->IConfigMgr();
    ArchiveMgr* archives = kit->IArchiveMgr();
    XMLMgr* xml = kit->IXMLMgr();
    ImageMgr* images = kit->IImageMgr();
    AudioTrackMgr* tracks = kit->IAudioTrackMgr();
    SceneMgr* scenes = kit->ISceneMgr();
    GUIMgr* gui = kit->IGUIMgr();
    // An archive file that is not open, for the archive manager's load.
    const std::string spare = temp.file("spare.cdc");
    const int spareId = archives->create(spare.c_str(), 0);
    ASSERT_GT(spareId, 0);
    ASSERT_TRUE(archives->close(spareId));

    const Maker makers[] = {
        {"LogMgr", 0x03000000, 0x03000000, -3, [logs](const char* n) { return logs->create(n); }, {},
         [logs](int id) -> const void* { return logs->get(id); }, [logs] { return logs->getCount(); }},
        {"ConfigMgr", 0x04000000, 0x04000000, -254, [screens](const char* n) { return screens->create(n); }, {},
         [screens](int id) -> const void* { return screens->get(id); }, [screens] { return screens->getCount(); }},
        {"ArchiveMgr", 0x02000000, 0x02000000, -212,
         [this, archives](const char* n) { return archives->create(temp.file(n).c_str(), 0); },
         {{"load", -56, [archives, spare](int) { return archives->load(spare.c_str(), nullptr, 0); }}},
         [archives](int id) -> const void* { return archives->get(id); }, [archives] { return archives->getCount(); }},
        {"XMLMgr", 0x08000000, 0x08000000, -254, [xml](const char* n) { return xml->create(n); },
         {{"load from a buffer", -254, [xml](int) { return xml->loadFromBuffer("<a/>", 4, "parsed"); }}},
         [xml](int id) -> const void* { return xml->get(id); }, [xml] { return xml->getCount(); }},
        resource("CursorMgr", 0x12000000, -253, kit->ICursorMgr()),
        resource("TileMgr", 0x13000000, -254, kit->ITileMgr()),
        resource("SpriteMgr", 0x14000000, -254, kit->ISpriteMgr()),
        resource("FontMgr", 0x18000000, -254, kit->IFontMgr(), stripImage),
        // After the kinds that take images, which need images of their own.
        {"ImageMgr", 0x10000000, 0x10000000, -226, [](const char* n) { return freshImage(n); },
         {{"copy", -226, [images](int first) { return images->duplicate(first, "copy"); }},
          {"child", -226, [images](int first) { return images->child(first); }}},
         [images](int id) -> const void* { return images->get(id); }, [images] { return images->getCount(); }},
        {"AudioTrackMgr", 0x20000000, 0x20000000, -254, [tracks](const char* n) { return tracks->create(n); }, {},
         [tracks](int id) -> const void* { return tracks->get(id); }, [tracks] { return tracks->getCount(); }},
        {"SceneMgr", 0x60000000, 0x60000000, -254, [scenes](const char* n) { return scenes->create(n, 0); }, {},
         [scenes](int id) -> const void* { return scenes->get(id); }, [scenes] { return scenes->getCount(); }},
        // The GUI's kinds share one count: a console and a debug window are refused like a panel,
        // each with its kind's code.
        {"GUIMgr", 0, 0x42000000, -253, [gui](const char* n) { return gui->create(n, 0x42000000); },
         {{"console", -251, [gui](int) { return gui->create("console", 0x44000000); }},
          {"debug window", -249, [gui](int) { return gui->create("debug window", 0x48000000); }}},
         [gui](int id) -> const void* { return gui->getPanel(id); }, [gui] { return gui->getCount(); }},
    };
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.tag);
        // An object kept from the start: a count spilling into the prefix byte comes back to its
        // ID (or to another manager's IDs).
        const int first = m.make("first");
        ASSERT_GT(first, 0);
        const void* firstObject = m.get(first);
        ASSERT_NE(firstObject, nullptr);
        ASSERT_TRUE(Internal::setIdCount(m.countOwner, kLastCount - 1));

        const int last1 = m.make("last1");
        const int last2 = m.make("last2");
        EXPECT_EQ(static_cast<uint32_t>(last1), m.idPrefix | (kLastCount - 1)) << std::hex << last1;
        EXPECT_EQ(static_cast<uint32_t>(last2), m.idPrefix | kLastCount) << std::hex << last2;
        EXPECT_NE(m.get(last2), nullptr);

        const int held = m.count();
        const std::string before = logText();
        const int over = m.make("over");
        EXPECT_EQ(over, m.inUse) << std::hex << "0x" << over;
        EXPECT_EQ(refusals(logText(), m.tag, "over"), refusals(before, m.tag, "over") + 1);
        for (const OtherPath& path : m.others) {
            const int again = path.make(first);
            EXPECT_EQ(again, path.code) << path.what << std::hex << ": 0x" << again;
        }
        EXPECT_EQ(m.count(), held);
        EXPECT_EQ(m.get(first), firstObject);
        EXPECT_NE(m.get(last1), nullptr);
        EXPECT_NE(m.get(last2), nullptr);
    }
    // Nothing a refused archive create would have written.
    EXPECT_FALSE(std::filesystem::exists(temp.file("over.cdc")));
}

// The one ID handed out again, the default screen's after reset(0), comes back only with every
// screen gone; the count stays used up.
TEST_F(ManagerIds, ResetZeroGivesBackOnlyTheDefaultScreenWhenTheScreensRunOut) {
    ConfigMgr* screens = kit->IConfigMgr();
    ASSERT_TRUE(Internal::setIdCount(0x04000000, kLastCount));
    const int last = screens->create("last");
    EXPECT_EQ(last, 0x04FFFFFF);
    EXPECT_LT(screens->create("over"), 0);
    EXPECT_EQ(screens->reset(0), 0x04000000);
    EXPECT_EQ(screens->get(last), nullptr);
    EXPECT_EQ(screens->getCount(), 1);
    EXPECT_LT(screens->create("after"), 0);
    EXPECT_EQ(screens->getCount(), 1);
    EXPECT_EQ(refusals(logText(), "ConfigMgr", "after"), 1u);
}

TEST_F(ManagerIds, TheDefaultLogKeepsItsFileWhenTheLogsRunOut) {
    LogMgr* logs = kit->ILogMgr();
    ASSERT_TRUE(Internal::setIdCount(0x03000000, kLastCount));
    const int last = logs->create("last");
    EXPECT_EQ(last, 0x03FFFFFF);
    log->msg(LL_INFO, "\nbefore the refusal\n");
    EXPECT_LT(logs->create("over"), 0);
    EXPECT_EQ(logs->get(0), log);
    log->msg(LL_INFO, "\nafter the refusal\n");
    // The memory manager's lines still go through the default log, into the same file.
    CMem::msg("\nmemory line after the refusal\n");
    EXPECT_TRUE(logs->close(last));
    Main::Terminate();

    // Every line, in order, and the run's last line whole at the end of the file.
    const std::string text = OrvalithTest::readFile(logPath);
    const size_t banner = text.find("Application: KitTest");
    const size_t beforeLine = text.find("\nbefore the refusal\n");
    const size_t refused = text.find(refusal("LogMgr", "over"));
    const size_t afterLine = text.find("\nafter the refusal\n");
    const size_t memoryLine = text.find("\nmemory line after the refusal\n");
    ASSERT_NE(banner, std::string::npos) << text;
    ASSERT_NE(beforeLine, std::string::npos) << text;
    ASSERT_NE(refused, std::string::npos) << text;
    ASSERT_NE(afterLine, std::string::npos) << text;
    ASSERT_NE(memoryLine, std::string::npos) << text;
    EXPECT_LT(banner, beforeLine);
    EXPECT_LT(beforeLine, refused);
    EXPECT_LT(refused, afterLine);
    EXPECT_LT(afterLine, memoryLine);
    const std::string closing = "\n[Orvalith] Info: VEZ closed.\n";
    ASSERT_GE(text.size(), closing.size());
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing) << text;
    EXPECT_EQ(countOf(text, "VEZ closed."), 1u);
}

}  // namespace
