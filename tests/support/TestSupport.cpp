/*
 * Gives the tests their surroundings: temporary directories, a file size limit, a software-drawn
 * screen, an outside map editor, file helpers, a redirected stdout and a fixture that starts and
 * ends the kit. Several of these change state of the whole process, such as environment variables,
 * resource limits, signal handling and descriptor 1. The objects that do so keep the earlier value
 * and put it back when destroyed, so they belong in a scope no wider than the code that needs
 * them.
 */
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace OrvalithTest {

namespace {
// Tests run headless unless the caller picked drivers (the Xvfb group runs on x11).
const bool headlessDrivers = [] {
    // Runs as a static initialiser, so the drivers are chosen before a test starts SDL; the 0
    // leaves a value that is already set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();
}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalith-test-XXXXXX").string();
    // mkdtemp replaces the X's inside the string's own buffer, which is why pattern is not const.
    char* made = mkdtemp(pattern.data());
    if (!made) std::abort();
    dir = made;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    previous = limit.rlim_cur;
    // Past the limit the system sends SIGXFSZ, which by default ends the process; ignored, the
    // write fails with EFBIG and the code under test sees an error.
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit moves. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    limit.rlim_cur = bytes;
    set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit limit;
    if (set && getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        // The limit goes back before the signal handler, so no write can meet the low limit with
        // the default action in force.
        limit.rlim_cur = previous;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (previousHandler != SIG_ERR) std::signal(SIGXFSZ, previousHandler);
}

SDL_Renderer* showSoftwareScreen(Orvalith::Main* kit, int w, int h) {
    Orvalith::Screen* screen = kit->IConfigMgr()->get(0);
    if (!screen || !screen->setDriver(Orvalith::CRD_SOFTWARE)) return nullptr;
    // Set before show(), so that the window's surface is not drawn through an accelerated
    // renderer. A step that fails gives a null renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!screen->setSize(w, h) || !screen->show()) return nullptr;
    return screen->getRenderer();
}

bool mapEditorInstalled() {
    return std::system("command -v tiled >/dev/null 2>&1 && command -v tmxrasterizer >/dev/null 2>&1") == 0;
}

int runMapEditor(const std::string& arguments, const std::string& workDir) {
    const std::string runtime = workDir + "/xdg-runtime";
    std::error_code ignored;
    std::filesystem::create_directories(runtime, ignored);
    // A runtime directory is expected to be open to its owner alone.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ignored);
    // The arguments start with the program's name and reach the shell as they stand, so quoting
    // them is up to the caller. Output is appended, and one log gathers several runs.
    const std::string command = "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" + runtime + "' " + arguments +
                                " >>'" + workDir + "/editor.log' 2>&1";
    const int status = std::system(command.c_str());
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SDL_Color readPixel(SDL_Renderer* renderer, int x, int y) {
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    // Stays transparent black when the pixels could not be read.
    SDL_Color c{0, 0, 0, 0};
    if (shot) SDL_ReadSurfacePixel(shot, x, y, &c.r, &c.g, &c.b, &c.a);
    SDL_DestroySurface(shot);
    return c;
}

std::string readFile(const std::string& path) {
    // Read in large pieces into room reserved up front: a log of a million lines is read several
    // times by one test. A file still growing (a log) gives all it holds by the end.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string out;
    if (!in) return out;
    // The file was opened at its end, so tellg gives its size; a failed tellg gives -1, which
    // would turn into a huge reservation without the max.
    out.reserve(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    std::vector<char> piece(1 << 20);
    // The last piece is usually short, which makes read fail although gcount holds bytes. A file
    // of 1.5 MiB gives 1048576 bytes, then a failed read with 524288 that are still appended, then
    // 0 and the end.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        out.append(piece.data(), static_cast<size_t>(in.gcount()));
    return out;
}

std::map<std::string, std::string> filesUnder(const std::string& dir) {
    namespace fs = std::filesystem;
    // Stays empty when dir cannot be opened.
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) out[fs::relative(it->path(), dir).string()] = readFile(it->path().string());
    return out;
}

void expectKept(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                const std::string& except) {
    // Walks only the earlier files, so a file that is new in after is not reported.
    for (const auto& [name, bytes] : before) {
        if (name == except) continue;
        const auto now = after.find(name);
        if (now == after.end()) ADD_FAILURE() << name << " is gone";
        else if (now->second != bytes) ADD_FAILURE() << name << " was written over";
    }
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
    // Matches do not overlap: "aa" is found twice in "aaaa". The needle must not be empty, since
    // the search moves on by its length.
    for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + needle.size()))
        ++n;
    return n;
}

StdoutTo::StdoutTo(Kind k) : kind(k) {
    // A variable set to nothing differs from one not set, so whether it was there is kept apart
    // from its value.
    if (const char* value = std::getenv("NO_COLOR")) {
        hadNoColour = true;
        noColour = value;
    }
    unsetenv("NO_COLOR");
    if (kind == Terminal) {
        // reader is the master side and writer the slave; O_NOCTTY keeps either from becoming the
        // controlling terminal of the test.
        reader = posix_openpt(O_RDWR | O_NOCTTY);
        if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0) return;
        const char* name = ptsname(reader);
        writer = name ? open(name, O_RDWR | O_NOCTTY) : -1;
        termios mode;
        if (writer < 0 || tcgetattr(writer, &mode) != 0) return;
        cfmakeraw(&mode);  // no "\r\n" for "\n": the test compares bytes
        if (tcsetattr(writer, TCSANOW, &mode) != 0) return;
    } else if (kind == Pipe) {
        int ends[2];
        // Nothing reads the pipe before take(), so what is printed until then has to fit in its
        // buffer, or the print blocks.
        if (pipe(ends) != 0) return;
        reader = ends[0];
        writer = ends[1];
    } else {
        char path[] = "/tmp/orvalith-stdout-XXXXXX";
        reader = mkstemp(path);
        if (reader < 0) return;
        // The file has no name from here on and goes away with its last descriptor.
        unlink(path);
        writer = dup(reader);
        if (writer < 0) return;
    }
    // Text buffered earlier still belongs to the old stdout, so it is flushed before descriptor 1
    // changes.
    std::fflush(stdout);
    saved = dup(1);
    if (saved >= 0 && dup2(writer, 1) < 0) {
        close(saved);
        saved = -1;
    }
}

std::string StdoutTo::take() {
    std::string out;
    // Also the way out of a second call, such as the destructor's after a test took the text
    // itself.
    if (saved < 0) {
        restoreNoColour();
        return out;
    }
    // Flushed while descriptor 1 still leads to the capture. The dup2 after it also closes that
    // copy of the write end, without which a pipe would never report its end.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    saved = -1;
    if (kind == File) {
        // writer is a dup of reader and shares its position, which stands after the last byte
        // written.
        lseek(reader, 0, SEEK_SET);
    } else if (kind == Pipe) {
        close(writer);  // the read below ends at the end of what was written
        writer = -1;
    }
    char buffer[4096];
    // At most 1000 reads of 4096 bytes, 4096000 in all. A terminal is done once 100 ms pass
    // without data.
    for (int rounds = 0; rounds < 1000; ++rounds) {
        if (kind == Terminal) {
            // The slave stays open (closing it may drop what is queued): read while data comes.
            pollfd p{reader, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) break;
        }
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    restoreNoColour();
    return out;
}

void StdoutTo::restoreNoColour() {
    // Both take() and the destructor come here; only the first call acts, so a later change to
    // NO_COLOR is not undone.
    if (noColourRestored) return;
    noColourRestored = true;
    if (hadNoColour) setenv("NO_COLOR", noColour.c_str(), 1);
    else unsetenv("NO_COLOR");
}

StdoutTo::~StdoutTo() {
    take();
    if (writer >= 0) close(writer);
    if (reader >= 0) close(reader);
}

void KitTest::SetUp() {
    kit = Orvalith::Main::Instance();
    log = kit->ILogMgr()->get(0);
    logPath = temp.file("kit.log");
    ASSERT_TRUE(log->init("KitTest", Orvalith::LL_TRACE, Orvalith::LM_FILE, logPath.c_str()));
}

void KitTest::TearDown() {
    // Ends the kit while the fixture still exists, as its members are destroyed only after
    // TearDown. Both pointers came from the kit and are cleared with it.
    Orvalith::Main::Terminate();
    kit = nullptr;
    log = nullptr;
}

std::string KitTest::logText() const { return readFile(logPath); }

}  // namespace OrvalithTest
