// The two last calls of a program swapped: CMem::destroy() while the facade still exists. The
// manager reports the invalid order and prints its report, and the program still ends normally:
// Main::Terminate() returns, the application's own objects can be deleted, and a further
// destroy() (the order fixed by one more call) ends the manager. The manager's end is
// process-wide and final, so each case runs in a child process, its standard output in a file,
// killed when it has not ended by the deadline so that a hang fails the test instead of stalling
// it. The child leaves through exit(), as a program's main does, so a sanitizer build checks its
// leaks too.

#include <Orvalith.h>

#include "core/FacadeState.h"
#include "net/NetTestSupport.h"
#include "support/MemoryReportText.h"
#include "support/TestSupport.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Orvalith;

namespace {

const std::string& kCritical = OrvalithTest::kInvalidShutdownBlock;
const std::string& kTitle = OrvalithTest::kReportTitle;
const std::string& kEnd = OrvalithTest::kReportEnd;
const std::string kClosed = "\n[Orvalith] Info: VEZ closed.\n";

// Where a child stopped; Done when it went through to the end.
enum Step { Done = 0, NoLog, NoServer, NoClient, NotConnected, NoExchange, NoImage, NoScene, NotGone };

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// What the application has alive when it calls destroy() too early. Each sets it up (Done or the
// step that failed) and, after Main::Terminate(), deletes what it owns itself.
struct Alive {
    virtual ~Alive() = default;
    virtual int setUp(Main* kit) = 0;
    virtual void deleteOwn() {}
};

struct Nothing : Alive {
    int setUp(Main*) override { return Done; }
};

// A server and a client of the application's own, connected on 127.0.0.1, their threads running
// while the manager is destroyed.
struct NetPair : Alive {
    NetTCP* server = nullptr;
    NetTCP* client = nullptr;
    int setUp(Main*) override {
        server = new (std::nothrow) NetTCP();
        client = new (std::nothrow) NetTCP();
        uint16_t port = 0;
        if (!server || server->init(LM_NULL) != 0 || OrvalithTest::startLocalServer(*server, "pw", port) != 0)
            return NoServer;
        if (!client || client->init(LM_NULL) != 0 || client->connectTo("127.0.0.1", port, "alpha", "pw") != 0)
            return NoClient;
        NetTCP::ClientInfo* infos = nullptr;
        if (!OrvalithTest::waitFor([&] { return server->getClientsInfo(&infos) >= 1; }, 3000)) return NotConnected;
        // Traffic on the way while destroy() runs.
        char ping[] = "ping";
        for (int i = 0; i < 50; ++i)
            if (client->sendData(ping, 4, 0) != 0) return NoExchange;
        return Done;
    }
    void deleteOwn() override {
        delete client;
        delete server;
    }
};

// Images, one of them on an image layer, and a scene with an object layer holding an object.
struct ImagesAndScene : Alive {
    int setUp(Main* kit) override {
        int images[2] = {};
        for (int i = 0; i < 2; ++i) {
            SDL_Surface* s = SDL_CreateSurface(32 + i, 16, SDL_PIXELFORMAT_ARGB8888);
            if (!s) return NoImage;
            SDL_FillSurfaceRect(s, nullptr, 0xFF336699u);
            images[i] = kit->IImageMgr()->loadFromSurface(s, i ? "second" : "first");
            SDL_DestroySurface(s);
            if (images[i] <= 0) return NoImage;
        }
        Scene* scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("level", 0));
        if (!scene) return NoScene;
        const int imageLayer = scene->createLayer("back", SLT_IMAGE, -1, 0, 0);
        const int objectLayer = scene->createLayer("things", SLT_OBJECT, -1, 0, 0);
        if (imageLayer <= 0 || objectLayer <= 0) return NoScene;
        if (!scene->accessLayerImage(imageLayer)->setImage(images[0])) return NoScene;
        auto* object = new (std::nothrow) SceneObject();
        if (!object) return NoScene;
        object->setPosition(10, 10);
        object->setSize(8, 8);
        if (scene->accessLayerObject(objectLayer)->addObject(object) < 0) return NoScene;
        if (scene->update(0) != 0 || scene->accessLayerObject(objectLayer)->getObjectCount() != 1) return NoScene;
        return Done;
    }
};

struct Outcome {
    bool ended = false;     // false: killed at the deadline
    int status = 0;         // as waitpid gives it
    std::string out;        // the child's standard output
};

// Runs the program in a child: the kit with its default log on standard output, what alive sets
// up, then destroy() before Terminate(), the application's own objects deleted, and when
// destroyAgain one more destroy() at the end.
Outcome runSwapped(Alive& alive, bool destroyAgain) {
    Outcome o;
    OrvalithTest::TempDir temp;
    const std::string path = temp.file("stdout.txt");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return o;
    if (child == 0) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(NoLog);
        close(fd);
        CMem::setLogLevel(CMem::MSL_NORMAL);
        Main* kit = Main::Instance();
        if (!kit->ILogMgr()->get(0)->init("Order", LL_INFO, LM_STDOUT, "")) _exit(NoLog);
        if (const int step = alive.setUp(kit); step != Done) _exit(step);
        CMem::destroy();
        Main::Terminate();
        if (Main::isInit()) _exit(NotGone);
        alive.deleteOwn();
        if (destroyAgain) CMem::destroy();
        std::exit(Done);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = waitpid(child, &o.status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &o.status, 0);
    }
    o.ended = ended == child;
    o.out = OrvalithTest::readFile(path);
    return o;
}

}  // namespace

TEST(ShutdownOrder, DestroyBeforeTerminateReportsAndDoesNotCrash) {
    Nothing nothing;
    NetPair net;
    ImagesAndScene scene;
    const struct Case {
        const char* what;
        Alive* alive;
    } cases[] = {{"nothing alive", &nothing}, {"a NetTCP server and client", &net}, {"images and a scene", &scene}};
    for (const Case& c : cases) {
        for (const bool again : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (again ? ", destroyed again after Terminate" : ""));
            const Outcome o = runSwapped(*c.alive, again);
            EXPECT_TRUE(o.ended) << "the child had not ended after 60 s\n" << o.out;
            EXPECT_TRUE(WIFEXITED(o.status)) << "signal " << (WIFSIGNALED(o.status) ? WTERMSIG(o.status) : 0) << "\n"
                                             << o.out;
            EXPECT_EQ(WIFEXITED(o.status) ? WEXITSTATUS(o.status) : -1, Done) << o.out;
            // The invalid order is reported, directly followed by the memory report, before the
            // facade closes.
            const size_t critical = o.out.find(kCritical + kTitle);
            EXPECT_NE(critical, std::string::npos) << o.out;
            if (critical == std::string::npos) continue;
            EXPECT_EQ(count(o.out, kCritical), 1u) << o.out;
            const size_t end = o.out.find(kEnd, critical + kCritical.size() + kTitle.size());
            EXPECT_NE(end, std::string::npos) << o.out;
            EXPECT_NE(o.out.find("  Level: NORMAL   |   Phase: Shutdown\n", critical), std::string::npos) << o.out;
            const size_t closed = o.out.find(kClosed);
            EXPECT_NE(closed, std::string::npos) << o.out;
            EXPECT_GT(closed, end) << o.out;
            // A destroy() after Terminate reports once more, as the last thing, and not as an error.
            EXPECT_EQ(count(o.out, kTitle), again ? 2u : 1u) << o.out;
            if (again) {
                EXPECT_GT(o.out.rfind(kTitle), closed) << o.out;
            }
        }
    }
}

namespace {

std::mutex g_linesMutex;
std::vector<std::string> g_lines;

void captureLine(const char* text) {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.emplace_back(text);
}

std::vector<std::string> takeLines() {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    std::vector<std::string> out;
    out.swap(g_lines);
    return out;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

}  // namespace

// The manager itself: the early destroy() prints the shut-down report (with what is still
// allocated) but leaves every block usable and goes on serving; the destroy() once the facade is
// gone ends it.
TEST(ShutdownOrder, EarlyDestroyEndsNothingUntilTheFacadeIsGone) {
    CMem::setLogCallback(captureLine, 0, nullptr);
    CMem::setLogLevel(CMem::MSL_NORMAL);
    auto* kept = static_cast<char*>(CMem::alloc(64, MM_OV8));
    ASSERT_NE(kept, nullptr);
    std::memset(kept, 7, 64);
    takeLines();

    Internal::setFacadeAlive(true);
    CMem::destroy();
    std::vector<std::string> lines = takeLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], kCritical);
    EXPECT_EQ(lines[1], kTitle);
    EXPECT_EQ(lines[2], "  Level: NORMAL   |   Phase: Shutdown\n");
    EXPECT_TRUE(has(lines, "\n  1 active allocation(s) at shutdown:\n"));
    EXPECT_EQ(kept[63], 7);
    void* more = CMem::alloc(100000, MM_OV8);
    EXPECT_NE(more, nullptr);
    CMem::free(more);
    CMem::info(0);
    EXPECT_TRUE(has(takeLines(), "  Level: NORMAL   |   Phase: Runtime\n"));

    Internal::setFacadeAlive(false);
    CMem::free(kept);
    CMem::destroy();
    lines = takeLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], kTitle);
    EXPECT_EQ(lines[1], "  Level: NORMAL   |   Phase: Shutdown\n");
    EXPECT_FALSE(has(lines, kCritical));
    // The blocks served after the early destroy() were counted.
    EXPECT_TRUE(has(lines, "         OV8         2                -                -\n"));
    EXPECT_EQ(CMem::alloc(64, MM_OV8), nullptr);
}
