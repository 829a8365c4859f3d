#pragma once

#include <vrk_utils/OsUtilities.h>

namespace vrk {

// Holds an OsUtilities mutex for one scope, waiting without limit. A mutex
// found abandoned by a thread that ended while holding it is free again, so
// the lock is retried once; held() tells whether the scope has the mutex.
class ScopedOsMutex {
  public:
    explicit ScopedOsMutex(void* mutex)
        : m_mutex(mutex),
          m_locked(OsUtilities::mtx_lock(mutex, -1) || OsUtilities::mtx_lock(mutex, -1)) {}
    ~ScopedOsMutex() {
        if (m_locked)
            OsUtilities::mtx_unlock(m_mutex);
    }
    ScopedOsMutex(const ScopedOsMutex&) = delete;
    ScopedOsMutex& operator=(const ScopedOsMutex&) = delete;
    bool held() const { return m_locked; }

  private:
    void* m_mutex;
    bool m_locked;
};

}  // namespace vrk
