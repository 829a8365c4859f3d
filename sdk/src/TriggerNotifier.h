#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vrk::sdk {

// The trigger thread: every 50 ms it asks `poll` whether the board saw a
// trigger and, when it did, calls `notify`. At most one thread runs per
// notifier; stop() wakes it at once and returns only after it has ended, so
// nothing it uses may go away before then.
class TriggerNotifier {
  public:
    static constexpr int kPeriodMilliseconds = 50;

    // Called on the trigger thread. `poll` acknowledges what it reports.
    using Poll = std::function<bool()>;
    using Notify = std::function<void()>;

    TriggerNotifier() = default;
    ~TriggerNotifier();
    TriggerNotifier(const TriggerNotifier&) = delete;
    TriggerNotifier& operator=(const TriggerNotifier&) = delete;

    // Starts the thread unless one runs already; false when the system
    // cannot start a thread.
    bool start(Poll poll, Notify notify);
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

  private:
    void loop(const Poll& poll, const Notify& notify);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace vrk::sdk
