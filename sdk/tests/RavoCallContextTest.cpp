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
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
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

// Ends the process with a message when a case has not finished in time: a
// deadlocked case cannot be left behind, since its threads hold the system.
class Watchdog {
  public:
    explicit Watchdog(std::string what) : m_what(std::move(what)), m_thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_all();
        m_thread.join();
    }

  private:
    void watch() {
        std::unique_lock lock(m_mutex);
        if (!m_finished.wait_for(lock, kCaseDeadline, [this] { return m_done; })) {
            std::fprintf(stderr, "deadlock: %s did not finish within %lld s\n", m_what.c_str(),
                         static_cast<long long>(kCaseDeadline.count()));
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }

    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::thread m_thread;
};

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
        Watchdog watchdog(what);
        makeCall(call, where);
        if (HasFatalFailure()) {
            return;
        }
    }
    // Whatever the last call left, the system comes up again and runs.
    Watchdog watchdog("the good run after the last call");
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
    Watchdog watchdog("the crossed calls of the two callback threads");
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

}  // namespace
}  // namespace vrk::sdk::test
