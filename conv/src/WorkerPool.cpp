#include "WorkerPool.h"

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace vrk::conv {

namespace {

// Mailbox states of a pool thread.
constexpr uint32_t kIdle = 0;
constexpr uint32_t kAssigned = 1;  // a task waits; the caller may still call it off
constexpr uint32_t kRunning = 2;   // the thread has taken the task
constexpr uint32_t kStop = 3;

// More helpers than filters never have work: a convolution has at most 8.
constexpr int32_t kMaxHelpers = 7;

// How long a waiting thread spins before it sleeps. Convolutions of a
// restoration follow each other within microseconds, and waking a sleeping
// thread costs tens of microseconds, often more on a busy machine.
constexpr std::chrono::microseconds kSpin{200};

// Set once the pool's threads are joined (library unload, process exit);
// constant-initialised, so it may be read at any time.
std::atomic<bool> g_poolClosed{false};

int32_t processorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return CPU_COUNT(&set);
    }
    return static_cast<int32_t>(std::thread::hardware_concurrency());
}

template <typename T>
T awaitChangeOf(const std::atomic<T>& value, T old) {
    T now = value.load(std::memory_order_acquire);
    if (now != old) {
        return now;
    }
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int32_t turn = 1;; ++turn) {
        _mm_pause();
        now = value.load(std::memory_order_acquire);
        if (now != old) {
            return now;
        }
        if (turn % 64 == 0 && std::chrono::steady_clock::now() >= until) {
            break;
        }
    }
    for (;;) {
        value.wait(old, std::memory_order_acquire);
        now = value.load(std::memory_order_acquire);
        if (now != old) {
            return now;
        }
    }
}

WorkerPool& workerPool() {
    static WorkerPool pool;
    return pool;
}

}  // namespace

uint32_t awaitChange(const std::atomic<uint32_t>& value, uint32_t old) {
    return awaitChangeOf(value, old);
}

int32_t awaitChange(const std::atomic<int32_t>& value, int32_t old) {
    return awaitChangeOf(value, old);
}

WorkerPool::WorkerPool()
    : m_slots(static_cast<size_t>(std::clamp(processorsAvailable() - 1, 0, kMaxHelpers))) {
    for (Slot& slot : m_slots) {
        try {
            m_threads.emplace_back(&WorkerPool::serve, this, std::ref(slot));
        } catch (const std::system_error&) {
            break;  // fewer helpers; the callers do the rest
        }
    }
}

WorkerPool::~WorkerPool() {
    const std::lock_guard<std::mutex> lock(m_dispatch);
    g_poolClosed.store(true, std::memory_order_release);
    for (size_t i = 0; i < m_threads.size(); ++i) {
        m_slots[i].state.store(kStop, std::memory_order_release);
        m_slots[i].state.notify_all();
    }
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void WorkerPool::serve(Slot& slot) {
    uint32_t seen = kIdle;
    for (;;) {
        seen = awaitChange(slot.state, seen);
        if (seen == kStop) {
            return;
        }
        // Take the task unless the caller has called it off meanwhile.
        if (seen == kAssigned &&
            slot.state.compare_exchange_strong(seen, kRunning, std::memory_order_acq_rel)) {
            slot.task(slot.context);
            slot.state.store(kIdle, std::memory_order_release);
            slot.state.notify_all();
        }
        seen = kIdle;
    }
}

void WorkerPool::run(Task task, void* context, int32_t helpers) {
    const std::unique_lock<std::mutex> lock(m_dispatch, std::try_to_lock);
    const int32_t woken = lock.owns_lock() ? std::min(helpers, size()) : 0;
    for (int32_t i = 0; i < woken; ++i) {
        Slot& slot = m_slots[static_cast<size_t>(i)];
        slot.task = task;
        slot.context = context;
        slot.state.store(kAssigned, std::memory_order_release);
        slot.state.notify_all();
    }
    task(context);
    // The work is all claimed; a helper that has not taken its task yet is
    // called off, one that has is waited for.
    for (int32_t i = 0; i < woken; ++i) {
        Slot& slot = m_slots[static_cast<size_t>(i)];
        uint32_t state = kAssigned;
        if (slot.state.compare_exchange_strong(state, kIdle, std::memory_order_acq_rel)) {
            continue;
        }
        while (state == kRunning) {
            state = awaitChange(slot.state, kRunning);
        }
    }
}

void runWithHelpers(WorkerPool::Task task, void* context, int32_t helpers) {
    if (helpers <= 0 || g_poolClosed.load(std::memory_order_acquire)) {
        task(context);
        return;
    }
    workerPool().run(task, context, helpers);
}

int32_t helperCount() {
    return g_poolClosed.load(std::memory_order_acquire) ? 0 : workerPool().size();
}

}  // namespace vrk::conv
