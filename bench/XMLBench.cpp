// Documents through the kit against tinyxml2 used directly: loading a level-sized document from a
// buffer (the kit adds the manager's bookkeeping: name checks, the map, the first document that
// create builds and discards) and walking every element reading its attributes through the cursor.

#include <Orvalith/Main.h>
#include <Orvalith/XML.h>

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <string>

using namespace Orvalith;

namespace {

// A map-like document: 64 layers of 64 objects with a few attributes each (about 300 KB).
const std::string& levelText() {
    // Built once, on the first call. The benchmarks call this before their loops, so composing the
    // text is not timed.
    static const std::string text = [] {
        std::string t =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" width=\"256\" height=\"256\">\n";
        char line[160];
        for (int layer = 0; layer < 64; ++layer) {
            std::snprintf(line, sizeof line, " <objectgroup id=\"%d\" name=\"layer %d\" opacity=\"0.75\">\n", layer,
                          layer);
            t += line;
            for (int object = 0; object < 64; ++object) {
                // Ids run from 0 to 4095 without a repeat: layer 2, object 3 gives id 131, x 96.5
                // and y 32.25. The longest such line is under 90 characters, so the 160-byte
                // buffer does not cut it.
                std::snprintf(
                    line, sizeof line,
                    "  <object id=\"%d\" x=\"%d.5\" y=\"%d.25\" width=\"32\" height=\"32\" visible=\"true\"/>\n",
                    layer * 64 + object, object * 32, layer * 16);
                t += line;
            }
            t += " </objectgroup>\n";
        }
        t += "</map>\n";
        return t;
    }();
    return text;
}

void KitLoadFromBuffer(benchmark::State& state) {
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const std::string& text = levelText();
    for (auto _ : state) {
        const int id = documents->loadFromBuffer(text.data(), static_cast<int>(text.size()), "level");
        benchmark::DoNotOptimize(id);
        // Closed within the iteration, so the name "level" is free for the next load and documents
        // do not pile up. The close is timed, as is the destruction of the document in
        // DirectParse.
        documents->close(id);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(KitLoadFromBuffer);

void DirectParse(benchmark::State& state) {
    const std::string& text = levelText();
    for (auto _ : state) {
        // Declared inside the loop so that each pass parses into a fresh document. The arguments
        // turn entity processing on and keep whitespace as it is.
        tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
        benchmark::DoNotOptimize(doc.Parse(text.data(), text.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(DirectParse);

void KitCursorWalk(benchmark::State& state) {
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const std::string& text = levelText();
    const int id = documents->loadFromBuffer(text.data(), static_cast<int>(text.size()), "walk");
    XML* xml = documents->get(id);
    for (auto _ : state) {
        double sum = 0;
        // The cursor is state kept in the document, so each pass first takes it back to the root
        // element; without this the second pass would start where the first one ended.
        xml->nodeFirst();
        for (bool layer = xml->nodeChild(); layer; layer = xml->nodeNext()) {
            sum += xml->getAttributeFloat("opacity", 1.0f);
            for (bool object = xml->nodeChild(); object; object = xml->nodeNext())
                sum += xml->getAttributeFloat("x", 0.0f) + xml->getAttributeInt("width", 0) +
                       (xml->getAttributeBool("visible", false) ? 1 : 0);
            // The inner loop leaves the cursor among the objects, and this climbs back to their
            // layer so that nodeNext moves on to the next layer. The climb is unconditional, which
            // fits because each layer in levelText has 64 objects.
            xml->nodeParent();
        }
        // The sum depends on every attribute read, so keeping it stops the compiler from dropping
        // the walk.
        benchmark::DoNotOptimize(sum);
    }
    documents->close(id);
}
BENCHMARK(KitCursorWalk);

void DirectWalk(benchmark::State& state) {
    tinyxml2::XMLDocument doc;
    doc.Parse(levelText().data(), levelText().size());
    for (auto _ : state) {
        double sum = 0;
        // The first call yields the map element, passing over the XML declaration, and the second
        // its first layer. The attributes and defaults below are those of KitCursorWalk, so both
        // walks do the same reading.
        for (auto* layer = doc.FirstChildElement()->FirstChildElement(); layer; layer = layer->NextSiblingElement()) {
            sum += layer->FloatAttribute("opacity", 1.0f);
            for (auto* object = layer->FirstChildElement(); object; object = object->NextSiblingElement())
                sum += object->FloatAttribute("x", 0.0f) + object->IntAttribute("width", 0) +
                       (object->BoolAttribute("visible", false) ? 1 : 0);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(DirectWalk);

}  // namespace

int main(int argc, char** argv) {
    // The kit is started before any benchmark runs and terminated after the last, so the
    // benchmarks share one instance and its start is not timed.
    Main::Instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Main::Terminate();
    return 0;
}
