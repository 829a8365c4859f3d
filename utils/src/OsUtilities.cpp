#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <vrk_utils/OsUtilities.h>
#include <vrk_utils/SleepClock.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

std::atomic<vrk::SleepFunction> g_sleepFunction{nullptr};

void realSleep(int milliseconds) {
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec request{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
    while (nanosleep(&request, &request) == -1 && errno == EINTR) {
    }
}

// A recursive mutex owned by the thread that locked it. Ownership is kept
// here rather than in a pthread mutex so that an unlock by another thread is
// refused outright and a thread that ends while holding the mutex is noticed.
struct OwnedMutex {
    std::mutex guard;
    std::condition_variable released;
    std::thread::id owner;
    int depth = 0;
    bool abandoned = false;
};

// The mutexes the current thread holds. When the thread ends, each one is
// marked abandoned and its waiters are woken.
class HeldMutexes {
  public:
    ~HeldMutexes() {
        for (OwnedMutex* m : m_held) {
            std::lock_guard lock(m->guard);
            m->owner = std::thread::id();
            m->depth = 0;
            m->abandoned = true;
            m->released.notify_all();
        }
    }
    void add(OwnedMutex* m) { m_held.push_back(m); }
    void remove(OwnedMutex* m) { std::erase(m_held, m); }

  private:
    std::vector<OwnedMutex*> m_held;
};

thread_local HeldMutexes t_heldMutexes;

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

struct Event {
    std::mutex guard;
    std::condition_variable signalled;
    bool manualReset;
    bool state;
};

struct ThreadStart {
    void (*function)(void*);
    void* argument;
};

void* runThread(void* raw) {
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    start.function(start.argument);
    return nullptr;
}

}  // namespace

namespace vrk {

SleepFunction setSleepFunction(SleepFunction function) {
    return g_sleepFunction.exchange(function);
}

}  // namespace vrk

void OsUtilities::sleep(int milliseconds) {
    if (vrk::SleepFunction replacement = g_sleepFunction.load()) {
        replacement(milliseconds);
        return;
    }
    realSleep(milliseconds);
}

void* OsUtilities::mtx_create() {
    return new (std::nothrow) OwnedMutex;
}

bool OsUtilities::mtx_lock(void* mutex, int timeoutMs) {
    if (mutex == nullptr)
        return false;
    auto* m = static_cast<OwnedMutex*>(mutex);
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock lock(m->guard);
    auto available = [m, me] { return m->owner == std::thread::id() || m->owner == me; };
    if (!waitUntilReady(m->released, lock, timeoutMs, available))
        return false;
    if (m->owner == me) {
        ++m->depth;
        return true;
    }
    if (m->abandoned) {
        // The wait ended only because the owner died: report it, and leave
        // the mutex free and repaired for the next caller.
        m->abandoned = false;
        return false;
    }
    m->owner = me;
    m->depth = 1;
    t_heldMutexes.add(m);
    return true;
}

bool OsUtilities::mtx_unlock(void* mutex) {
    if (mutex == nullptr)
        return false;
    auto* m = static_cast<OwnedMutex*>(mutex);
    std::unique_lock lock(m->guard);
    if (m->owner != std::this_thread::get_id())
        return false;
    if (--m->depth == 0) {
        m->owner = std::thread::id();
        t_heldMutexes.remove(m);
        lock.unlock();
        m->released.notify_one();
    }
    return true;
}

bool OsUtilities::mtx_close(void* mutex) {
    if (mutex == nullptr)
        return false;
    auto* m = static_cast<OwnedMutex*>(mutex);
    {
        std::lock_guard lock(m->guard);
        if (m->owner == std::this_thread::get_id())
            t_heldMutexes.remove(m);
    }
    delete m;
    return true;
}

void* OsUtilities::evt_create(bool manualReset, bool initialState) {
    auto* e = new (std::nothrow) Event;
    if (e == nullptr)
        return nullptr;
    e->manualReset = manualReset;
    e->state = initialState;
    return e;
}

bool OsUtilities::evt_wait(void* event, int timeoutMs) {
    if (event == nullptr)
        return false;
    auto* e = static_cast<Event*>(event);
    std::unique_lock lock(e->guard);
    auto isSet = [e] { return e->state; };
    if (!waitUntilReady(e->signalled, lock, timeoutMs, isSet))
        return false;
    if (!e->manualReset)
        e->state = false;
    return true;
}

bool OsUtilities::evt_set(void* event) {
    if (event == nullptr)
        return false;
    auto* e = static_cast<Event*>(event);
    {
        std::lock_guard lock(e->guard);
        e->state = true;
    }
    if (e->manualReset) {
        e->signalled.notify_all();
    } else {
        e->signalled.notify_one();
    }
    return true;
}

bool OsUtilities::evt_reset(void* event) {
    if (event == nullptr)
        return false;
    auto* e = static_cast<Event*>(event);
    std::lock_guard lock(e->guard);
    e->state = false;
    return true;
}

bool OsUtilities::evt_close(void* event) {
    if (event == nullptr)
        return false;
    delete static_cast<Event*>(event);
    return true;
}

unsigned long OsUtilities::thread_create(void* argument, void (*function)(void*)) {
    constexpr unsigned long kFailed = ~0UL;
    if (function == nullptr)
        return kFailed;
    auto* start = new (std::nothrow) ThreadStart{function, argument};
    if (start == nullptr)
        return kFailed;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, runThread, start) != 0) {
        delete start;
        return kFailed;
    }
    pthread_detach(thread);
    return static_cast<unsigned long>(thread);
}
