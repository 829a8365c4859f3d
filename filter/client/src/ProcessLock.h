#pragma once

namespace vrk::filter {

// Holds the filter client's process-wide mutex for one scope. The mutex is
// recursive, so a member that holds it may call another that takes it too.
// A failed wait is not treated specially: the caller goes on.
// A call from one of the engine's callbacks of the running apply, on the
// apply's thread or on a tile worker's, holds the callback mutex instead
// (RunningApply.h): the apply's thread holds the process-wide one until
// the engine, and so the callback, has returned.
class ProcessLock {
  public:
    explicit ProcessLock(void* mutex);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

  private:
    void* m_mutex;
    bool m_callback = false;
};

}  // namespace vrk::filter
