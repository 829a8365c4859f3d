#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vrk::sdk {

// The trigger thread: every 50 ms it asks `poll` whether the board saw a
// trigger and, when it did, calls `notify`. At most one thread runs per
// notifier; stop() wakes it at once and returns only after it has ended,
// also when another stop() or a start() is under way on a third thread, so
// nothing it uses may go away before then.
//
// `notify` runs client code, which may stop or start the notifier itself, or
// wait for a thread that does: neither start() nor stop() called on the
// trigger thread, nor requestStop(), waits for the thread, and start() never
// waits for a notification in progress. A thread asked to stop ends once its
// `notify` has returned; start() before then keeps it on.
class TriggerNotifier {
  public:
    static constexpr int kPeriodMilliseconds = 50;

    // Called on the trigger thread. `poll` acknowledges what it reports.
    using Poll = std::function<bool()>;
    using Notify = std::function<void()>;

    TriggerNotifier() = default;
    // Must not run on the trigger thread.
    ~TriggerNotifier();
    TriggerNotifier(const TriggerNotifier&) = delete;
    TriggerNotifier& operator=(const TriggerNotifier&) = delete;

    // Starts the thread unless one runs already (one asked to stop is kept
    // on); false when the system cannot start a thread.
    bool start(Poll poll, Notify notify);
    // Asks the thread to end and, unless called on it, waits until it has.
    void stop();
    // Asks the thread to end without waiting for it.
    void requestStop();
    // Whether the caller is the trigger thread.
    bool onOwnThread() const;
    // Whether a thread is in its loop (asked to stop or not).
    bool running();
    // Whether the thread has been asked to end (and no start() has kept it
    // on since). `notify` checks it before it begins a notification, so that
    // none begins once a stop that does not wait for the thread has returned.
    bool stopAsked();

  private:
    void loop(const Poll& poll, const Notify& notify);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex: the thread is asked to end; it has left its loop;
    // a thread other than it is starting or joining it (and alone touches
    // m_thread meanwhile). A start() that finds m_claimed set leaves the
    // thread to the call under way, which has the last word; a stop() waits
    // for that call (m_released is told when it is done) and then joins
    // what it left.
    bool m_stopping = false;
    bool m_ended = true;
    bool m_claimed = false;
    std::condition_variable m_released;
    std::thread m_thread;
};

}  // namespace vrk::sdk
