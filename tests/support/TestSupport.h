#pragma once
// Shared test helpers: temporary directories, file reading, polling with a time limit and a fixture
// that starts the kit with the default log written to a file the test can read back.

#include <Orvalith.h>
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace OrvalithTest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

std::string readFile(const std::string& path);
// Every regular file under dir, by path relative to it, with its bytes.
std::map<std::string, std::string> filesUnder(const std::string& dir);
// Adds a failure for every file (or block) of before that after no longer holds byte for byte,
// except the one named except (the map a save was asked to replace).
void expectKept(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                const std::string& except);

// Makes dir the working directory until it goes, then restores the one before.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& dir) : before(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() { std::filesystem::current_path(before); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path before;
};

// Shows the kit's default screen at w x h with the software renderer (pixels read back exactly);
// its renderer, or null when that fails.
SDL_Renderer* showSoftwareScreen(Orvalith::Main* kit, int w, int h);
// One pixel of what the renderer has drawn.
SDL_Color readPixel(SDL_Renderer* renderer, int x, int y);
void writeFile(const std::string& path, const std::string& data);
// Whether the test runs on SDL's x11 driver with a display (the Xvfb groups need one).
bool onXServer();
size_t countOf(const std::string& haystack, const std::string& needle);

// The line a test skips with when the map editor's tools are missing.
constexpr const char* kNoMapEditor = "map editor not installed (Debian package tiled)";
// Whether the map editor's command-line tools (tiled, tmxrasterizer) are on the PATH.
bool mapEditorInstalled();
// Runs one of them headless (Qt's offscreen platform, a private runtime directory under workDir,
// output to workDir/editor.log); its exit status, -1 when it could not be run.
int runMapEditor(const std::string& arguments, const std::string& workDir);

// The length of a stress loop: n in a normal build, a tenth under the sanitizers, which run such
// loops many times slower.
constexpr int stressOps(int n) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    return n / 10;
#else
    return n;
#endif
}

// Points standard output (descriptor 1) at a pseudo-terminal in raw mode, a pipe or a file until
// take(), which flushes stdout, puts the old descriptor back and returns what arrived (the pipe
// holds up to its buffer size: keep the output small). NO_COLOR is cleared meanwhile unless the
// caller sets it after construction; the old value comes back with take().
class StdoutTo {
public:
    enum Kind { Terminal, Pipe, File };
    explicit StdoutTo(Kind kind);
    ~StdoutTo();
    StdoutTo(const StdoutTo&) = delete;
    StdoutTo& operator=(const StdoutTo&) = delete;
    // False when the target could not be made (the test should fail then).
    bool ok() const { return saved >= 0; }
    std::string take();

private:
    void restoreNoColour();
    Kind kind;
    int saved = -1;   // the descriptor 1 had before
    int reader = -1;  // pty master, pipe read end or the file
    int writer = -1;  // pty slave or pipe write end
    bool hadNoColour = false;
    bool noColourRestored = false;
    std::string noColour;
};

// While it lives, no file of this process may grow past `bytes` (RLIMIT_FSIZE), and a write that
// would pass it fails with EFBIG instead of raising SIGXFSZ: a disk that fills up, without root.
// The old limit and signal disposition come back when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // False when the limit could not be set (the test should fail then).
    bool ok() const { return set; }

private:
    bool set = false;
    unsigned long long previous = 0;
    void (*previousHandler)(int) = nullptr;
};

// Starts the kit with its default log at LL_TRACE into a file; stops it afterwards.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Everything the default log has written so far.
    std::string logText() const;
    Orvalith::Main* kit = nullptr;
    Orvalith::Log* log = nullptr;
    TempDir temp;
    std::string logPath;
};

// Polls until done() holds, in 2 ms steps, for at most ms; the last value of done().
inline bool waitFor(const std::function<bool()>& done, int ms) {
    const Uint64 end = SDL_GetTicks() + static_cast<Uint64>(ms);
    while (!done()) {
        if (SDL_GetTicks() >= end) return done();
        SDL_Delay(2);
    }
    return true;
}

}  // namespace OrvalithTest
