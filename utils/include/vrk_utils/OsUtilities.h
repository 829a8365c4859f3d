#pragma once

#include <vrk_utils/vrk_utils_export.h>

// Thin wrappers over the kernel services the acquisition libraries share:
// sleeping, recursive owned mutexes, events and detached threads.
//
// Handles are opaque; null means "no object". Time-outs are milliseconds,
// -1 (as any negative time-out) waits without limit and 0 only tests.
class VRK_UTILS_EXPORT OsUtilities {
  public:
    OsUtilities& operator=(const OsUtilities&) { return *this; }

    static void sleep(int milliseconds);

    // A mutex is owned by the thread that locked it; the owner may lock it
    // again and needs one unlock per lock. A lock that finds the mutex
    // abandoned (its owner ended while holding it) reports false and leaves
    // the mutex free for the next caller.
    static void* mtx_create();
    static bool mtx_lock(void* mutex, int timeoutMs);
    static bool mtx_unlock(void* mutex);
    static bool mtx_close(void* mutex);

    // A manual-reset event stays signalled until reset and releases every
    // waiter; an automatic-reset event releases one waiter and clears itself.
    static void* evt_create(bool manualReset, bool initialState);
    static bool evt_wait(void* event, int timeoutMs);
    static bool evt_set(void* event);
    static bool evt_reset(void* event);
    static bool evt_close(void* event);

    // Starts a detached thread running function(argument). Returns the thread
    // handle value, or all bits set when the thread cannot be started.
    static unsigned long thread_create(void* argument, void (*function)(void*));
};
