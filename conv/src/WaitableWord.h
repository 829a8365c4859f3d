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
    // Returns the first value seen that differs from old, spinning for at
    // most spin before it sleeps.
    uint32_t awaitChange(uint32_t old, std::chrono::microseconds spin = kSpin);

    // The spin of a wait within a call, where the value is due shortly.
    static constexpr std::chrono::microseconds kSpin{200};

  private:
    std::atomic<int32_t> m_sleepers{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

}  // namespace vrk::conv
