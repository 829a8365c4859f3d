// A takedown that a callback begins, finished while the controlling thread
// is between two steps of a state change: the engine's hook holds the
// controlling thread at each point where the call has left the lock, the
// held callback (the frame callback or the trigger notification) shuts the
// system down, and the hook lets the call go on only once the system is
// down. Each row: the call's result agrees with the state afterwards, no
// thread of the library runs behind the takedown and no callback begins
// after it, the board saw nothing amiss, and a good bring-up and run follow.
// Then two stoppers of one thread, each meeting a callback in progress.
#include <vrk_board/DmaEngine.h>
#include <vrk_board/TriggerInputs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AcquisitionEngine.h"
#include "RavoTestSupport.h"

namespace vrk::sdk::test {
namespace {

using namespace std::chrono_literals;
using Step = AcquisitionEngine::Step;

// How long a second stopper is given to return, wrongly, while the thread it
// stops is still in its callback. Only a fault shows within it.
constexpr auto kWrongReturn = 200ms;
constexpr int kLines = 4;
// A small cine memory: every row brings the system up twice.
constexpr int kCineMegabytes = 1;

enum class Column { FrameCallback, Trigger };
enum class Call { Run, Stop, EndSequence, TriggersOn, TriggersOff, Init, SetCallback };

struct Row {
    const char* name;
    Call call;
    Step step;
    // Whether a frame callback can be in progress at the step: not once the
    // call has waited for it, nor a trigger notification once the trigger
    // thread has been joined.
    bool inFrameColumn = true;
    bool inTriggerColumn = true;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"runImage, before it waits for the frame callback", Call::Run, Step::RunAwaitingCallback},
        {"runImage, before it starts the collector", Call::Run, Step::RunStartingCollector, false},
        {"runImage, before it starts the board", Call::Run, Step::RunStartingBoard, false},
        {"stopImage, before it waits for the frame callback", Call::Stop,
         Step::StopAwaitingCallback},
        {"endSequence, before it attaches the collector", Call::EndSequence,
         Step::EndAttachingCollector},
        {"endSequence, before it accepts the sequence", Call::EndSequence, Step::EndAccepting},
        {"enableSyncNotify(true), once it has started the trigger thread", Call::TriggersOn,
         Step::TriggersStarted},
        {"enableSyncNotify(false), before it stops the trigger thread", Call::TriggersOff,
         Step::TriggersStopping},
        {"enableSyncNotify(false), once it has stopped the trigger thread", Call::TriggersOff,
         Step::TriggersStopped, true, false},
        {"init, waiting for the takedown", Call::Init, Step::InitAwaitingTakeDown},
        {"setCallback, once it has stored the callback", Call::SetCallback, Step::CallbackStored},
        {"setCallback, before it waits for the frame callback", Call::SetCallback,
         Step::CallbackAwaiting},
    };
    return table;
}

// The engine on a board that makes frames only when the test steps it.
class TakedownTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { keepMemoriesAllocated(); }

    void SetUp() override {
        m_stepped.emplace();
        AcquisitionEngine::Hooks hooks;
        hooks.leftLock = [this](Step step) { onLeftLock(step); };
        hooks.callbackLeftLock = [this](Step step) {
            if (m_callbackStep && *m_callbackStep == step) {
                m_callbackStep.reset();
                m_inCallbackStep();
            }
        };
        engine.emplace(hooks);
    }

    void TearDown() override {
        engine.reset();
        m_stepped.reset();
    }

    vrk::board::SimulatedBoard& board() { return m_stepped->board(); }
    vrk::board::DmaEngine& dma() { return m_stepped->dma(); }

    void step(int frames) { stepBoard(dma(), frames); }

    bool init() { return engine->init(RAVO_SETTINGS_DIR, 3, 3, 0, 1, 1, 0, kCineMegabytes); }

    int sequence() { return describeLines(*engine, kLines); }

    // Up, with the sequence loaded, trigger notification on and the
    // callback set; not running.
    void bringUp() {
        m_down = false;
        // A system an init brought up has no probe selected yet.
        if (!engine->isInitialized()) {
            ASSERT_TRUE(init());
        }
        ASSERT_TRUE(engine->activateProbeConnector(0));
        ASSERT_TRUE(engine->addTGC(0.5));
        const int frameSize = sequence();
        ASSERT_GT(frameSize, 0);
        m_frameSize = static_cast<size_t>(frameSize);
        ASSERT_TRUE(engine->enableSyncNotify(true));
        engine->setCallback(&TakedownTest::onCall, this);
    }

    // A run whose first frame is delivered.
    void run() {
        m_delivered = false;
        ASSERT_TRUE(engine->runImage(false));
        ASSERT_NO_FATAL_FAILURE(step(3));
        ASSERT_TRUE(waitUntil([this] { return m_delivered.load(); })) << "no frame delivered";
    }

    // A good bring-up and run after whatever went before.
    void goodRun() {
        if (engine->isImaging()) {
            ASSERT_TRUE(engine->stopImage());
        }
        ASSERT_NO_FATAL_FAILURE(bringUp());
        ASSERT_NO_FATAL_FAILURE(run());
        EXPECT_TRUE(engine->stopImage());
    }

    // The next frame callback (or trigger notification) holds: it stops
    // imaging first when asked, shuts the system down first when asked, and
    // then waits for the command. Returns once it holds.
    ::testing::AssertionResult holdCallback(Column column) {
        m_inside = m_returned = false;
        m_command = Command::None;
        if (column == Column::FrameCallback) {
            m_frameArmed = true;
            // The board may stop before all are made: the held callback may
            // stop imaging at the first.
            dma().step(3);
        } else {
            m_triggerArmed = true;
            board().area<vrk::board::TriggerInputs>().raiseBncInput();
        }
        if (!waitUntil([this] { return m_inside.load(); })) {
            return ::testing::AssertionFailure() << "the callback was never called";
        }
        return ::testing::AssertionSuccess();
    }

    // Lets the held callback go on, and waits until it has returned.
    ::testing::AssertionResult release(bool shutDown) {
        m_command = shutDown ? Command::ShutDown : Command::Return;
        if (!waitUntil([this] { return m_returned.load(); })) {
            return ::testing::AssertionFailure() << "the held callback did not return";
        }
        return ::testing::AssertionSuccess();
    }

    bool down() { return engine->lifecycle() == AcquisitionEngine::Lifecycle::Down; }

    static bool onCall(void* user, unsigned char* frame, int) {
        auto* self = static_cast<TakedownTest*>(user);
        if (self->m_down) {
            ++self->m_late;
            return true;
        }
        if (frame != nullptr) {
            self->m_delivered = true;
            if (self->m_frameCallArmed.exchange(false)) {
                self->m_frameCall(frame);
            }
        } else if (self->m_triggerSequences.exchange(false)) {
            self->m_sequenced = self->sequence();
        } else if (self->m_triggerCalls) {
            self->m_triggerCalls();
            self->m_triggerCalls = nullptr;
            self->m_triggerCalled = true;
        }
        std::atomic<bool>& shutsDown =
            frame != nullptr ? self->m_frameShutsDown : self->m_triggerShutsDown;
        if (shutsDown.exchange(false)) {
            self->engine->shutdown();
        }
        std::atomic<bool>& armed = frame != nullptr ? self->m_frameArmed : self->m_triggerArmed;
        if (armed.exchange(false)) {
            self->hold(frame);
        }
        return true;
    }

    void hold(const unsigned char* frame) {
        if (frame != nullptr && m_stopsFirst) {
            engine->stopImage();
        }
        if (m_shutsDownFirst) {
            engine->shutdown();
        }
        // Read again once released: a takedown that frees the memories
        // under a callback in progress shows here.
        const unsigned char* held = frame != nullptr ? frame : engine->getCineStart();
        m_heldFrame = frame;
        m_inside = true;
        waitUntil([this] { return m_command.load() != Command::None; });
        if (held != nullptr) {
            m_heldSum = std::accumulate(held, held + m_frameSize, 0u);
        }
        if (m_command == Command::ShutDown) {
            engine->shutdown();
        }
        m_afterwards();
        m_returned = true;
    }

    void onLeftLock(Step step) {
        if (!m_armedStep || *m_armedStep != step) {
            return;
        }
        m_armedStep.reset();
        m_reached = true;
        m_releasedInStep = static_cast<bool>(release(!m_shutsDownFirst));
        m_downInStep = waitUntil([this] { return down(); });
        m_down = m_downInStep.load();
    }

    enum class Command { None, Return, ShutDown };

    std::optional<AcquisitionEngine> engine;
    size_t m_frameSize = 0;
    std::atomic<bool> m_delivered{false};
    std::atomic<bool> m_frameArmed{false};
    std::atomic<bool> m_triggerArmed{false};
    // The next call of either callback shuts the system down and returns;
    // the next trigger notification describes and loads a sequence.
    std::atomic<bool> m_frameShutsDown{false};
    std::atomic<bool> m_triggerShutsDown{false};
    std::atomic<bool> m_triggerSequences{false};
    // What the next trigger notification does, set while none is in
    // progress; m_triggerCalled once it has.
    std::function<void()> m_triggerCalls;
    std::atomic<bool> m_triggerCalled{false};
    // What the next frame callback does with its frame, once armed.
    std::function<void(const unsigned char*)> m_frameCall;
    std::atomic<bool> m_frameCallArmed{false};
    // Where a callback's state change is held, and what happens there.
    std::optional<Step> m_callbackStep;
    std::function<void()> m_inCallbackStep;
    std::atomic<int> m_sequenced{0};
    std::atomic<bool> m_inside{false};
    std::atomic<bool> m_returned{false};
    std::atomic<Command> m_command{Command::None};
    bool m_stopsFirst = false;
    bool m_shutsDownFirst = false;
    // What the held callback does after its command.
    std::function<void()> m_afterwards = [] {};
    // What the held callback read of its frame once released: a read of
    // memories freed under it shows under the address sanitizer.
    std::atomic<unsigned> m_heldSum{0};
    std::atomic<const unsigned char*> m_heldFrame{nullptr};
    std::optional<Step> m_armedStep;
    std::atomic<bool> m_reached{false};
    std::atomic<bool> m_releasedInStep{false};
    std::atomic<bool> m_downInStep{false};
    // Set once the takedown has ended: no callback may begin after it.
    std::atomic<bool> m_down{false};
    std::atomic<int> m_late{0};

  private:
    std::optional<SteppedBoard> m_stepped;
};

class TakedownInsideAStep : public TakedownTest, public ::testing::WithParamInterface<Column> {
  protected:
    // The state the call needs, with the callback of the column held.
    void prepare(const Row& row, Column column) {
        ASSERT_NO_FATAL_FAILURE(bringUp());
        const bool needsStopped = row.call == Call::Run || row.call == Call::EndSequence;
        if (row.call == Call::TriggersOn && column == Column::FrameCallback) {
            // So that the call starts the trigger thread.
            ASSERT_TRUE(engine->enableSyncNotify(false));
        }
        m_stopsFirst = needsStopped && column == Column::FrameCallback;
        m_shutsDownFirst = row.call == Call::Init;
        if (column == Column::FrameCallback || !needsStopped) {
            ASSERT_NO_FATAL_FAILURE(run());
        }
        ASSERT_TRUE(holdCallback(column));
        if (row.call == Call::EndSequence) {
            ASSERT_TRUE(engine->beginSequence());
            for (int line = 0; line < kLines; ++line) {
                ASSERT_GE(engine->addLine(ravoBData, transmitFor(line),
                                          receiveFor(line, kThousandSamples)),
                          0);
            }
        }
    }

    // The call of the row; its result as a number (bool as 0 or 1).
    int make(Call call) {
        switch (call) {
            case Call::Run:
                return engine->runImage(false) ? 1 : 0;
            case Call::Stop:
                return engine->stopImage() ? 1 : 0;
            case Call::EndSequence:
                return engine->endSequence();
            case Call::TriggersOn:
                return engine->enableSyncNotify(true) ? 1 : 0;
            case Call::TriggersOff:
                return engine->enableSyncNotify(false) ? 1 : 0;
            case Call::Init:
                return init() ? 1 : 0;
            case Call::SetCallback:
                engine->setCallback(&TakedownTest::onCall, this);
                return 1;
        }
        return 0;
    }

    // The row's call, with a takedown that the column's callback begins
    // finished at the row's step.
    void takeDownInside(const Row& row, Column column) {
        ASSERT_NO_FATAL_FAILURE(prepare(row, column));

        m_reached = m_releasedInStep = m_downInStep = false;
        m_late = 0;
        m_armedStep = row.step;
        ::testing::internal::CaptureStderr();
        const int result = make(row.call);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(m_reached) << "the call never reached its step";
        ASSERT_TRUE(m_releasedInStep) << "the held callback did not return";
        ASSERT_TRUE(m_downInStep) << "the takedown did not end while the call was held";

        // What the call says agrees with the system it leaves.
        switch (row.call) {
            case Call::Run:
                EXPECT_EQ(result, 0) << "no run behind the takedown";
                break;
            case Call::EndSequence:
                EXPECT_EQ(result, -1) << "no sequence accepted behind the takedown";
                break;
            case Call::Init:
                EXPECT_EQ(result, 1);
                EXPECT_TRUE(engine->isInitialized()) << "up, as init said";
                break;
            case Call::Stop:
            case Call::TriggersOn:
            case Call::TriggersOff:
            case Call::SetCallback:
                // Made on a system that was up, and done before the takedown.
                EXPECT_EQ(result, 1);
                break;
        }
        if (row.call != Call::Init) {
            EXPECT_FALSE(engine->isInitialized()) << "the system is down";
        }
        if (result <= 0) {
            EXPECT_NE(printed.find('\n'), std::string::npos) << "a refusal says why";
        }
        EXPECT_FALSE(engine->isImaging());
        EXPECT_FALSE(engine->collecting()) << "the collector runs behind the takedown";
        EXPECT_FALSE(engine->notifyingTriggers()) << "the trigger thread runs behind the takedown";
        // A board or collector left running would move or write frames now.
        dma().step(1);
        EXPECT_TRUE(board().anomalies().empty()) << board().anomalies().front();
        EXPECT_EQ(m_late, 0) << "callbacks called after the takedown";

        ASSERT_NO_FATAL_FAILURE(goodRun());
    }
};

// One case for each column, so that ctest runs the two side by side; the
// rows of a column share one process, which keeps the memories that every
// bring-up makes.
TEST_P(TakedownInsideAStep, TheCallAgreesWithTheSystemAndNothingRunsBehindIt) {
    const Column column = GetParam();
    for (const Row& row : rows()) {
        if (!(column == Column::FrameCallback ? row.inFrameColumn : row.inTriggerColumn)) {
            continue;
        }
        SCOPED_TRACE(
            std::string(row.name) + ", the takedown begun from " +
            (column == Column::Trigger ? "the trigger notification" : "the frame callback"));
        takeDownInside(row, column);
        if (HasFatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, TakedownInsideAStep,
                         ::testing::Values(Column::FrameCallback, Column::Trigger),
                         [](const ::testing::TestParamInfo<Column>& info) {
                             return info.param == Column::Trigger ? "Trigger" : "FrameCallback";
                         });

// Runs a call of the controlling thread on a thread of its own, since it
// waits for a callback the test holds.
class Controlling {
  public:
    explicit Controlling(std::function<void()> call)
        : m_thread([this, call = std::move(call)] {
              call();
              m_returned = true;
          }) {}
    ~Controlling() { m_thread.join(); }
    bool returned() const { return m_returned; }

  private:
    std::atomic<bool> m_returned{false};
    std::thread m_thread;
};

// The frame callback shuts the system down while the trigger notification
// is in progress and the controlling thread turns trigger notification off:
// neither the takedown nor enableSyncNotify(false) may end before the
// notification has, whichever of the two stops the trigger thread first.
TEST_F(TakedownTest, TwoStoppersOfTheTriggerThreadBothWaitForTheNotification) {
    ASSERT_NO_FATAL_FAILURE(bringUp());
    ASSERT_NO_FATAL_FAILURE(run());
    std::atomic<bool> initRefused{false};
    m_afterwards = [&] { initRefused = !init(); };
    ASSERT_TRUE(holdCallback(Column::Trigger));

    ::testing::internal::CaptureStderr();
    std::atomic<bool> turnedOff{false};
    {
        Controlling off([&] { turnedOff = engine->enableSyncNotify(false); });
        m_frameShutsDown = true;
        dma().step(1);
        const bool endedUnderIt = waitUntil([&] { return off.returned() || down(); }, kWrongReturn);
        EXPECT_FALSE(endedUnderIt) << "a stop ended while the notification was in progress";
        ASSERT_TRUE(release(false));
        ASSERT_TRUE(waitUntil([&] { return off.returned() && down(); }));
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(turnedOff);
    EXPECT_TRUE(initRefused) << "init from the notification came up behind the takedown";
    EXPECT_FALSE(engine->isInitialized());
    EXPECT_FALSE(engine->notifyingTriggers());
    ASSERT_NO_FATAL_FAILURE(goodRun());
}

// The trigger notification shuts the system down while a frame callback is
// in progress, and the controlling thread stops imaging: neither the
// takedown nor stopImage may end before the frame callback has returned.
TEST_F(TakedownTest, TwoStoppersOfTheCollectorBothWaitForTheFrameCallback) {
    ASSERT_NO_FATAL_FAILURE(bringUp());
    ASSERT_NO_FATAL_FAILURE(run());
    ASSERT_TRUE(holdCallback(Column::FrameCallback));

    ::testing::internal::CaptureStderr();
    m_triggerShutsDown = true;
    board().area<vrk::board::TriggerInputs>().raiseBncInput();
    const bool goingDown =
        waitUntil([&] { return engine->lifecycle() == AcquisitionEngine::Lifecycle::GoingDown; });
    {
        Controlling stop([&] { engine->stopImage(); });
        const bool endedUnderIt =
            waitUntil([&] { return stop.returned() || down(); }, kWrongReturn);
        EXPECT_FALSE(endedUnderIt) << "a stop ended while the frame callback was in progress";
        ASSERT_TRUE(release(false));
        ASSERT_TRUE(waitUntil([&] { return stop.returned() && down(); }));
    }
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(goingDown) << "the trigger notification did not shut the system down";
    EXPECT_FALSE(engine->collecting());
    ASSERT_NO_FATAL_FAILURE(goodRun());
}

// The trigger notification describes and loads a new sequence (no run)
// while a frame callback that stopped imaging still holds its frame: the
// sequence is accepted without waiting for the frame callback, and the frame
// stays as it was.
TEST_F(TakedownTest, ASequenceFromTheTriggerNotificationWaitsForNoFrameCallback) {
    ASSERT_NO_FATAL_FAILURE(bringUp());
    ASSERT_NO_FATAL_FAILURE(run());
    m_stopsFirst = true;
    ASSERT_TRUE(holdCallback(Column::FrameCallback));
    const unsigned char* frame = m_heldFrame;
    ASSERT_NE(frame, nullptr);
    const std::vector<unsigned char> before(frame, frame + m_frameSize);

    m_triggerSequences = true;
    board().area<vrk::board::TriggerInputs>().raiseBncInput();
    // The frame callback holds until the sequence has been loaded, or the
    // deadline has passed.
    const bool loadedWhileHeld = waitUntil([&] { return m_sequenced.load() != 0; });
    EXPECT_TRUE(m_inside && !m_returned) << "the frame callback was not held";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), frame)) << "the held frame changed";
    ASSERT_TRUE(release(false));
    EXPECT_TRUE(loadedWhileHeld) << "the sequence waited for the frame callback";
    EXPECT_GT(m_sequenced.load(), 0);
    m_stopsFirst = false;
    ASSERT_NO_FATAL_FAILURE(run());
    EXPECT_TRUE(engine->stopImage());
}

// The frame callback stops imaging and starts a run, and the trigger
// notification shuts the system down while that run is held at each of its
// steps: the run is refused, and the frame the callback holds stays as it
// was handed over (the run erased no memory before it was refused).
TEST_F(TakedownTest, ARunOfTheFrameCallbackRefusedByATakedownLeavesItsFrame) {
    const struct {
        const char* name;
        Step held;
    } steps[] = {
        {"before it waits for the frame callback", Step::RunAwaitingCallback},
        {"before it starts the collector", Step::RunStartingCollector},
        {"before it starts the board", Step::RunStartingBoard},
    };
    for (const auto& [name, held] : steps) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(bringUp());
        ASSERT_NO_FATAL_FAILURE(run());
        std::atomic<bool> called{false};
        std::atomic<bool> refused{false};
        std::atomic<bool> unchanged{false};
        m_inCallbackStep = [&] {
            m_triggerShutsDown = true;
            board().area<vrk::board::TriggerInputs>().raiseBncInput();
            waitUntil(
                [&] { return engine->lifecycle() == AcquisitionEngine::Lifecycle::GoingDown; });
        };
        m_callbackStep = held;
        m_frameCall = [&](const unsigned char* frame) {
            const std::vector<unsigned char> before(frame, frame + m_frameSize);
            engine->stopImage();
            refused = !engine->runImage(false);
            unchanged = std::equal(before.begin(), before.end(), frame);
            called = true;
        };
        m_frameCallArmed = true;
        ::testing::internal::CaptureStderr();
        ASSERT_NO_FATAL_FAILURE(step(1));
        const bool finished = waitUntil([&] { return called && down(); });
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(finished) << "the frame callback's run or the takedown did not end";
        EXPECT_TRUE(refused) << "a run started behind the takedown";
        EXPECT_TRUE(unchanged) << "the refused run changed the frame the callback held";
        if (HasFailure()) {
            return;
        }
    }
    ASSERT_NO_FATAL_FAILURE(goodRun());
}

// Two threads change the system's state at once: the trigger notification
// starts a run and is held between its steps (before it starts the
// collector, or before it starts the board) while the controlling thread
// loads a sequence, runs, or both. One change is made at a time: the one
// the controlling thread makes waits until the notification's has ended,
// and is then refused for the run it finds; the run delivers frames, the
// board never walks a chain that was released, and isImaging() says true
// only while frames come.
TEST_F(TakedownTest, ARunFromTheTriggerNotificationIsOneChangeAgainstTheControllingThread) {
    enum class Then { EndSequence, Run, EndSequenceAndRun };
    const struct {
        const char* name;
        Step held;
        Then then;
    } cases[] = {
        {"endSequence before the board starts", Step::RunStartingBoard, Then::EndSequence},
        {"runImage before the board starts", Step::RunStartingBoard, Then::Run},
        {"endSequence and runImage before the board starts", Step::RunStartingBoard,
         Then::EndSequenceAndRun},
        {"endSequence before the collector starts", Step::RunStartingCollector, Then::EndSequence},
        {"endSequence and runImage before the collector starts", Step::RunStartingCollector,
         Then::EndSequenceAndRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(bringUp());
        std::atomic<bool> triggerRan{false};
        std::atomic<int> ended{0};
        std::atomic<bool> ran{false};
        std::optional<Controlling> controlling;
        m_inCallbackStep = [&] {
            controlling.emplace([&] {
                if (c.then != Then::Run) {
                    ended = engine->endSequence();
                }
                if (c.then != Then::EndSequence) {
                    ran = engine->runImage(false);
                }
            });
            // Until the controlling thread's change has ended or waits for
            // this one.
            waitUntil([&] { return controlling->returned() || engine->changesWaiting() > 0; });
        };
        m_callbackStep = c.held;
        m_triggerCalled = false;
        m_triggerCalls = [&] { triggerRan = engine->runImage(false); };
        ::testing::internal::CaptureStderr();
        board().area<vrk::board::TriggerInputs>().raiseBncInput();
        ASSERT_TRUE(waitUntil([&] { return m_triggerCalled.load(); }));
        ASSERT_TRUE(controlling.has_value()) << "the run never reached its step";
        ASSERT_TRUE(waitUntil([&] { return controlling->returned(); }));
        controlling.reset();
        ::testing::internal::GetCapturedStderr();

        // The notification's run was made whole; what came after it found
        // the system running.
        EXPECT_TRUE(triggerRan);
        if (c.then != Then::Run) {
            EXPECT_EQ(ended, -1) << "a sequence loaded under a run";
        }
        EXPECT_FALSE(ran) << "a second run started over the first";
        EXPECT_TRUE(engine->isImaging());
        if (engine->isImaging()) {
            m_delivered = false;
            ASSERT_NO_FATAL_FAILURE(step(3));
            EXPECT_TRUE(waitUntil([this] { return m_delivered.load(); }))
                << "imaging, and no frame comes";
        }
        EXPECT_TRUE(board().anomalies().empty()) << board().anomalies().front();
        if (engine->isImaging()) {
            EXPECT_TRUE(engine->stopImage());
        }
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace vrk::sdk::test
