// Random programs of the whole public interface, made at once from the
// controlling thread, a second thread of the client's, the frame callback
// and the trigger notification: handles made and deleted, init, shutdown,
// sequences (whole and in pieces), runs, stops, sync signals, callbacks set
// and cleared, trigger notification on and off. After each round, with the
// callers at rest: the board saw nothing amiss, isImaging() is true only
// while frames come (and only on a system that is up), a stop and a run
// then agree with it, no call waited past a bound (a watchdog ends the process, naming the
// seed), and once every handle is gone no thread of the library runs and no
// board is open. Throughout: once a setCallback of a client's thread has
// returned, no call of the callback it replaced is in progress or begins. Fixed seeds, each named
// on failure; RAVO_RANDOM_ROUNDS sets the rounds a seed runs (a soak), more than the short slice
// the suite runs.
#include <vrk_board/TriggerInputs.h>
#include <vrk_pci/KernelDevice.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "RavoTestSupport.h"

namespace vrk::sdk::test {
namespace {

using namespace std::chrono_literals;

// The slice the suite runs: its seeds and the rounds of each, fewer under the
// sanitizers, which slow every bring-up down many times.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kSeeds[] = {1, 2};
constexpr int kShortSlice = 6;
#else
constexpr uint32_t kSeeds[] = {1, 2, 3};
constexpr int kShortSlice = 24;
#endif
constexpr auto kRoundDeadline = 180s;
constexpr int kLines = 4;
constexpr int kCineMegabytes = 1;
constexpr auto kCallbackWhile = 60ms;
constexpr auto kSlowCall = 2ms;
// A line of 1 ms: frames at 250 Hz, a pace that the sanitizers keep.
constexpr int kLineNanoseconds = 1000000;

int rounds() {
    const char* asked = std::getenv("RAVO_RANDOM_ROUNDS");
    const int soak = asked != nullptr ? std::atoi(asked) : 0;
    return soak > 0 ? soak : kShortSlice;
}

class RandomProgramTest;

// What a callback the program sets uses: its calls in progress, and whether
// a setCallback of a client's thread that replaced it has returned. `epoch`:
// the program's handles had not all gone since then, so the callback was
// set on the engine of that epoch.
struct CallbackContext {
    CallbackContext(RandomProgramTest* test, uint64_t epoch) : test(test), epoch(epoch) {}
    RandomProgramTest* test;
    uint64_t epoch;
    std::atomic<int> inCalls{0};
    std::atomic<bool> replaced{false};
};

class RandomProgramTest : public ::testing::TestWithParam<uint32_t> {
  protected:
    static void SetUpTestSuite() { keepMemoriesAllocated(); }

    void SetUp() override {
        m_previousSleep = vrk::setSleepFunction(&noSleep);
        m_installed = vrk::board::installSimulatedBoard(vrk::board::BoardConfig{});
        // The board's own worker starts with its first run and stays: a
        // first run, so that what remains after the last handle is counted
        // against the process with it.
        keep(scanner);
        ASSERT_TRUE(bringUp(*scanner));
        ASSERT_GT(sequence(*scanner), 0);
        ASSERT_TRUE(scanner->runImage(false));
        drop(scanner);
        m_threadsWithoutEngine = threadCount();
        keep(scanner);
    }

    void TearDown() override {
        drop(scanner);
        vrk::board::uninstallSimulatedBoard();
        vrk::setSleepFunction(m_previousSleep);
    }

    // Up (also when it was), with the probe selected and a gain entry.
    static bool bringUp(ravo& r) {
        r.init(RAVO_SETTINGS_DIR, 3, 3, 0, 1, 1, 0, kCineMegabytes);
        return r.activateProbeConnector(0) && r.addTGC(0.5);
    }

    static bool addLine(ravo& r, int line) {
        ravoReceiveParams receive = receiveFor(line, kThousandSamples);
        receive.lineDuration = kLineNanoseconds;
        return r.addLine(ravoBData, transmitFor(line), receive) > 0;
    }

    static int sequence(ravo& r) {
        if (!r.beginSequence()) {
            return -1;
        }
        for (int line = 0; line < kLines; ++line) {
            if (!addLine(r, line)) {
                return -1;
            }
        }
        return r.endSequence();
    }

    // Every handle of the program is made and let go through these, which
    // count them: a count that comes to 0 may let the engine go, and begins
    // a new epoch. Counted once made and until let go, the count is never
    // above the library's.
    void keep(std::optional<ravo>& handle) {
        handle.emplace();
        ++m_liveHandles;
    }
    void drop(std::optional<ravo>& handle) {
        if (!handle) {
            return;
        }
        if (--m_liveHandles == 0) {
            ++m_handleEpoch;
        }
        handle.reset();
    }

    // Sets a callback of its own context (none when clearing). A client's
    // thread then checks the one it replaced, when that was set on the same
    // engine: no call of it may be in progress, and none may begin after.
    // A callback does not wait for the other callback's thread: it sets one
    // only when no other setCallback of the program is under way.
    void setCallback(ravo& r, bool clears, bool onCallback) {
        std::unique_lock lock(m_setMutex, std::defer_lock);
        if (!onCallback) {
            lock.lock();
        } else if (!lock.try_lock()) {
            return;
        }
        const uint64_t epoch = m_handleEpoch;
        CallbackContext* previous = m_current;
        m_current = clears ? nullptr : &m_contexts.emplace_back(this, epoch);
        r.setCallback(clears ? nullptr : &RandomProgramTest::onCall, m_current);
        if (!onCallback && previous != nullptr && previous->epoch == epoch &&
            m_handleEpoch == epoch) {
            previous->replaced = true;
            ++m_replacementsChecked;
            m_inCallsAfterReplacement += previous->inCalls.load();
        }
    }

    // One call (or a few that belong together) of the host's threads.
    void hostCall(std::optional<ravo>& handle, std::mt19937& random) {
        if (!handle) {
            keep(handle);
            return;
        }
        ravo& r = *handle;
        // Weighted towards what brings a run about, so that most rounds
        // have one to change.
        static const std::discrete_distribution<int>::param_type weights{2, 1, 2, 5, 1, 1, 1, 2,
                                                                         1, 2, 1, 1, 1, 1, 1, 1};
        switch (std::discrete_distribution<int>(weights)(random)) {
            case 0:
                bringUp(r);
                break;
            case 1:
                r.shutdown();
                break;
            case 2:
                sequence(r);
                break;
            case 3:
                // All the way to a run with trigger notification on.
                bringUp(r);
                sequence(r);
                r.enableSyncNotify(true);
                setCallback(r, false, false);
                r.runImage(false);
                break;
            case 4:
                r.beginSequence();
                break;
            case 5:
                addLine(r, 0);
                break;
            case 6:
                r.endSequence();
                break;
            case 7:
            case 8:
                r.runImage(false);
                break;
            case 9:
                r.stopImage();
                break;
            case 10:
                r.setSyncSignals(1, 1, 0);
                break;
            case 11:
                r.enableSyncNotify(true);
                break;
            case 12:
                r.enableSyncNotify(false);
                break;
            case 13:
                setCallback(r, false, false);
                break;
            case 14:
                setCallback(r, true, false);
                break;
            case 15:
                drop(handle);
                break;
        }
    }

    // One call of a callback, through a handle of its own.
    void callbackCall(bool frame) {
        int which;
        {
            std::lock_guard lock(m_randomMutex);
            which = std::uniform_int_distribution<int>(0, 10)(m_callbackRandom);
        }
        std::optional<ravo> handle;
        keep(handle);
        ravo& r = *handle;
        switch (which) {
            case 0:
                r.stopImage();
                break;
            case 1:
                // The pair the trigger notification of a client makes.
                r.stopImage();
                r.runImage(false);
                break;
            case 2:
                r.runImage(false);
                break;
            case 3:
                sequence(r);
                break;
            case 4:
                r.endSequence();
                break;
            case 5:
                r.shutdown();
                break;
            case 6:
                bringUp(r);
                break;
            case 7:
                r.enableSyncNotify(!frame);
                break;
            case 8:
                setCallback(r, true, true);
                break;
            case 9:
                setCallback(r, false, true);
                break;
            case 10:
                // A short-lived handle only.
                break;
        }
        drop(handle);
    }

    static bool onCall(void* user, unsigned char* frame, int) {
        auto* context = static_cast<CallbackContext*>(user);
        ++context->inCalls;
        RandomProgramTest* self = context->test;
        self->m_replacedCalled += context->replaced ? 1 : 0;
        if (self->slowCall()) {
            std::this_thread::sleep_for(kSlowCall);
        }
        self->call(frame);
        --context->inCalls;
        return true;
    }

    // Some calls last a while, so that a setCallback often finds one in
    // progress.
    bool slowCall() {
        std::lock_guard lock(m_randomMutex);
        return std::uniform_int_distribution<int>(0, 3)(m_slowRandom) == 0;
    }

    void call(const unsigned char* frame) {
        if (frame != nullptr) {
            ++m_frames;
        }
        std::atomic<int>& armed = frame != nullptr ? m_frameCalls : m_triggerCalls;
        if (armed.load() > 0 && armed.fetch_sub(1) > 0) {
            ++m_inFlight;
            ++m_callbackCalls;
            callbackCall(frame != nullptr);
            --m_inFlight;
        }
    }

    // The second thread of the client's: a few calls each round.
    void secondThread(uint32_t seed) {
        std::mt19937 random(seed ^ 0x5EC0Du);
        std::optional<ravo> handle;
        std::unique_lock lock(m_roundMutex);
        for (int round = 1;; ++round) {
            m_roundChanged.wait(lock, [&] { return m_round >= round || m_over; });
            if (m_over) {
                break;
            }
            lock.unlock();
            const int calls = std::uniform_int_distribution<int>(1, 3)(random);
            for (int call = 0; call < calls; ++call) {
                hostCall(handle, random);
            }
            if (m_dropHandles) {
                drop(handle);
            }
            lock.lock();
            m_secondDone = round;
            m_roundChanged.notify_all();
        }
    }

    void endRounds(std::thread& second) {
        {
            std::lock_guard lock(m_roundMutex);
            m_over = true;
        }
        m_roundChanged.notify_all();
        second.join();
    }

    // Frames come: the frame callback is called within the deadline.
    bool framesCome() {
        setCallback(*scanner, false, false);
        const int before = m_frames;
        return waitUntil([&] { return m_frames > before; });
    }

    // The checks of a round, with every caller at rest.
    void check(bool everyHandleGone) {
        const auto anomalies = board().anomalies();
        ASSERT_TRUE(anomalies.empty()) << anomalies.front();
        if (everyHandleGone) {
            // The second thread and the round's watchdog run on.
            EXPECT_TRUE(waitUntil([&] { return threadCount() == m_threadsWithoutEngine + 2; }))
                << threadCount() - m_threadsWithoutEngine - 2 << " threads of the library remain";
            EXPECT_EQ(kernel().openCardCount(), 0) << "no handle, and the board is open";
            EXPECT_EQ(kernel().lockCount(), 0) << "no handle, and memory stays locked for DMA";
            return;
        }
        // What the system says of itself agrees with what its calls do.
        const bool imaging = scanner->isImaging();
        m_imagingRounds += imaging ? 1 : 0;
        if (imaging) {
            EXPECT_TRUE(scanner->isInitialized()) << "imaging on a system that is not up";
            EXPECT_TRUE(framesCome()) << "imaging, and no frame comes";
        }
        EXPECT_EQ(scanner->stopImage(), imaging);
        EXPECT_FALSE(scanner->isImaging());
        if (imaging) {
            // The run's sequence is still loaded.
            EXPECT_TRUE(scanner->runImage(false));
            EXPECT_TRUE(framesCome()) << "a run after a stop, and no frame comes";
        } else if (!scanner->isInitialized()) {
            EXPECT_FALSE(scanner->runImage(false));
        }
        const auto later = board().anomalies();
        EXPECT_TRUE(later.empty()) << later.front();
        EXPECT_EQ(m_inCallsAfterReplacement.load(), 0)
            << "setCallback returned while a call of the callback it replaced was in progress";
        EXPECT_EQ(m_replacedCalled.load(), 0)
            << "a replaced callback was called after setCallback had returned";
    }

    vrk::board::SimulatedBoard& board() { return m_installed.first(); }
    vrk::pci::KernelDevice& kernel() { return *m_installed.kernel; }

    std::optional<ravo> scanner;
    std::atomic<int> m_frames{0};
    // Calls the callbacks are to make, and those under way.
    std::atomic<int> m_frameCalls{0};
    std::atomic<int> m_triggerCalls{0};
    std::atomic<int> m_inFlight{0};
    // What the program came to, told at its end.
    std::atomic<int> m_callbackCalls{0};
    int m_imagingRounds = 0;
    std::mutex m_randomMutex;
    std::mt19937 m_callbackRandom;
    std::mt19937 m_slowRandom;

    // The program's handles, and the epoch that begins each time none is
    // left; the callbacks set, the latest among them (null: cleared).
    std::atomic<int> m_liveHandles{0};
    std::atomic<uint64_t> m_handleEpoch{0};
    std::mutex m_setMutex;
    std::deque<CallbackContext> m_contexts;
    CallbackContext* m_current = nullptr;
    std::atomic<int> m_inCallsAfterReplacement{0};
    std::atomic<int> m_replacedCalled{0};
    std::atomic<int> m_replacementsChecked{0};

    std::mutex m_roundMutex;
    std::condition_variable m_roundChanged;
    int m_round = 0;
    int m_secondDone = 0;
    bool m_over = false;
    std::atomic<bool> m_dropHandles{false};
    int m_threadsWithoutEngine = 0;

  private:
    vrk::board::InstalledBoards m_installed;
    vrk::SleepFunction m_previousSleep = nullptr;
};

TEST_P(RandomProgramTest, EveryRoundLeavesTheSystemAsItsCallsSay) {
    const uint32_t seed = GetParam();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    m_callbackRandom.seed(seed ^ 0xCA11u);
    m_slowRandom.seed(seed ^ 0x5104u);
    std::thread second([&] { secondThread(seed); });
    struct Over {
        std::function<void()> end;
        ~Over() { end(); }
    } over{[&] { endRounds(second); }};

    const int total = rounds();
    for (int round = 1; round <= total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Watchdog watchdog("seed " + std::to_string(seed) + ", round " + std::to_string(round),
                          kRoundDeadline);
        m_dropHandles = std::uniform_int_distribution<int>(0, 7)(random) == 0;
        ::testing::internal::CaptureStderr();
        m_frameCalls = std::uniform_int_distribution<int>(0, 3)(random);
        m_triggerCalls = std::uniform_int_distribution<int>(0, 2)(random);
        board().area<vrk::board::TriggerInputs>().raiseBncInput();
        {
            std::lock_guard lock(m_roundMutex);
            m_round = round;
        }
        m_roundChanged.notify_all();
        const int calls = std::uniform_int_distribution<int>(1, 4)(random);
        for (int call = 0; call < calls; ++call) {
            hostCall(scanner, random);
        }
        // The callbacks are given a while (the trigger thread looks every
        // 50 ms) to make theirs; what they have not made by then is dropped.
        const auto given = std::chrono::steady_clock::now() + kCallbackWhile;
        while ((m_frameCalls > 0 || m_triggerCalls > 0) &&
               std::chrono::steady_clock::now() < given) {
            std::this_thread::sleep_for(1ms);
        }
        {
            std::unique_lock lock(m_roundMutex);
            m_roundChanged.wait(lock, [&] { return m_secondDone == round; });
        }
        // At rest: the callbacks make no more calls, and those under way end.
        m_frameCalls = 0;
        m_triggerCalls = 0;
        const bool quiet = waitUntil([&] { return m_inFlight == 0; });
        if (m_dropHandles) {
            drop(scanner);
        }
        ASSERT_TRUE(quiet) << "a callback's call did not return";
        ASSERT_NO_FATAL_FAILURE(check(m_dropHandles));
        ::testing::internal::GetCapturedStderr();
        if (HasFailure()) {
            return;
        }
        if (!scanner) {
            keep(scanner);
        }
    }
    std::printf(
        "seed %u: %d rounds, %d imaging at their end, %d frames, %d calls of callbacks, %d "
        "replacements checked\n",
        seed, total, m_imagingRounds, m_frames.load(), m_callbackCalls.load(),
        m_replacementsChecked.load());
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, RandomProgramTest, ::testing::ValuesIn(kSeeds));

}  // namespace
}  // namespace vrk::sdk::test
