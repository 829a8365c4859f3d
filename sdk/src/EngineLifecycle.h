#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vrk::sdk {

// The rules by which the acquisition engine's state changes: whose turn it
// is, which system (generation) a change belongs to, and when a call is
// refused rather than made.
//
// Every change of the engine's state (init, shutdown, the sequence calls,
// setSyncSignals, runImage, stopImage, enableSyncNotify, setCallback) is
// made within one turn, from start to end, whichever thread makes it: its
// steps, some of which leave the engine's lock to wait for a callback or a
// thread, never interleave with another change's. A thread that is not a
// callback's waits for the turn. A callback never does: the change holding
// the turn may itself be waiting for that callback (a run or a stop for the
// frame callback, enableSyncNotify(false) for the trigger thread), so a
// callback that finds the turn taken is refused at once with a line. What a
// callback stops (imaging, trigger notification, the whole system) takes
// effect without the turn: a stop only ends what runs, under the engine's
// lock, and the change holding the turn finds it so when it next looks.
//
// A takedown begun from a callback is such a stop: it marks the system going
// down and raises the generation under the engine's lock, and a thread of the
// engine finishes it while a change may hold the turn. Every step of a
// change after its first therefore goes ahead only in the generation the
// change began in (sameSystem); otherwise the change is refused, and the
// takedown has undone what it had done. The mark and the generation are read
// and changed under the engine's lock; the turn has a lock of its own, taken
// before the engine's and never while holding it.
class EngineLifecycle {
  public:
    // A turn held; given back when destroyed. Empty when refused.
    class Turn {
      public:
        Turn() = default;
        Turn(Turn&& other) noexcept : m_lifecycle(other.m_lifecycle) {
            other.m_lifecycle = nullptr;
        }
        Turn& operator=(Turn&& other) noexcept;
        ~Turn();
        explicit operator bool() const { return m_lifecycle != nullptr; }

      private:
        friend class EngineLifecycle;
        explicit Turn(EngineLifecycle* lifecycle) : m_lifecycle(lifecycle) {}
        EngineLifecycle* m_lifecycle = nullptr;
    };

    // The turn for `operation`: waited for when the caller may wait (it is
    // no callback's thread), else refused at once, with "<operation>():
    // <holder>() is under way", while another change holds it. A thread
    // that holds the turn already is refused too.
    Turn take(const char* operation, bool mayWait);
    // Changes waiting for the turn.
    int waiting();

    // The rest is read and changed under the engine's lock.
    bool goingDown() const { return m_goingDown; }
    uint64_t generation() const { return m_generation; }
    // A takedown begins: the system goes down, in a new generation.
    void markGoingDown();
    // The takedown has ended; whoever waits for it is told once the
    // engine's lock is given back.
    void markDown() { m_goingDown = false; }
    void notifyDown() { m_down.notify_all(); }
    // Returns once no takedown is under way; `access` holds the engine's
    // lock.
    void awaitDown(std::unique_lock<std::mutex>& access);
    // False, with "<operation>(): the system was taken down meanwhile", when
    // a takedown has begun since the step that gave `generation`.
    bool sameSystem(const char* operation, uint64_t generation) const;
    // False, with "<operation>(): the system is going down", while a
    // takedown is under way.
    bool notGoingDown(const char* operation) const;

  private:
    void giveBack();

    std::mutex m_turnMutex;
    std::condition_variable m_turnFree;
    // The operation holding the turn (null: none) and its thread.
    const char* m_holder = nullptr;
    std::thread::id m_holderThread;
    int m_waiting = 0;

    bool m_goingDown = false;
    uint64_t m_generation = 0;
    std::condition_variable m_down;
};

}  // namespace vrk::sdk
