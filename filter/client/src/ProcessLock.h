#pragma once

#include <vrk_utils/OsUtilities.h>

namespace vrk::filter {

// Holds the filter client's process-wide mutex for one scope. The mutex is
// recursive, so a member that holds it may call another that takes it too.
// A failed wait is not treated specially: the caller goes on.
class ProcessLock {
  public:
    explicit ProcessLock(void* mutex) : m_mutex(mutex) { OsUtilities::mtx_lock(m_mutex, -1); }
    ~ProcessLock() { OsUtilities::mtx_unlock(m_mutex); }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

  private:
    void* m_mutex;
};

}  // namespace vrk::filter
