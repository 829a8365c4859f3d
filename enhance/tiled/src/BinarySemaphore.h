#pragma once

#include <condition_variable>
#include <mutex>

namespace vrk::qz {

// A semaphore of maximum count 1 and initial count 0. A release while the
// count is already 1 is refused and changes nothing, so a stray signal can
// never push the count past one.
class BinarySemaphore {
  public:
    // False when the count already was 1.
    bool release() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_signalled) {
                return false;
            }
            m_signalled = true;
        }
        m_changed.notify_one();
        return true;
    }

    // Waits without limit for the count to be 1, then takes it.
    void acquire() {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [this] { return m_signalled; });
        m_signalled = false;
    }

    // Back to count 0.
    void reset() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_signalled = false;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_signalled = false;
};

}  // namespace vrk::qz
