#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vrk::multires {

// The band operations' helper threads: started on first use and kept, so that
// an operation pays neither a thread start nor the pages of a new stack. Each
// helper sleeps until it is handed a job; nothing spins while it waits.
//
// A caller hands one job to a free helper (offer), does its own share, then
// settles the job (settle): a job the helper has not taken yet is called off
// and returned to the caller to do itself, one that is running is waited for.
// So a helper that is slow to wake on a busy machine never holds a caller up,
// and a caller that finds every helper busy simply does the work alone.
class BandWorkerPool {
  public:
    using Task = void (*)(void* context);

    // A job handed to a helper; the caller owns it until settle() returns.
    struct Job {
        Task task = nullptr;
        void* context = nullptr;
    };

    explicit BandWorkerPool(int32_t maxHelpers);
    // Stops and joins the helpers (they are idle: every settle() has returned).
    ~BandWorkerPool();
    BandWorkerPool(const BandWorkerPool&) = delete;
    BandWorkerPool& operator=(const BandWorkerPool&) = delete;

    // Hands the job to an idle helper, starting one when all are busy and the
    // limit allows. Returns the helper's number, or -1 when none took it.
    int32_t offer(const Job& job);
    // True when the helper ran the job; false when it was called off (the
    // caller then runs it).
    bool settle(int32_t helper);

    // In a child process made by fork the helpers stayed behind in the parent:
    // forgets them, so that nothing waits for them.
    void abandon();

  private:
    // A helper's mailbox, on cache lines of its own.
    struct alignas(64) Mailbox {
        std::atomic<uint32_t> state{0};
        Job job;
    };

    void serve(Mailbox& mailbox);
    bool startHelper();

    std::mutex m_starting;
    std::unique_ptr<Mailbox[]> m_mailboxes;
    const int32_t m_maxHelpers;
    std::atomic<int32_t> m_started{0};
    std::vector<std::thread> m_threads;
};

// Runs task(context) on a helper of the library's band pool, unless the
// caller's own share ends first: runs `own` on the caller, then the helper's
// job on the caller when no helper took it or it was called off. Returns when
// both have returned. The pool is joined when the library is unloaded or the
// process exits; after that, and in a child process forked after the pool
// started, the caller runs both alone.
void runBesideCaller(BandWorkerPool::Task own, void* ownContext, BandWorkerPool::Task helped,
                     void* helpedContext);

}  // namespace vrk::multires
