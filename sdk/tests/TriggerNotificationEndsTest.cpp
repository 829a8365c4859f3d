// The trigger notification against whatever replaces or stops the callback it
// calls. The engine's hook holds the trigger thread where a notification is
// about to begin, or has begun and is about to call the callback, while
// another thread replaces the callback or stops the notification; once that
// call has returned, no call of the callback it replaced or stopped may begin,
// so that the client may free what the callback used.
#include <vrk_board/DmaEngine.h>
#include <vrk_board/TriggerInputs.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "AcquisitionEngine.h"
#include "RavoTestSupport.h"

namespace vrk::sdk::test {
namespace {

using Step = AcquisitionEngine::Step;

constexpr int kLines = 4;
constexpr int kCineMegabytes = 1;
constexpr int kNoStep = -1;
constexpr int kNoStop = -1;
// How long setCallback is given to return, wrongly, while a notification of
// the callback it replaces is in progress.
constexpr auto kWrongReturn = std::chrono::milliseconds(200);

// What the client's callback uses: freed once the callback is replaced.
struct Context {
    int value = 1;
};

class TriggerNotificationEnds : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { keepMemoriesAllocated(); }

    void SetUp() override {
        m_stepped.emplace();
        s_test = this;
    }

    void TearDown() override {
        engine.reset();
        s_test = nullptr;
        m_stepped.reset();
    }

    // A fresh engine, up, with trigger notification on; with a sequence
    // running and its first frame delivered when `running`.
    void bringUp(bool running) {
        engine.reset();
        m_late = 0;
        m_replaced = false;
        m_held = false;
        m_go = false;
        m_delivered = false;
        AcquisitionEngine::Hooks hooks;
        hooks.callbackLeftLock = [this](Step step) {
            int held = static_cast<int>(step);
            if (m_holdAt.compare_exchange_strong(held, kNoStep)) {
                m_held = true;
                waitUntil([this] { return m_go.load(); });
            }
        };
        engine.emplace(hooks);
        ASSERT_TRUE(engine->init(RAVO_SETTINGS_DIR, 3, 3, 0, 1, 1, 0, kCineMegabytes));
        ASSERT_TRUE(engine->activateProbeConnector(0));
        ASSERT_TRUE(engine->addTGC(0.5));
        ASSERT_TRUE(engine->enableSyncNotify(true));
        if (!running) {
            return;
        }
        ASSERT_GT(describeLines(*engine, kLines), 0);
        engine->setCallback(&TriggerNotificationEnds::onCall, &m_context);
        ASSERT_TRUE(engine->runImage(false));
        ASSERT_NO_FATAL_FAILURE(stepBoard(dma(), 3));
        ASSERT_TRUE(waitUntil([this] { return m_delivered.load(); })) << "no frame delivered";
    }

    // Raises the trigger input and returns once the trigger thread is held
    // at `step`.
    ::testing::AssertionResult holdTriggerThreadAt(Step step) {
        m_holdAt = static_cast<int>(step);
        board().area<vrk::board::TriggerInputs>().raiseBncInput();
        if (!waitUntil([this] { return m_held.load(); })) {
            return ::testing::AssertionFailure() << "the trigger thread was never held";
        }
        return ::testing::AssertionSuccess();
    }

    // Either callback. The trigger notification counts itself late once the
    // call that replaced or stopped it has returned, then reads what the
    // callback uses. A frame callback makes the stop it is asked for.
    static bool onCall(void* user, unsigned char* frame, int) {
        TriggerNotificationEnds* self = s_test;
        if (frame == nullptr) {
            self->m_late += self->m_replaced ? 1 : 0;
            self->m_read += static_cast<const Context*>(user)->value;
            return true;
        }
        self->m_delivered = true;
        const int stop = self->m_frameStops.exchange(kNoStop);
        if (stop != kNoStop) {
            self->stop(static_cast<Stop>(stop));
            self->m_replaced = true;
        }
        return true;
    }

    enum class Stop { TriggersOff, Shutdown };

    void stop(Stop which) {
        if (which == Stop::TriggersOff) {
            engine->enableSyncNotify(false);
        } else {
            engine->shutdown();
        }
    }

    vrk::board::SimulatedBoard& board() { return m_stepped->board(); }
    vrk::board::DmaEngine& dma() { return m_stepped->dma(); }

    static inline TriggerNotificationEnds* s_test = nullptr;

    std::optional<AcquisitionEngine> engine;
    Context m_context;
    std::atomic<int> m_holdAt{kNoStep};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_go{false};
    std::atomic<bool> m_delivered{false};
    // The call that replaced or stopped the callback has returned.
    std::atomic<bool> m_replaced{false};
    std::atomic<int> m_late{0};
    std::atomic<int> m_read{0};
    // The stop the next frame callback makes, if any.
    std::atomic<int> m_frameStops{kNoStop};

  private:
    std::optional<SteppedBoard> m_stepped;
};

// The controlling thread replaces the callback, or clears it and frees its
// context, while a notification has begun with the old one: setCallback
// returns only once that call has.
TEST_F(TriggerNotificationEnds, AReplacedCallbackIsNotCalledOnceSetCallbackHasReturned) {
    for (const bool clears : {false, true}) {
        SCOPED_TRACE(clears ? "cleared, its context freed" : "replaced by another");
        ASSERT_NO_FATAL_FAILURE(bringUp(false));
        auto* context = new Context;
        engine->setCallback(&TriggerNotificationEnds::onCall, context);
        ASSERT_TRUE(holdTriggerThreadAt(Step::NotificationBegun));
        std::thread controlling([&] {
            if (clears) {
                engine->setCallback(nullptr, nullptr);
            } else {
                engine->setCallback(&TriggerNotificationEnds::onCall, &m_context);
            }
            m_replaced = true;
            delete context;
        });
        // Only a fault shows within the time given.
        EXPECT_FALSE(waitUntil([this] { return m_replaced.load(); }, kWrongReturn))
            << "setCallback returned while a notification of the callback it replaced was in "
               "progress";
        m_go = true;
        controlling.join();
        EXPECT_EQ(m_late.load(), 0)
            << "the replaced callback was called after setCallback returned";
        engine.reset();
    }
}

// A stop of the notification made while the trigger thread has found a
// trigger but begun no notification yet: once the stop has returned, none
// begins. From the frame callback (which does not wait for the trigger
// thread) and from the controlling thread.
TEST_F(TriggerNotificationEnds, NoNotificationBeginsOnceAStopHasReturned) {
    struct Row {
        const char* what;
        Stop stop;
        bool fromFrameCallback;
    };
    const Row rows[] = {
        {"enableSyncNotify(false) from the frame callback", Stop::TriggersOff, true},
        {"shutdown() from the frame callback", Stop::Shutdown, true},
        {"enableSyncNotify(false) from the controlling thread", Stop::TriggersOff, false},
        {"shutdown() from the controlling thread", Stop::Shutdown, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Only a frame callback needs imaging.
        ASSERT_NO_FATAL_FAILURE(bringUp(row.fromFrameCallback));
        ASSERT_TRUE(holdTriggerThreadAt(Step::NotificationBeginning));
        if (row.fromFrameCallback) {
            m_frameStops = static_cast<int>(row.stop);
            ASSERT_NO_FATAL_FAILURE(stepBoard(dma(), 3));
            ASSERT_TRUE(waitUntil([this] { return m_replaced.load(); }));
            m_go = true;
        } else {
            // The stop waits for the trigger thread, which goes on once let go.
            std::thread controlling([&] {
                stop(row.stop);
                m_replaced = true;
            });
            m_go = true;
            controlling.join();
        }
        ASSERT_TRUE(waitUntil([this] {
            return !engine->notifyingTriggers() &&
                   engine->lifecycle() != AcquisitionEngine::Lifecycle::GoingDown;
        }));
        EXPECT_EQ(m_late.load(), 0) << "a notification began after the stop had returned";
        engine.reset();
    }
}

}  // namespace
}  // namespace vrk::sdk::test
