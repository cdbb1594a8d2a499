#include <Orvalith/Font.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Types.h>

#include <SDL3/SDL.h>

#include "core/BuiltinResources.h"
#include "core/ObjectModel.h"

namespace Orvalith {

namespace {

constexpr uint32_t kKindMask = 0xFF000000;
constexpr uint32_t kConsoleKind = 0x44000000;
constexpr uint32_t kDefaultConsoleId = 0x44000000;
// Kinds this build knows but does not make.
constexpr uint32_t kPanelKind = 0x42000000;
constexpr uint32_t kDebugWindowKind = 0x48000000;
constexpr unsigned int kObjectVersion = 10;

const ManagerTraits kGUITraits = {
    "GUIMgr",
    "\n[GUI Manager] Info:\n",
    "- There is not any GUI object created.\n",
    "\n[GUIMgr] Warning: couldn't create new GUI object '%s' as its name is already in use.\n",
    "\n[GUIMgr] Warning: couldn't modify the GUI object name to '%s' as it is already in use.\n",
    // Only consoles are made here, so a taken ID gets the console's code.
    -511, -255, -251, -3};

bool isDefaultConsole(ObjectBase* object) { return static_cast<uint32_t>(object->getID()) == kDefaultConsoleId; }

constexpr unsigned char kCursorGlyph = '_';

// A built-in font: the remembered one while it is still open, else loaded afresh from the data
// compiled into the kit (nothing remembered when that fails).
int builtinFont(int& remembered, const unsigned char* data, size_t size, const char* name) {
    FontMgr* fonts = Main::Instance()->IFontMgr();
    if (!fonts) return -1;
    if (remembered != -1 && fonts->get(remembered)) return remembered;
    remembered = -1;
    const int id = fonts->loadFromBuffer(data, static_cast<int>(size), name);
    if (id < 0) return -1;
    fonts->get(id)->setCursor(kCursorGlyph);
    remembered = id;
    return id;
}

}  // namespace

class GUIMgr::PIMPL : public PIMPL_M {
public:
    // GUI objects carry their kind in the top byte; the running count is shared by all kinds.
    PIMPL() : PIMPL_M(0, kGUITraits) {}
    // The built-in fonts' IDs; -1 until first requested.
    int fontWhiteAA = -1;
    int fontBlack = -1;
};

GUIMgr::GUIMgr() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for GUIMgr allocation.");
    create("Orvalith VEZ Console", kConsoleKind);
    if (Console* console = getConsole(kDefaultConsoleId)) console->baseWidget()->disable();
}

GUIMgr::~GUIMgr() {
    pImpl->reportLeftovers(1, this);
    // The built-in fonts are the manager's own: they go with it, not as the application's leftovers.
    if (FontMgr* fonts = Main::Instance()->IFontMgr())
        for (int id : {pImpl->fontWhiteAA, pImpl->fontBlack})
            if (id != -1) fonts->close(id);
    delete pImpl;
}

int GUIMgr::create(const String& name, unsigned int kindAndVersion) {
    PIMPL& p = *pImpl;
    const uint32_t kind = kindAndVersion & kKindMask;
    const unsigned int version = kindAndVersion & ~kKindMask;
    if (kind == kConsoleKind && (version == 0 || version == kObjectVersion)) {
        p.prefix = kind;
        return p.createObject(name, [](uint32_t id, const String& n) -> ObjectBase* {
            return new (std::nothrow) Console(id, n);
        });
    }
    // Refused: the name is still judged first, as for an object that is made.
    String checked = name;
    if (PIMPL_M::checkString(checked, 64, false) != 0) return kGUITraits.invalidName;
    if (p.checkName(checked) != 0) return fail(kGUITraits.nameInUse, LL_WARNING, kGUITraits.createInUse, checked.c_str());
    if (kind == kConsoleKind)
        return fail(-252, LL_CRITICAL, "\n[GUIMgr] Error: requested console version '%d' has not a valid loader.\n",
                    static_cast<int>(version));
    if (kind == kPanelKind || kind == kDebugWindowKind)
        return fail(-254, LL_ERROR, "\n[GUIMgr] Error: couldn't create GUI object '%s': kind %#x is not available.\n",
                    checked.c_str(), kind);
    return fail(-248, LL_WARNING, "\n[GUIMgr] Warning: requested object type '%d' has not a valid loader.\n",
                static_cast<int>(kind));
}

bool GUIMgr::close(int id) { return pImpl->closeObjects(id, isDefaultConsole); }

int GUIMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

int GUIMgr::setName(int id, const String& name) { return pImpl->rename(id, name); }

int GUIMgr::info(int arg) { return pImpl->dump(arg); }

Console* GUIMgr::getConsole(int id) {
    if ((static_cast<uint32_t>(id) & kKindMask) != kConsoleKind) return nullptr;
    return static_cast<Console*>(pImpl->find(id));
}

int GUIMgr::update(SDL_Event* event) {
    // Consoles take no input yet: only their visibility is kit-driven (the grave key).
    (void)event;
    return 0;
}

int GUIMgr::render() { return 0; }

int GUIMgr::getFontWhiteAA() const {
    return builtinFont(pImpl->fontWhiteAA, Resources::ov8_font_couriernew_10_white_AA,
                       Resources::ov8_font_couriernew_10_white_AA_size, "@ov8/font/CourierNew10WhiteAA");
}

int GUIMgr::getFontBlack() const {
    return builtinFont(pImpl->fontBlack, Resources::ov8_font_arial_12_black, Resources::ov8_font_arial_12_black_size,
                       "@ov8/font/Arial12Black");
}

}  // namespace Orvalith
