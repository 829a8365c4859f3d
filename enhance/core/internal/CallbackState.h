#pragma once

#include <qzrestore/QzCallbacks.h>

#include <atomic>
#include <cstdint>

namespace vrk::qz {

// The engine's process-wide hooks and trace level, kept together. The
// variables are atomics only so that workers reading them while nothing
// writes stay well defined; they are no synchronisation between callers.
struct CallbackState {
    std::atomic<QZ_ErrorTraceCallback> errorTrace{nullptr};
    std::atomic<QZ_ProgressCallback> progress{nullptr};
    std::atomic<QZ_PFTCallback> parameterKind{nullptr};
    // 1 echoes every report to standard error.
    std::atomic<int32_t> traceLevel{0};
};

CallbackState& callbackState();

// Hands (done, total) to the installed progress callback; 0 with none.
int32_t reportProgress(int32_t done, int32_t total);

// True when an installed parameter-kind hook refuses the set with this ID.
bool parameterSetRefused(int32_t id);

// Reinstalls the progress callback it found when it leaves scope: a
// composite operation installs its mapper after creating this guard, so the
// caller's callback is back on every way out.
class ProgressCallbackRestorer {
  public:
    ProgressCallbackRestorer() : m_kept(callbackState().progress.load()) {}
    ProgressCallbackRestorer(const ProgressCallbackRestorer&) = delete;
    ProgressCallbackRestorer& operator=(const ProgressCallbackRestorer&) = delete;
    ~ProgressCallbackRestorer() { QZ_SetupProgressCallback(m_kept); }

    QZ_ProgressCallback kept() const { return m_kept; }

  private:
    QZ_ProgressCallback m_kept;
};

}  // namespace vrk::qz
