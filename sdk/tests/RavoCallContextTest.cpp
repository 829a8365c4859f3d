// Every call that changes the system's state, made on every thread a client
// can make it on: from the frame callback, from the trigger notification,
// from the controlling thread while a callback that stopped imaging still
// holds its frame, and from another thread during a run. Each returns (or
// refuses with a message), the process goes on, a frame stays as it was
// while a callback holds it, and a good run follows.
#include <vrk_board/DmaEngine.h>
#include <vrk_board/TriggerInputs.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "RavoTestSupport.h"

namespace vrk::sdk::test {
namespace {

using namespace std::chrono_literals;

// Generous: CI may run this on two cores under ThreadSanitizer.
constexpr auto kDeadline = 30s;
// How long a callback holding its frame gives a call of the controlling
// thread to return; calls that wait for the callback return after it.
constexpr auto kHold = 100ms;
// What a case may take in all, bringing the system up again included, before
// it counts as deadlocked: far more than any wait in it, since sanitizers on
// a busy machine slow a bring-up down many times.
constexpr auto kCaseDeadline = 180s;
constexpr int kLines = 4;

bool waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit = kDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!flag && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return flag;
}

enum class Where { None, FrameCallback, Trigger, WhileHeld, OtherThread };

const char* nameOf(Where where) {
    switch (where) {
        case Where::FrameCallback:
            return "the frame callback";
        case Where::Trigger:
            return "the trigger notification";
        case Where::WhileHeld:
            return "the controlling thread while a callback holds its frame";
        case Where::OtherThread:
            return "another thread during a run";
        case Where::None:
            break;
    }
    return "nowhere";
}

void PrintTo(Where where, std::ostream* out) {
    *out << nameOf(where);
}

class RavoCallContextTest : public SteppedRavoTest {
  protected:
    struct Call {
        const char* name;
        std::function<bool(RavoCallContextTest&)> make;
        // Made from the frame callback, the call takes the callback's own
        // frame away (as documented for a shutdown there).
        bool takesOwnFrame = false;
    };

    // Initialised, probe selected, the sequence loaded, trigger
    // notification on and the callback set; nothing armed. What a call left
    // standing is used as it is.
    void prepare() {
        if (!scanner) {
            scanner.emplace();
        }
        if (scanner->isImaging()) {
            ASSERT_TRUE(scanner->stopImage());
        }
        if (!scanner->isInitialized()) {
            ASSERT_TRUE(init());
            ASSERT_TRUE(scanner->activateProbeConnector(0));
            ASSERT_TRUE(scanner->addTGC(0.5));
            const int frameSize = sequence(kLines, kThousandSamples);
            ASSERT_GT(frameSize, 0);
            m_frameSize = static_cast<size_t>(frameSize);
        }
        ASSERT_TRUE(scanner->enableSyncNotify(true));
        m_armed = false;
        scanner->setCallback(&RavoCallContextTest::onCall, this);
    }

    // A run that delivers its first frame.
    void goodRun() {
        m_delivered = false;
        ASSERT_TRUE(scanner->runImage(false));
        step(3);
        ASSERT_TRUE(waitFor(m_delivered)) << "no frame delivered";
    }

    void makeCall(const Call& call, Where where) {
        m_call = &call;
        m_where = where;
        m_made = false;
        m_held = false;
        m_returned = false;
        m_frameKept = true;
        // Also the good run after the call before.
        ASSERT_NO_FATAL_FAILURE(prepare());
        ASSERT_NO_FATAL_FAILURE(goodRun());

        ::testing::internal::CaptureStderr();
        switch (where) {
            case Where::FrameCallback:
                m_armed = true;
                step(1);
                break;
            case Where::Trigger:
                m_armed = true;
                board().area<vrk::board::TriggerInputs>().raiseBncInput();
                break;
            case Where::WhileHeld:
                m_armed = true;
                step(1);
                ASSERT_TRUE(waitFor(m_held));
                m_accepted = call.make(*this);
                m_returned = true;
                m_made = true;
                break;
            case Where::OtherThread: {
                std::thread other([&] {
                    m_accepted = call.make(*this);
                    m_made = true;
                });
                other.join();
                break;
            }
            case Where::None:
                break;
        }
        const bool made = waitFor(m_made);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(made) << "the call was never made";
        if (!m_accepted) {
            EXPECT_NE(printed.find('\n'), std::string::npos) << "a refusal says why";
        }
        EXPECT_TRUE(m_frameKept) << "the held frame changed";
        m_where = Where::None;
    }

    static bool onCall(void* user, unsigned char* frame, int) {
        auto* self = static_cast<RavoCallContextTest*>(user);
        if (frame == nullptr) {
            if (self->m_where == Where::Trigger && self->m_armed.exchange(false)) {
                self->m_accepted = self->m_call->make(*self);
                self->m_made = true;
            }
            return true;
        }
        self->m_delivered = true;
        if (!self->m_armed.exchange(false)) {
            return true;
        }
        const std::vector<unsigned char> held(frame, frame + self->m_frameSize);
        if (self->m_where == Where::FrameCallback) {
            self->m_accepted = self->m_call->make(*self);
            if (!self->m_call->takesOwnFrame) {
                self->m_frameKept = std::equal(held.begin(), held.end(), frame);
            }
            self->m_made = true;
        } else if (self->m_where == Where::WhileHeld) {
            // Stopped from within, as a callback that has seen enough does,
            // and still reading its frame while the controlling thread goes on.
            self->m_frameKept = self->scanner->stopImage();
            self->m_held = true;
            waitFor(self->m_returned, kHold);
            self->m_frameKept = self->m_frameKept && std::equal(held.begin(), held.end(), frame);
        }
        return true;
    }

    static std::vector<Call> calls() {
        using T = RavoCallContextTest;
        return {
            {"runImage", [](T& t) { return t.scanner->runImage(false); }},
            {"stopImage", [](T& t) { return t.scanner->stopImage(); }},
            {"shutdown", [](T& t) { return t.scanner->shutdown(); }, true},
            {"delete of the last handle",
             [](T& t) {
                 t.scanner.reset();
                 return true;
             }},
            {"setCallback",
             [](T& t) {
                 t.scanner->setCallback(nullptr, nullptr);
                 return true;
             }},
            {"enableSyncNotify(true)", [](T& t) { return t.scanner->enableSyncNotify(true); }},
            {"enableSyncNotify(false)", [](T& t) { return t.scanner->enableSyncNotify(false); }},
            {"init", [](T& t) { return t.init(); }},
            {"a sequence", [](T& t) { return t.sequence(kLines, kThousandSamples) > 0; }},
            {"activateProbeConnector", [](T& t) { return t.scanner->activateProbeConnector(0); }},
        };
    }

    std::atomic<bool> m_delivered{false};

  private:
    size_t m_frameSize = 0;
    const Call* m_call = nullptr;
    std::atomic<Where> m_where{Where::None};
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_made{false};
    std::atomic<bool> m_accepted{false};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_returned{false};
    std::atomic<bool> m_frameKept{true};
};

class RavoCallsOnAThread : public RavoCallContextTest,
                           public ::testing::WithParamInterface<Where> {};

TEST_P(RavoCallsOnAThread, EveryCallReturnsAndLeavesTheSystemRunnable) {
    const Where where = GetParam();
    for (const Call& call : calls()) {
        const std::string what = std::string(call.name) + " from " + nameOf(where);
        SCOPED_TRACE(what + " (or the good run after the call before)");
        Watchdog watchdog(what, kCaseDeadline);
        makeCall(call, where);
        if (HasFatalFailure()) {
            return;
        }
    }
    // Whatever the last call left, the system comes up again and runs.
    Watchdog watchdog("the good run after the last call", kCaseDeadline);
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_NO_FATAL_FAILURE(goodRun());
    EXPECT_TRUE(scanner->stopImage());
}

std::string columnName(const ::testing::TestParamInfo<Where>& info) {
    switch (info.param) {
        case Where::FrameCallback:
            return "FrameCallback";
        case Where::Trigger:
            return "Trigger";
        case Where::WhileHeld:
            return "WhileHeld";
        case Where::OtherThread:
            return "OtherThread";
        case Where::None:
            break;
    }
    return "None";
}

INSTANTIATE_TEST_SUITE_P(EveryThread, RavoCallsOnAThread,
                         ::testing::Values(Where::FrameCallback, Where::Trigger, Where::WhileHeld,
                                           Where::OtherThread),
                         columnName);

// The frame callback ends trigger notification while the trigger
// notification stops imaging, which waits for the frame callback.
struct CrossedCalls {
    ravo* scanner = nullptr;
    std::atomic<bool> inFrame{false};
    std::atomic<bool> inTrigger{false};
    std::atomic<bool> disabled{false};
    std::atomic<bool> stopped{false};

    static bool call(void* user, unsigned char* frame, int) {
        auto* self = static_cast<CrossedCalls*>(user);
        if (frame != nullptr && !self->inFrame.exchange(true)) {
            waitFor(self->inTrigger);
            self->disabled = self->scanner->enableSyncNotify(false);
        } else if (frame == nullptr && !self->inTrigger.exchange(true)) {
            waitFor(self->inFrame);
            self->stopped = self->scanner->stopImage();
        }
        return true;
    }
};

TEST_F(RavoCallContextTest, TheTwoCallbackThreadsDoNotWaitForEachOther) {
    Watchdog watchdog("the crossed calls of the two callback threads", kCaseDeadline);
    ASSERT_NO_FATAL_FAILURE(prepare());
    CrossedCalls crossed;
    crossed.scanner = &*scanner;
    scanner->setCallback(&CrossedCalls::call, &crossed);
    ASSERT_TRUE(scanner->runImage(false));
    board().area<vrk::board::TriggerInputs>().raiseBncInput();
    step(3);
    ASSERT_TRUE(waitFor(crossed.disabled));
    ASSERT_TRUE(waitFor(crossed.stopped));
    EXPECT_FALSE(scanner->isImaging());

    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_NO_FATAL_FAILURE(goodRun());
    EXPECT_TRUE(scanner->stopImage());
}

// Pairs: a call of the controlling thread that waits (for a frame callback in
// progress, or for the trigger thread), and a call a callback makes while it
// waits. In the frame callback column the frame callback holds until it has
// made its call; in the trigger column the trigger notification does, and
// the frame callback holds beside it for the calls that wait for it alone. Frames wait in the
// collector meanwhile, so that a callback called after the system went down would show. Each pair:
// both calls return, what they return agrees with the state afterwards, no callback is called once
// the system went down, the board wrote nothing outside locked memory, and a
// good run follows.
enum class Column { FrameCallback, Trigger };

// One case for each column and waiting call, so that ctest runs them side by
// side: under the sanitizers every pair's bring-up is costly.
class RavoCallPairsTest : public RavoCallContextTest,
                          public ::testing::WithParamInterface<std::tuple<Column, size_t>> {
  protected:
    static void SetUpTestSuite() { keepMemoriesAllocated(); }

    enum class Kind { Run, Stop, TakeDown, Delete, Init, Sequence, Other };

    // The controlling thread's call, through the handle it holds.
    struct Waiting {
        const char* name;
        std::function<bool(RavoCallPairsTest&, ravo&)> make;
        Kind kind;
        // The frame callback stops imaging before it holds, so that the
        // call restarts imaging while the callback holds its frame.
        bool stopsFirst = false;
        // The call waits for a frame callback in progress, not for the
        // trigger thread.
        bool waitsForFrameOnly = false;
    };

    // The callback's call, through a handle the controlling thread may be
    // deleting meanwhile: ravo holds nothing of its own, so a call through it
    // finds the engine or none.
    struct Asked {
        const char* name;
        std::function<bool(RavoCallPairsTest&, ravo&)> make;
        Kind kind;
    };

  public:
    static size_t waitingCallCount() { return waitingCalls().size(); }
    static const char* waitingCallName(size_t index) { return waitingCalls().at(index).name; }

  protected:
    static std::vector<Waiting> waitingCalls() {
        using T = RavoCallPairsTest;
        return {
            {"shutdown", [](T&, ravo& r) { return r.shutdown(); }, Kind::TakeDown},
            {"delete of the last handle",
             [](T& t, ravo&) {
                 t.scanner.reset();
                 return true;
             },
             Kind::Delete},
            {"runImage's restart", [](T&, ravo& r) { return r.runImage(false); }, Kind::Run, true,
             true},
            {"stopImage", [](T&, ravo& r) { return r.stopImage(); }, Kind::Stop, false, true},
            {"enableSyncNotify(false)", [](T&, ravo& r) { return r.enableSyncNotify(false); },
             Kind::Other},
            {"init", [](T& t, ravo& r) { return t.initOn(r); }, Kind::Init},
        };
    }

    static std::vector<Asked> askedCalls() {
        using T = RavoCallPairsTest;
        return {
            {"runImage", [](T&, ravo& r) { return r.runImage(false); }, Kind::Run},
            {"stopImage", [](T&, ravo& r) { return r.stopImage(); }, Kind::Stop},
            {"shutdown", [](T&, ravo& r) { return r.shutdown(); }, Kind::TakeDown},
            {"init", [](T& t, ravo& r) { return t.initOn(r); }, Kind::Init},
            {"a sequence", [](T& t, ravo& r) { return t.sequenceOn(r) > 0; }, Kind::Sequence},
            {"setCallback",
             [](T& t, ravo& r) {
                 r.setCallback(&T::onPair, &t);
                 return true;
             },
             Kind::Other},
            {"enableSyncNotify(true)", [](T&, ravo& r) { return r.enableSyncNotify(true); },
             Kind::Other},
            {"enableSyncNotify(false)", [](T&, ravo& r) { return r.enableSyncNotify(false); },
             Kind::Other},
            {"delete of the last handle",
             [](T& t, ravo&) {
                 t.scanner.reset();
                 return true;
             },
             Kind::Delete},
            {"a getter", [](T&, ravo& r) { return r.getCollectedFrameCount() >= 0; }, Kind::Other},
        };
    }

    // A small cine memory: every takedown brings the system up again.
    bool initOn(ravo& r) { return r.init(settings().c_str(), 3, 3, 0, 1, 1, 0, 1); }

    // Up, with the sequence, trigger notification and the callback, and
    // running: a run that a pair left going goes on. Its next frame is
    // delivered (also the good run after the pair before).
    void preparePair() {
        m_down = false;
        m_stopped = false;
        m_late = 0;
        if (!scanner) {
            scanner.emplace();
        }
        if (!scanner->isInitialized()) {
            ASSERT_TRUE(initOn(*scanner));
            ASSERT_TRUE(scanner->activateProbeConnector(0));
            ASSERT_TRUE(scanner->addTGC(0.5));
            ASSERT_GT(sequenceOn(*scanner), 0);
        }
        ASSERT_TRUE(scanner->enableSyncNotify(true));
        scanner->setCallback(&RavoCallPairsTest::onPair, this);
        m_delivered = false;
        if (!scanner->isImaging()) {
            ASSERT_TRUE(scanner->runImage(false));
        }
        // Enough for the first frame of a run just begun.
        step(3);
        ASSERT_TRUE(waitFor(m_delivered)) << "no frame delivered";
    }

    int sequenceOn(ravo& r) { return describeLines(r, kLines); }

    void makePair(const Waiting& waiting, const Asked& asked, Column column) {
        ASSERT_NO_FATAL_FAILURE(preparePair());

        m_waiting = &waiting;
        m_asked = &asked;
        m_column = column;
        m_frameInside = m_triggerInside = m_calling = m_made = false;
        m_frameReturned = m_triggerReturned = false;
        ::testing::internal::CaptureStderr();
        const bool frameHolds = column == Column::FrameCallback || waiting.waitsForFrameOnly;
        m_frameArmed = frameHolds;
        dma().step(1);
        const bool frameInside = !frameHolds || waitFor(m_frameInside);
        bool triggerInside = true;
        if (column == Column::Trigger) {
            m_triggerArmed = true;
            board().area<vrk::board::TriggerInputs>().raiseBncInput();
            triggerInside = waitFor(m_triggerInside);
        }
        // Frames that wait in the collector while the callback holds.
        dma().step(3);
        ravo* handle = &*scanner;
        m_calling = true;
        const bool waited = waiting.make(*this, *handle);
        if (waiting.kind == Kind::TakeDown || waiting.kind == Kind::Delete) {
            m_down = true;
        }
        if (waiting.kind == Kind::Stop && waited) {
            m_stopped = true;
        }
        const bool made = waitFor(m_made);
        const bool returned = (!frameHolds || waitFor(m_frameReturned)) &&
                              (column == Column::FrameCallback || waitFor(m_triggerReturned));
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(frameInside && triggerInside) << "the callbacks were never called";
        ASSERT_TRUE(made) << "the callback's call did not return";
        ASSERT_TRUE(returned) << "the callbacks did not return";

        const bool accepted = m_accepted;
        const bool wentDown = waiting.kind == Kind::TakeDown || waiting.kind == Kind::Delete ||
                              asked.kind == Kind::Delete ||
                              (asked.kind == Kind::TakeDown && accepted);
        if (!scanner) {
            // Waits until the engine of the deleted handle is down.
            scanner.emplace();
        }
        if (wentDown) {
            EXPECT_FALSE(scanner->isInitialized()) << "the system is down";
            if (asked.kind == Kind::Run || asked.kind == Kind::Init ||
                asked.kind == Kind::Sequence) {
                EXPECT_FALSE(accepted &&
                             (waiting.kind == Kind::TakeDown || waiting.kind == Kind::Delete))
                    << "nothing runs behind a takedown";
            }
            if (waiting.kind == Kind::Run) {
                EXPECT_FALSE(waited) << "no run behind a takedown";
            }
        } else if (waiting.kind == Kind::Run) {
            EXPECT_EQ(scanner->isImaging(), waited) << "imaging as the restart said";
        } else if (waiting.kind == Kind::Stop) {
            EXPECT_TRUE(waited);
            EXPECT_FALSE(scanner->isImaging()) << "stopped as stopImage said";
        }
        if (scanner->isImaging()) {
            EXPECT_TRUE(scanner->isInitialized());
        }
        EXPECT_EQ(m_late, 0) << "callbacks called after the system went down or stopped";
        // A run left behind a takedown would write into freed memory now.
        dma().step(1);
        EXPECT_TRUE(board().anomalies().empty()) << board().anomalies().front();
    }

    static bool onPair(void* user, unsigned char* frame, int) {
        auto* self = static_cast<RavoCallPairsTest*>(user);
        if (self->m_down || (frame != nullptr && self->m_stopped)) {
            ++self->m_late;
            return true;
        }
        if (frame == nullptr) {
            if (self->m_triggerArmed.exchange(false)) {
                self->m_triggerInside = true;
                self->askWhenCalling();
                self->m_triggerReturned = true;
            }
            return true;
        }
        self->m_delivered = true;
        if (!self->m_frameArmed.exchange(false)) {
            return true;
        }
        ravo* handle = &*self->scanner;
        if (self->m_waiting->stopsFirst) {
            handle->stopImage();
        }
        self->m_frameInside = true;
        if (self->m_column == Column::FrameCallback) {
            self->askWhenCalling();
        } else {
            waitFor(self->m_made);
        }
        self->m_frameReturned = true;
        return true;
    }

    // Makes the asked call once the controlling thread's call is under way.
    void askWhenCalling() {
        ravo* handle = &*scanner;
        waitFor(m_calling);
        // Time for the controlling thread's call to begin waiting; the pair
        // holds whichever comes first.
        std::this_thread::sleep_for(kPause);
        const bool accepted = m_asked->make(*this, *handle);
        m_accepted = accepted;
        if (m_asked->kind == Kind::Delete || (m_asked->kind == Kind::TakeDown && accepted)) {
            m_down = true;
        }
        m_made = true;
    }

  private:
    static constexpr auto kPause = 5ms;
    const Waiting* m_waiting = nullptr;
    const Asked* m_asked = nullptr;
    Column m_column = Column::FrameCallback;
    std::atomic<bool> m_frameArmed{false};
    std::atomic<bool> m_triggerArmed{false};
    std::atomic<bool> m_frameInside{false};
    std::atomic<bool> m_triggerInside{false};
    std::atomic<bool> m_calling{false};
    std::atomic<bool> m_made{false};
    std::atomic<bool> m_accepted{false};
    std::atomic<bool> m_frameReturned{false};
    std::atomic<bool> m_triggerReturned{false};
    std::atomic<bool> m_down{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_late{0};
};

TEST_P(RavoCallPairsTest, EachPairReturnsAndAgreesWithTheStateAfterwards) {
    const auto [column, waitingIndex] = GetParam();
    const Waiting waiting = waitingCalls().at(waitingIndex);
    for (const Asked& asked : askedCalls()) {
        // One handle cannot be deleted twice.
        if (waiting.kind == Kind::Delete && asked.kind == Kind::Delete) {
            continue;
        }
        const std::string what =
            std::string(waiting.name) + " while " +
            (column == Column::Trigger ? "the trigger notification" : "the frame callback") +
            " calls " + asked.name;
        SCOPED_TRACE(what + " (or the good run before)");
        Watchdog watchdog(what, kCaseDeadline);
        makePair(waiting, asked, column);
        if (HasFatalFailure()) {
            return;
        }
    }
    Watchdog watchdog("the good run after the last pair", kCaseDeadline);
    ASSERT_NO_FATAL_FAILURE(preparePair());
    EXPECT_TRUE(scanner->stopImage());
}

// Names a case after its column and waiting call: "Trigger_runImagesRestart".
std::string pairCaseName(const ::testing::TestParamInfo<std::tuple<Column, size_t>>& info) {
    const auto [column, waitingIndex] = info.param;
    std::string name = column == Column::Trigger ? "Trigger_" : "FrameCallback_";
    bool wordStart = false;
    for (const char c : std::string(RavoCallPairsTest::waitingCallName(waitingIndex))) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            wordStart = c == ' ';
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    BothCallbacks, RavoCallPairsTest,
    ::testing::Combine(::testing::Values(Column::FrameCallback, Column::Trigger),
                       ::testing::Range(size_t{0}, RavoCallPairsTest::waitingCallCount())),
    pairCaseName);

}  // namespace
}  // namespace vrk::sdk::test
