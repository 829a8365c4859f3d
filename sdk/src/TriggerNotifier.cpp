#include "TriggerNotifier.h"

#include <chrono>
#include <system_error>

namespace vrk::sdk {

TriggerNotifier::~TriggerNotifier() {
    stop();
}

bool TriggerNotifier::start(Poll poll, Notify notify) {
    if (m_thread.joinable()) {
        return true;
    }
    m_stopping = false;
    try {
        m_thread = std::thread(
            [this, poll = std::move(poll), notify = std::move(notify)] { loop(poll, notify); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void TriggerNotifier::stop() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TriggerNotifier::loop(const Poll& poll, const Notify& notify) {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        lock.unlock();
        if (poll()) {
            notify();
        }
        lock.lock();
        // A real-time wait, not OsUtilities::sleep: the period is the
        // board's, and stop() must be able to cut it short.
        m_wake.wait_for(lock, std::chrono::milliseconds(kPeriodMilliseconds),
                        [this] { return m_stopping; });
    }
}

}  // namespace vrk::sdk
