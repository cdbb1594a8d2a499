// Feeds arbitrary bytes to the GUI's record readers: as a panel record loaded through
// GUIMgr::load beside the widget records and resources of a seed panel, and as a widget record
// applied to a fresh widget of every kind (the record's kind rewritten for each). Whatever loads is
// shown, updated with a logic tick, a motion, a press and a key, drawn, and closed; nothing may stay
// open after it.

#include "FuzzFiles.h"
#include "GUIRecordFuzzCommon.h"

#include <Orvalith/Archive.h>
#include <Orvalith/Font.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace Orvalith;
using namespace GUIRecordFuzz;

namespace {

std::vector<uint8_t> archiveBytes;
int guiAtRest = 0, imagesAtRest = 0, spritesAtRest = 0, fontsAtRest = 0;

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

bool storeBlock(int archive, const uint8_t* data, size_t size, const char* type) {
    Archive::Block b;
    b.store = ABS_RAW;
    b.data = const_cast<uint8_t*>(data);
    b.size = unsigned(size);
    std::snprintf(b.name, sizeof b.name, "%s", kFuzzedName);
    std::snprintf(b.type, sizeof b.type, "%s", type);
    return size > 0 && Main::Instance()->IArchiveMgr()->get(archive)->blockAdd(b) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Main* m = Main::Instance();  // the log stays silent: it was never started
    if (!startDevices(true)) {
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
    if (!written || !read) {
        std::fprintf(stderr, "GUIRecordFuzz: the seed panel could not be written\n");
        std::abort();
    }
    // The built-in fonts and icons are loaded once here, so that the counts below stay put.
    (void)m->IGUIMgr()->getFontWhiteAA();
    guiAtRest = m->IGUIMgr()->getCount();
    imagesAtRest = m->IImageMgr()->getCount();
    spritesAtRest = m->ISpriteMgr()->getCount();
    fontsAtRest = m->IFontMgr()->getCount();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool panelRecord = (data[0] & 1) == 0;
    const int fd = memfd_create("gui", 0);
    if (fd < 0) return 0;
    if (write(fd, archiveBytes.data(), archiveBytes.size()) != ssize_t(archiveBytes.size())) {
        close(fd);
        return 0;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    Main* m = Main::Instance();
    GUIMgr* gui = m->IGUIMgr();
    const int archive = m->IArchiveMgr()->load(path, nullptr, 0);
    if (archive > 0) {
        if (panelRecord) {
            if (storeBlock(archive, data + 1, size - 1, "OV8_GUIPANEL")) {
                const int id = gui->load(archive, kFuzzedName);
                if (id > 0) {
                    exercise(id);
                    gui->close(id);
                }
            }
        } else {
            std::vector<uint8_t> record(data + 1, data + size);
            for (int kind : kKinds) {
                if (record.size() >= 16) std::memcpy(record.data() + 12, &kind, 4);
                if (!storeBlock(archive, record.data(), record.size(), "OV8_GUIWIDGET")) break;
                const int id = gui->create("host", 0x42000000);
                Panel* host = gui->getPanel(id);
                if (!host) std::abort();
                host->baseWidget()->setSize(180, 120);
                (void)host->loadWidget(m->IArchiveMgr()->get(archive), kFuzzedName);
                exercise(id);
                gui->close(id);
            }
        }
        m->IArchiveMgr()->close(archive);
    }
    close(fd);
    if (gui->getCount() != guiAtRest || m->IImageMgr()->getCount() != imagesAtRest ||
        m->ISpriteMgr()->getCount() != spritesAtRest || m->IFontMgr()->getCount() != fontsAtRest) {
        std::fprintf(stderr, "GUIRecordFuzz: something of the input stayed open: %d GUI objects (%d before), %d images "
                             "(%d), %d sprites (%d), %d fonts (%d)\n",
                     gui->getCount(), guiAtRest, m->IImageMgr()->getCount(), imagesAtRest,
                     m->ISpriteMgr()->getCount(), spritesAtRest, m->IFontMgr()->getCount(), fontsAtRest);
        std::abort();
    }
    return 0;
}
