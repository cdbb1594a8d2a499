// Feeds arbitrary bytes to the readers of the tile, sprite, font and cursor records and of the
// audio-track block, each as a block in an archive beside the images and sounds its kind's seeds
// refer to. A record the kit accepts is then used as a game would: a tile drawn, a sprite stepped
// and drawn in every animation, a font measured and drawn, a cursor built and selected, a track
// queried and stored again. Whatever was loaded is closed, and nothing may stay open after it.
// Every input gets the archive anew, its block added in memory and written into one file kept for
// the run.

#include "FuzzArchive.h"
#include "FuzzFiles.h"
#include "RecordFuzzCommon.h"

#include <Orvalith/Archive.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "graphics/SpritePrivate.h"

using namespace Orvalith;
using namespace RecordFuzz;

namespace {

std::vector<uint8_t> archiveBytes;  // the archive writeResources fills, as a file
std::vector<uint8_t> archiveImage;  // the same with an input's block, rebuilt for every input
FuzzSupport::MemoryFile* file = nullptr;
int canvas = 0;                     // the image everything is drawn into
uint64_t clock = 0;                 // the sprites' ticks, moved on by every step

// The image and track counts while nothing of the input is open.
int imagesAtRest = 0, tracksAtRest = 0, cursorsAtRest = 0, archivesAtRest = 0;

void useTile(int id) {
    Main* m = Main::Instance();
    Tile* t = m->ITileMgr()->get(id);
    int columns = 0, rows = 0;
    const int count = t->getTileCount(&columns, &rows);
    const int picks[] = {0, 1, count - 1, count, -1, columns, 1 << 30};
    for (int n : picks) (void)t->render(n, canvas);
    int w = 0, h = 0;
    (void)t->getOffset(&w, &h);
    (void)t->setPosition(t->getX() + 1.0f, t->getY() - 1.0f);
    (void)t->render(0, canvas);
    (void)t->info(0);
}

void useSprite(int id) {
    Main* m = Main::Instance();
    Sprite* s = m->ISpriteMgr()->get(id);
    const int anims = s->getAnimCount();
    for (int a = -1; a <= anims && a < 8; ++a) {
        (void)s->selectAnim(a);
        int state = 0, first = 0, last = 0, hx = 0, hy = 0;
        (void)s->getAnimState(a, &state);
        (void)s->getAnimRange(a, &first, &last);
        (void)s->getAnimHotSpot(a, &hx, &hy);
        (void)s->selectAnim(state);
        const int frames = s->getFrameCount(a);
        (void)s->selectFrame(a, frames - 1);
        for (int step = 0; step < 12; ++step) {
            clock += 97;
            m->ISpriteMgr()->impl()->stepAll(clock);
            (void)s->setPosition(float(step), float(-step), step & 1);
            (void)s->render(canvas);
        }
        (void)s->renderEx(1.5f, 0.5f, 30.0, nullptr, SDL_FLIP_HORIZONTAL, canvas);
    }
    (void)s->orderAnimState(0x4000);
    (void)s->orderAnimState(-1);
    (void)s->info(1);
}

void useFont(int id) {
    Main* m = Main::Instance();
    Font* f = m->IFontMgr()->get(id);
    // Every byte a font may draw, the space, and bytes it skips.
    char all[128];
    int n = 0;
    for (int c = 0x20; c <= 0x81; ++c) all[n++] = char(c);
    all[n++] = '\n';
    const String text(all, size_t(n));
    const int width = f->getWidth(text, -1);
    for (int k : {0, 1, n / 2, n - 1}) (void)f->getWidth(text, k);
    for (int px : {0, 1, width / 2, width < 0 ? 0 : width, 1 << 30}) (void)f->getCursorPositionByPixel(text, px);
    (void)f->setPosition({-4, PH_NONE}, {2, PH_NONE});
    (void)f->render(text, 1, 40, canvas);
    (void)f->setPosition({0, PH_RIGHT}, {0, PH_CENTER});
    (void)f->render("Wq|~", 1, 9, canvas);
    (void)f->renderEx(text, 1, -1, 2.0f, 0.5f, 15.0, nullptr, SDL_FLIP_VERTICAL, canvas);
    (void)f->info(0);
}

void useCursor(int id) {
    CursorMgr* cursors = Main::Instance()->ICursorMgr();
    Cursor* c = cursors->get(id);
    int x = 0, y = 0;
    (void)c->getHotSpot(&x, &y);
    (void)cursors->select(id);
    (void)c->setHotSpot({0, PH_SIZE}, {-5, PH_NONE});
    (void)c->build();
    (void)cursors->select(0x12000000);  // the system arrow, so the loaded one can go
    (void)c->info(0);
}

void useTrack(int id, int archive) {
    AudioTrackMgr* tracks = Main::Instance()->IAudioTrackMgr();
    AudioTrack* t = tracks->get(id);
    String format;
    AudioInfo info;
    if (!t->getInfo(&format, &info)) std::abort();
    (void)t->getPosition();
    (void)t->getTag();
    (void)t->info(0);
    // Stored again and read back, the block gives the same facts.
    if (t->save(archive, "again") == 0) {
        const int back = tracks->load(archive, "again", 1);
        if (back < 1) std::abort();
        String formatBack;
        AudioInfo infoBack;
        if (!tracks->get(back)->getInfo(&formatBack, &infoBack) || formatBack != format ||
            std::memcmp(&info, &infoBack, sizeof info) != 0)
            std::abort();
        tracks->close(back);
    }
}

// Loads the fuzzed block of the kind from the archive and uses what it gives.
void exercise(Kind kind, int archive) {
    Main* m = Main::Instance();
    const auto use = [](ManagerBase* manager, int id, auto&& with) {
        if (id < 1) return;
        with(id);
        manager->close(id);
    };
    switch (kind) {
        case kTile: use(m->ITileMgr(), m->ITileMgr()->load(archive, kFuzzedName), useTile); break;
        case kSprite: use(m->ISpriteMgr(), m->ISpriteMgr()->load(archive, kFuzzedName), useSprite); break;
        case kFont: use(m->IFontMgr(), m->IFontMgr()->load(archive, kFuzzedName), useFont); break;
        case kCursor: use(m->ICursorMgr(), m->ICursorMgr()->load(archive, kFuzzedName), useCursor); break;
        case kTrack:
            use(m->IAudioTrackMgr(), m->IAudioTrackMgr()->load(archive, kFuzzedName, 1),
                [archive](int id) { useTrack(id, archive); });
            break;
        case kKinds: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Main* m = Main::Instance();  // the log stays silent: it was never started
    if (!startDevices()) {
        std::fprintf(stderr, "RecordFuzz: video or audio did not start: %s\n", SDL_GetError());
        std::abort();
    }
    char dir[] = "/tmp/recordfuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    const std::string path = std::string(dir) + "/resources.cdc";
    const int archive = m->IArchiveMgr()->create(path.c_str(), 0);
    const int failures = archive > 0 ? writeResources(archive) : kKinds;
    m->IArchiveMgr()->close(archive);
    const bool read = FuzzSupport::readFile(path.c_str(), archiveBytes);
    std::remove(path.c_str());
    rmdir(dir);
    file = new FuzzSupport::MemoryFile("records");
    if (failures || !read || !file->valid()) {
        std::fprintf(stderr, "RecordFuzz: the resources could not be written (%d kinds failed)\n", failures);
        std::abort();
    }
    canvas = patternImage(96, 64, "canvas");
    imagesAtRest = m->IImageMgr()->getCount();
    tracksAtRest = m->IAudioTrackMgr()->getCount();
    cursorsAtRest = m->ICursorMgr()->getCount();
    archivesAtRest = m->IArchiveMgr()->getCount();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;  // an empty block is never stored
    const Kind kind = static_cast<Kind>(data[0] % kKinds);

    // A fresh copy of the archive for every input, so that no input sees another's blocks.
    archiveImage = archiveBytes;
    Main* m = Main::Instance();
    const int archive =
        FuzzSupport::addRawBlock(archiveImage, kFuzzedName, kKindBlocks[kind], data + 1, size - 1) &&
                file->assign(archiveImage.data(), archiveImage.size())
            ? m->IArchiveMgr()->load(file->getPath(), nullptr, 0)
            : -1;
    if (archive <= 0) {
        std::fprintf(stderr, "RecordFuzz: the archive of the input could not be written or opened (%d)\n", archive);
        std::abort();
    }
    exercise(kind, archive);
    m->IArchiveMgr()->close(archive);
    if (m->IImageMgr()->getCount() != imagesAtRest || m->IAudioTrackMgr()->getCount() != tracksAtRest ||
        m->ICursorMgr()->getCount() != cursorsAtRest || m->IArchiveMgr()->getCount() != archivesAtRest ||
        m->ITileMgr()->getCount() + m->ISpriteMgr()->getCount() + m->IFontMgr()->getCount() != 0) {
        std::fprintf(stderr, "RecordFuzz: something of the input stayed open: %d images (%d before), %d tracks, "
                             "%d cursors, %d tiles, %d sprites, %d fonts, %d archives (%d before)\n",
                     m->IImageMgr()->getCount(), imagesAtRest, m->IAudioTrackMgr()->getCount(),
                     m->ICursorMgr()->getCount(), m->ITileMgr()->getCount(), m->ISpriteMgr()->getCount(),
                     m->IFontMgr()->getCount(), m->IArchiveMgr()->getCount(), archivesAtRest);
        std::abort();
    }
    return 0;
}
