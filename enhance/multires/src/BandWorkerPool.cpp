#include "BandWorkerPool.h"

#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <system_error>

#include "FutexWord.h"

namespace vrk::multires {

namespace {

// Mailbox states of a helper.
constexpr uint32_t kIdle = 0;
constexpr uint32_t kReserved = 1;  // a caller is writing the job
constexpr uint32_t kAssigned = 2;  // the job waits; the caller may still call it off
constexpr uint32_t kRunning = 3;   // the helper has taken the job
constexpr uint32_t kDone = 4;      // the helper has finished; the caller has not looked yet
constexpr uint32_t kStop = 5;

// Pauses a caller spends looking for its helper's end before it sleeps,
// about 20 us.
constexpr int32_t kSettleSpins = 500;

// Several band operations may run at once from different callers; more
// helpers than processors would only queue for them.
constexpr int32_t kMaxHelpers = 7;

// Set once the library's pool is joined, or in a child process forked after
// it started; constant-initialised, so it may be read at any time, also
// during the destruction of statics.
std::atomic<bool> g_poolClosed{false};
std::atomic<bool> g_forkedChild{false};

void forgetPoolInChild() {
    g_forkedChild = true;
    g_poolClosed = true;
}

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
    LibraryPool() : pool(std::clamp(processorsAvailable() - 1, 1, kMaxHelpers)) {
        pthread_atfork(nullptr, nullptr, forgetPoolInChild);
    }
    ~LibraryPool() {
        g_poolClosed = true;
        if (g_forkedChild) {
            pool.abandon();
        }
    }
    BandWorkerPool pool;
};

}  // namespace

BandWorkerPool::BandWorkerPool(int32_t maxHelpers)
    : m_mailboxes(std::make_unique<Mailbox[]>(static_cast<size_t>(std::max(maxHelpers, 0)))),
      m_maxHelpers(std::max(maxHelpers, 0)) {}

BandWorkerPool::~BandWorkerPool() {
    const std::lock_guard<std::mutex> lock(m_starting);
    for (size_t i = 0; i < m_threads.size(); ++i) {
        m_mailboxes[i].state = kStop;
        wakeAll(m_mailboxes[i].state);
    }
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void BandWorkerPool::abandon() {
    // The threads exist only in the parent: their handles are kept reachable
    // and never touched again, and so are the mailboxes.
    static_cast<void>(new std::vector<std::thread>(std::move(m_threads)));
    m_threads.clear();
    static_cast<void>(m_mailboxes.release());
}

bool BandWorkerPool::startHelper() {
    const std::lock_guard<std::mutex> lock(m_starting);
    const int32_t next = static_cast<int32_t>(m_threads.size());
    if (next >= m_maxHelpers || g_poolClosed) {
        return false;
    }
    try {
        m_threads.emplace_back(&BandWorkerPool::serve, this, std::ref(m_mailboxes[next]));
    } catch (const std::system_error&) {
        return false;  // the callers do the work themselves
    }
    // Named here rather than by the thread itself, so that the name stands as
    // soon as the helper does.
    pthread_setname_np(m_threads.back().native_handle(), "qzbands");
    m_started = next + 1;
    return true;
}

void BandWorkerPool::serve(Mailbox& mailbox) {
    for (;;) {
        uint32_t seen = mailbox.state.load();
        while (seen != kAssigned && seen != kStop) {
            sleepWhile(mailbox.state, seen);
            seen = mailbox.state.load();
        }
        if (seen == kStop) {
            return;
        }
        // Take the job unless the caller has called it off meanwhile.
        if (mailbox.state.compare_exchange_strong(seen, kRunning)) {
            mailbox.job.task(mailbox.job.context);
            mailbox.state = kDone;
            wakeAll(mailbox.state);
        }
    }
}

int32_t BandWorkerPool::offer(const Job& job) {
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        const int32_t started = m_started.load();
        for (int32_t i = 0; i < started; ++i) {
            Mailbox& mailbox = m_mailboxes[i];
            uint32_t idle = kIdle;
            if (mailbox.state.compare_exchange_strong(idle, kReserved)) {
                mailbox.job = job;
                mailbox.state = kAssigned;
                wakeAll(mailbox.state);
                return i;
            }
        }
        if (!startHelper()) {
            return -1;
        }
    }
    return -1;
}

bool BandWorkerPool::settle(int32_t helper) {
    Mailbox& mailbox = m_mailboxes[helper];
    uint32_t state = kAssigned;
    if (mailbox.state.compare_exchange_strong(state, kIdle)) {
        return false;
    }
    // Both shares are about the same size, so the helper's usually ends within
    // microseconds of the caller's: a short spin saves a sleep and a wake-up.
    for (int32_t turn = 0; turn < kSettleSpins && state != kDone; ++turn) {
        _mm_pause();
        state = mailbox.state.load();
    }
    while (state != kDone) {
        sleepWhile(mailbox.state, state);
        state = mailbox.state.load();
    }
    mailbox.state = kIdle;
    return true;
}

void runBesideCaller(BandWorkerPool::Task own, void* ownContext, BandWorkerPool::Task helped,
                     void* helpedContext) {
    if (g_poolClosed) {
        own(ownContext);
        helped(helpedContext);
        return;
    }
    static LibraryPool library;
    const int32_t helper = library.pool.offer({helped, helpedContext});
    own(ownContext);
    if (helper < 0 || !library.pool.settle(helper)) {
        helped(helpedContext);
    }
}

}  // namespace vrk::multires
