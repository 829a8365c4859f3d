#include <vrk_utils/OsUtilities.h>

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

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
    // The next mutex its owner holds (HeldMutexes).
    OwnedMutex* nextHeld = nullptr;
};

// The mutexes the current thread holds, linked through themselves. When the
// thread ends, each one is marked abandoned and its waiters are woken.
//
// The record is a plain pointer per thread, which the runtime never
// destroys: the main thread's objects of static storage duration (a kelda,
// say) lock and release in their destructors after the runtime has destroyed
// that thread's thread_local objects. The end of a thread is noticed through
// a key of the thread library, whose destructor runs when a thread ends but
// not when the program does, so nothing is marked abandoned under those
// destructors.
class HeldMutexes {
  public:
    static void add(OwnedMutex* m) {
        m->nextHeld = t_first;
        t_first = m;
        // The key's value only has to be non-null for its destructor to run.
        pthread_setspecific(threadEnd(), m);
    }
    static void remove(OwnedMutex* m) {
        for (OwnedMutex** link = &t_first; *link != nullptr; link = &(*link)->nextHeld) {
            if (*link == m) {
                *link = m->nextHeld;
                m->nextHeld = nullptr;
                return;
            }
        }
    }

  private:
    static pthread_key_t threadEnd() {
        static const pthread_key_t key = [] {
            pthread_key_t made{};
            pthread_key_create(&made, abandonAll);
            return made;
        }();
        return key;
    }
    static void abandonAll(void*) {
        while (OwnedMutex* m = t_first) {
            t_first = m->nextHeld;
            std::lock_guard lock(m->guard);
            m->nextHeld = nullptr;
            m->owner = std::thread::id();
            m->depth = 0;
            m->abandoned = true;
            m->released.notify_all();
        }
    }

    static thread_local OwnedMutex* t_first;
};

thread_local OwnedMutex* HeldMutexes::t_first = nullptr;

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
    HeldMutexes::add(m);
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
        HeldMutexes::remove(m);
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
            HeldMutexes::remove(m);
    }
    delete m;
    return true;
}
