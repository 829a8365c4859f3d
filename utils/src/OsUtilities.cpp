/*
 * Wraps the thread library for sleeping, events and detached threads. Sleep goes through a
 * replaceable function held in an atomic and falls back to nanosleep. An event is a heap Event
 * handed out as void* and guarded by its own mutex. Manual-reset events stay set until evt_reset;
 * auto-reset ones are consumed by the one wait that sees them. Since evt_close deletes the event,
 * it must come after every other use of it.
 */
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

#include "ConditionWait.h"

namespace {

std::atomic<vrk::SleepFunction> g_sleepFunction{nullptr};

void realSleep(int milliseconds) {
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500,000,000 ns. nanosleep writes the time still left back into
    // request, so an interrupted sleep resumes for only the remainder.
    timespec request{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
    while (nanosleep(&request, &request) == -1 && errno == EINTR) {
    }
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
    // The start record is copied and deleted before the function runs, so it is released even if
    // the function never returns.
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
    if (!vrk::waitUntilReady(e->signalled, lock, timeoutMs, isSet))
        return false;
    // Clearing the state under the lock lets exactly one waiter through per set of an auto-reset
    // event.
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
    // One wake suits an auto-reset event, since only one waiter can consume the state; any other
    // woken waiter would find it clear and wait again.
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
    // A detached thread cannot be joined, and its resources are released when it ends.
    pthread_detach(thread);
    return static_cast<unsigned long>(thread);
}
