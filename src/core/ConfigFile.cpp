// The configuration file: the configuration manager's state (general values, every screen, the
// audio output) written to and read from an "ov8_config" XML document, on disk or in an archive.
#include <Orvalith/Archive.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <algorithm>

#include "core/ConfigFile.h"
#include "core/ConfigMgrPrivate.h"
#include "core/Version.h"

namespace Orvalith {

namespace ConfigFile {

// Puts the version and date attributes on the node at the document's cursor, so the caller must
// leave the cursor on the root, as save does right after creating the document. newDocument
// governs only the leading comment; the two attributes are written either way.
void writeHeader(XML& xml, bool newDocument) {
    if (newDocument) {
        String comment = " ";
        comment += kVersionText;
        comment += " configuration - ";
        comment += Main::Instance()->getCopyright();
        comment += " ";
        xml.setComment(comment);
    }
    xml.setAttributeInt(Attribute::kVersion, kVersion);
    String date;
    Main::Instance()->ITool()->getDateStamp(date);
    xml.setAttributeString(Attribute::kLastUpdate, date);
}

// Fills the element at the cursor, which writeScreens has just created. The screen's name is not
// part of ScreenValues and is set by writeScreens itself. Values go out as they are; range checks
// happen on reading, in applyScreen.
void writeScreen(XML& xml, const ScreenValues& v) {
    xml.setAttributeString(Attribute::kTitle, v.title);
    xml.setAttributeInt(Attribute::kStatus, v.status);
    xml.setAttributeInt(Attribute::kDriver, v.driver);
    xml.setAttributeInt(Attribute::kMode, v.mode);
    xml.setAttributeInt(Attribute::kVsync, v.vsync);
    xml.setAttributeInt(Attribute::kBorder, v.border);
    xml.setAttributeInt(Attribute::kPositionX, v.x);
    xml.setAttributeInt(Attribute::kPositionY, v.y);
    xml.setAttributeInt(Attribute::kWidth, v.width);
    xml.setAttributeInt(Attribute::kHeight, v.height);
    xml.setAttributeInt(Attribute::kLogicalPresentationMode, v.logicalPresentation);
}

// Expects the cursor on the audio element. Of what is written here, applyDocument reads back
// everything but the driver.
void writeAudio(XML& xml, const AudioValues& v) {
    xml.setAttributeInt(Attribute::kStatus, v.status);
    xml.setAttributeInt(Attribute::kDriver, v.driver);
    xml.setAttributeInt(Attribute::kFrequency, v.frequency);
    xml.setAttributeInt(Attribute::kSampling, v.sampling);
    xml.setAttributeInt(Attribute::kMode, v.mode);
    xml.setAttributeFloat(Attribute::kMasterVolume, v.master);
    xml.setAttributeFloat(Attribute::kMusicVolume, v.music);
    xml.setAttributeFloat(Attribute::kSfxVolume, v.sfx);
    xml.setAttributeFloat(Attribute::kVoiceVolume, v.voice);
    xml.setAttributeFloat(Attribute::kCustomVolume, v.custom);
}

}  // namespace ConfigFile

namespace {

namespace Attribute = ConfigFile::Attribute;
using ConfigFile::kRoot;
using ConfigFile::kSetupScreen;
// Returned by save when no document could be created, and by applyDocument when the id leads to no
// document.
constexpr int kDocumentNotOpen = -1791;
constexpr int kSectionMissing = -255;

// Values read back keep to what the kit can apply; anything else takes the default (0).
int rendererDriver(int value) {
    // Only the drivers listed here survive a load. One added to the enum must be added here too,
    // or a file that names it falls back to CRD_DEFAULT.
    switch (value) {
        case CRD_SOFTWARE:
        case CRD_OPENGL:
        case CRD_VULKAN:
        case CRD_X11:
        case CRD_GPU: return value;
        default: return CRD_DEFAULT;
    }
}
int screenMode(int value) { return value == CSM_FULLSCREEN_DESKTOP || value == CSM_FULLSCREEN ? value : CSM_WINDOW; }
// 1 to 4 are SDL's stretch, letterbox, overscan and integer scale; 0 is disabled. A stored 5 or -1
// therefore turns logical presentation off.
int logicalMode(int value) { return value >= 1 && value <= 4 ? value : 0; }
// Matches exactly and does not round to a neighbour: a stored 44000 gives CAF_DEFAULT, not
// CAF_44100.
int audioFrequency(int value) {
    return value == CAF_44100 || value == CAF_48000 || value == CAF_22050 ? value : CAF_DEFAULT;
}
int audioSample(int value) { return value == CAS_S16 || value == CAS_F32 || value == CAS_U8 ? value : CAS_DEFAULT; }
int audioMode(int value) {
    return value == CAM_MONO || value == CAM_STEREO || value == CAM_SURROUND21 || value == CAM_SURROUND41 ? value
                                                                                                          : CAM_DEFAULT;
}

// Moves the document's cursor to one section of the root; logs what is missing.
bool section(XML& xml, const char* name) {
    // The path starts at the root, so applyDocument can ask for the next section wherever the
    // previous one left the cursor.
    if (xml.nodePointTo(vString{kRoot, name})) return true;
    fail(0, LL_WARNING, "\n[ConfigMgr] Warning: the configuration '%s' has no '%s' section.\n", xml.getName().c_str(),
         name);
    return false;
}

// Writes one "screen" element per screen, in creation order; returns how many.
int writeScreens(ConfigMgr& config, ConfigMgr::PIMPL& p, XML& xml) {
    // The ids are copied out and sorted because the order of the file should not depend on how
    // p.objects iterates; ascending ids stand for creation order.
    Vector<uint32_t> ids;
    for (const auto& entry : p.objects) ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    int count = 0;
    for (uint32_t id : ids) {
        Screen* screen = config.get(static_cast<int>(id));
        // The setup screen is neither written nor counted: with three screens, one of them the
        // setup screen, two elements are written and 2 is returned.
        if (screen->getName() == kSetupScreen) continue;
        // Preset so that a defined value is written even if the call leaves it untouched. The two
        // size arguments are null because only the mode is stored.
        SDL_RendererLogicalPresentation logical = SDL_LOGICAL_PRESENTATION_DISABLED;
        screen->getLogicalPresentation(nullptr, nullptr, &logical);
        xml.nodeCreate(ConfigFile::kScreen);
        xml.setAttributeString(Attribute::kName, screen->getName());
        ConfigFile::ScreenValues values;
        values.title = screen->getTitle();
        values.status = screen->status();
        values.driver = screen->getDriver();
        values.mode = screen->getMode();
        values.vsync = screen->getVSync() ? 1 : 0;
        values.border = screen->getBorder() ? 1 : 0;
        values.x = screen->getX();
        values.y = screen->getY();
        values.width = screen->getWidth();
        values.height = screen->getHeight();
        values.logicalPresentation = static_cast<int>(logical);
        ConfigFile::writeScreen(xml, values);
        // Back to the parent, so that the next screen becomes a sibling instead of a child of this
        // one, and so that save finds the cursor on the video element afterwards.
        xml.nodeParent();
        ++count;
    }
    return count;
}

// Reconfigures (or creates) the screen that the cursor's "screen" element names.
void applyScreen(ConfigMgr& config, ConfigMgr::PIMPL& p, XML& xml) {
    String name = xml.getAttributeString(Attribute::kName, String());
    // Cut as create would cut it, so a long name finds the screen it made before.
    if (PIMPL_M::checkString(name, 64, false) != 0) return;
    // checkName gives 0 for an unknown name, and only then is a screen created. If creation fails
    // too, this element is skipped and the caller goes on with the next one.
    int id = static_cast<int>(p.checkName(name));
    if (id == 0) id = config.create(name, 0);
    if (id <= 0) return;
    Screen* screen = config.get(id);

    // Showing is put off to the end of the function, so the screen appears with its title, size,
    // mode and position already set. Hiding happens at once.
    bool showIt = false;
    // Without a status attribute the visibility stays as it is. Values such as 0 or 8 leave
    // something other than 1 once bit 8 is masked out, and so hide a screen whose status is not 0.
    if (xml.hasAttribute(Attribute::kStatus)) {
        // The values 1 and 9 (9 = shown, with the value 8 set) show the screen.
        if ((xml.getAttributeInt(Attribute::kStatus, 0) & ~8) == 1)
            showIt = true;
        else if (screen->status() != 0)
            screen->hide();
    }
    // From here on, an attribute absent from the element leaves the screen's current setting
    // alone, so a partial element changes only what it names.
    if (xml.hasAttribute(Attribute::kTitle)) screen->setTitle(xml.getAttributeString(Attribute::kTitle, String()));
    if (xml.hasAttribute(Attribute::kDriver))
        screen->setDriver(
            static_cast<eConfigRendererDriver>(rendererDriver(xml.getAttributeInt(Attribute::kDriver, 0))));
    // Width and height count only as a pair; with one of them missing, the zeros read below are
    // never used.
    const bool sized = xml.hasAttribute(Attribute::kWidth) && xml.hasAttribute(Attribute::kHeight);
    const int width = xml.getAttributeInt(Attribute::kWidth, 0);
    const int height = xml.getAttributeInt(Attribute::kHeight, 0);
    // The size goes first: a screen that becomes fullscreen takes its display mode from it.
    if (sized) screen->setSize(width, height);
    if (xml.hasAttribute(Attribute::kMode))
        screen->setMode(static_cast<eConfigScreenMode>(screenMode(xml.getAttributeInt(Attribute::kMode, 0))));
    if (xml.hasAttribute(Attribute::kVsync)) screen->setVSync(xml.getAttributeInt(Attribute::kVsync, 0) != 0);
    if (xml.hasAttribute(Attribute::kBorder)) screen->setBorder(xml.getAttributeInt(Attribute::kBorder, 0) != 0);
    // As with the size, a single coordinate is ignored.
    if (xml.hasAttribute(Attribute::kPositionX) && xml.hasAttribute(Attribute::kPositionY))
        screen->setPosition(xml.getAttributeInt(Attribute::kPositionX, 0),
                            xml.getAttributeInt(Attribute::kPositionY, 0));
    // Again after the mode: a screen leaving fullscreen ignored the first call.
    if (sized) screen->setSize(width, height);
    if (xml.hasAttribute(Attribute::kLogicalPresentationMode))
        screen->setLogicalPresentation(-1, -1,
                                       static_cast<SDL_RendererLogicalPresentation>(
                                           logicalMode(xml.getAttributeInt(Attribute::kLogicalPresentationMode, 0))));
    if (showIt) screen->show();
}

// Applies a configuration document: 0; -1791 not open; -255 a section is missing (what came
// before it stays applied).
int applyDocument(ConfigMgr& config, ConfigMgr::PIMPL& p, int documentId) {
    XML* document = Main::Instance()->IXMLMgr()->get(documentId);
    if (!document) return kDocumentNotOpen;
    XML& xml = *document;

    // section also moves the cursor, so the attribute reads that follow each call refer to that
    // section. Keep each read below its own call.
    if (!section(xml, ConfigFile::kGeneral)) return kSectionMissing;
    // Clamped before narrowing to eight bits: 300 becomes 255, where a plain cast would give 44. A
    // missing attribute gives 1.
    config.mtfriendly = static_cast<uint8_t>(std::clamp(xml.getAttributeInt(Attribute::kMtfriendly, 1), 0, 255));

    if (!section(xml, ConfigFile::kVideo)) return kSectionMissing;
    // Walks the elements that are really there; the stored number of screens is not consulted.
    // applyScreen only reads attributes and leaves the cursor in place, which nodeNext depends on.
    for (bool more = xml.nodeChild(); more; more = xml.nodeNext()) {
        String element;
        if (!xml.nodeGetName(element) || element != ConfigFile::kScreen) continue;
        applyScreen(config, p, xml);
    }

    if (!section(xml, ConfigFile::kAudio)) return kSectionMissing;
    // A status of 0, or none, skips the whole block: audio that is already running stays open and
    // keeps its gains.
    if (xml.getAttributeInt(Attribute::kStatus, 0) != 0) {
        const int frequency = audioFrequency(xml.getAttributeInt(Attribute::kFrequency, 0));
        const int sample = audioSample(xml.getAttributeInt(Attribute::kSampling, 0));
        const int mode = audioMode(xml.getAttributeInt(Attribute::kMode, 0));
        // A gain missing from the file counts as 1.0, so it resets the current gain instead of
        // keeping it.
        const float master = xml.getAttributeFloat(Attribute::kMasterVolume, 1.0f);
        const float music = xml.getAttributeFloat(Attribute::kMusicVolume, 1.0f);
        const float sfx = xml.getAttributeFloat(Attribute::kSfxVolume, 1.0f);
        const float voice = xml.getAttributeFloat(Attribute::kVoiceVolume, 1.0f);
        const float custom = xml.getAttributeFloat(Attribute::kCustomVolume, 1.0f);
        // An open output is closed first, so that audioInit starts over with the frequency, sample
        // format and mode from the file.
        if (p.audioOpen) config.audioClose();
        // The default driver is requested whatever driver the file names.
        config.audioSetDriver(CAD_DEFAULT);
        config.audioInit(static_cast<eConfigAudioFreq>(frequency), static_cast<eConfigAudioSample>(sample),
                         static_cast<eConfigAudioMode>(mode));
        config.audioSetMasterGain(master);
        config.audioSetTagGain(ATT_MUSIC, music);
        config.audioSetTagGain(ATT_SFX, sfx);
        config.audioSetTagGain(ATT_VOICE, voice);
        config.audioSetTagGain(ATT_CUSTOM, custom);
    }
    return 0;
}

}  // namespace

// Builds the whole document in memory, writes it to disk when archivePath is empty or into that
// archive otherwise, and closes it again. Returns 0 or a negative code.
int ConfigMgr::save(const String& name, const String& archivePath) {
    PIMPL& p = *pImpl;
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const int id = documents->create(kRoot, 0);
    if (id < 0)
        return fail(kDocumentNotOpen, LL_ERROR,
                    "\n[ConfigMgr] Error: couldn't create the configuration document (%d).\n", id);
    XML& xml = *documents->get(id);

    ConfigFile::writeHeader(xml, true);

    // Each section is opened with nodeCreate and left with nodeParent, which keeps general, video
    // and audio side by side under the root.
    xml.nodeCreate(ConfigFile::kGeneral);
    xml.setAttributeInt(ConfigFile::Attribute::kMtfriendly, mtfriendly);
    xml.nodeParent();

    xml.nodeCreate(ConfigFile::kVideo);
    // writeScreens runs before the attribute is set, since its result is the argument. It adds its
    // elements below video and returns with the cursor there, so the count lands on video.
    xml.setAttributeInt(ConfigFile::Attribute::kNumberOfScreens, writeScreens(*this, p, xml));
    xml.nodeParent();

    xml.nodeCreate(ConfigFile::kAudio);
    ConfigFile::AudioValues audio;
    // Saving with audio closed stores 0, which makes a later load leave audio alone. The gains are
    // written all the same.
    audio.status = p.audioOpen ? 1 : 0;
    audio.driver = p.audioDriver;
    audio.frequency = p.frequency;
    audio.sampling = p.sampleFormat;
    audio.mode = p.channels;
    audio.master = p.masterGain;
    audio.music = p.musicGain;
    audio.sfx = p.sfxGain;
    audio.voice = p.voiceGain;
    audio.custom = p.customGain;
    ConfigFile::writeAudio(xml, audio);

    int rc;
    if (archivePath.empty()) {
        rc = xml.saveToFile(name);
    } else {
        // The document takes the name it is stored under before it goes into the archive.
        documents->setName(id, name);
        rc = xml.save(archivePath, name);
    }
    // Closed before rc is examined, so a failed write does not leave the document open. The
    // reference xml must not be used past this point.
    documents->close(id);
    const char* separator = archivePath.empty() ? "" : "|";
    if (rc < 0)
        return fail(rc, LL_ERROR, "\n[ConfigMgr] Error: couldn't save the configuration to '%s%s%s' (%d).\n",
                    archivePath.c_str(), separator, name.c_str(), rc);
    if (Log* log = defaultLog())
        log->msg(LL_INFO, "[ConfigMgr] Info: configuration saved to '%s%s%s'.\n", archivePath.c_str(), separator,
                 name.c_str());
    return 0;
}

// A negative result from opening the document is passed on unchanged. Once it is open, it is
// closed whether or not applying it worked, and success is logged only for 0. Both load overloads
// follow the same steps.
int ConfigMgr::loadFromFile(const String& fileName) {
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const int id = documents->loadFromFile(fileName, "");
    if (id < 0) return id;
    const int rc = applyDocument(*this, *pImpl, id);
    documents->close(id);
    if (rc != 0) return rc;
    if (Log* log = defaultLog())
        log->msg(LL_INFO, "[ConfigMgr] Info: configuration loaded from '%s'.\n", fileName.c_str());
    return rc;
}

int ConfigMgr::load(const String& archivePath, const String& name) {
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const int id = documents->load(archivePath, name);
    if (id < 0) return id;
    const int rc = applyDocument(*this, *pImpl, id);
    documents->close(id);
    if (rc != 0) return rc;
    if (Log* log = defaultLog())
        log->msg(LL_INFO, "[ConfigMgr] Info: configuration loaded from '%s|%s'.\n", archivePath.c_str(), name.c_str());
    return rc;
}

int ConfigMgr::load(int archiveId, const String& name) {
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const int id = documents->load(archiveId, name);
    if (id < 0) return id;
    const int rc = applyDocument(*this, *pImpl, id);
    documents->close(id);
    if (rc != 0) return rc;
    // Looked up only for the log message, after the configuration is applied; if the archive is
    // not found, its name is printed as empty and the load still succeeds.
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (Log* log = defaultLog())
        log->msg(LL_INFO, "[ConfigMgr] Info: configuration loaded from '%s|%s'.\n",
                 archive ? archive->getName().c_str() : "", name.c_str());
    return rc;
}

}  // namespace Orvalith
