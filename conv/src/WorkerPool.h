#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vrk::conv {

// The float path's worker threads: started once, on the first convolution
// that wants them, and woken for each convolution after that, so that a call
// pays neither a thread start nor the pages of new thread stacks.
//
// run() calls task(context) on the calling thread and on up to the requested
// number of pool threads at once; the task claims its share of the work
// itself, so a pool thread that is slow to wake finds the work already done
// and is called off. run() returns when every call of the task has returned.
// A caller that finds the pool busy with another caller's work runs the task
// alone. Pool threads are joined when the library is unloaded or the process
// exits; a convolution after that runs on its caller's thread.
class WorkerPool {
  public:
    using Task = void (*)(void* context);

    WorkerPool();
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void run(Task task, void* context, int32_t helpers);
    int32_t size() const { return static_cast<int32_t>(m_threads.size()); }

  private:
    // A pool thread's mailbox, on its own cache line.
    struct alignas(64) Slot {
        std::atomic<uint32_t> state{0};
        Task task = nullptr;
        void* context = nullptr;
    };

    void serve(Slot& slot);

    std::mutex m_dispatch;  // one caller's work at a time
    std::vector<Slot> m_slots;
    std::vector<std::thread> m_threads;
};

// Runs task(context) on the caller and up to helpers pool threads (the pool
// is started on the first call that asks for helpers).
void runWithHelpers(WorkerPool::Task task, void* context, int32_t helpers);

// How many pool threads there are (started on first use).
int32_t helperCount();

// Waits until value no longer holds old: spins a short while (a new value
// usually comes within microseconds while convolutions follow each other),
// then sleeps until notified. Returns the new value.
uint32_t awaitChange(const std::atomic<uint32_t>& value, uint32_t old);
int32_t awaitChange(const std::atomic<int32_t>& value, int32_t old);

}  // namespace vrk::conv
