// The GUI's archive blocks: a panel record ("OV8_GUIPANEL") naming its children, and one widget
// record ("OV8_GUIWIDGET") per widget, the panel's frame included; the sprites, images and fonts
// the skins use are stored beside them under their own names. Records read from an archive are
// untrusted: every size is checked before a byte is used, and a widget is left as its setters
// would leave it whatever the record held.

#include <Orvalith/Archive.h>
#include <Orvalith/Font.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Sprite.h>
#include <Orvalith/Tool.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstring>

#include "graphics/ImagePrivate.h"
#include "gui/GUIMgrPrivate.h"
#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"
#include "storage/ArchiveChange.h"
#include "storage/ArchivePrivate.h"
#include "storage/Record.h"

namespace Orvalith {

namespace {

constexpr int32_t kRecordVersion = 10;
constexpr const char* kPanelBlock = "OV8_GUIPANEL";
constexpr const char* kWidgetBlock = "OV8_GUIWIDGET";
constexpr size_t kPanelFixed = 256;
constexpr size_t kNameSlot = 64;
constexpr size_t kWidgetFixed = 1536;
constexpr size_t kSkinSize = 192;
constexpr int kBadRecord = -240;
// The largest coordinate, size or margin a loaded widget keeps: far beyond any screen, and small
// enough that no sum of a few of them overflows.
constexpr int32_t kReach = 1 << 20;

// A block read from an archive, released when it goes.
class LoadedBlock {
public:
    LoadedBlock(Archive* archive, const String& name, const char* type) : archive(archive) {
        Tool* tool = Main::Instance()->ITool();
        tool->szCopy(block.name, name.c_str(), sizeof block.name);
        tool->szCopy(block.type, type, sizeof block.type);
        rc = archive->blockLoad(block);
    }
    ~LoadedBlock() {
        if (block.data) archive->blockLoadReleaseData(block);
    }
    LoadedBlock(const LoadedBlock&) = delete;
    LoadedBlock& operator=(const LoadedBlock&) = delete;
    Archive::Block block;
    int rc = 0;

private:
    Archive* archive;
};

int writeBlock(Archive* archive, const String& name, const char* type, Vector<unsigned char>& data) {
    Archive::Block b;
    Tool* tool = Main::Instance()->ITool();
    tool->szCopy(b.name, name.c_str(), sizeof b.name);
    tool->szCopy(b.type, type, sizeof b.type);
    b.data = data.data();
    b.size = static_cast<unsigned int>(data.size());
    return archive->blockAdd(b);
}

int deleteBlock(Archive* archive, const char* name, const char* type) {
    Archive::Block b;
    Tool* tool = Main::Instance()->ITool();
    tool->szCopy(b.name, name, sizeof b.name);
    tool->szCopy(b.type, type, sizeof b.type);
    return archive->blockDelete(b);
}

// The name of the frame's record: the panel's name with a reserved first character written '_',
// the name GUIMgr::load looks for.
String frameRecordName(const String& panelName) {
    String name = panelName;
    PIMPL_M::cleanReservedPrefix(name);
    return name;
}

// The resource kinds a skin refers to, in the order they are saved and loaded.
enum ResourceKind { kSprite, kImage, kFont, kKinds };

const char* const kResourceWords[kKinds] = {"sprite", "image", "font"};

// The name of a resource that is open now, or null.
const String* resourceName(ResourceKind kind, int id) {
    Main* kit = Main::Instance();
    switch (kind) {
        case kSprite:
            if (Sprite* s = kit->ISpriteMgr()->get(id)) return &s->getName();
            break;
        case kImage:
            if (Image* i = kit->IImageMgr()->get(id)) return &i->getName();
            break;
        default:
            if (Font* f = kit->IFontMgr()->get(id)) return &f->getName();
            break;
    }
    return nullptr;
}

int saveResource(ResourceKind kind, int id, int archiveId) {
    Main* kit = Main::Instance();
    switch (kind) {
        case kSprite: return kit->ISpriteMgr()->get(id)->save(archiveId, "");
        case kImage: return kit->IImageMgr()->get(id)->save(archiveId, "");
        default: return kit->IFontMgr()->get(id)->save(archiveId, "");
    }
}

int loadResource(ResourceKind kind, int archiveId, const String& name) {
    Main* kit = Main::Instance();
    switch (kind) {
        case kSprite: return kit->ISpriteMgr()->load(archiveId, name);
        case kImage: {
            // An image block written for a cursor, tile, sprite or font loads owned by that kind, and
            // only its owner could close it: a skin takes no such image.
            ImageMgr* images = kit->IImageMgr();
            const int id = images->load(archiveId, name);
            Image* image = id > 0 ? images->get(id) : nullptr;
            if (!image || static_cast<unsigned int>(image->getOwner()) == kImagePrefix) return id;
            images->closeEx(id, static_cast<unsigned int>(image->getOwner()));
            return -1;
        }
        default: return kit->IFontMgr()->load(archiveId, name);
    }
}

int32_t& skinField(Widget::PIMPL::skinProperties& s, ResourceKind kind) {
    return kind == kSprite ? s.bgSprite : kind == kImage ? s.bgImage : s.font;
}

// Distinct resource IDs of one kind, ascending, with their stored names.
struct ResourceRef {
    int32_t id;
    String name;
    int loaded = -1;  // the ID it loaded under
};
using ResourceRefs = Vector<ResourceRef>;

void remember(ResourceRefs& refs, int32_t id, const String& name) {
    for (const ResourceRef& r : refs)
        if (r.id == id) return;
    refs.push_back(ResourceRef{id, name, -1});
    std::sort(refs.begin(), refs.end(), [](const ResourceRef& a, const ResourceRef& b) { return a.id < b.id; });
}

// ---- Writing ---------------------------------------------------------------------------------------

void writePosition(Internal::RecordWriter& out, const Position& p) {
    out.f32(p.value);
    out.i32(static_cast<int32_t>(p.helper));
}

// The widget's record under its block name; the resources it names are added to refs.
void buildWidgetRecord(Widget& widget, Vector<unsigned char>& data, ResourceRefs refs[kKinds]) {
    Widget::PIMPL& p = *widget.impl();
    Internal::RecordWriter out(data);
    out.i32(kRecordVersion);
    out.u32(p.id);
    out.i32(p.status);
    out.i32(p.type);
    out.u32(p.features);
    out.i32(p.state);
    out.zeros(8);
    for (int32_t v : {p.x, p.y, p.width, p.height, p.textX, p.textY, p.textWidth, p.textHeight, p.marginTop,
                      p.marginRight, p.marginBottom, p.marginLeft})
        out.i32(v);
    out.u8(p.alpha);
    out.zeros(3);
    out.u32(p.key);
    out.i32(p.value);
    out.i32(p.range);
    out.text(p.text.c_str(), 64);
    for (Widget::PIMPL::skinProperties& s : p.skins) {
        // A resource that is gone is stored as none, with no name.
        const String* sprite = s.bgSprite > 0 ? resourceName(kSprite, s.bgSprite) : nullptr;
        const String* image = s.bgImage > 0 ? resourceName(kImage, s.bgImage) : nullptr;
        const String* font = s.font > 0 ? resourceName(kFont, s.font) : nullptr;
        for (uint8_t v : {s.bgR, s.bgG, s.bgB, s.borderR, s.borderG, s.borderB, s.borderA}) out.u8(v);
        out.zeros(1);
        out.i32(s.borderWidth);
        out.i32(s.borderCorner);
        out.i32(s.bgImage > 0 && !image ? -1 : s.bgImage);
        out.i32(s.bgSprite > 0 && !sprite ? -1 : s.bgSprite);
        out.i32(s.bgSpriteAnim);
        out.i32(s.ownsResource);
        out.i32(s.font > 0 && !font ? -1 : s.font);
        out.zeros(28);
        const String* background = sprite ? sprite : image;
        out.text(background ? background->c_str() : "", 64);
        out.text(font ? font->c_str() : "", 64);
        if (sprite) remember(refs[kSprite], s.bgSprite, *sprite);
        if (image) remember(refs[kImage], s.bgImage, *image);
        if (font) remember(refs[kFont], s.font, *font);
    }

    float cellWidth = 0.0f;
    float thumb[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t text[11] = {0};
    int32_t group = 0;
    const vString* trailing = nullptr;
    switch (p.type) {
        case WT_PROGRESSBAR: cellWidth = static_cast<WidgetProgressBar&>(widget).barImpl()->cellWidth; break;
        case WT_HSLIDER:
        case WT_VSLIDER: {
            const WidgetHSlider::PIMPL& s = *static_cast<WidgetHSlider&>(widget).sliderImpl();
            thumb[0] = s.thumbWidth;
            thumb[1] = s.thumbHeight;
            thumb[2] = s.thumbX;
            thumb[3] = s.thumbY;
            break;
        }
        case WT_TEXTBOX: {
            const WidgetTextBox::PIMPL& t = *static_cast<WidgetTextBox&>(widget).textImpl();
            const int32_t fields[11] = {t.drawLine,     t.drawColumn,   t.line,         t.column,
                                        t.cursorBlink,  t.areaWidth,    t.cursorPixelX, t.scrollPixelX,
                                        t.lineHeight,   t.visibleLines, t.scroll};
            std::copy(fields, fields + 11, text);
            trailing = &t.lines;
            break;
        }
        case WT_LISTBOX: {
            const WidgetListBox::PIMPL& l = *static_cast<WidgetListBox&>(widget).listImpl();
            text[8] = l.lineHeight;
            text[9] = l.visibleItems;
            text[10] = l.scroll;
            trailing = &l.items;
            break;
        }
        case WT_CHECKBOX: group = static_cast<WidgetCheckBox&>(widget).boxImpl()->group; break;
        default: break;
    }
    size_t length = 0;
    if (trailing)
        for (const String& line : *trailing) length += line.size() + 1;
    out.f32(cellWidth);
    for (float v : thumb) out.f32(v);
    for (int32_t v : text) out.i32(v);
    out.i32(static_cast<int32_t>(length));
    out.i32(group);
    writePosition(out, p.posX);
    writePosition(out, p.posY);
    writePosition(out, p.textPosX);
    writePosition(out, p.textPosY);
    out.zeros(kWidgetFixed - out.size());
    if (trailing)
        for (const String& line : *trailing) {
            out.bytes(line.data(), line.size());
            out.u8('\n');
        }
}

// Writes the widget's record under blockName; the resources it names are added to refs.
int writeWidgetRecord(Widget& widget, Archive* archive, const String& blockName, ResourceRefs refs[kKinds]) {
    if (widget.impl()->version != kRecordVersion) return kBadRecord;
    Vector<unsigned char> data;
    data.reserve(kWidgetFixed);
    buildWidgetRecord(widget, data, refs);
    return writeBlock(archive, blockName, kWidgetBlock, data);
}

// Saves the resources a widget's record names; the first failure is logged and returned, and the
// save it is part of is taken back whole.
int saveWidgetResources(Archive* archive, const String& blockName, const ResourceRefs refs[kKinds]) {
    for (int k = 0; k < kKinds; ++k)
        for (const ResourceRef& r : refs[k]) {
            const int saved = saveResource(static_cast<ResourceKind>(k), r.id, archive->getID());
            if (saved != 0)
                return fail(saved, LL_WARNING, "\n[Panel] Warning: couldn't save '%s|%s|%s' Widget %s (%d).\n",
                            archive->getName().c_str(), blockName.c_str(), r.name.c_str(), kResourceWords[k], saved);
        }
    return 0;
}

// ---- Reading ---------------------------------------------------------------------------------------

Position readPosition(Internal::RecordReader& in) {
    Position p{0.0f, PH_NONE};
    int32_t helper = 0;
    in.f32(p.value);
    in.i32(helper);
    p.helper = static_cast<ePositionHelpers>(helper);
    return p;
}

// Puts a widget in the state its setters would leave it, whatever the record held.
void normalise(Widget& widget) {
    Widget::PIMPL& p = *widget.impl();
    if (p.status != Widget::PIMPL::kDisabled && p.status != Widget::PIMPL::kHidden &&
        p.status != Widget::PIMPL::kShown && p.status != Widget::PIMPL::kHiding && p.status != Widget::PIMPL::kShowing)
        p.status = Widget::PIMPL::kHidden;
    if (!Widget::PIMPL::validState(p.state)) p.state = WS_NORMAL;
    // Sizes as setSize leaves them: at least 8, at most the container.
    int cw = 0, ch = 0;
    p.containerSize(cw, ch);
    p.width = std::min(std::max(p.width, 8), std::max(cw, 8));
    p.height = std::min(std::max(p.height, 8), std::max(ch, 8));
    // Places and margins within reach of any screen, so that no sum of them overflows.
    for (int32_t* v : {&p.x, &p.y, &p.textX, &p.textY}) *v = std::clamp(*v, -kReach, kReach);
    for (int32_t* v : {&p.textWidth, &p.textHeight}) *v = std::clamp(*v, 0, kReach);
    const int32_t marginLimit = std::min(std::max(p.width, p.height), kReach);
    for (int32_t* v : {&p.marginTop, &p.marginRight, &p.marginBottom, &p.marginLeft}) *v = std::clamp(*v, 0, marginLimit);
    for (Position* pos : {&p.posX, &p.posY, &p.textPosX, &p.textPosY})
        if (!(pos->value > -kReach && pos->value < kReach)) pos->value = 0.0f;
    if (p.range < 1) p.range = 1;
    const int borderLimit = std::min(p.width / 2, p.height / 2);
    for (Widget::PIMPL::skinProperties& s : p.skins) {
        s.borderWidth = std::clamp(s.borderWidth, 0, borderLimit);
        s.borderCorner = std::max(s.borderCorner, 0);
    }
    switch (p.type) {
        case WT_CHECKBOX: p.value = std::clamp(p.value, 0, 1); break;
        case WT_TEXTBOX: {
            WidgetTextBox::PIMPL& t = *static_cast<WidgetTextBox&>(widget).textImpl();
            t.calcVars(p);
            t.clampCursor();
            t.drawLine = t.line;
            t.drawColumn = t.column;
            t.scroll = std::clamp(t.scroll, 0, std::max(0, t.count() - 1));
            // Pixel offsets the next update recomputes; kept within reach meanwhile.
            for (int32_t* v : {&t.areaWidth, &t.cursorPixelX, &t.scrollPixelX}) *v = std::clamp(*v, 0, kReach);
            t.cursorBlink = t.cursorBlink ? 1 : 0;
            p.value = std::clamp(p.value, 0, p.range);
            break;
        }
        case WT_LISTBOX: {
            WidgetListBox::PIMPL& l = *static_cast<WidgetListBox&>(widget).listImpl();
            l.calcVars(p);
            p.value = std::clamp(p.value, 0, l.count());
            l.scroll = std::clamp(l.scroll, 0, std::max(0, l.count() - 1));
            break;
        }
        case WT_HSLIDER:
        case WT_VSLIDER:
            p.value = std::clamp(p.value, 0, p.range);
            static_cast<WidgetHSlider&>(widget).sliderImpl()->calcSliderPosition(p);
            break;
        default: p.value = std::clamp(p.value, 0, p.range); break;
    }
    p.fadeAlpha = p.alpha;
    p.updateRenderCoords();
}

// Splits the trailing text at each '\n' (a final piece without one counts as well; the empty piece
// after the last '\n' adds nothing).
template <class Each>
void eachPiece(const char* text, size_t length, Each each) {
    size_t start = 0;
    while (start < length) {
        const void* nl = memchr(text + start, '\n', length - start);
        const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : length;
        each(String(text + start, end - start));
        start = end + 1;
    }
}

}  // namespace

// ---- Widget ----------------------------------------------------------------------------------------

int Widget::save(int archiveId) {
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return -1791;
    // The record and the skins it names are one change: all of them are stored, or none.
    ArchiveChange change(archiveId);
    ResourceRefs refs[kKinds];
    int rc = writeWidgetRecord(*this, archive, pImpl->name, refs);
    if (rc == 0) rc = saveWidgetResources(archive, pImpl->name, refs);
    return change.finish(rc);
}

// ---- Panel -----------------------------------------------------------------------------------------

int Panel::save(int archiveId) {
    PIMPL& p = *pImpl;
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return -1791;
    if (p.version != kRecordVersion) return kBadRecord;

    // Widget blocks are named by widget name alone: a save may replace only the widget blocks this
    // panel's own stored record accounts for.
    const String frameName = frameRecordName(p.name);
    vString own;
    {
        LoadedBlock stored(archive, p.name, kPanelBlock);
        if (stored.rc == 0 && stored.block.size >= kPanelFixed) {
            Internal::RecordReader in(stored.block.data, stored.block.size);
            int32_t n = 0;
            in.skip(8);
            in.i32(n);
            in.skip(kPanelFixed - 12);
            char name[kNameSlot];
            for (int32_t i = 0; i < n && in.text(name, sizeof name); ++i) own.emplace_back(name);
        }
    }
    auto accounted = [&](const String& name) {
        return name == frameName || std::find(own.begin(), own.end(), name) != own.end();
    };
    for (const auto& child : p.widgets) {
        const String& name = child.second->getName();
        const bool clash = name == frameName ||
                           (PIMPL_M::exist(archiveId, name, kWidgetBlock) && !accounted(name));
        if (clash)
            return fail(-255, LL_WARNING,
                        "\n[Panel] Warning: couldn't save '%s|%s' Panel: its widget '%s' would replace the record of "
                        "another widget.\n",
                        archive->getName().c_str(), p.name.c_str(), name.c_str());
    }
    // The frame's record may replace only this panel's own earlier one.
    if (PIMPL_M::exist(archiveId, frameName, kWidgetBlock) && !PIMPL_M::exist(archiveId, p.name, kPanelBlock))
        return fail(-255, LL_WARNING,
                    "\n[Panel] Warning: couldn't save '%s|%s' Panel: its widget '%s' would replace the record of "
                    "another widget.\n",
                    archive->getName().c_str(), p.name.c_str(), frameName.c_str());

    Vector<unsigned char> data;
    data.reserve(kPanelFixed + kNameSlot * p.widgets.size());
    Internal::RecordWriter out(data);
    out.i32(kRecordVersion);
    out.i32(p.type);
    out.i32(static_cast<int32_t>(p.widgets.size()));
    out.i32(static_cast<int32_t>(p.ttl));
    out.zeros(kPanelFixed - 16);
    for (const auto& child : p.widgets) out.text(child.second->getName().c_str(), kNameSlot);

    // The widget records, the panel record that names them and the skins are one change: a save
    // cut short anywhere (a full disk) leaves the panel as it was stored, and makes no records a
    // later save would take for another panel's.
    ArchiveChange change(archiveId);
    struct Written {
        String name;
        ResourceRefs refs[kKinds];
    };
    Vector<Written> written;
    written.reserve(p.widgets.size() + 1);
    int rc = 0;
    auto writeRecord = [&](Widget& widget, const String& name) {
        written.emplace_back();
        Written& w = written.back();
        w.name = name;
        rc = writeWidgetRecord(widget, archive, name, w.refs);
    };
    writeRecord(*p.baseWidget, frameName);
    for (auto child = p.widgets.begin(); rc == 0 && child != p.widgets.end(); ++child)
        writeRecord(*child->second, child->second->getName());
    if (rc == 0) rc = writeBlock(archive, p.name, kPanelBlock, data);
    for (auto w = written.begin(); rc == 0 && w != written.end(); ++w) rc = saveWidgetResources(archive, w->name, w->refs);
    return change.finish(rc);
}

int Panel::save(const String& archiveFile) {
    if (archiveFile.empty()) return -511;
    const int archiveId = PIMPL_M::openArchiveForSave(archiveFile);
    if (archiveId < 0) return archiveId;
    return closeArchiveAfterSave(archiveId, save(archiveId));
}

int Panel::loadWidget(Archive* archive, const String& name) {
    PIMPL& p = *pImpl;
    if (!archive) return -1791;
    LoadedBlock record(archive, name, kWidgetBlock);
    if (record.rc != 0)
        return fail(record.rc, LL_WARNING, "\n[Panel] Warning: couldn't load '%s|%s' Widget.\n",
                    archive->getName().c_str(), name.c_str());
    const size_t size = record.block.size;
    Internal::RecordReader in(record.block.data, size);
    int32_t version = 0, type = 0, length = 0;
    uint32_t storedId = 0;
    in.i32(version);
    in.u32(storedId);
    if (size >= kWidgetFixed) {
        Internal::RecordReader at(record.block.data, size);
        at.skip(12);
        at.i32(type);
        at.skip(1184 - 16);
        at.i32(length);
    }
    if (size < kWidgetFixed || length < 0 || static_cast<size_t>(length) > size - kWidgetFixed)
        return fail(kBadRecord, LL_WARNING, "\n[Panel] Warning: couldn't load '%s|%s' Widget: malformed record (%u bytes).\n",
                    archive->getName().c_str(), name.c_str(), record.block.size);

    Widget* target = p.baseWidget;
    bool created = false;
    if (type != 0) {
        if (createWidget(name, static_cast<eWidgetType>(type), static_cast<int>(storedId)) != 0 ||
            !(target = getWidget(static_cast<int>(storedId))))
            return fail(-255, LL_WARNING, "\n[Panel] Warning: couldn't load '%s|%s' Widget: no widget of kind %d and ID %d "
                        "can be made in the panel.\n", archive->getName().c_str(), name.c_str(), type,
                        static_cast<int>(storedId));
        created = true;
    }
    if (version != kRecordVersion) {
        if (created) closeWidget(static_cast<int>(storedId));
        return fail(kBadRecord, LL_WARNING, "\n[Panel] Warning: couldn't load '%s|%s' Widget: record version %d.\n",
                    archive->getName().c_str(), name.c_str(), version);
    }

    Widget::PIMPL& w = *target->impl();
    int32_t status = 0;
    in.i32(status);
    w.status = status;
    in.skip(4);  // the type, read above
    in.u32(w.features);
    in.i32(w.state);
    // The state picks the skin everything below measures with.
    if (!Widget::PIMPL::validState(w.state)) w.state = WS_NORMAL;
    in.skip(8);
    // The draw positions are recomputed once the record is made sane (normalise).
    for (int32_t* v : {&w.x, &w.y, &w.width, &w.height, &w.textX, &w.textY, &w.textWidth, &w.textHeight}) in.i32(*v);
    for (int32_t* v : {&w.marginTop, &w.marginRight, &w.marginBottom, &w.marginLeft}) in.i32(*v);
    in.u8(w.alpha);
    in.skip(3);
    in.u32(w.key);
    in.i32(w.value);
    in.i32(w.range);
    char text[64];
    in.text(text, sizeof text);
    w.text.assign(text);

    // The resources named by the skins, each loaded once per kind and stored ID.
    ResourceRefs refs[kKinds];
    for (Widget::PIMPL::skinProperties& s : w.skins) {
        for (uint8_t* v : {&s.bgR, &s.bgG, &s.bgB, &s.borderR, &s.borderG, &s.borderB, &s.borderA}) in.u8(*v);
        in.skip(1);
        for (int32_t* v : {&s.borderWidth, &s.borderCorner, &s.bgImage, &s.bgSprite, &s.bgSpriteAnim, &s.ownsResource,
                           &s.font})
            in.i32(*v);
        in.skip(28);
        char background[64], font[64];
        in.text(background, sizeof background);
        in.text(font, sizeof font);
        if (s.bgSprite > 0)
            remember(refs[kSprite], s.bgSprite, background);
        else if (s.bgImage > 0)
            remember(refs[kImage], s.bgImage, background);
        if (s.font > 0) remember(refs[kFont], s.font, font);
    }

    float cellWidth = 0.0f;
    float thumb[4];
    int32_t kind[11];
    int32_t group = 0;
    in.f32(cellWidth);
    for (float& v : thumb) in.f32(v);
    for (int32_t& v : kind) in.i32(v);
    in.skip(4);  // the trailing text's length, read above
    in.i32(group);
    w.posX = readPosition(in);
    w.posY = readPosition(in);
    w.textPosX = readPosition(in);
    w.textPosY = readPosition(in);
    const char* trailing = static_cast<const char*>(record.block.data) + kWidgetFixed;
    switch (w.type) {
        case WT_PROGRESSBAR: static_cast<WidgetProgressBar*>(target)->barImpl()->cellWidth = cellWidth; break;
        case WT_HSLIDER:
        case WT_VSLIDER: {
            WidgetHSlider::PIMPL& s = *static_cast<WidgetHSlider*>(target)->sliderImpl();
            s.thumbWidth = thumb[0];
            s.thumbHeight = thumb[1];
            s.thumbX = thumb[2];
            s.thumbY = thumb[3];
            break;
        }
        case WT_TEXTBOX: {
            WidgetTextBox::PIMPL& t = *static_cast<WidgetTextBox*>(target)->textImpl();
            int32_t* fields[11] = {&t.drawLine,     &t.drawColumn,   &t.line,         &t.column,
                                   &t.cursorBlink,  &t.areaWidth,    &t.cursorPixelX, &t.scrollPixelX,
                                   &t.lineHeight,   &t.visibleLines, &t.scroll};
            // The line metrics follow the geometry once it is made sane (normalise).
            for (int i = 0; i < 11; ++i) *fields[i] = kind[i];
            t.lines.clear();
            // A single-line box keeps a pasted line break inside its one line.
            const bool multiline = w.has(WF_TEXTBOX_MULTILINE);
            eachPiece(trailing, static_cast<size_t>(length), [&](const String& piece) {
                if (multiline || t.lines.empty()) {
                    t.lines.push_back(piece);
                } else {
                    t.lines.back() += '\n';
                    t.lines.back() += piece;
                }
            });
            break;
        }
        case WT_LISTBOX: {
            WidgetListBox::PIMPL& l = *static_cast<WidgetListBox*>(target)->listImpl();
            l.lineHeight = kind[8];
            l.visibleItems = kind[9];
            l.scroll = kind[10];
            l.items.clear();
            eachPiece(trailing, static_cast<size_t>(length), [&](const String& piece) { l.items.push_back(piece); });
            break;
        }
        case WT_CHECKBOX: static_cast<WidgetCheckBox*>(target)->boxImpl()->group = group < 0 ? 0 : group; break;
        default: break;
    }

    // A skin with a sprite shows the sprite; its image ID was stored without a name (the sprite's
    // took the slot), so it links to nothing and might name an unrelated image now. Each skin then
    // holds one background at most, the one its ownership is about.
    for (Widget::PIMPL::skinProperties& s : w.skins)
        if (s.bgSprite > 0) s.bgImage = -1;
    // Stored IDs only link a skin to the resource named next to it: each field takes the ID the
    // named resource loads under. One that cannot be loaded keeps its ID only while that still
    // names an open resource of the same kind and name, and then without owning it.
    // Fields are matched against the IDs as stored: a field already given a loaded ID must not be
    // taken for a later stored ID that happens to equal it, or what it loaded would lose its skin.
    constexpr size_t kSkinCount = Widget::PIMPL::kStates;
    int32_t stored[kSkinCount][kKinds];
    for (size_t st = 0; st < kSkinCount; ++st)
        for (int k = 0; k < kKinds; ++k) stored[st][k] = skinField(w.skins[st], static_cast<ResourceKind>(k));
    const int archiveId = archive->getID();
    for (int k = 0; k < kKinds; ++k) {
        const ResourceKind rk = static_cast<ResourceKind>(k);
        for (size_t i = 0; i < refs[k].size(); ++i) {
            const ResourceRef& r = refs[k][i];
            // Two stored IDs under one name load it once: a second load would be a child of the
            // first, which could then not be closed before it.
            int loaded = -1;
            bool again = false;
            for (size_t j = 0; j < i && !again; ++j)
                if (refs[k][j].name == r.name) {
                    again = true;
                    loaded = refs[k][j].loaded;
                }
            if (!again && !r.name.empty()) loaded = loadResource(rk, archiveId, r.name);
            refs[k][i].loaded = loaded;
            if (loaded < 0 && !r.name.empty() && !again)
                fail(loaded, LL_WARNING, "\n[Panel] Warning: couldn't load '%s|%s|%s' Widget %s.\n", archive->getName().c_str(),
                        name.c_str(), r.name.c_str(), kResourceWords[k]);
            const String* open = loaded < 0 ? resourceName(rk, r.id) : nullptr;
            const bool keep = open && !r.name.empty() && *open == r.name;
            Widget::PIMPL::skinProperties* first = nullptr;
            bool owned = false;
            for (size_t st = 0; st < kSkinCount; ++st) {
                Widget::PIMPL::skinProperties& s = w.skins[st];
                int32_t& field = skinField(s, rk);
                if (stored[st][k] != r.id) continue;
                if (loaded >= 0) {
                    field = loaded;
                    if (!first) first = &s;
                    owned = owned || s.ownsResource > 0;
                } else if (!keep) {
                    field = -1;
                    if (rk != kFont) s.ownsResource = -1;
                } else if (rk != kFont) {
                    s.ownsResource = -1;
                }
            }
            // What the loader opened is closed with the widget: a record whose skins own none of
            // it would leave it open.
            if (first && !owned && rk != kFont) first->ownsResource = 1;
        }
    }
    normalise(*target);
    return 0;
}

// ---- GUIMgr ----------------------------------------------------------------------------------------

int GUIMgr::load(int archiveId, const String& requested) {
    PIMPL& p = *pImpl;
    String name = requested;
    if (PIMPL_M::checkString(name, 64, true) != 0) return -511;
    if (const uint32_t open = p.checkName(name)) {
        if (Panel* panel = getPanel(static_cast<int>(open))) {
            ++panel->impl()->loadCount;
            ++p.sharedOpened;
            return static_cast<int>(open);
        }
    }
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return -1791;
    vString widgets;
    int32_t version = 0, type = 0, n = 0, ttl = 0;
    {
        LoadedBlock record(archive, name, kPanelBlock);
        if (record.rc != 0)
            return fail(record.rc, LL_WARNING, "\n[GUIMgr] Warning: couldn't load '%s|%s' Panel.\n",
                        archive->getName().c_str(), name.c_str());
        const size_t size = record.block.size;
        Internal::RecordReader in(record.block.data, size);
        in.i32(version);
        in.i32(type);
        in.i32(n);
        in.i32(ttl);
        if (size < kPanelFixed || (n > 0 && static_cast<uint64_t>(n) > (size - kPanelFixed) / kNameSlot))
            return fail(kBadRecord, LL_WARNING, "\n[GUIMgr] Warning: couldn't load '%s|%s' Panel: malformed record (%u bytes).\n",
                        archive->getName().c_str(), name.c_str(), record.block.size);
        in.skip(kPanelFixed - 16);
        char slot[kNameSlot];
        for (int32_t i = 0; i < n && in.text(slot, sizeof slot); ++i) widgets.emplace_back(slot);
    }

    String cleaned = name;
    const char reserved = PIMPL_M::cleanReservedPrefix(cleaned);
    if (version < 0 || version > 0xFFFFFF)
        return fail(-254, LL_WARNING, "\n[GUIMgr] Warning: requested panel version '%d' has not a valid loader.\n",
                    version);
    const int id = create(cleaned, 0x42000000u | static_cast<unsigned int>(version));
    if (id <= 0) return id;
    Panel* panel = getPanel(id);
    p.restoreReservedPrefix(panel, reserved);
    Panel::PIMPL& pp = *panel->impl();
    pp.version = version;
    pp.type = type;
    if (version != kRecordVersion) {
        close(id);
        return fail(kBadRecord, LL_WARNING, "\n[GUIMgr] Warning: couldn't load '%s|%s' Panel: record version %d.\n",
                    archive->getName().c_str(), name.c_str(), version);
    }
    pp.ttl = ttl < 0 ? 0 : ttl;
    panel->loadWidget(archive, cleaned);
    for (const String& w : widgets) panel->loadWidget(archive, w);
    return id;
}

int GUIMgr::load(const String& archiveFile, const String& name) {
    if (archiveFile.empty()) return -511;
    return PIMPL_M::loadFromArchiveFile(archiveFile, [&](int archiveId) { return load(archiveId, name); });
}

int GUIMgr::remove(int archiveId, const String& requested) {
    String name = requested;
    if (PIMPL_M::checkString(name, 64, false) != 0) return -511;
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return -1791;
    {
        LoadedBlock record(archive, name, kPanelBlock);
        if (record.rc != 0) return record.rc;
        const size_t size = record.block.size;
        Internal::RecordReader in(record.block.data, size);
        int32_t version = 0, n = 0;
        in.i32(version);
        in.skip(4);
        in.i32(n);
        if (size < kPanelFixed || (n > 0 && static_cast<uint64_t>(n) > (size - kPanelFixed) / kNameSlot) ||
            version != kRecordVersion)
            return kBadRecord;
        in.skip(kPanelFixed - 12);
        char slot[kNameSlot];
        for (int32_t i = 0; i < n && in.text(slot, sizeof slot); ++i) deleteBlock(archive, slot, kWidgetBlock);
        deleteBlock(archive, name.c_str(), kWidgetBlock);
    }
    return deleteBlock(archive, name.c_str(), kPanelBlock);
}

}  // namespace Orvalith
