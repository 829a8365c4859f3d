// Handles made and deleted inside a callback while the system goes down:
// every handle belongs to one engine at a time, a handle made meanwhile
// joins the engine that comes next, and a deletion waits only for the calls
// of its own engine. Once every handle has gone, no thread of the library
// runs and no board is open.
#include <vrk_pci/KernelDevice.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "EngineHandles.h"
#include "RavoTestSupport.h"

namespace vrk::sdk::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kCaseDeadline = 180s;
constexpr int kLines = 4;

class RavoHandlesTest : public SteppedRavoTest {
  protected:
    // Threads of the process without an engine (the watchdog's and the
    // board's, which a first run starts, among them), then one handle with
    // the system up and running, and the callback set.
    void SetUp() override {
        SteppedRavoTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(bringUpAndRun());
        scanner.reset();
        m_watchdog.emplace(::testing::UnitTest::GetInstance()->current_test_info()->name(),
                           kCaseDeadline);
        m_threadsWithoutEngine = threadCount();
        scanner.emplace();
        ASSERT_NO_FATAL_FAILURE(bringUpAndRun());
    }

    void bringUpAndRun() {
        ASSERT_TRUE(ready());
        ASSERT_GT(sequence(kLines, kThousandSamples), 0);
        scanner->setCallback(&RavoHandlesTest::onFrame, this);
        ASSERT_TRUE(scanner->runImage(false));
    }

    bool initThrough(ravo& handle) { return handle.init(settings().c_str(), 3, 3, 0, 1, 1, 0, 16); }

    // Once every handle has gone, nothing of the library is left.
    void expectNothingLeft() {
        EXPECT_TRUE(waitUntil([&] { return threadCount() == m_threadsWithoutEngine; }))
            << threadCount() - m_threadsWithoutEngine << " threads of the library remain";
        EXPECT_EQ(kernel().openCardCount(), 0) << "the board stays open";
    }

    static bool onFrame(void* user, unsigned char*, int) {
        auto* self = static_cast<RavoHandlesTest*>(user);
        if (self->m_armed.exchange(false)) {
            self->m_inCallback();
        }
        return true;
    }

    void TearDown() override {
        SteppedRavoTest::TearDown();
        m_watchdog.reset();
    }

    std::optional<Watchdog> m_watchdog;
    std::atomic<bool> m_armed{false};
    std::function<void()> m_inCallback;
    int m_threadsWithoutEngine = 0;
};

// The frame callback deletes the last handle, makes one and brings the
// system up through it, while the controlling thread makes a handle that
// waits until the system is down: both handles end up on the engine the
// callback made, which is up, and nothing of either engine outlives them.
TEST_F(RavoHandlesTest, AHandleMadeWhileTheSystemGoesDownJoinsTheEngineThatComesNext) {
    std::optional<ravo> made;
    std::atomic<bool> deleted{false};
    std::atomic<bool> madeUp{false};
    std::atomic<bool> returned{false};
    m_inCallback = [&] {
        scanner.reset();
        deleted = true;
        // Until the controlling thread's handle waits for the engine going down.
        waitUntil([] { return handlesAwaitingAnEngine() > 0; });
        made.emplace();
        madeUp = initThrough(*made);
        returned = true;
    };
    m_armed = true;
    ASSERT_NO_FATAL_FAILURE(step(3));
    ASSERT_TRUE(waitUntil([&] { return deleted.load(); }));
    {
        ravo second;
        ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
        EXPECT_TRUE(madeUp);
        EXPECT_TRUE(second.isInitialized()) << "the handle did not join the engine made meanwhile";
        EXPECT_TRUE(made->isInitialized());
        made.reset();
    }
    expectNothingLeft();
}

// The controlling thread's stopImage waits for the frame callback through
// the one handle; the callback deletes that handle and makes and deletes a
// short-lived one. The deletion of the short-lived handle waits only for the
// calls of its own engine, so neither thread waits for the other.
TEST_F(RavoHandlesTest, ADeletionInACallbackWaitsOnlyForTheCallsOfItsOwnEngine) {
    ravo* const handle = &*scanner;
    std::atomic<bool> inside{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> shortLivedUp{true};
    m_inCallback = [&] {
        inside = true;
        waitUntil([&] { return stopping.load(); });
        // Stopped: the stop waits for this callback.
        waitUntil([&] { return !handle->isImaging(); });
        scanner.reset();
        ravo shortLived;
        shortLivedUp = shortLived.isInitialized();
    };
    m_armed = true;
    ASSERT_NO_FATAL_FAILURE(step(3));
    ASSERT_TRUE(waitUntil([&] { return inside.load(); }));
    std::atomic<bool> stopped{false};
    std::thread controlling([&] {
        stopped = handle->stopImage();
        stopping = false;
    });
    stopping = true;
    controlling.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(shortLivedUp) << "the short-lived handle's engine is new: nothing is up";
    expectNothingLeft();
}

}  // namespace
}  // namespace vrk::sdk::test
