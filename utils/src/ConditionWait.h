#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vrk {

// Waits under the lock until ready() holds: without limit for a negative
// time-out, else for at most timeoutMs. False when the time ran out first.
template <typename Ready>
bool waitUntilReady(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                    int timeoutMs, Ready ready) {
    if (timeoutMs < 0) {
        condition.wait(lock, ready);
        return true;
    }
    return condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace vrk
