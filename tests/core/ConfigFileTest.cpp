// The configuration file: what is written, that loading brings everything back (on disk and in an
// archive), and how values out of range or missing are read.
#include "support/TestSupport.h"

#include <SDL3/SDL.h>
#include <tinyxml2.h>

#include <filesystem>
#include <vector>

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// Google Test cases that drive the configuration manager through a real kit and check it from both
// sides: the XML it writes, read with tinyxml2, and the state it holds after a load. A round trip
// applies one set of values, saves, changes them with scramble, loads and compares, so a value
// that the load skipped shows up. ConfigFile holds the helpers and value sets, and
// ConfigFileValues adds loading of hand-written text. The expected structs hold plain integers,
// cast to the manager's enums when applied and compared as numbers when read back. Order matters:
// scramble and expectA rely on the screen "tools" that applyA creates.
struct ScreenState {
    std::string title;
    int driver, mode, vsync, border, x, y, width, height, logical;
};

// The format fields are the raw numbers found in the file's attributes. They count only while open
// is true: setAudio and expectAudio ignore them for a closed output, but apply and compare the
// five gains either way.
struct AudioState {
    bool open;
    int frequency, sample, channels;
    float master, music, sfx, voice, custom;
};

// Each test gets its own fixture object, so screens, gains and log text start from what
// KitTest::SetUp prepares. The hint is set after that call and before a test body can show a
// screen.
class ConfigFile : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Windows present without OpenGL: Mesa, once unloaded, leaves allocations behind that the
        // leak checker would blame on the test.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    ConfigMgr* config() { return kit->IConfigMgr(); }

    Screen* screenNamed(const char* name) {
        // Tries 64 ids, 0x04000000 to 0x0400003F, and returns the first screen whose name matches.
        // A screen with an id outside that range is reported as null, the same as one that does
        // not exist.
        for (int id = 0x04000000; id < 0x04000040; ++id)
            if (Screen* s = config()->get(id); s && s->getName() == name) return s;
        return nullptr;
    }

    // A failed ASSERT returns from this helper only, so the calling test goes on with a half
    // configured screen and may report further mismatches.
    static void configure(Screen* s, const ScreenState& want) {
        ASSERT_TRUE(s->setTitle(want.title.c_str()));
        ASSERT_TRUE(s->setDriver(static_cast<eConfigRendererDriver>(want.driver)));
        ASSERT_TRUE(s->setVSync(want.vsync != 0));
        ASSERT_TRUE(s->setBorder(want.border != 0));
        ASSERT_TRUE(s->setMode(CSM_WINDOW));  // a fullscreen screen keeps its size
        ASSERT_TRUE(s->setSize(want.width, want.height));
        // The wanted mode comes after the size, because setting it earlier could leave the screen
        // at its old size. With toolsA the screen goes to window mode, takes 640 by 480, and then
        // gets mode 1.
        ASSERT_TRUE(s->setMode(static_cast<eConfigScreenMode>(want.mode)));
        ASSERT_TRUE(s->setPosition(want.x, want.y));
        // Only the presentation mode is under test: expectState passes null for the two sizes and
        // compares just the mode.
        ASSERT_TRUE(s->setLogicalPresentation(-1, -1, static_cast<SDL_RendererLogicalPresentation>(want.logical)));
    }

    static void expectState(Screen* s, const ScreenState& want) {
        // Callers pass the result of screenNamed straight in, so a missing screen has to end the
        // check here before it is dereferenced.
        ASSERT_NE(s, nullptr);
        SCOPED_TRACE(s->getName().c_str());
        SDL_RendererLogicalPresentation logical;
        s->getLogicalPresentation(nullptr, nullptr, &logical);
        EXPECT_EQ(s->getTitle(), want.title.c_str());
        EXPECT_EQ(s->getDriver(), want.driver);
        EXPECT_EQ(s->getMode(), want.mode);
        EXPECT_EQ(s->getVSync(), want.vsync != 0);
        EXPECT_EQ(s->getBorder(), want.border != 0);
        EXPECT_EQ(s->getX(), want.x);
        EXPECT_EQ(s->getY(), want.y);
        EXPECT_EQ(s->getWidth(), want.width);
        EXPECT_EQ(s->getHeight(), want.height);
        EXPECT_EQ(static_cast<int>(logical), want.logical);
    }

    // Opening can fail, and the ASSERT then returns before any gain is set. The gains are set
    // after the output is opened or closed, so the value given here is the last one applied.
    void setAudio(const AudioState& a) {
        if (a.open)
            ASSERT_TRUE(config()->audioInit(static_cast<eConfigAudioFreq>(a.frequency),
                                            static_cast<eConfigAudioSample>(a.sample),
                                            static_cast<eConfigAudioMode>(a.channels)));
        else
            config()->audioClose();
        config()->audioSetMasterGain(a.master);
        config()->audioSetTagGain(ATT_MUSIC, a.music);
        config()->audioSetTagGain(ATT_SFX, a.sfx);
        config()->audioSetTagGain(ATT_VOICE, a.voice);
        config()->audioSetTagGain(ATT_CUSTOM, a.custom);
    }

    // The audio values as the configuration now stands, read from a file saved for the purpose:
    // the output format is what was asked for, the device may mix in another.
    void expectAudio(const AudioState& a) {
        // Every call writes the same file again, so the values read are those of the latest save
        // and not of an earlier check in the same test.
        const std::string path = temp.file("probe.xml");
        ASSERT_EQ(config()->save(path.c_str(), ""), 0);
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
        const tinyxml2::XMLElement* audio = doc.FirstChildElement("ov8_config")->FirstChildElement("audio");
        EXPECT_EQ(audio->IntAttribute("status"), a.open ? 1 : 0);
        // Compares in both directions: an open output must have a mixer and a closed one must have
        // none, whatever the file says.
        EXPECT_EQ(config()->audioGetMixer() != nullptr, a.open);
        if (a.open) {
            EXPECT_EQ(audio->IntAttribute("frequency"), a.frequency);
            EXPECT_EQ(audio->IntAttribute("sampling"), a.sample);
            EXPECT_EQ(audio->IntAttribute("mode"), a.channels);
        }
        // The gains are asked from the manager itself and not from the probe file, so they are
        // compared for a closed output too.
        EXPECT_FLOAT_EQ(config()->audioGetMasterGain(), a.master);
        EXPECT_FLOAT_EQ(config()->audioGetTagGain(ATT_MUSIC), a.music);
        EXPECT_FLOAT_EQ(config()->audioGetTagGain(ATT_SFX), a.sfx);
        EXPECT_FLOAT_EQ(config()->audioGetTagGain(ATT_VOICE), a.voice);
        EXPECT_FLOAT_EQ(config()->audioGetTagGain(ATT_CUSTOM), a.custom);
    }

    // Two configurations that differ in every value.
    const ScreenState mainA{"Main", 1, 0, 1, 0, 10, 20, 1024, 768, 2};
    const ScreenState toolsA{"Tools", 0, 1, 0, 1, 30, 40, 640, 480, 1};
    const AudioState audioA{true, 48000, 0x8120, 1, 1.5f, 0.5f, 0.25f, 0.75f, 1.25f};
    const ScreenState mainB{"Other", 0, 0, 0, 1, 50, 60, 320, 200, 3};
    const ScreenState toolsB{"Tools B", 4, 0, 1, 0, 70, 80, 800, 600, 4};
    // Gains such as 0.1 and 0.3 have no exact binary form, so after passing through text they are
    // compared with EXPECT_FLOAT_EQ, which allows a few units in the last place.
    const AudioState audioB{true, 22050, 0x8010, 2, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f};
    const AudioState audioClosed{false, 0, 0, 0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

    // Expects a kit without a screen "tools" and leaves two screens: number 0, which is there
    // already, and the new one. expectA counts on exactly these two.
    void applyA() {
        config()->mtfriendly = 7;
        configure(config()->get(0), mainA);
        configure(config()->get(config()->create("tools")), toolsA);
        setAudio(audioA);
    }
    // Changes every value that A set, and closes the screen "tools".
    void scramble() {
        config()->mtfriendly = 0;
        configure(config()->get(0), mainB);
        // With the screen gone, the load has to create it again instead of only updating it. The
        // lookup is dereferenced at once, so "tools" must exist, which holds after applyA or after
        // a load that brought it back.
        config()->close(screenNamed("tools")->getID());
        setAudio(audioClosed);
    }
    void expectA() {
        EXPECT_EQ(config()->mtfriendly, 7);
        expectState(config()->get(0), mainA);
        expectState(screenNamed("tools"), toolsA);
        expectAudio(audioA);
        // A load that created a second screen instead of reusing number 0 would give 3 here, even
        // if the values above matched.
        EXPECT_EQ(config()->getCount(), 2);
    }
};

// Names come in document order, so comparing the whole vector fails on a missing, an extra or a
// moved attribute.
std::vector<std::string> attributeNames(const tinyxml2::XMLElement* e) {
    std::vector<std::string> names;
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) names.push_back(a->Name());
    return names;
}

TEST_F(ConfigFile, FileHoldsEverySectionInOrder) {
    applyA();
    // A third screen is open at the time of saving, yet the file must count and list only
    // "default" and "tools".
    config()->create("OV8 Setup");
    const std::string path = temp.file("config.xml");
    ASSERT_EQ(config()->save(path.c_str(), ""), 0);

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = doc.FirstChildElement("ov8_config");
    ASSERT_NE(root, nullptr);
    // FirstChild also returns comments, whereas FirstChildElement skips them. That is why the
    // leading comment is checked here and does not turn up among the section names below.
    ASSERT_NE(root->FirstChild()->ToComment(), nullptr);
    EXPECT_NE(std::string(root->FirstChild()->Value()).find("Orvalith"), std::string::npos);
    EXPECT_EQ(root->IntAttribute("version"), 10);
    EXPECT_NE(root->Attribute("last_update"), nullptr);
    std::vector<std::string> sections;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        sections.push_back(e->Name());
    EXPECT_EQ(sections, (std::vector<std::string>{"general", "video", "audio"}));
    EXPECT_EQ(root->FirstChildElement("general")->IntAttribute("mtfriendly"), 7);

    const tinyxml2::XMLElement* video = root->FirstChildElement("video");
    EXPECT_EQ(video->IntAttribute("number_of_screens"), 2) << "the setup dialog's screen is left out";
    std::vector<std::string> screens;
    for (const tinyxml2::XMLElement* e = video->FirstChildElement("screen"); e; e = e->NextSiblingElement("screen"))
        screens.push_back(e->Attribute("name"));
    EXPECT_EQ(screens, (std::vector<std::string>{"default", "tools"}));
    const tinyxml2::XMLElement* first = video->FirstChildElement("screen");
    EXPECT_EQ(attributeNames(first),
              (std::vector<std::string>{"name", "title", "status", "driver", "mode", "vsync", "border", "position_x",
                                        "position_y", "width", "height", "logical_presentation_mode"}));
    EXPECT_STREQ(first->Attribute("title"), "Main");
    // applyA configures the screen but never shows it, so its saved status is 0.
    EXPECT_EQ(first->IntAttribute("status"), 0);
    EXPECT_EQ(first->IntAttribute("driver"), 1);
    EXPECT_EQ(first->IntAttribute("width"), 1024);
    EXPECT_EQ(first->IntAttribute("logical_presentation_mode"), 2);

    const tinyxml2::XMLElement* audio = root->FirstChildElement("audio");
    EXPECT_EQ(attributeNames(audio),
              (std::vector<std::string>{"status", "driver", "frequency", "sampling", "mode", "master_volume",
                                        "music_volume", "sfx_volume", "voice_volume", "custom_volume"}));
    EXPECT_EQ(audio->IntAttribute("status"), 1);
    EXPECT_EQ(audio->IntAttribute("frequency"), 48000);
    EXPECT_EQ(audio->IntAttribute("sampling"), 0x8120);
    EXPECT_EQ(audio->IntAttribute("mode"), 1);
    EXPECT_FLOAT_EQ(audio->FloatAttribute("music_volume"), 0.5f);
    EXPECT_NE(logText().find("[ConfigMgr] Info: configuration saved to '" + path + "'.\n"), std::string::npos);
}

TEST_F(ConfigFile, NeverOpenedAudioIsWrittenClosedAndStaysClosed) {
    const std::string path = temp.file("quiet.xml");
    ASSERT_EQ(config()->save(path.c_str(), ""), 0);
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* audio = doc.FirstChildElement("ov8_config")->FirstChildElement("audio");
    EXPECT_EQ(audio->IntAttribute("status"), 0);
    EXPECT_EQ(audio->IntAttribute("frequency"), 22050);
    // 32784 is 0x8010, the same sample format that audioB uses. A format is written even though
    // the output was never opened.
    EXPECT_EQ(audio->IntAttribute("sampling"), 32784);
    // Loading that file must not open the output, although it names a frequency and a sample
    // format: status 0 decides.
    ASSERT_EQ(config()->loadFromFile(path.c_str()), 0);
    EXPECT_EQ(config()->audioGetMixer(), nullptr);
}

TEST_F(ConfigFile, RoundTripOnDisk) {
    applyA();
    // The target lies in a subdirectory that this test does not create before saving.
    const std::string path = temp.file("settings/config.xml");
    ASSERT_EQ(config()->save(path.c_str(), ""), 0);
    scramble();
    ASSERT_EQ(config()->loadFromFile(path.c_str()), 0);
    expectA();
    EXPECT_NE(logText().find("[ConfigMgr] Info: configuration loaded from '" + path + "'.\n"), std::string::npos);
    EXPECT_EQ(kit->IXMLMgr()->getCount(), 0) << "the temporary documents are closed";
}

TEST_F(ConfigFile, RoundTripInAnArchiveTwiceAtAPathWithoutExtension) {
    const std::string path = temp.file("store/settings");
    applyA();
    // The arguments swap places between the two calls: save takes the block name and then the
    // archive path, load takes the archive and then the block name. An empty archive path, as in
    // the tests on disk, means a plain file.
    ASSERT_EQ(config()->save("cfg", path.c_str()), 0);
    scramble();
    ASSERT_EQ(config()->load(path.c_str(), "cfg"), 0);
    expectA();

    // Second round at the same path: the archive made by the first save is found again.
    configure(config()->get(0), mainB);
    configure(screenNamed("tools"), toolsB);
    setAudio(audioB);
    ASSERT_EQ(config()->save("cfg", path.c_str()), 0);
    scramble();
    // The path was given without an extension, but the archive is found with ".cdc" added, and
    // nothing may exist at the bare path. This load also goes through the overload that takes the
    // id of an archive already open.
    int archive = kit->IArchiveMgr()->load((path + ".cdc").c_str(), nullptr, 0);
    ASSERT_GT(archive, 0);
    ASSERT_EQ(config()->load(archive, "cfg"), 0);
    expectState(config()->get(0), mainB);
    expectState(screenNamed("tools"), toolsB);
    expectAudio(audioB);
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::string text = logText();
    // Both saves log the path as the caller gave it, hence two equal lines. The loads differ: the
    // first names the given path, the second the archive's own path with ".cdc".
    EXPECT_EQ(OrvalithTest::countOf(text, "[ConfigMgr] Info: configuration saved to '" + path + "|cfg'.\n"), 2u);
    EXPECT_NE(text.find("[ConfigMgr] Info: configuration loaded from '" + path + "|cfg'.\n"), std::string::npos);
    EXPECT_NE(text.find("[ConfigMgr] Info: configuration loaded from '" + path + ".cdc|cfg'.\n"), std::string::npos);
}

// Saving again over a file or a block writes the document anew: one comment, the same size.
TEST_F(ConfigFile, SavingAgainRewritesTheDocumentWhole) {
    applyA();
    const std::string file = temp.file("again.xml");
    const std::string archive = temp.file("again.cdc");
    const std::string copy = temp.file("block.xml");
    size_t fileSize = 0, blockSize = 0;
    // Round 0 records the sizes and rounds 1 and 2 are measured against them. A save that appended
    // to the old document would grow the file or add a second comment.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(config()->save(file.c_str(), ""), 0);
        ASSERT_EQ(config()->save("cfg", archive.c_str()), 0);
        const std::string onDisk = OrvalithTest::readFile(file);
        // The block is loaded as an XML document and saved to a plain file so that its text can be
        // read and counted. It is closed again before the next round loads the same block.
        const int block = kit->IXMLMgr()->load(archive.c_str(), "cfg");
        ASSERT_GT(block, 0);
        ASSERT_EQ(kit->IXMLMgr()->get(block)->saveToFile(copy.c_str()), 0);
        kit->IXMLMgr()->close(block);
        const std::string inArchive = OrvalithTest::readFile(copy);
        EXPECT_EQ(OrvalithTest::countOf(onDisk, "<!--"), 1u) << onDisk;
        EXPECT_EQ(OrvalithTest::countOf(inArchive, "<!--"), 1u) << inArchive;
        if (round == 0) {
            fileSize = onDisk.size();
            blockSize = inArchive.size();
        }
        // Sizes are compared and not the text, so an attribute such as last_update may change its
        // value between rounds as long as its length stays the same.
        EXPECT_EQ(onDisk.size(), fileSize);
        EXPECT_EQ(inArchive.size(), blockSize);
    }
}

TEST_F(ConfigFile, FailedWritesAreReported) {
    // A directory standing at the target path makes the write itself fail, which gives -767.
    std::filesystem::create_directory(temp.file("taken.xml"));
    EXPECT_EQ(config()->save(temp.file("taken.xml").c_str(), ""), -767);
    OrvalithTest::writeFile(temp.file("notes"), "not an archive");
    EXPECT_LT(config()->save("cfg", temp.file("notes").c_str()), 0);
    // The failed save must leave the foreign file as it was, not replace it with a new archive.
    EXPECT_EQ(OrvalithTest::readFile(temp.file("notes")), "not an archive");
    // An open document created as "ov8_config" is enough to make the next save fail, with a code
    // different from that of a failed write.
    ASSERT_GT(kit->IXMLMgr()->create("ov8_config"), 0);
    EXPECT_EQ(config()->save(temp.file("c.xml").c_str(), ""), -1791);
    const std::string text = logText();
    EXPECT_EQ(text.find("configuration saved"), std::string::npos) << text;
    EXPECT_NE(
        text.find("[ConfigMgr] Error: couldn't save the configuration to '" + temp.file("taken.xml") + "' (-767).\n"),
        std::string::npos);
}

// A hand-written configuration around the given parts.
std::string document(const std::string& general, const std::string& video, const std::string& audio) {
    // The parts are pasted in unchanged and in the order general, video, audio. Passing an empty
    // string leaves that section out, which the tests for missing sections use.
    return "<ov8_config version=\"10\">" + general + video + audio + "</ov8_config>";
}

class ConfigFileValues : public ConfigFile {
protected:
    // Returns the code of the load, 0 for success. The file is always hand.xml and is overwritten
    // each time, so a test can load several texts in turn; its stem "hand" is the name that
    // appears in the logged warning.
    int loadText(const std::string& text) {
        const std::string path = temp.file("hand.xml");
        OrvalithTest::writeFile(path, text);
        return config()->loadFromFile(path.c_str());
    }
};

TEST_F(ConfigFileValues, MtFriendlyIsClampedAndDefaultsToOne) {
    // Numbers are clamped to 0 to 255, so 300 becomes 255 and -5 becomes 0. Text that is no number
    // and a missing attribute both give 1, not 0.
    const struct {
        const char* general;
        int want;
    } cases[] = {{"<general mtfriendly=\"300\"/>", 255},
                 {"<general mtfriendly=\"-5\"/>", 0},
                 {"<general mtfriendly=\"12\"/>", 12},
                 {"<general mtfriendly=\"lots\"/>", 1},
                 {"<general/>", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.general);
        // 99 is not expected by any row, so a load that left the field untouched would fail.
        config()->mtfriendly = 99;
        ASSERT_EQ(loadText(document(c.general, "<video/>", "<audio status=\"0\"/>")), 0);
        EXPECT_EQ(config()->mtfriendly, c.want);
    }
}

TEST_F(ConfigFileValues, ScreenValuesOutOfRangeTakeTheDefaults) {
    // Accepted drivers are not one unbroken range: 8 and 10 are kept, while 3, 9 and 11 fall back
    // to 0. Each value falls back on its own, and unreadable or empty text counts as out of range.
    const struct {
        const char* attributes;
        int driver, mode, logical;
    } cases[] = {
        {"driver=\"3\" mode=\"7\" logical_presentation_mode=\"9\"", 0, 0, 0},
        {"driver=\"9\" mode=\"-1\" logical_presentation_mode=\"-2\"", 0, 0, 0},
        {"driver=\"8\" mode=\"1\" logical_presentation_mode=\"4\"", 8, 1, 4},
        {"driver=\"10\" mode=\"2\" logical_presentation_mode=\"1\"", 10, 2, 1},
        {"driver=\"11\" mode=\"x\" logical_presentation_mode=\"\"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The row with mode 2 leaves the screen fullscreen, so each row first goes back to a
        // window and starts from the same mode.
        config()->get(0)->setMode(CSM_WINDOW);
        const std::string screen = std::string("<screen name=\"default\" ") + c.attributes + "/>";
        ASSERT_EQ(loadText(document("<general/>", "<video>" + screen + "</video>", "<audio/>")), 0);
        Screen* s = config()->get(0);
        SDL_RendererLogicalPresentation logical;
        s->getLogicalPresentation(nullptr, nullptr, &logical);
        EXPECT_EQ(s->getDriver(), c.driver);
        EXPECT_EQ(s->getMode(), c.mode);
        EXPECT_EQ(static_cast<int>(logical), c.logical);
    }
}

TEST_F(ConfigFileValues, ScreensAreFoundByNameCreatedOrSkipped) {
    const std::string video =
        "<video>"
        "<screen title=\"no name\"/>"
        "<screen name=\"\" title=\"empty name\"/>"
        "<screen name=\"#reserved\"/>"
        "<screen name=\"default\" title=\"Again\" position_x=\"5\"/>"
        "<notascreen name=\"ignored\"/>"
        "<screen name=\"extra\" width=\"300\" height=\"200\"/>"
        "<screen name=\"half\" width=\"300\"/>"
        "<screen name=\"" +
        std::string(70, 'L') +
        "\" title=\"long\"/>"
        "</video>";
    ASSERT_EQ(loadText(document("<general/>", video, "<audio/>")), 0);
    // Of the eight elements, three have a missing, empty or reserved name and one is not a screen
    // element. The other four are "default", which exists already, and three that the load
    // creates.
    EXPECT_EQ(config()->getCount(), 4) << "default, extra, half and the long name";
    // Loading again reconfigures the same screens, the one with the cut name included.
    ASSERT_EQ(loadText(document("<general/>", video, "<audio/>")), 0);
    EXPECT_EQ(config()->getCount(), 4);
    EXPECT_EQ(config()->get(0)->getTitle(), "Again");
    EXPECT_NE(config()->get(0)->getX(), 5) << "a position needs both coordinates";
    ASSERT_NE(screenNamed("extra"), nullptr);
    EXPECT_EQ(screenNamed("extra")->getWidth(), 300);
    EXPECT_EQ(screenNamed("extra")->getHeight(), 200);
    ASSERT_NE(screenNamed("half"), nullptr);
    // The lone width of 300 is dropped, and the new screen keeps its default width of 800.
    EXPECT_EQ(screenNamed("half")->getWidth(), 800) << "a size needs both sides";
    EXPECT_EQ(screenNamed("ignored"), nullptr);
    EXPECT_EQ(screenNamed("no name"), nullptr);
    // The 70 letters are cut to 63, so the second load has to find the screen by the cut name.
    // Looking for the full name would miss it and try to create it again.
    ASSERT_NE(screenNamed(std::string(63, 'L').c_str()), nullptr);
    EXPECT_EQ(screenNamed(std::string(63, 'L').c_str())->getTitle(), "long");
    // A screen that the second load failed to recognise would clash with the existing one of that
    // name, so no such message may be logged.
    EXPECT_EQ(OrvalithTest::countOf(logText(), "as its name is already in use"), 0u);
}

TEST_F(ConfigFileValues, FullscreenComesBackAtItsSavedSize) {
    const std::string video = "<video><screen name=\"default\" mode=\"2\" width=\"1024\" height=\"768\"/></video>";
    ASSERT_EQ(loadText(document("<general/>", video, "<audio/>")), 0);
    // The mode and the size are checked together, because a load that entered fullscreen first and
    // set the size afterwards would lose the 1024 by 768.
    EXPECT_EQ(config()->get(0)->getMode(), CSM_FULLSCREEN);
    EXPECT_EQ(config()->get(0)->getWidth(), 1024);
    EXPECT_EQ(config()->get(0)->getHeight(), 768);
    // And a fullscreen screen going back to a window takes the saved window size.
    const std::string back = "<video><screen name=\"default\" mode=\"0\" width=\"640\" height=\"480\"/></video>";
    // This load starts from the fullscreen screen left by the first one. Setting the size before
    // leaving fullscreen would keep the width at 1024 instead of 640.
    ASSERT_EQ(loadText(document("<general/>", back, "<audio/>")), 0);
    EXPECT_EQ(config()->get(0)->getMode(), CSM_WINDOW);
    EXPECT_EQ(config()->get(0)->getWidth(), 640);
}

TEST_F(ConfigFileValues, StatusShowsHidesOrLeavesAlone) {
    // Status 9 shows (creating window and renderer), 5 hides a shown screen, 0 leaves a screen
    // that was never created alone; the value 8 alone is not "shown".
    const std::string video =
        "<video>"
        "<screen name=\"shown\" status=\"9\" driver=\"1\"/>"
        "<screen name=\"one\" status=\"1\" driver=\"1\"/>"
        "<screen name=\"eight\" status=\"8\" driver=\"1\"/>"
        "<screen name=\"never\" status=\"0\" driver=\"1\"/>"
        "<screen name=\"quiet\" driver=\"1\"/>"
        "</video>";
    ASSERT_EQ(loadText(document("<general/>", video, "<audio/>")), 0);
    EXPECT_EQ(screenNamed("shown")->status(), 9);
    // A saved 1 shows the screen just as 9 does, and the screen then reports 9 itself.
    EXPECT_EQ(screenNamed("one")->status(), 9);
    EXPECT_EQ(screenNamed("eight")->status(), 0);
    EXPECT_EQ(screenNamed("never")->status(), 0);
    EXPECT_EQ(screenNamed("quiet")->status(), 0);
    // Only "shown" is listed this time. It has to be on screen already, as it is after the first
    // load, for status 5 to hide it.
    ASSERT_EQ(loadText(document("<general/>", "<video><screen name=\"shown\" status=\"5\"/></video>", "<audio/>")), 0);
    EXPECT_EQ(screenNamed("shown")->status(), 5);
}

TEST_F(ConfigFileValues, AudioValuesOutOfRangeTakeTheDefaults) {
    // An unknown frequency, sample format or mode takes 44100, 0x8010 or 2, each on its own. Gains
    // are clamped to 0 to 2, so 3 becomes 2 and -1 becomes 0, while a missing or unreadable gain
    // gives 1. The sampling 33056 in the second row is 0x8120.
    const struct {
        const char* attributes;
        int frequency, sample, channels;
        float master, music;
    } cases[] = {
        {"frequency=\"96000\" sampling=\"1234\" mode=\"4\"", 44100, 0x8010, 2, 1.0f, 1.0f},
        {"frequency=\"48000\" sampling=\"33056\" mode=\"5\" master_volume=\"0.5\" music_volume=\"3\"", 48000, 0x8120, 5,
         0.5f, 2.0f},
        {"frequency=\"22050\" sampling=\"8\" mode=\"3\" master_volume=\"-1\"", 22050, 0x0008, 3, 0.0f, 1.0f},
        {"mode=\"1\" master_volume=\"loud\"", 44100, 0x8010, 1, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The third row leaves the master gain at 0, so it is put back to 1 before each load.
        ASSERT_TRUE(config()->audioSetMasterGain(1.0f));
        const std::string audio = std::string("<audio status=\"1\" driver=\"2\" ") + c.attributes + "/>";
        ASSERT_EQ(loadText(document("<general/>", "<video/>", audio)), 0);
        EXPECT_EQ(config()->audioGetDriver(), CAD_DEFAULT) << "the saved driver is not used";
        // The output is not closed between rows, so from the second row on the load must bring its
        // new format to an output that is already open. The last three gains have no attribute in
        // any row and are expected at 1.
        expectAudio({true, c.frequency, c.sample, c.channels, c.master, c.music, 1.0f, 1.0f, 1.0f});
    }
    // Status 0 leaves an open output alone.
    ASSERT_EQ(loadText(document("<general/>", "<video/>", "<audio status=\"0\" frequency=\"22050\"/>")), 0);
    EXPECT_NE(config()->audioGetMixer(), nullptr);
}

// The first failures a user meets, before any section is read: nothing is applied and no
// document stays open.
TEST_F(ConfigFileValues, FilesThatCannotBeReadGiveTheLoadersCodes) {
    const std::string good = document("<general mtfriendly=\"7\"/>", "<video/>", "<audio status=\"0\"/>");
    OrvalithTest::writeFile(temp.file("#kit.xml"), good);
    std::filesystem::create_directory(temp.file("folder.xml"));
    // An empty path and a reserved name have codes of their own, while an absent file and a
    // directory share -255.
    const struct {
        std::string path;
        int code;
    } cases[] = {{"", -511},
                 {temp.file("#kit.xml"), -510},  // its name would be a reserved one
                 {temp.file("absent.xml"), -255},
                 {temp.file("folder.xml"), -255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The readable text would set 7, so a 0 after the load shows that nothing of it was
        // applied, even for the file that holds that text.
        config()->mtfriendly = 0;
        EXPECT_EQ(config()->loadFromFile(c.path.c_str()), c.code);
        EXPECT_EQ(config()->mtfriendly, 0);
        EXPECT_EQ(kit->IXMLMgr()->getCount(), 0);
    }
    // Shows that the file with the reserved name was refused for its name and not for its content.
    ASSERT_EQ(loadText(good), 0) << "the same text at a readable path loads";
    EXPECT_EQ(config()->mtfriendly, 7);
}

TEST_F(ConfigFileValues, MissingSectionsStopTheLoad) {
    // The sections are applied one after another, so general and video have taken effect by the
    // time the missing audio section stops the load.
    EXPECT_EQ(loadText(document("<general mtfriendly=\"3\"/>", "<video><screen name=\"made\"/></video>", "")), -255);
    EXPECT_EQ(config()->mtfriendly, 3) << "what came before the missing section stays applied";
    EXPECT_NE(screenNamed("made"), nullptr);
    config()->mtfriendly = 0;
    // Here the first section is missing, so the load stops before it reaches video and the screen
    // "late" is never created.
    EXPECT_EQ(loadText(document("", "<video><screen name=\"late\"/></video>", "<audio/>")), -255);
    EXPECT_EQ(config()->mtfriendly, 0);
    EXPECT_EQ(screenNamed("late"), nullptr);
    // A wrong root element gives the same -255 as a missing section, although all three sections
    // are there inside it.
    EXPECT_EQ(loadText("<other><general/><video/><audio/></other>"), -255);
    EXPECT_EQ(loadText("<ov8_config><general/>"), -255) << "a file that does not parse";
    EXPECT_EQ(config()->loadFromFile(temp.file("absent.xml").c_str()), -255);
    const std::string text = logText();
    EXPECT_NE(text.find("\n[ConfigMgr] Warning: the configuration 'hand' has no 'audio' section.\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("configuration loaded"), std::string::npos);
    // Every load above failed at a different stage, and each must still have closed the document
    // it opened.
    EXPECT_EQ(kit->IXMLMgr()->getCount(), 0);
}

}  // namespace
