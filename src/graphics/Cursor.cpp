#include "graphics/CursorPrivate.h"

#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_surface.h>

#include <cmath>
#include <cstdio>

namespace Orvalith {

namespace {

constexpr size_t kRecordSize = 128;
constexpr size_t kImageNameOffset = 32;
// Pixel offsets stay below the helper codes, so a stored value is never mistaken for one; a value
// that large lies beyond any image and resolves to its last pixel either way.
constexpr float kLargestPixel = static_cast<float>(PH_SIZE - 128);

// One hot spot coordinate resolved against the image's width or height.
int32_t resolveHotSpot(int32_t value, int size) {
    if (size <= 0) return 0;
    if (value == PH_SIZE) return size - 1;
    if (value == PH_CENTER) return size / 2;
    if (value < 0) return 0;
    if (value >= size) return size - 1;
    return value;
}

// A hot spot coordinate as stored: pixels truncated toward zero, or a helper code. False for a
// helper a hot spot cannot take, or a value that is not finite.
bool storedHotSpot(const Position& p, int32_t& out) {
    if (p.helper == PH_CENTER || p.helper == PH_SIZE) {
        out = p.helper;
        return true;
    }
    if (p.helper != PH_NONE || !std::isfinite(p.value)) return false;
    const float v = std::fmax(std::fmin(p.value, kLargestPixel), -2147483520.0f);
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

const ResourceKind kCursorKind = {
    {
        "CursorMgr",
        "\n[Cursor Manager] Info:\n",
        "- There is not any cursor opened.\n",
        "\n[CursorMgr] Warning: couldn't create new cursor '%s' as its name is already in use.\n",
        "\n[CursorMgr] Warning: couldn't modify the cursor name to '%s' as it is already in use.\n",
        -511,
        -255,
        -253,
        -1791,
        "Total elements opened: %d\n",
        "Maximum elements opened: %d\n",
        "Current elements opened: %d\n",
    },
    0x12000000,
    "OV8_CURSOR",
    "#C_",
    "tmp_cursor_image_%06u",
    "CursorForkTmp",
    "- Cursor id %#6x '%s':\n",
    "\n[CursorMgr] Warning: requested cursor version '%d' has not a valid loader.\n",
    "\n[CursorMgr] Warning: couldn't load '%s|%s' cursor.\n",
    "\n[CursorMgr] Warning: '%s|%s' cursor record is corrupt.\n",
    kRecordSize,
    kImageNameOffset,
    -240,  // bad version or corrupt record
    -255,  // busy: child or parent; image not loaded; no image to save
    -255,  // child of a cursor without image
    -254,  // child not created
    -254,  // rename to a name in use
    -254,  // root gone
    -502,  // loadFromBuffer name
    -254,  // image without pixels
    -253,  // image owned by another resource
    false,
};

Cursor::PIMPL::~PIMPL() { SDL_DestroyCursor(cursor); }

int Cursor::PIMPL::build() {
    if (isSystem()) {
        if (cursor) return 0;
        cursor = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(id - kind.prefix));
        if (!cursor) return -255;
        share = 1;
        return 0;
    }
    Image* img = image();
    if (!img) return -1791;
    SDL_Surface* surface = img->getSurface();
    if (!surface) return -254;
    hotX = resolveHotSpot(hotX, surface->w);
    hotY = resolveHotSpot(hotY, surface->h);
    // SDL forgets the cursors made before its video starts, so none is made before then.
    SDL_Cursor* made = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_CreateColorCursor(surface, hotX, hotY) : nullptr;
    if (!made) return -253;
    SDL_DestroyCursor(cursor);
    cursor = made;
    if (Main::Instance()->ICursorMgr()->getSelect() == static_cast<int>(id)) SDL_SetCursor(cursor);
    return 0;
}

void Cursor::PIMPL::copyShared(const ResourceObject& root) {
    const auto& r = static_cast<const Cursor::PIMPL&>(root);
    hotX = r.hotX;
    hotY = r.hotY;
}

bool Cursor::PIMPL::readRecord(Internal::RecordReader& in) {
    int32_t recordVersion = 0, x = 0, y = 0;
    in.i32(recordVersion);
    in.i32(x);
    in.i32(y);
    if (!in.ok()) return false;
    hotX = x;
    hotY = y;
    return true;
}

void Cursor::PIMPL::writeRecord(Internal::RecordWriter& out, const char* imageBlock) const {
    out.i32(version);
    out.i32(hotX);
    out.i32(hotY);
    out.zeros(kImageNameOffset - 12);
    out.text(imageBlock, 64);
    out.zeros(kRecordSize - kImageNameOffset - 64);
}

int Cursor::PIMPL::afterImageChange() {
    // Only a cursor SDL already has is made again; the others are built when first selected.
    if (cursor) build();
    return 0;
}

void Cursor::PIMPL::dumpLines(Log* log) const {
    if (isSystem()) return;
    char text[32];
    log->msg(LL_INFO, "HotX %d - HotY %d - %s\n", hotX, hotY, imageText(text, sizeof text));
}

Cursor::Cursor(uint32_t id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Cursor allocation.");
    pImpl->id = id;
    pImpl->name = name;
}

Cursor::~Cursor() { delete pImpl; }

namespace {

CursorMgr::PIMPL* cursors() { return Main::Instance()->ICursorMgr()->impl(); }

}  // namespace

int Cursor::getImage() const { return pImpl->imageId; }

bool Cursor::getHotSpot(int* x, int* y) const {
    if (x) *x = pImpl->hotX;
    if (y) *y = pImpl->hotY;
    return true;
}

bool Cursor::setHotSpot(const Position& x, const Position& y) {
    if (pImpl->isSystem()) return false;
    int32_t hx = 0, hy = 0;
    if (!storedHotSpot(x, hx) || !storedHotSpot(y, hy)) return false;
    if (hx == pImpl->hotX && hy == pImpl->hotY) return true;
    pImpl->hotX = hx;
    pImpl->hotY = hy;
    return pImpl->cursor ? pImpl->build() == 0 : true;
}

int Cursor::build() { return pImpl->build(); }

int Cursor::assignImage(int imageId, bool take) {
    if (pImpl->isSystem()) return -247;
    return cursors()->assignImage(*pImpl, imageId, take);
}

int Cursor::save(int archiveId, const String& name) {
    if (pImpl->isSystem()) return -247;
    return cursors()->save(*pImpl, archiveId, name);
}

int Cursor::save(const String& path, const String& name) {
    if (path.empty()) return -511;
    if (pImpl->isSystem()) return -247;
    return cursors()->save(*pImpl, path, name);
}

int Cursor::info(int) { return cursors()->dumpObject(*pImpl); }

const String& Cursor::getName() const { return pImpl->name; }

int Cursor::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
