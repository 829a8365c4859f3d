#pragma once

#include <qzqavconv/ConvPool.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "WaitableWord.h"

namespace vrk::conv {

// The float path's worker threads: started once, on the first convolution
// that wants them, and woken for each convolution after that, so that a call
// pays neither a thread start nor the pages of new thread stacks.
//
// run() calls task(context) on the calling thread and on up to the requested
// number of pool threads at once; the task claims its share of the work
// itself, so a pool thread that is slow to wake finds the work already done
// and is called off. run() returns when every call of the task has returned.
// Callers at the same time share the pool: each takes the threads that are
// free when it comes (the engine's tile workers convolve while another
// tile's stages run on the pool). One that finds fewer than it asked for
// leaves its task open: a pool thread that finishes another caller's task
// joins it, up to the number asked for, so that a long convolution started
// while the pool was busy does not run on its caller alone to the end.
class WorkerPool {
  public:
    using Task = PoolTask;

    explicit WorkerPool(int32_t threads);
    // Joins the threads (they are idle: run() has returned), unless abandoned.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void run(Task task, void* context, int32_t helpers);
    int32_t size() const { return static_cast<int32_t>(m_threads.size()); }
    // In a child process made by fork the threads stayed behind in the
    // parent: forgets them, so that nothing waits for them.
    void abandon();

  private:
    // A pool thread's mailbox, on cache lines of its own.
    struct alignas(64) Slot {
        std::atomic<bool> taken{false};  // by the caller whose task it runs
        WaitableWord state;
        Task task = nullptr;
        void* context = nullptr;
    };

    // A caller's task with seats left for pool threads that come free.
    struct OpenCall {
        Task task;
        void* context;
        int32_t seats;                // guarded by m_openMutex
        std::atomic<int32_t> inside;  // pool threads running the task
    };

    void serve(Slot& slot);
    bool offer(OpenCall& call);
    void withdraw(OpenCall& call);
    bool joinOpenCall();

    std::unique_ptr<Slot[]> m_slots;
    std::vector<std::thread> m_threads;
    std::mutex m_openMutex;
    std::condition_variable m_openLeft;  // a pool thread left an open call
    std::atomic<OpenCall*> m_open{nullptr};
};

// The most helpers a pool has: a convolution has at most 8 workers.
constexpr int32_t kPoolMaxHelpers = 7;

}  // namespace vrk::conv
