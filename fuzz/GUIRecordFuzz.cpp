// Feeds arbitrary bytes to the GUI's record readers: as a panel record loaded through
// GUIMgr::load beside the widget records and resources of a seed panel, and as a widget record
// applied to a fresh widget of every kind (the record's kind rewritten for each). Whatever loads is
// shown, updated with a logic tick, a motion, a press and a key, drawn, and closed; nothing may stay
// open after it. Every input gets the seed archive anew, its blocks added in memory and written
// into one file kept for the run.

#include "FuzzArchive.h"
#include "FuzzFiles.h"
#include "GUIRecordFuzzCommon.h"

#include <Orvalith/Archive.h>
#include <Orvalith/Font.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include <unistd.h>

using namespace Orvalith;
using namespace GUIRecordFuzz;

namespace {

std::vector<uint8_t> archiveBytes;  // the seed panel's archive, as a file
std::vector<uint8_t> archiveImage;  // the same with an input's blocks, rebuilt for every input
std::vector<uint8_t> record;        // a widget record, its kind rewritten for each
FuzzSupport::MemoryFile* file = nullptr;
int guiAtRest = 0, imagesAtRest = 0, spritesAtRest = 0, fontsAtRest = 0, archivesAtRest = 0;

void exercise(int panelId) {
    GUIMgr* gui = Main::Instance()->IGUIMgr();
    Panel* panel = gui->getPanel(panelId);
    if (!panel) return;
    panel->baseWidget()->show();
    SDL_Event events[4];
    SDL_zeroa(events);
    events[0].type = OV8_EVENT_TYPE;
    events[0].user.code = EC_LOGIC;
    events[1].type = SDL_EVENT_MOUSE_MOTION;
    events[1].motion.x = 30;
    events[1].motion.y = 20;
    events[2].type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    events[2].button.button = SDL_BUTTON_LEFT;
    events[2].button.x = 30;
    events[2].button.y = 20;
    events[3].type = SDL_EVENT_KEY_DOWN;
    events[3].key.key = SDLK_DOWN;
    for (SDL_Event& e : events) gui->update(&e);
    gui->render();
    // An expired ephemeral panel is closed by the update.
    if (Panel* still = gui->getPanel(panelId)) (void)still->info(0);
}

// The renderer keeps the commands of its busiest frame for reuse. An input that draws more than
// every input before it keeps the new ones, which libFuzzer cannot tell from a leak and answers
// with a scan of the whole heap; a frame of more commands than any input draws, made once here,
// spares the run those scans. False when the screen has no renderer.
bool warmRenderer() {
    int count = 0;
    SDL_Window** windows = SDL_GetWindows(&count);
    SDL_Renderer* renderer = windows && count > 0 ? SDL_GetRenderer(windows[0]) : nullptr;
    SDL_free(windows);
    if (!renderer) return false;
    const SDL_FRect r{1, 1, 2, 2};
    for (int i = 0; i < 16384; ++i) SDL_RenderFillRect(renderer, &r);
    return SDL_FlushRenderer(renderer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Main* m = Main::Instance();  // the log stays silent: it was never started
    if (!startDevices(true) || !warmRenderer()) {
        std::fprintf(stderr, "GUIRecordFuzz: video did not start: %s\n", SDL_GetError());
        std::abort();
    }
    char dir[] = "/tmp/guirecordfuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    const std::string path = std::string(dir) + "/gui.cdc";
    const int archive = m->IArchiveMgr()->create(path.c_str(), 0);
    const bool written = archive > 0 && writeSeedPanel(archive);
    m->IArchiveMgr()->close(archive);
    const bool read = FuzzSupport::readFile(path.c_str(), archiveBytes);
    std::remove(path.c_str());
    rmdir(dir);
    file = new FuzzSupport::MemoryFile("gui");
    if (!written || !read || !file->valid()) {
        std::fprintf(stderr, "GUIRecordFuzz: the seed panel could not be written\n");
        std::abort();
    }
    // The built-in fonts and icons are loaded once here, so that the counts below stay put.
    (void)m->IGUIMgr()->getFontWhiteAA();
    guiAtRest = m->IGUIMgr()->getCount();
    imagesAtRest = m->IImageMgr()->getCount();
    spritesAtRest = m->ISpriteMgr()->getCount();
    fontsAtRest = m->IFontMgr()->getCount();
    archivesAtRest = m->IArchiveMgr()->getCount();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;  // an empty block is never stored
    const bool panelRecord = (data[0] & 1) == 0;
    archiveImage = archiveBytes;
    bool stored = true;
    if (panelRecord) {
        stored = FuzzSupport::addRawBlock(archiveImage, kFuzzedName, "OV8_GUIPANEL", data + 1, size - 1);
    } else {
        record.assign(data + 1, data + size);
        for (size_t k = 0; k < std::size(kKinds); ++k) {
            if (record.size() >= 16) std::memcpy(record.data() + 12, &kKinds[k], 4);
            stored = stored && FuzzSupport::addRawBlock(archiveImage, widgetRecordName(k).c_str(), "OV8_GUIWIDGET",
                                                        record.data(), record.size());
        }
    }
    Main* m = Main::Instance();
    const int archive = stored && file->assign(archiveImage.data(), archiveImage.size())
                            ? m->IArchiveMgr()->load(file->getPath(), nullptr, 0)
                            : -1;
    if (archive <= 0) {
        std::fprintf(stderr, "GUIRecordFuzz: the archive of the input could not be written or opened (%d)\n", archive);
        std::abort();
    }
    GUIMgr* gui = m->IGUIMgr();
    if (panelRecord) {
        const int id = gui->load(archive, kFuzzedName);
        if (id > 0) {
            exercise(id);
            gui->close(id);
        }
    } else {
        for (size_t k = 0; k < std::size(kKinds); ++k) {
            const int id = gui->create("host", 0x42000000);
            Panel* host = gui->getPanel(id);
            if (!host) std::abort();
            host->baseWidget()->setSize(180, 120);
            (void)host->loadWidget(m->IArchiveMgr()->get(archive), widgetRecordName(k));
            exercise(id);
            gui->close(id);
        }
    }
    m->IArchiveMgr()->close(archive);
    if (gui->getCount() != guiAtRest || m->IImageMgr()->getCount() != imagesAtRest ||
        m->ISpriteMgr()->getCount() != spritesAtRest || m->IFontMgr()->getCount() != fontsAtRest ||
        m->IArchiveMgr()->getCount() != archivesAtRest) {
        std::fprintf(stderr, "GUIRecordFuzz: something of the input stayed open: %d GUI objects (%d before), %d images "
                             "(%d), %d sprites (%d), %d fonts (%d), %d archives (%d)\n",
                     gui->getCount(), guiAtRest, m->IImageMgr()->getCount(), imagesAtRest,
                     m->ISpriteMgr()->getCount(), spritesAtRest, m->IFontMgr()->getCount(), fontsAtRest,
                     m->IArchiveMgr()->getCount(), archivesAtRest);
        std::abort();
    }
    return 0;
}
