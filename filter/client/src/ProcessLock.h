#pragma once

#include <qzie/QzieEngineWait.h>

namespace vrk::filter {

// Holds the filter client's process-wide mutex for one scope. The mutex is
// recursive, so a member that holds it may call another that takes it too.
// A failed wait is not treated specially: the caller goes on.
//
// Nobody holds the process-wide mutex while waiting for the engine: an
// apply lets go of it for the engine's run (EngineRunUnlocked), which may
// wait for another thread's run, whose callbacks take it. So a call from
// any of the engine's callbacks, of whatever operation on whatever thread,
// takes it like every call, and waits only for entry-layer work, never for
// an apply. A call made outside the engine's callbacks also holds the host
// calls' mutex, which an apply keeps for its whole length: such calls still
// run one at a time, an apply among them, while the calls from callbacks,
// which would wait for the engine there, never take it.
class ProcessLock {
  public:
    explicit ProcessLock(void* mutex);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

  private:
    void* m_mutex;
    bool m_host = false;
};

// Lets go of every hold the calling thread has on the process-wide mutex
// while the engine runs an apply's enhancement, and takes them again after.
class EngineRunUnlocked final : public vrk::qzie::EngineWait {
  public:
    explicit EngineRunUnlocked(void* mutex) : m_mutex(mutex) {}
    void leave() override;
    void enter() override;

  private:
    void* m_mutex;
    int m_holds = 0;
};

}  // namespace vrk::filter
