#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vrk::conv {

// A word that threads wait on to change. A waiter spins a short while
// (between the convolutions of a restoration a new value usually comes
// within microseconds, and waking a sleeping thread costs tens of
// microseconds, more on a busy machine), then sleeps until woken. Whoever
// changes the word calls wake(), which costs nothing while nobody sleeps.
//
// Every change of value is sequentially consistent (the default order), so
// that a waiter that is about to sleep and a writer that finds no sleeper
// cannot miss each other.
class WaitableWord {
  public:
    std::atomic<uint32_t> value{0};

    // Wakes the threads sleeping in awaitChange; call after changing value.
    void wake();
    // Returns the first value seen that differs from old, spinning at most
    // spin before it sleeps: long for a change already under way (work in
    // flight on other threads), short for one that may be long in coming.
    uint32_t awaitChange(uint32_t old, std::chrono::microseconds spin = kWorkSpin);

    // The spin of a wait for work in flight: the rest of a convolution's
    // staging or its helpers' last rows.
    static constexpr std::chrono::microseconds kWorkSpin{200};
    // The spin of an idle pool thread: the next convolution of a restoration
    // or the next stage's rows usually come within tens of microseconds,
    // and a longer spin only burns the processor time of a thread that
    // another process could use.
    static constexpr std::chrono::microseconds kIdleSpin{40};

  private:
    std::atomic<int32_t> m_sleepers{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

}  // namespace vrk::conv
