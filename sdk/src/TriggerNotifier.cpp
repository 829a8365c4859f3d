#include "TriggerNotifier.h"

#include <chrono>
#include <system_error>

namespace vrk::sdk {

namespace {

// The notifier whose thread the caller is, if any.
thread_local const TriggerNotifier* t_notifier = nullptr;

}  // namespace

TriggerNotifier::~TriggerNotifier() {
    stop();
}

bool TriggerNotifier::onOwnThread() const {
    return t_notifier == this;
}

bool TriggerNotifier::start(Poll poll, Notify notify) {
    {
        std::lock_guard lock(m_mutex);
        if (m_claimed) {
            return true;
        }
        // Running, or asked to stop but still in its loop: it goes on.
        if (!m_ended || onOwnThread()) {
            m_stopping = false;
            return true;
        }
        m_claimed = true;
        m_stopping = false;
        m_ended = false;
    }
    // A thread that has left its loop has nothing left to wait for.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    bool started = true;
    try {
        m_thread = std::thread(
            [this, poll = std::move(poll), notify = std::move(notify)] { loop(poll, notify); });
    } catch (const std::system_error&) {
        started = false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_claimed = false;
        m_ended = m_ended || !started;
    }
    m_released.notify_all();
    return started;
}

bool TriggerNotifier::running() {
    std::lock_guard lock(m_mutex);
    return !m_ended;
}

bool TriggerNotifier::stopAsked() {
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void TriggerNotifier::requestStop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
}

void TriggerNotifier::stop() {
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
        // The trigger thread cannot wait for itself: it ends once its
        // notification has returned, and a later start() or stop() joins it.
        if (onOwnThread()) {
            return;
        }
        // Whoever else stops the thread meanwhile, this caller too may free
        // what it uses once this returns. A start() under way has asked it
        // to go on: asked again once that is done.
        m_released.wait(lock, [this] { return !m_claimed; });
        m_stopping = true;
        m_claimed = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    {
        std::lock_guard lock(m_mutex);
        m_claimed = false;
    }
    m_released.notify_all();
}

void TriggerNotifier::loop(const Poll& poll, const Notify& notify) {
    t_notifier = this;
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
    m_ended = true;
}

}  // namespace vrk::sdk
