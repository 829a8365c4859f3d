#include "WorkerPool.h"

#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>

namespace vrk::conv {

namespace {

// Mailbox states of a pool thread.
constexpr uint32_t kIdle = 0;
constexpr uint32_t kAssigned = 1;  // a task waits; the caller may still call it off
constexpr uint32_t kRunning = 2;   // the thread has taken the task
constexpr uint32_t kStop = 3;

// How long an idle pool thread spins for its next task before it sleeps.
// Within a restoration the next convolution's stages reach the pool within
// a few tens of microseconds when they come back to back; a longer spin
// mostly burns a processor per thread between calls that come later (the
// benchmarks measured 200 us as about a tenth more processor time for the
// same elapsed time).
constexpr std::chrono::microseconds kIdleSpin{30};

// Set once the library's pool is joined, or in a child process forked after
// it started; constant-initialised, so it may be read at any time, also
// during the destruction of statics.
std::atomic<bool> g_poolClosed{false};
std::atomic<bool> g_forkedChild{false};

void forgetPoolInChild() {
    g_forkedChild = true;
    g_poolClosed = true;
}

// The threads and mailboxes of an abandoned pool: kept reachable and never
// touched again (a mailbox's condition variable may still count a sleeper of
// the parent process, so not even destroyed).
struct Abandoned {
    std::vector<std::thread> threads;
    void* slots;
};
Abandoned* g_abandoned = nullptr;

int32_t processorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return CPU_COUNT(&set);
    }
    return static_cast<int32_t>(std::thread::hardware_concurrency());
}

// The library's pool, joined by the destruction of statics.
struct LibraryPool {
    LibraryPool() : pool(std::clamp(processorsAvailable() - 1, 0, kPoolMaxHelpers)) {
        pthread_atfork(nullptr, nullptr, forgetPoolInChild);
    }
    ~LibraryPool() {
        g_poolClosed = true;
        if (g_forkedChild) {
            pool.abandon();
        }
    }
    WorkerPool pool;
};

}  // namespace

WorkerPool::WorkerPool(int32_t threads)
    : m_slots(std::make_unique<Slot[]>(static_cast<size_t>(std::max(threads, 0)))) {
    for (int32_t i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back(&WorkerPool::serve, this, std::ref(m_slots[i]));
            // Named here rather than by the thread itself, so that the name
            // stands as soon as the pool does.
            pthread_setname_np(m_threads.back().native_handle(), "qzqavconv");
        } catch (const std::system_error&) {
            break;  // fewer helpers; the callers do the rest
        }
    }
}

WorkerPool::~WorkerPool() {
    if (m_threads.empty()) {
        return;  // none started, or abandoned
    }
    for (size_t i = 0; i < m_threads.size(); ++i) {
        // Waits for a caller still using the thread.
        while (m_slots[i].taken.exchange(true, std::memory_order_acquire)) {
            std::this_thread::yield();
        }
        m_slots[i].state.value = kStop;
        m_slots[i].state.wake();
    }
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void WorkerPool::abandon() {
    g_abandoned = new Abandoned{std::move(m_threads), m_slots.release()};
    m_threads.clear();
}

void WorkerPool::serve(Slot& slot) {
    for (;;) {
        uint32_t seen = slot.state.awaitChange(kIdle, kIdleSpin);
        if (seen == kStop) {
            return;
        }
        // Take the task unless the caller has called it off meanwhile.
        if (seen == kAssigned && slot.state.value.compare_exchange_strong(seen, kRunning)) {
            slot.task(slot.context);
            slot.state.value = kIdle;
            slot.state.wake();
            while (joinOpenCall()) {
            }
        }
    }
}

void WorkerPool::run(Task task, void* context, int32_t helpers) {
    const int32_t wanted = std::min(helpers, kPoolMaxHelpers);
    Slot* woken[kPoolMaxHelpers];
    int32_t count = 0;
    for (int32_t i = 0; i < size() && count < wanted; ++i) {
        Slot& slot = m_slots[i];
        if (slot.taken.load(std::memory_order_relaxed) ||
            slot.taken.exchange(true, std::memory_order_acquire)) {
            continue;  // another caller's
        }
        slot.task = task;
        slot.context = context;
        slot.state.value = kAssigned;
        slot.state.wake();
        woken[count++] = &slot;
    }
    OpenCall open{task, context, wanted - count, 0};
    const bool offered = open.seats > 0 && size() > 0 && offer(open);
    task(context);
    if (offered) {
        withdraw(open);
    }
    // The work is all claimed now: a helper that has not taken its task yet
    // is called off, one that has is waited for.
    for (int32_t i = 0; i < count; ++i) {
        Slot& slot = *woken[i];
        uint32_t state = kAssigned;
        if (!slot.state.value.compare_exchange_strong(state, kIdle)) {
            while (state == kRunning) {
                state = slot.state.awaitChange(kRunning);
            }
        }
        slot.taken.store(false, std::memory_order_release);
    }
}

bool WorkerPool::offer(OpenCall& call) {
    const std::lock_guard<std::mutex> lock(m_openMutex);
    if (m_open.load(std::memory_order_relaxed) != nullptr) {
        return false;  // another caller's is open; this one keeps what it has
    }
    m_open.store(&call, std::memory_order_release);
    return true;
}

void WorkerPool::withdraw(OpenCall& call) {
    {
        const std::lock_guard<std::mutex> lock(m_openMutex);
        if (m_open.load(std::memory_order_relaxed) == &call) {
            m_open.store(nullptr, std::memory_order_relaxed);
        }
    }
    // No thread joins from here on. Those inside finish pieces already
    // claimed, at about the time the caller finishes its own: a short spin
    // usually sees them leave without a sleep.
    const auto until = std::chrono::steady_clock::now() + kIdleSpin;
    while (call.inside.load(std::memory_order_acquire) != 0) {
        if (std::chrono::steady_clock::now() >= until) {
            std::unique_lock<std::mutex> lock(m_openMutex);
            m_openLeft.wait(lock, [&call] { return call.inside.load() == 0; });
            return;
        }
        _mm_pause();
    }
}

// Joins the open call, if any, and runs its task: true when it did. The
// call's owner waits for `inside` to fall to 0 before the call goes away,
// and the last touch of the call, the decrement, is made under the mutex,
// so the owner cannot miss it or free the call under it.
bool WorkerPool::joinOpenCall() {
    if (m_open.load(std::memory_order_acquire) == nullptr) {
        return false;
    }
    OpenCall* call = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_openMutex);
        call = m_open.load(std::memory_order_relaxed);
        if (call == nullptr) {
            return false;
        }
        if (--call->seats == 0) {
            m_open.store(nullptr, std::memory_order_relaxed);
        }
        call->inside.fetch_add(1, std::memory_order_relaxed);
    }
    call->task(call->context);
    const std::lock_guard<std::mutex> lock(m_openMutex);
    call->inside.fetch_sub(1, std::memory_order_release);
    m_openLeft.notify_all();
    return true;
}

void runWithHelpers(WorkerPool::Task task, void* context, int32_t helpers) {
    if (helpers <= 0 || g_poolClosed) {
        task(context);
        return;
    }
    static LibraryPool library;
    library.pool.run(task, context, helpers);
}

}  // namespace vrk::conv
