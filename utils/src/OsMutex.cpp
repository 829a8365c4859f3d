#include <vrk_utils/OsUtilities.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "ConditionWait.h"

// The mutex functions of OsUtilities, in a unit of their own: the scan
// converter, which links nothing of the system, carries a hidden copy.

namespace {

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

}  // namespace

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
    if (!vrk::waitUntilReady(m->released, lock, timeoutMs, available))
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
