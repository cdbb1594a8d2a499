// The facade's thread: Main::Terminate ends the kit only on the thread that made it.
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

const std::string kOtherThreadLine =
    "\n[Orvalith] Error: Main::Terminate was called on another thread than the one that made the kit and did "
    "nothing; call it on that thread.\n";

// Main::Terminate on a thread of the test's own, waited for.
void terminateOnAnotherThread() {
    std::thread other([] { Main::Terminate(); });
    other.join();
}

// A slow factory of a level's objects: while it makes each object another thread tries to end the
// kit, and the load goes on with what that would have deleted.
struct TerminatingFactory : ISceneObjectFactory {
    SceneObject* createObject(const String&) override {
        ++calls;
        terminateOnAnotherThread();
        return new (std::nothrow) SceneObject();
    }
    int calls = 0;
};

class FacadeThreads : public KitTest {};

}  // namespace

// Another thread's Terminate, while the application thread waits between kit calls, does nothing
// but log its error: the kit goes on, and the application thread's own Terminate ends it.
TEST_F(FacadeThreads, TerminateOnAnotherThreadDoesNothingButLog) {
    terminateOnAnotherThread();
    ASSERT_TRUE(Main::isInit());
    EXPECT_EQ(Main::Instance(), kit);
    EXPECT_EQ(OrvalithTest::countOf(logText(), kOtherThreadLine), 1u);
    EXPECT_GT(kit->ISceneMgr()->create("still here", 0), 0);
    Main::Terminate();
    EXPECT_FALSE(Main::isInit());
}

// The same while the application thread is inside a level load: the load ends with every object.
TEST_F(FacadeThreads, TerminateOnAnotherThreadDuringALevelLoadDoesNothingButLog) {
    const std::string path = temp.file("level.tmx");
    OrvalithTest::writeFile(path, "<?xml version=\"1.0\"?>\n<map version=\"1.8\" orientation=\"orthogonal\" "
                                  "width=\"4\" height=\"4\" tilewidth=\"8\" tileheight=\"8\">\n"
                                  "<objectgroup id=\"1\" name=\"things\">"
                                  "<object id=\"1\" name=\"a\" type=\"Thing\" width=\"8\" height=\"8\"/>"
                                  "<object id=\"2\" name=\"b\" type=\"Thing\" x=\"8\" width=\"8\" height=\"8\"/>"
                                  "</objectgroup>\n</map>\n");
    TerminatingFactory factory;
    const int id = kit->ISceneMgr()->loadFromFile(path.c_str(), &factory);
    ASSERT_TRUE(Main::isInit());
    EXPECT_EQ(factory.calls, 2);
    ASSERT_GT(id, 0);
    Scene* scene = kit->ISceneMgr()->get(id);
    ASSERT_NE(scene, nullptr);
    scene->setObjectFactory(nullptr);
    SceneLayerObject* layer = scene->accessLayerObject(1);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getObjectCount(), 2);
    EXPECT_EQ(OrvalithTest::countOf(logText(), kOtherThreadLine), 2u);

    Main::Terminate();
    EXPECT_FALSE(Main::isInit());
}

// The thread that made the kit is the one that ends it, whichever thread that is: a kit made on a
// thread of the application's own is ended there and not on the test's main thread, and kits made
// and ended in turn on new threads, then on the main thread, each end on their own.
TEST(FacadeLifecycleThreads, TheThreadThatMadeTheKitEndsIt) {
    std::atomic<int> step{0};
    std::atomic<bool> endedByMain{false}, endedByMaker{false};
    std::thread maker([&] {
        Main::Instance();
        step = 1;
        // Bounded wait for the main thread's attempt.
        for (int i = 0; i < 5000 && step.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Main::Terminate();
        endedByMaker = !Main::isInit();
    });
    for (int i = 0; i < 5000 && step.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(step.load(), 1);
    Main::Terminate();
    endedByMain = !Main::isInit();
    step = 2;
    maker.join();
    EXPECT_FALSE(endedByMain);
    EXPECT_TRUE(endedByMaker);

    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> ended{false};
        std::thread own([&] {
            Main* made = Main::Instance();
            const bool logs = made->ILogMgr()->get(0) != nullptr;
            Main::Terminate();
            ended = logs && !Main::isInit();
        });
        own.join();
        EXPECT_TRUE(ended) << "round " << round;
    }
    Main* kit = Main::Instance();
    EXPECT_EQ(kit->ILogMgr()->getCount(), 1);
    Main::Terminate();
    EXPECT_FALSE(Main::isInit());
}
