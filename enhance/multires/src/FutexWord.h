#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace vrk::multires {

// Sleeping on a 32-bit word through the kernel's futex, with no state of its
// own. (The standard library's atomic wait keeps a process-wide table that is
// a unique symbol, which would keep this library from ever being unloaded.)

// Sleeps while the word holds old; may return early, so callers look again.
inline void sleepWhile(std::atomic<uint32_t>& word, uint32_t old) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, old, nullptr,
            nullptr, 0);
}

// Wakes the threads sleeping on the word; call after changing it.
inline void wakeAll(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr,
            nullptr, 0);
}

}  // namespace vrk::multires
