#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace OrvalithTest {

namespace {
// Tests run headless unless the caller picked drivers (the Xvfb group runs on x11).
const bool headlessDrivers = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();
}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalith-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (!made) std::abort();
    dir = made;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

SDL_Renderer* showSoftwareScreen(Orvalith::Main* kit, int w, int h) {
    Orvalith::Screen* screen = kit->IConfigMgr()->get(0);
    if (!screen || !screen->setDriver(Orvalith::CRD_SOFTWARE)) return nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!screen->setSize(w, h) || !screen->show()) return nullptr;
    return screen->getRenderer();
}

SDL_Color readPixel(SDL_Renderer* renderer, int x, int y) {
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    SDL_Color c{0, 0, 0, 0};
    if (shot) SDL_ReadSurfacePixel(shot, x, y, &c.r, &c.g, &c.b, &c.a);
    SDL_DestroySurface(shot);
    return c;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

bool onXServer() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    return driver && std::string(driver) == "x11" && display && *display;
}

size_t countOf(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + needle.size()))
        ++n;
    return n;
}

void KitTest::SetUp() {
    kit = Orvalith::Main::Instance();
    log = kit->ILogMgr()->get(0);
    logPath = temp.file("kit.log");
    ASSERT_TRUE(log->init("KitTest", Orvalith::LL_TRACE, Orvalith::LM_FILE, logPath.c_str()));
}

void KitTest::TearDown() {
    Orvalith::Main::Terminate();
    kit = nullptr;
    log = nullptr;
}

std::string KitTest::logText() const { return readFile(logPath); }

}  // namespace OrvalithTest
