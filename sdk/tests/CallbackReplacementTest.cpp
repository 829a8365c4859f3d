// setCallback from the controlling thread while a call of the callback it
// replaces is in progress, on either thread that calls it (the frame
// callback's and the trigger notification's): it waits for that call, and
// for no call of the new callback that begins after the replacement, so that
// its wait lasts one call at most however closely the calls follow. The
// engine's hook holds setCallback before it waits, lets the old call return
// and a call of the new one begin; that call holds until setCallback has
// returned.
#include <vrk_board/DmaEngine.h>
#include <vrk_board/TriggerInputs.h>

#include <atomic>
#include <optional>
#include <thread>

#include "AcquisitionEngine.h"
#include "RavoTestSupport.h"

namespace vrk::sdk::test {
namespace {

using Step = AcquisitionEngine::Step;

constexpr int kLines = 4;
constexpr int kCineMegabytes = 1;

enum class Column { FrameCallback, Trigger };

class CallbackReplacement : public ::testing::TestWithParam<Column> {
  protected:
    static void SetUpTestSuite() { keepMemoriesAllocated(); }

    void SetUp() override {
        m_stepped.emplace();
        AcquisitionEngine::Hooks hooks;
        hooks.leftLock = [this](Step step) {
            if (step == Step::CallbackAwaiting && m_replacing.exchange(false)) {
                m_replaced = true;
                letTheNewCallbackBegin();
            }
        };
        engine.emplace(hooks);
    }

    void TearDown() override {
        engine.reset();
        m_stepped.reset();
    }

    // Up, with the old callback set; for the frame callback running, for the
    // trigger notification with notification on.
    void bringUp() {
        ASSERT_TRUE(engine->init(RAVO_SETTINGS_DIR, 3, 3, 0, 1, 1, 0, kCineMegabytes));
        ASSERT_TRUE(engine->activateProbeConnector(0));
        ASSERT_TRUE(engine->addTGC(0.5));
        engine->setCallback(&CallbackReplacement::oldCall, this);
        if (GetParam() == Column::Trigger) {
            ASSERT_TRUE(engine->enableSyncNotify(true));
            return;
        }
        ASSERT_GT(describeLines(*engine, kLines), 0);
        ASSERT_TRUE(engine->runImage(false));
    }

    // A call of the column's callback: frames, or a trigger.
    void causeCall() {
        if (GetParam() == Column::Trigger) {
            m_stepped->board().area<vrk::board::TriggerInputs>().raiseBncInput();
        } else {
            stepBoard(m_stepped->dma(), 3);
        }
    }

    // In setCallback, with the new callback stored: the old call returns and
    // the new callback's first call begins before setCallback waits.
    void letTheNewCallbackBegin() {
        m_releaseOld = true;
        waitUntil([this] { return m_oldReturned.load(); });
        causeCall();
        m_newBegunInStep = waitUntil([this] { return m_newBegun.load(); });
    }

    static bool oldCall(void* user, unsigned char*, int) {
        auto* self = static_cast<CallbackReplacement*>(user);
        self->m_oldLate += self->m_replaced ? 1 : 0;
        self->m_oldInside = true;
        waitUntil([self] { return self->m_releaseOld.load(); });
        self->m_oldReturned = true;
        return true;
    }

    static bool newCall(void* user, unsigned char*, int) {
        auto* self = static_cast<CallbackReplacement*>(user);
        if (!self->m_newBegun.exchange(true)) {
            self->m_newSawReturn = waitUntil([self] { return self->m_setReturned.load(); });
            self->m_newLooked = true;
        }
        return true;
    }

    std::optional<AcquisitionEngine> engine;
    // setCallback is about to replace the old callback; has replaced it.
    std::atomic<bool> m_replacing{false};
    std::atomic<bool> m_replaced{false};
    std::atomic<bool> m_oldInside{false};
    std::atomic<bool> m_releaseOld{false};
    std::atomic<bool> m_oldReturned{false};
    std::atomic<int> m_oldLate{0};
    std::atomic<bool> m_newBegun{false};
    std::atomic<bool> m_newBegunInStep{false};
    std::atomic<bool> m_setReturned{false};
    std::atomic<bool> m_newSawReturn{false};
    std::atomic<bool> m_newLooked{false};

  private:
    std::optional<SteppedBoard> m_stepped;
};

TEST_P(CallbackReplacement, SetCallbackWaitsForTheCallInProgressOnly) {
    ASSERT_NO_FATAL_FAILURE(bringUp());
    // The old callback's call holds; for the frame callback more frames wait
    // behind it.
    ASSERT_NO_FATAL_FAILURE(causeCall());
    ASSERT_TRUE(waitUntil([this] { return m_oldInside.load(); }))
        << "the old callback was never called";
    if (GetParam() == Column::FrameCallback) {
        ASSERT_NO_FATAL_FAILURE(causeCall());
    }

    m_replacing = true;
    std::thread controlling([this] {
        engine->setCallback(&CallbackReplacement::newCall, this);
        m_setReturned = true;
    });
    controlling.join();
    ASSERT_TRUE(m_newBegunInStep) << "the new callback was never called";
    ASSERT_TRUE(waitUntil([this] { return m_newLooked.load(); }));
    EXPECT_TRUE(m_newSawReturn)
        << "setCallback waited for a call of the new callback that began after the replacement";
    EXPECT_EQ(m_oldLate.load(), 0) << "the replaced callback was called after the replacement";
    if (GetParam() == Column::FrameCallback) {
        EXPECT_TRUE(engine->stopImage());
    }
}

INSTANTIATE_TEST_SUITE_P(EitherThread, CallbackReplacement,
                         ::testing::Values(Column::FrameCallback, Column::Trigger),
                         [](const ::testing::TestParamInfo<Column>& info) {
                             return info.param == Column::Trigger ? "Trigger" : "FrameCallback";
                         });

}  // namespace
}  // namespace vrk::sdk::test
