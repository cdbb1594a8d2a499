// Every kind of save the kit has, swept across a disk that fills up at each point of it (see
// support/SaveSweep.h): a save cut short anywhere leaves what was stored before exactly as it was,
// a save that reports success holds all of the new version, and the next save with room goes in.

#include <Orvalith.h>
#include <SDL3/SDL.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "graphics/FontStrip.h"
#include "graphics/GraphicsTestSupport.h"
#include "storage/ArchiveWriteFault.h"
#include "support/GUIInput.h"
#include "support/NoiseBytes.h"
#include "support/PathChanges.h"
#include "support/SaveSweep.h"
#include "support/TestSupport.h"
#include "support/WavFile.h"

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

Main* ov() { return Main::Instance(); }

int putBytes(int archiveId, const char* name, const char* type, const std::string& bytes, eArchiveBlockStore store) {
    Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "%s", name);
    std::snprintf(b.type, sizeof b.type, "%s", type);
    b.store = store;
    b.data = const_cast<char*>(bytes.data());
    b.size = unsigned(bytes.size());
    Archive* archive = ov()->IArchiveMgr()->get(archiveId);
    return archive ? archive->blockAdd(b) : archiveId < 0 ? archiveId : -1791;
}

// An image of pseudo-random pixels, w x h.
int noiseImage(const char* name, int w, int h, unsigned seed) {
    SDL_Surface* s = noiseSurface(w, h, seed);
    const int id = ov()->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id;
}

std::string pngBytes(int w, int h, unsigned seed) {
    SDL_Surface* s = noiseSurface(w, h, seed);
    const std::string png = pngOf(s);
    SDL_DestroySurface(s);
    return png;
}

// A font strip of glyphs `height` pixels high in the noise's colours.
std::string stripBytes(int height, unsigned seed) {
    StripLayout layout;
    layout.height = height;
    SDL_Surface* strip = fontStrip(layout);
    SDL_Surface* colours = noiseSurface(strip->w, strip->h, seed);
    for (int y = 0; y < strip->h; ++y)
        for (int x = 0; x < strip->w; ++x) {
            const Rgba at = readPixel(strip, x, y);
            const Rgba c = readPixel(colours, x, y);
            if (at.a != 0) SDL_WriteSurfacePixel(strip, x, y, c.r, c.g, c.b, 255);
        }
    const std::string png = pngOf(strip);
    SDL_DestroySurface(colours);
    SDL_DestroySurface(strip);
    return png;
}

// ---- Saves into an archive ------------------------------------------------------------------------

// A save into "a.cdc", which holds another block besides; the archive is open around the save.
class ArchiveSave : public SaveKind {
public:
    std::string target() const override { return "a.cdc"; }
    void open(const std::string& dir) override { id = ov()->IArchiveMgr()->load((dir + "/a.cdc").c_str(), nullptr, 0); }
    void close() override {
        if (id > 0) ov()->IArchiveMgr()->close(id);  // 0 would close every archive
        id = 0;
    }
    int prepare(const std::string& dir) override {
        id = ov()->IArchiveMgr()->create((dir + "/a.cdc").c_str(), 0);
        if (id < 0) return id;
        int rc = putBytes(id, "other", "OV8_FILE", noiseBytes(3000, 99), ABS_ZLIB);
        if (rc == 0) rc = build(dir);
        if (id > 0) ov()->IArchiveMgr()->close(id);
        id = 0;
        return rc;
    }
    // Makes A and B and saves A into the open archive.
    virtual int build(const std::string& dir) = 0;

protected:
    int id = 0;
};

// One block written directly, new or over an earlier one of 6000 bytes.
class BlockSave : public ArchiveSave {
public:
    BlockSave(eArchiveBlockStore store, bool replaced, size_t sizeB = 9000) : store(store), replaced(replaced), sizeB(sizeB) {}
    int build(const std::string&) override {
        return replaced ? putBytes(id, "blk", "OV8_FILE", noiseBytes(6000, 1), store) : 0;
    }
    int saveB(const std::string&) override { return putBytes(id, "blk", "OV8_FILE", noiseBytes(sizeB, 2), store); }

private:
    eArchiveBlockStore store;
    bool replaced;
    size_t sizeB;
};

// A file of 5000 bytes stored, then the file replaced by one of sizeB bytes and stored again.
class FileBlockSave : public ArchiveSave {
public:
    explicit FileBlockSave(size_t sizeB = 8000) : sizeB(sizeB) {}
    int build(const std::string& dir) override {
        file = dir + "/in.bin";
        writeFile(file, noiseBytes(5000, 3));
        const int rc = ov()->IArchiveMgr()->get(id)->blockAddFile(file.c_str(), ABS_ZLIB);
        writeFile(file, noiseBytes(sizeB, 4));
        return rc;
    }
    int saveB(const std::string&) override {
        Archive* archive = ov()->IArchiveMgr()->get(id);
        return archive ? archive->blockAddFile(file.c_str(), ABS_ZLIB) : id < 0 ? id : -1791;
    }

private:
    size_t sizeB;
    std::string file;
};

// The packed copy replaces the archive: what loads stays, the file shrinks.
class DefragSave : public ArchiveSave {
public:
    bool inPlace() const override { return false; }
    void open(const std::string&) override {}
    void close() override {}
    int build(const std::string&) override {
        int rc = putBytes(id, "x", "OV8_FILE", noiseBytes(4000, 5), ABS_RAW);
        if (rc == 0) rc = putBytes(id, "y", "OV8_FILE", noiseBytes(2000, 6), ABS_RAW);
        if (rc == 0) rc = putBytes(id, "x", "OV8_FILE", noiseBytes(6000, 7), ABS_RAW);
        return rc;
    }
    int saveB(const std::string& dir) override { return ov()->IArchiveMgr()->defrag((dir + "/a.cdc").c_str(), 0); }
    // Packed or not: the blocks are the same.
    std::string loads(const std::string& dir) override {
        ArchiveSave::open(dir);
        const float fragmentation = id > 0 ? ov()->IArchiveMgr()->get(id)->getFragmentation() : -1.0f;
        ArchiveSave::close();
        return "fragmentation " + std::to_string(fragmentation);
    }
};

int xmlDocument(const char* name, int children, unsigned seed) {
    const int id = ov()->IXMLMgr()->create(name);
    XML* doc = ov()->IXMLMgr()->get(id);
    for (int i = 0; i < children; ++i) {
        doc->nodeFirst();
        doc->nodeCreate("item");
        doc->setAttributeString("value", std::to_string(seed * 7919 + i).c_str());
    }
    return id;
}

class XMLBlockSave : public ArchiveSave {
public:
    int build(const std::string&) override {
        a = xmlDocument("docA", 20, 1);
        b = xmlDocument("docB", 300, 2);
        return ov()->IXMLMgr()->get(a)->save(id, "doc");
    }
    int saveB(const std::string&) override { return ov()->IXMLMgr()->get(b)->save(id, "doc"); }

private:
    int a = 0, b = 0;
};

// A configuration names the time it was saved at.
std::string withoutStamp(const std::string& bytes) {
    const std::string attribute = "last_update=\"";
    const size_t at = bytes.find(attribute);
    if (at == std::string::npos) return bytes;
    const size_t end = bytes.find('"', at + attribute.size());
    return end == std::string::npos ? bytes : bytes.substr(0, at) + bytes.substr(end);
}

class ConfigBlockSave : public ArchiveSave {
public:
    std::string comparable(const std::string& bytes) const override { return withoutStamp(bytes); }
    void open(const std::string&) override {}
    void close() override {}
    int build(const std::string& dir) override {
        path = dir + "/a.cdc";
        ov()->IArchiveMgr()->close(id);
        id = 0;
        const int rc = ov()->IConfigMgr()->save("settings", path.c_str());
        configB();
        return rc;
    }
    int saveB(const std::string&) override { return ov()->IConfigMgr()->save("settings", path.c_str()); }
    static void configB() {
        ov()->IConfigMgr()->mtfriendly = 7;
        for (int i = 0; i < 40; ++i) ov()->IConfigMgr()->create(("screen" + std::to_string(i)).c_str());
    }

private:
    std::string path;
};

class ImageBlockSave : public ArchiveSave {
public:
    int build(const std::string&) override {
        a = noiseImage("picA", 16, 16, 1);
        b = noiseImage("picB", 48, 48, 2);
        return ov()->IImageMgr()->get(a)->save(id, "pic");
    }
    int saveB(const std::string&) override { return ov()->IImageMgr()->get(b)->save(id, "pic"); }

private:
    int a = 0, b = 0;
};

class AudioBlockSave : public ArchiveSave {
public:
    int build(const std::string& dir) override {
        ConfigMgr* config = ov()->IConfigMgr();
        if (!config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT)) return -1;
        AudioTrackMgr* tracks = ov()->IAudioTrackMgr();
        tracks->setKeepSourceData(true);
        writeFile(dir + "/../a.wav", wavBytes(2000));
        writeFile(dir + "/../b.wav", wavBytes(6000));
        a = tracks->loadFromFile((dir + "/../a.wav").c_str(), "trackA", ATT_MUSIC, ALM_LOAD, 0);
        b = tracks->loadFromFile((dir + "/../b.wav").c_str(), "trackB", ATT_MUSIC, ALM_LOAD, 0);
        if (a < 0 || b < 0) return -1;
        return tracks->get(a)->save(id, "track");
    }
    int saveB(const std::string&) override { return ov()->IAudioTrackMgr()->get(b)->save(id, "track"); }

private:
    int a = 0, b = 0;
};

// ---- Resources: an image block and the record that describes it ----------------------------------

struct ResourceCalls {
    int (*fromBuffer)(const std::string& bytes, const char* name);
    int (*save)(int id, int archiveId, const char* name);
    int (*load)(int archiveId, const char* name);
    bool (*close)(int id);
    int (*image)(int id);
    std::string (*fields)(int id);  // the record's fields as loaded
    // What sets B's record apart from A's, applied after loading B.
    void (*makeB)(int id);
};

std::string imageSize(int imageId) {
    Image* image = ov()->IImageMgr()->get(imageId);
    return image ? std::to_string(image->getWidth()) + "x" + std::to_string(image->getHeight()) : "no image";
}

class ResourceSave : public ArchiveSave {
public:
    ResourceSave(const ResourceCalls& calls, std::string a, std::string b) : calls(calls), bytesA(std::move(a)), bytesB(std::move(b)) {}
    int build(const std::string&) override {
        a = calls.fromBuffer(bytesA, "resA");
        b = calls.fromBuffer(bytesB, "resB");
        if (a < 0 || b < 0) return -1;
        calls.makeB(b);
        return calls.save(a, id, "res");
    }
    int saveB(const std::string&) override { return calls.save(b, id, "res"); }
    std::string loads(const std::string& dir) override {
        open(dir);
        const int r = calls.load(id, "res");
        std::string out = r < 0 ? "does not load: " + std::to_string(r) : imageSize(calls.image(r)) + " " + calls.fields(r);
        if (r > 0) calls.close(r);
        close();
        return out;
    }

private:
    ResourceCalls calls;
    std::string bytesA, bytesB;
    int a = 0, b = 0;
};

const ResourceCalls kTileCalls = {
    [](const std::string& d, const char* name) { return ov()->ITileMgr()->loadFromBuffer(d.data(), int(d.size()), name, 16, 16); },
    [](int id, int archiveId, const char* name) { return ov()->ITileMgr()->get(id)->save(archiveId, name); },
    [](int archiveId, const char* name) { return ov()->ITileMgr()->load(archiveId, name); },
    [](int id) { return ov()->ITileMgr()->close(id); },
    [](int id) { return ov()->ITileMgr()->get(id)->getImage(); },
    [](int id) {
        int w = 0, h = 0;
        ov()->ITileMgr()->get(id)->getOffset(&w, &h);
        return "tile " + std::to_string(w) + "x" + std::to_string(h);
    },
    // Values that compress less than A's zeros: B's record grows and moves in the archive.
    [](int id) {
        ov()->ITileMgr()->get(id)->setOffset(true, 24, 8);
        ov()->ITileMgr()->get(id)->setPosition(-123457.0f, 98765.0f);
    },
};

const ResourceCalls kSpriteCalls = {
    [](const std::string& d, const char* name) { return ov()->ISpriteMgr()->loadFromBuffer(d.data(), int(d.size()), name, 8, 8); },
    [](int id, int archiveId, const char* name) { return ov()->ISpriteMgr()->get(id)->save(archiveId, name); },
    [](int archiveId, const char* name) { return ov()->ISpriteMgr()->load(archiveId, name); },
    [](int id) { return ov()->ISpriteMgr()->close(id); },
    [](int id) { return ov()->ISpriteMgr()->get(id)->getImage(); },
    [](int id) {
        Sprite* s = ov()->ISpriteMgr()->get(id);
        std::string out = "anims " + std::to_string(s->getAnimCount());
        for (int a = 0; a < s->getAnimCount(); ++a) {
            int first = 0, last = 0, x = 0, y = 0;
            s->getAnimRange(a, &first, &last);
            s->getAnimHotSpot(a, &x, &y);
            out += " " + std::to_string(first) + "-" + std::to_string(last) + "@" + std::to_string(x) + "," + std::to_string(y);
        }
        return out;
    },
    [](int id) {
        Sprite* s = ov()->ISpriteMgr()->get(id);
        s->setAnimRange(0, 1, 5);
        s->setAnimHotSpot(0, 3, 4);
        s->setPosition(-123457.0f, 98765.0f, 0);
    },
};

const ResourceCalls kFontCalls = {
    [](const std::string& d, const char* name) { return ov()->IFontMgr()->loadFromBuffer(d.data(), int(d.size()), name); },
    [](int id, int archiveId, const char* name) { return ov()->IFontMgr()->get(id)->save(archiveId, name); },
    [](int archiveId, const char* name) { return ov()->IFontMgr()->load(archiveId, name); },
    [](int id) { return ov()->IFontMgr()->close(id); },
    [](int id) { return ov()->IFontMgr()->get(id)->getImage(); },
    [](int id) {
        Font* f = ov()->IFontMgr()->get(id);
        return "font " + std::to_string(f->getHeight()) + " " + std::to_string(f->getKerning()) + " " +
               std::to_string(f->getWidth("Save me", 7));
    },
    [](int id) {
        ov()->IFontMgr()->get(id)->setKerning(2);
        ov()->IFontMgr()->get(id)->setPosition({-123457.0f, PH_NONE}, {98765.0f, PH_NONE});
    },
};

const ResourceCalls kCursorCalls = {
    [](const std::string& d, const char* name) { return ov()->ICursorMgr()->loadFromBuffer(d.data(), int(d.size()), name); },
    [](int id, int archiveId, const char* name) { return ov()->ICursorMgr()->get(id)->save(archiveId, name); },
    [](int archiveId, const char* name) { return ov()->ICursorMgr()->load(archiveId, name); },
    [](int id) { return ov()->ICursorMgr()->close(id); },
    [](int id) { return ov()->ICursorMgr()->get(id)->getImage(); },
    [](int id) {
        int x = 0, y = 0;
        ov()->ICursorMgr()->get(id)->getHotSpot(&x, &y);
        return "hot spot " + std::to_string(x) + "," + std::to_string(y);
    },
    [](int id) { ov()->ICursorMgr()->get(id)->setHotSpot({13, PH_NONE}, {21, PH_NONE}); },
};

// ---- GUI: widget and panel records with the skins they name ----------------------------------------

// One panel with a label and a list; A is saved, then the panel becomes B: a longer list, a new
// label text and (with newSkin) a larger skin image, which is stored as a block of its own.
class PanelSave : public ArchiveSave {
public:
    explicit PanelSave(bool wholePanel, bool newSkin = true) : wholePanel(wholePanel), newSkin(newSkin) {}
    int build(const std::string&) override {
        GUIMgr* gui = ov()->IGUIMgr();
        const int panelId = gui->create("pan", 0x42000000);
        if (panelId < 0) return panelId;
        panel = gui->getPanel(panelId);
        if (panel->createWidget("label", WT_LABEL, 1) != 0 || panel->createWidget("list", WT_LISTBOX, 2) != 0) return -1;
        label = panel->getWidget(1);
        Widget* list = panel->getWidget(2);
        label->setText("first", {0, PH_NONE}, {0, PH_NONE});
        list->addItem("only");
        label->setBgImage(noiseImage("skinA", 24, 24, 1), 0);
        const int rc = saveB("");
        label->setText("second, longer", {0, PH_NONE}, {0, PH_NONE});
        for (int i = 0; i < 60; ++i) list->addItem(("item " + std::to_string(i * 7919)).c_str());
        if (newSkin) label->setBgImage(noiseImage("skinB", 64, 64, 2), 0);
        return rc;
    }
    int saveB(const std::string&) override { return wholePanel ? panel->save(id) : label->save(id); }

private:
    bool wholePanel;
    bool newSkin;
    Panel* panel = nullptr;
    Widget* label = nullptr;
};

// ---- A level: its map, and the images its layers show ---------------------------------------------

// A level of two image layers saved by path into the archive; B is the same level with another
// background colour: the map is replaced, the images are stored as they were.
class LevelSave : public ArchiveSave {
public:
    int build(const std::string& dir) override {
        path = dir + "/a.cdc";
        scene = ov()->ISceneMgr()->get(ov()->ISceneMgr()->create("world", 4));
        if (!scene || scene->importLayerFromImage(1, noiseImage("sky", 64, 48, 1), "sky", 0, 0, 100, -1) != 0 ||
            scene->importLayerFromImage(2, noiseImage("ground", 64, 48, 2), "ground", 16, 16, 100, -1) != 0)
            return -1;
        const int rc = scene->save("world", "", path.c_str(), false);
        scene->setBackgroundColor(0x55667788);
        return rc;
    }
    int saveB(const std::string&) override { return scene->save("world", "", path.c_str(), false); }

private:
    Scene* scene = nullptr;
    std::string path;
};

// ---- Files written beside themselves --------------------------------------------------------------

class FileSave : public SaveKind {
public:
    std::string comparable(const std::string& bytes) const override { return withoutStamp(bytes); }
    FileSave(std::string name, std::function<int(const std::string& path, bool b)> save) : name(std::move(name)), write(std::move(save)) {}
    std::string target() const override { return name; }
    bool inPlace() const override { return false; }
    int prepare(const std::string& dir) override {
        // Another file beside it, which no save may touch.
        writeFile(dir + "/other.bin", noiseBytes(700, 9));
        return write(dir + "/" + name, false);
    }
    int saveB(const std::string& dir) override { return write(dir + "/" + name, true); }

private:
    std::string name;
    std::function<int(const std::string&, bool)> write;
};

// A and B of a file save, made at their first save; per sweep, as the kit is started anew for each.
using Pair = std::shared_ptr<int[]>;
Pair pair() { return Pair(new int[2]{0, 0}); }

int imageToFile(const Pair& images, const std::string& path, bool b, bool png) {
    int& id = images[b];
    if (id <= 0) id = b ? noiseImage("fileB", 112, 112, 2) : noiseImage("fileA", 48, 48, 1);
    Image* image = ov()->IImageMgr()->get(id);
    return (png ? image->saveToPNG(path.c_str()) : image->saveToBMP(path.c_str())) ? 0 : -1;
}

int layerToFile(const Pair& scenes, const std::string& path, bool b) {
    int& id = scenes[b];
    if (id <= 0) {
        id = ov()->ISceneMgr()->create(b ? "sceneB" : "sceneA", 4);
        Scene* scene = ov()->ISceneMgr()->get(id);
        const int image = b ? noiseImage("layerB", 96, 64, 2) : noiseImage("layerA", 32, 32, 1);
        if (!scene || scene->importLayerFromImage(1, image, "pic", 0, 0, 100, -1) != 0) return -1;
        scene->setLayerFeatures(1, SLF_RENDER, true);
    }
    return ov()->ISceneMgr()->get(id)->exportLayerToFile(0, path.c_str());
}

struct Row {
    const char* name;
    std::function<std::unique_ptr<SaveKind>()> make;
    // Bytes of room from one save to the next; 0 about a hundred saves across the whole save. A
    // resource's record is small beside its image: fine steps find the room where the image fits
    // and the record does not.
    uint64_t step = 0;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    {"RawBlockNew", [] { return std::make_unique<BlockSave>(ABS_RAW, false); }},
    {"RawBlockReplaced", [] { return std::make_unique<BlockSave>(ABS_RAW, true); }},
    {"ZlibBlockNew", [] { return std::make_unique<BlockSave>(ABS_ZLIB, false); }},
    {"ZlibBlockReplaced", [] { return std::make_unique<BlockSave>(ABS_ZLIB, true); }},
    {"AESBlockNew", [] { return std::make_unique<BlockSave>(ABS_AES, false); }},
    {"AESBlockReplaced", [] { return std::make_unique<BlockSave>(ABS_AES, true); }},
    {"BlockAddFile", [] { return std::make_unique<FileBlockSave>(); }},
    {"Defrag", [] { return std::make_unique<DefragSave>(); }},
    {"XMLBlock", [] { return std::make_unique<XMLBlockSave>(); }},
    {"XMLFile", [] {
         return std::make_unique<FileSave>("doc.xml", [docs = pair()](const std::string& path, bool b) {
             if (docs[b] <= 0) docs[b] = b ? xmlDocument("fileB", 300, 2) : xmlDocument("fileA", 20, 1);
             return ov()->IXMLMgr()->get(docs[b])->saveToFile(path.c_str());
         });
     }},
    {"ConfigFile", [] {
         return std::make_unique<FileSave>("settings.xml", [madeB = pair()](const std::string& path, bool b) {
             if (b && !madeB[0]) {
                 ConfigBlockSave::configB();
                 madeB[0] = 1;
             }
             return ov()->IConfigMgr()->save(path.c_str(), "");
         });
     }},
    {"ConfigBlock", [] { return std::make_unique<ConfigBlockSave>(); }},
    {"ImageBlock", [] { return std::make_unique<ImageBlockSave>(); }},
    {"PNGFile", [] {
         return std::make_unique<FileSave>("pic.png", [images = pair()](const std::string& path, bool b) { return imageToFile(images, path, b, true); });
     }},
    {"BMPFile", [] {
         return std::make_unique<FileSave>("pic.bmp", [images = pair()](const std::string& path, bool b) { return imageToFile(images, path, b, false); });
     }},
    {"AudioTrack", [] { return std::make_unique<AudioBlockSave>(); }},
    {"LineFile", [] {
         return std::make_unique<FileSave>("lines.txt", [](const std::string& path, bool b) {
             vString lines;
             for (int i = 0; i < (b ? 400 : 30); ++i) lines.push_back(("line " + std::to_string(i * (b ? 7919 : 13))).c_str());
             return ov()->ITool()->vStrToFile(lines, path.c_str()) ? 0 : -1;
         });
     }},
    {"LayerExport", [] { return std::make_unique<FileSave>("layer.png", [scenes = pair()](const std::string& path, bool b) {
             return layerToFile(scenes, path, b);
         });
     }},
    {"Tile", [] { return std::make_unique<ResourceSave>(kTileCalls, pngBytes(32, 32, 1), pngBytes(48, 48, 2)); }, 48},
    {"Sprite", [] { return std::make_unique<ResourceSave>(kSpriteCalls, pngBytes(32, 16, 1), pngBytes(48, 16, 2)); }, 48},
    {"Font", [] { return std::make_unique<ResourceSave>(kFontCalls, stripBytes(6, 1), stripBytes(8, 2)); }, 48},
    {"Cursor", [] { return std::make_unique<ResourceSave>(kCursorCalls, pngBytes(16, 16, 1), pngBytes(24, 24, 2)); }, 48},
    {"Widget", [] { return std::make_unique<PanelSave>(false); }},
    {"Panel", [] { return std::make_unique<PanelSave>(true); }},
};

class SaveSweep : public GUIInputTest, public ::testing::WithParamInterface<Row> {};

TEST_P(SaveSweep, ASaveCutShortAnywhereKeepsWhatWasStored) {
    TempDir dir;
    std::unique_ptr<SaveKind> kind = GetParam().make();
    const SweepCount count = sweepSave(kit, GetParam().name, *kind, dir.path(), GetParam().step);
    EXPECT_EQ(count.lostEarlier, 0);
    EXPECT_GT(count.failed, 0) << "the sweep cut no save short";
}

// What a save writes over, or writes anew and renames over, keeps the permissions it had: readers
// the file allowed may still read it. (The mode is neither what a new archive nor what a new file
// under the usual umask gets.)
TEST_P(SaveSweep, TheFileASaveReplacesKeepsItsMode) {
    TempDir dir;
    std::unique_ptr<SaveKind> kind = GetParam().make();
    ASSERT_EQ(kind->prepare(dir.path()), 0);
    const std::string target = dir.file(kind->target());
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    kind->open(dir.path());
    EXPECT_EQ(kind->saveB(dir.path()), 0);
    kind->close();
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, SaveSweep, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---- A write that fails -------------------------------------------------------------------------

// Saves into an archive over an earlier version, each write call of the save failing in turn (see
// support/SaveSweep.h): the earlier version loads exactly after every failure, and the next save
// goes in. Blocks of the same size as the earlier one would fit where it lies.
const Row kFailingRows[] = {
    {"RawBlockSameSize", [] { return std::make_unique<BlockSave>(ABS_RAW, true, 6000); }},
    {"ZlibBlockSameSize", [] { return std::make_unique<BlockSave>(ABS_ZLIB, true, 6000); }},
    {"AESBlockSameSize", [] { return std::make_unique<BlockSave>(ABS_AES, true, 6000); }},
    {"BlockAddFileSameSize", [] { return std::make_unique<FileBlockSave>(5000); }},
    {"XMLBlock", [] { return std::make_unique<XMLBlockSave>(); }},
    {"ConfigBlock", [] { return std::make_unique<ConfigBlockSave>(); }},
    {"AudioTrack", [] { return std::make_unique<AudioBlockSave>(); }},
    {"ImageBlock", [] { return std::make_unique<ImageBlockSave>(); }},
};

class WriteFailureSweep : public GUIInputTest, public ::testing::WithParamInterface<Row> {};

TEST_P(WriteFailureSweep, AWriteFailingAnywhereKeepsWhatWasStored) {
    TempDir dir;
    std::unique_ptr<SaveKind> kind = GetParam().make();
    // At least the block's own write and the three of the table save.
    EXPECT_GE(sweepWriteFailures(kit, GetParam().name, *kind, dir.path()), 4);
}

INSTANTIATE_TEST_SUITE_P(EveryArchiveSave, WriteFailureSweep, ::testing::ValuesIn(kFailingRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Saves into an archive whose table has no free entry left, each storing again only blocks it
// stored before: every block replaces its earlier version under its own entry, so the save goes in,
// and a write failing anywhere in it keeps the earlier version.
const Row kFullTableRows[] = {
    {"RawBlock", [] { return std::make_unique<BlockSave>(ABS_RAW, true); }},
    {"AESBlock", [] { return std::make_unique<BlockSave>(ABS_AES, true); }},
    {"BlockAddFile", [] { return std::make_unique<FileBlockSave>(); }},
    {"XMLBlock", [] { return std::make_unique<XMLBlockSave>(); }},
    {"ImageBlock", [] { return std::make_unique<ImageBlockSave>(); }},
    {"Tile", [] { return std::make_unique<ResourceSave>(kTileCalls, pngBytes(32, 32, 1), pngBytes(48, 48, 2)); }},
    // A skin image of another name would be a new block, which needs an entry of its own.
    {"Widget", [] { return std::make_unique<PanelSave>(false, false); }},
    {"Panel", [] { return std::make_unique<PanelSave>(true, false); }},
    {"Level", [] { return std::make_unique<LevelSave>(); }},
};

class FullTableWriteFailureSweep : public GUIInputTest, public ::testing::WithParamInterface<Row> {};

TEST_P(FullTableWriteFailureSweep, AReplacementInAFullTableGoesInAndAFailedOneKeepsWhatWasStored) {
    TempDir dir;
    std::unique_ptr<SaveKind> kind = GetParam().make();
    EXPECT_GE(sweepWriteFailures(kit, GetParam().name, *kind, dir.path(), true), 4);
}

INSTANTIATE_TEST_SUITE_P(IntoAFullTable, FullTableWriteFailureSweep, ::testing::ValuesIn(kFullTableRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---- Saves into an archive they make ---------------------------------------------------------------

// One save by path into an archive file (for NewArchiveSave, one that does not exist yet); what it
// saves is made at its first call (the kit is started anew for each row).
struct NewArchiveRow {
    const char* name;
    // Makes what is saved (files it needs go into dir) and gives the save.
    std::function<std::function<int(const std::string& cdc)>(const std::string& dir)> make;
};

void PrintTo(const NewArchiveRow& row, std::ostream* os) { *os << row.name; }

const NewArchiveRow kNewArchiveRows[] = {
    {"XML", [](const std::string&) {
         const int doc = xmlDocument("doc", 200, 1);
         return [doc](const std::string& cdc) { return ov()->IXMLMgr()->get(doc)->save(cdc.c_str(), "doc"); };
     }},
    {"Config", [](const std::string&) { return [](const std::string& cdc) { return ov()->IConfigMgr()->save("settings", cdc.c_str()); }; }},
    {"Image", [](const std::string&) {
         const int image = noiseImage("pic", 48, 48, 1);
         return [image](const std::string& cdc) { return ov()->IImageMgr()->get(image)->save(cdc.c_str(), "pic"); };
     }},
    {"Tile", [](const std::string&) {
         const std::string png = pngBytes(48, 48, 1);
         const int tile = ov()->ITileMgr()->loadFromBuffer(png.data(), int(png.size()), "res", 16, 16);
         return [tile](const std::string& cdc) { return ov()->ITileMgr()->get(tile)->save(cdc.c_str(), "res"); };
     }},
    {"Sprite", [](const std::string&) {
         const std::string png = pngBytes(48, 16, 1);
         const int sprite = ov()->ISpriteMgr()->loadFromBuffer(png.data(), int(png.size()), "res", 16, 16);
         return [sprite](const std::string& cdc) { return ov()->ISpriteMgr()->get(sprite)->save(cdc.c_str(), "res"); };
     }},
    {"AudioTrack", [](const std::string& dir) {
         const std::string wav = dir + "/a.wav";
         writeFile(wav, wavBytes(3000));
         int track = -1;
         if (ov()->IConfigMgr()->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT)) {
             ov()->IAudioTrackMgr()->setKeepSourceData(true);
             track = ov()->IAudioTrackMgr()->loadFromFile(wav.c_str(), "track", ATT_MUSIC, ALM_LOAD, 0);
         }
         return [track](const std::string& cdc) {
             AudioTrack* t = ov()->IAudioTrackMgr()->get(track);
             return t ? t->save(cdc.c_str(), "track") : -1;
         };
     }},
    {"Panel", [](const std::string&) {
         GUIMgr* gui = ov()->IGUIMgr();
         Panel* panel = gui->getPanel(gui->create("pan", 0x42000000));
         if (panel && panel->createWidget("label", WT_LABEL, 1) == 0) {
             panel->getWidget(1)->setText("label", {0, PH_NONE}, {0, PH_NONE});
             panel->getWidget(1)->setBgImage(noiseImage("skin", 48, 48, 1), 0);
         }
         return [panel](const std::string& cdc) { return panel ? panel->save(cdc.c_str()) : -1; };
     }},
    {"Level", [](const std::string&) {
         const int id = ov()->ISceneMgr()->create("world", 4);
         Scene* scene = ov()->ISceneMgr()->get(id);
         if (scene) {
             scene->importLayerFromImage(1, noiseImage("sky", 64, 48, 1), "sky", 0, 0, 100, -1);
             scene->importLayerFromImage(2, noiseImage("ground", 64, 48, 2), "ground", 16, 16, 100, -1);
         }
         return [scene](const std::string& cdc) { return scene ? scene->save("world", "", cdc.c_str(), false) : -1; };
     }},
};

class NewArchiveSave : public GUIInputTest, public ::testing::WithParamInterface<NewArchiveRow> {};

// A save into an archive it creates, in directories it creates, that fails for want of room leaves
// neither behind; with room, the same save makes both.
TEST_P(NewArchiveSave, AFailedSaveRemovesTheArchiveAndTheDirectoriesItMade) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string top = dir.file("t"), cdc = top + "/sub/new.cdc";
    const std::function<int(const std::string&)> save = GetParam().make(dir.path());
    RoomSweep sweep;
    sweep.putEarlier = [&] { fs::remove_all(top); };
    sweep.saveLater = [&] { return save(cdc); };
    sweep.earlierKept = [&] {
        const bool gone = !fs::exists(top);
        EXPECT_TRUE(gone) << (fs::exists(cdc) ? "the archive (" + std::to_string(fs::file_size(cdc)) + " bytes) is left"
                                              : "a directory is left");
        EXPECT_EQ(ov()->IArchiveMgr()->getCount(), 0) << "an archive was left open";
        return gone;
    };
    sweep.laterStored = [&] {
        const int id = ov()->IArchiveMgr()->load(cdc.c_str(), nullptr, 0);
        ASSERT_GT(id, 0);
        EXPECT_GT(ov()->IArchiveMgr()->get(id)->getBlockCount(), 0);
        ov()->IArchiveMgr()->close(id);
    };
    // How far the sweep goes: from a few steps short of an empty archive to past the whole save.
    sweep.putEarlier();
    ASSERT_EQ(sweep.saveLater(), 0);
    const unsigned long long empty = 264 + 128 * 128, whole = fs::file_size(cdc);
    ASSERT_GT(whole, empty);
    const unsigned long long step = std::max<unsigned long long>(8, (whole - empty) / 40);
    const SweepCount count = sweepFileSizeLimit(sweep, empty - 4 * step, whole - empty + 6 * step, step);
    std::printf("%s\n", describe(std::string(GetParam().name) + " into a new archive", count).c_str());
    EXPECT_EQ(count.lostEarlier, 0);
    EXPECT_GT(count.failed, 4) << "no save failed past the making of the archive";
    EXPECT_LT(count.failed, count.saves);
}

// A save in a child process killed (SIGKILL) just before the nth write call of the archive code:
// "killed" there, "saved" when the save made fewer writes and returned 0, else what went wrong.
std::string saveKilledAtWrite(const std::function<int(const std::string&)>& save, const std::string& cdc, unsigned n) {
    const pid_t child = ::fork();
    if (child < 0) return "no child";
    if (child == 0) {
        Internal::atArchiveWrite(n, [](void*) { ::raise(SIGKILL); }, nullptr);
        ::_exit(save(cdc) == 0 ? 0 : 1);
    }
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 2000 && ended == 0; ++waited) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0) ::usleep(10 * 1000);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return "no end within 20 s";
    }
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL ? "killed" : "signal " + std::to_string(WTERMSIG(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "saved" : "the save failed";
}

// A first save into a new archive killed at each of its writes in turn: the path then holds no
// archive, or one holding everything the save stores, and the next save there goes in and loads.
TEST_P(NewArchiveSave, AKillDuringTheFirstSaveLeavesNoArchiveOrAWholeOne) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string top = dir.file("t"), cdc = top + "/sub/new.cdc";
    const std::function<int(const std::string&)> save = GetParam().make(dir.path());
    ArchiveMgr* archives = ov()->IArchiveMgr();
    // The live blocks by name: a save again of what changed meanwhile (a configuration's date stamp
    // in the next second) leaves the version it replaced as a deleted entry beside the new one.
    ASSERT_EQ(save(cdc), 0);
    const std::string whole = liveBlocksIn(cdc);
    ASSERT_FALSE(whole.empty() || whole.starts_with("does not open")) << whole;

    int kills = 0, absent = 0;
    bool finished = false;
    for (unsigned n = 1; n <= 500 && !finished; ++n) {
        SCOPED_TRACE("killed at write " + std::to_string(n));
        fs::remove_all(top);
        const std::string child = saveKilledAtWrite(save, cdc, n);
        ASSERT_TRUE(child == "killed" || child == "saved") << child;
        finished = child == "saved";
        kills += finished ? 0 : 1;
        if (!fs::exists(fs::symlink_status(cdc))) {
            ++absent;
        } else {
            EXPECT_EQ(liveBlocksIn(cdc), whole) << "a " << fs::file_size(cdc) << "-byte archive is left";
        }
        EXPECT_EQ(save(cdc), 0) << "the next save into the path";
        EXPECT_EQ(liveBlocksIn(cdc), whole);
        EXPECT_EQ(archives->getCount(), 0);
        if (HasFailure()) break;
    }
    EXPECT_TRUE(finished) << "the save was still writing after 500 writes";
    std::printf("%s: killed at %d writes, no archive left after %d of them\n", GetParam().name, kills, absent);
    EXPECT_GE(kills, 4) << "a first save makes at least the archive's three writes and a block's";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, NewArchiveSave, ::testing::ValuesIn(kNewArchiveRows),
                         [](const ::testing::TestParamInfo<NewArchiveRow>& info) { return std::string(info.param.name); });

// ---- Saves by path after the path stopped naming the open archive's file --------------------------

using SaveAfterChange = std::tuple<NewArchiveRow, PathChangeRow>;

class SaveIntoChangedPath : public GUIInputTest, public ::testing::WithParamInterface<SaveAfterChange> {};

// An archive is open on "p.cdc" when the path comes to name another file, or none, or (the
// controls) still names it under another spelling: a save naming the path goes into the file the
// path names now (a new archive when it names none), and the file open under it gets nothing
// unless the path still names it, when the save goes in through the open archive.
TEST_P(SaveIntoChangedPath, TheSaveGoesIntoTheFileThePathNamesNow) {
    const auto& [kind, row] = GetParam();
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    const std::function<int(const std::string&)> save = kind.make(dir.path());
    ArchiveMgr* archives = ov()->IArchiveMgr();
    const PathChangeStart start = startPathChange(row, dir.path());
    ASSERT_GT(start.open, 0);
    const int blocksBefore = archives->get(start.open)->getBlockCount();

    PathChanged changed = row.change(dir.path());
    const std::string& path = changed.path;
    SCOPED_TRACE("saving into '" + path + "' after the change");
    EXPECT_EQ(save(path), 0);
    ASSERT_NE(archives->get(start.open), nullptr) << "the save closed the application's archive";
    const int blocksAfter = archives->get(start.open)->getBlockCount();
    EXPECT_TRUE(archives->close(start.open));
    EXPECT_EQ(archives->getCount(), 0) << "an archive was left open";

    const std::string inOpened = liveBlocksIn(start.witness), inPath = liveBlocksIn(path);
    switch (row.after) {
        case PathNames::TheOpenFile:
            EXPECT_GT(blocksAfter, blocksBefore) << "the save did not go into the open file";
            EXPECT_NE(inOpened, "first");
            EXPECT_EQ(inPath, inOpened);
            break;
        case PathNames::AnotherFile:
            EXPECT_EQ(blocksAfter, blocksBefore) << "the save went into the file opened first";
            EXPECT_EQ(inOpened, "first");
            EXPECT_NE(inPath.find("made"), std::string::npos) << inPath;
            EXPECT_NE(inPath, "made") << "the file the path names holds nothing of the save";
            break;
        case PathNames::Nothing:
            EXPECT_EQ(blocksAfter, blocksBefore) << "the save went into the file opened first";
            EXPECT_EQ(inOpened, "first");
            EXPECT_EQ(inPath.find("does not open"), std::string::npos) << "the save made no archive at the path";
            EXPECT_EQ(inPath.find("first"), std::string::npos) << inPath;
            EXPECT_NE(inPath, "");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, SaveIntoChangedPath,
                         ::testing::Combine(::testing::ValuesIn(kNewArchiveRows), ::testing::ValuesIn(pathChangeRows())),
                         [](const ::testing::TestParamInfo<SaveAfterChange>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
