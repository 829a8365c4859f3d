#include "WaitableWord.h"

#include <immintrin.h>

#include <chrono>

namespace vrk::conv {

void WaitableWord::wake() {
    if (m_sleepers.load() == 0) {
        return;
    }
    // A sleeper holds the mutex from its last look at the value until it
    // sleeps: taking it here orders this wake after that.
    { const std::lock_guard<std::mutex> lock(m_mutex); }
    m_changed.notify_all();
}

uint32_t WaitableWord::awaitChange(uint32_t old, std::chrono::microseconds spin) {
    uint32_t now = value.load();
    if (now != old) {
        return now;
    }
    const auto until = std::chrono::steady_clock::now() + spin;
    for (int32_t turn = 1;; ++turn) {
        _mm_pause();
        now = value.load();
        if (now != old) {
            return now;
        }
        if (turn % 64 == 0 && std::chrono::steady_clock::now() >= until) {
            break;
        }
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_sleepers.fetch_add(1);
    while ((now = value.load()) == old) {
        m_changed.wait(lock);
    }
    m_sleepers.fetch_sub(1);
    return now;
}

}  // namespace vrk::conv
