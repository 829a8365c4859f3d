/*
 * Tests the OsUtilities wrappers for mutexes, events, threads and sleep, which work through opaque
 * void* handles, and also tests HiResTimer. Ownership checks need a second thread. onOtherThread
 * runs a lambda on a new std::thread and joins it before the test reads the captured bools, and
 * that join is what makes those plain variables safe to read. Each mutex and event a test creates
 * is closed within that same test.
 */
#include <gtest/gtest.h>
#include <vrk_utils/HiResTimer.h>
#include <vrk_utils/OsUtilities.h>
#include <vrk_utils/SleepClock.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs body on another thread and waits for it.
template <typename Body>
void onOtherThread(Body body) {
    std::thread other(body);
    other.join();
}

TEST(OsUtilities, NullHandlesAreRefused) {
    // Every call given a null handle must return false, including a lock with timeout -1.
    EXPECT_FALSE(OsUtilities::mtx_lock(nullptr, -1));
    EXPECT_FALSE(OsUtilities::mtx_unlock(nullptr));
    EXPECT_FALSE(OsUtilities::mtx_close(nullptr));
    EXPECT_FALSE(OsUtilities::evt_wait(nullptr, 0));
    EXPECT_FALSE(OsUtilities::evt_set(nullptr));
    EXPECT_FALSE(OsUtilities::evt_reset(nullptr));
    EXPECT_FALSE(OsUtilities::evt_close(nullptr));
}

TEST(OsUtilities, MutexIsRecursiveAndOwned) {
    void* m = OsUtilities::mtx_create();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(OsUtilities::mtx_lock(m, -1));
    // A second lock by the owning thread succeeds at once with timeout 0, so the mutex counts lock
    // levels per owner.
    ASSERT_TRUE(OsUtilities::mtx_lock(m, 0));

    bool otherLocked = true;
    bool otherUnlocked = true;
    onOtherThread([&] {
        otherLocked = OsUtilities::mtx_lock(m, 0);
        // Unlocking from a thread that does not hold the mutex must fail and leave the owner's
        // hold intact.
        otherUnlocked = OsUtilities::mtx_unlock(m);
    });
    EXPECT_FALSE(otherLocked);
    EXPECT_FALSE(otherUnlocked) << "only the owner may unlock";

    EXPECT_TRUE(OsUtilities::mtx_unlock(m));
    // After one of the two unlocks the mutex is still held, so another thread still cannot take
    // it.
    onOtherThread([&] { otherLocked = OsUtilities::mtx_lock(m, 0); });
    EXPECT_FALSE(otherLocked) << "one lock level is still held";

    EXPECT_TRUE(OsUtilities::mtx_unlock(m));
    onOtherThread([&] {
        otherLocked = OsUtilities::mtx_lock(m, 0);
        // The other thread unlocks before it ends, so the mutex is not left held by a finished
        // thread when it is closed.
        OsUtilities::mtx_unlock(m);
    });
    EXPECT_TRUE(otherLocked);
    EXPECT_TRUE(OsUtilities::mtx_close(m));
}

TEST(OsUtilities, MutexLockTimesOut) {
    void* m = OsUtilities::mtx_create();
    ASSERT_TRUE(OsUtilities::mtx_lock(m, -1));
    bool otherLocked = true;
    // A 20 ms timeout must return false, because the unlock only comes after the join.
    onOtherThread([&] { otherLocked = OsUtilities::mtx_lock(m, 20); });
    EXPECT_FALSE(otherLocked);
    OsUtilities::mtx_unlock(m);
    OsUtilities::mtx_close(m);
}

TEST(OsUtilities, AbandonedMutexReportsFalseThenWorksAgain) {
    void* m = OsUtilities::mtx_create();
    // The thread ends while holding the lock; the next lock must report false, and a later lock
    // with timeout 0 must then succeed.
    onOtherThread([&] { ASSERT_TRUE(OsUtilities::mtx_lock(m, -1)); });
    EXPECT_FALSE(OsUtilities::mtx_lock(m, 1000));
    EXPECT_TRUE(OsUtilities::mtx_lock(m, 0));
    EXPECT_TRUE(OsUtilities::mtx_unlock(m));
    OsUtilities::mtx_close(m);
}

TEST(OsUtilities, AutoResetEventReleasesOneWait) {
    void* e = OsUtilities::evt_create(false, false);
    ASSERT_NE(e, nullptr);
    // In auto-reset mode a successful wait uses up the set state, so the wait right after it
    // fails.
    EXPECT_FALSE(OsUtilities::evt_wait(e, 0));
    EXPECT_TRUE(OsUtilities::evt_set(e));
    EXPECT_TRUE(OsUtilities::evt_wait(e, 0));
    EXPECT_FALSE(OsUtilities::evt_wait(e, 0));
    OsUtilities::evt_close(e);
}

TEST(OsUtilities, ManualResetEventStaysSetUntilReset) {
    void* e = OsUtilities::evt_create(true, true);
    EXPECT_TRUE(OsUtilities::evt_wait(e, 0));
    EXPECT_TRUE(OsUtilities::evt_wait(e, 0));
    EXPECT_TRUE(OsUtilities::evt_reset(e));
    EXPECT_FALSE(OsUtilities::evt_wait(e, 0));
    OsUtilities::evt_close(e);
}

TEST(OsUtilities, EventWakesWaiterOnAnotherThread) {
    void* e = OsUtilities::evt_create(false, false);
    std::atomic<bool> woke{false};
    // The wait may begin before or after evt_set runs. In both cases it should return true within
    // 10 s, because the auto-reset event stays set until one wait takes it.
    std::thread waiter([&] { woke = OsUtilities::evt_wait(e, 10000); });
    OsUtilities::evt_set(e);
    waiter.join();
    EXPECT_TRUE(woke);
    OsUtilities::evt_close(e);
}

void storeArgument(void* arg) {
    auto* seen = static_cast<std::atomic<void*>*>(arg);
    // Stores the argument pointer into itself, so the test can tell that the thread received
    // exactly &seen.
    seen->store(seen);
}

TEST(OsUtilities, ThreadRunsWithTheGivenArgument) {
    std::atomic<void*> seen{nullptr};
    // ~0UL is the failure value the test rules out for thread_create.
    EXPECT_NE(OsUtilities::thread_create(&seen, storeArgument), ~0UL);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The thread is never joined, so the test polls the atomic against a 30-second deadline
    // instead of waiting forever.
    while (seen.load() == nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(seen.load(), &seen);
}

std::atomic<int> g_requestedSleep{0};
void recordSleep(int ms) {
    g_requestedSleep = ms;
}

TEST(OsUtilities, SleepCanBeReplaced) {
    // setSleepFunction returns the hook it replaces, and that hook is put back at the end so later
    // tests get the earlier function.
    vrk::SleepFunction previous = vrk::setSleepFunction(recordSleep);
    OsUtilities::sleep(5000);
    EXPECT_EQ(g_requestedSleep, 5000);
    EXPECT_EQ(vrk::setSleepFunction(previous), recordSleep);
}

TEST(HiResTimer, RepeatedEndMeasuresFromOneStart) {
    HiResTimer timer;
    timer.start();
    // end is called twice after a single start. Both readings measure from that start, so the
    // second one, taken after a 2 ms sleep, must be larger.
    double first = timer.end();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    double second = timer.end();
    EXPECT_GE(first, 0.0);
    EXPECT_GT(second, first);
}

}  // namespace
