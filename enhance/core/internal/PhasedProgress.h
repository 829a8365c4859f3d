#pragma once

#include <qzrestore/QzCallbacks.h>

#include <atomic>
#include <cstdint>
#include <span>

namespace vrk::qz {

// Where the reports of one phase land: done of total becomes
// base + done x share / total, out of span.
struct ProgressPhase {
    int32_t base = 0;
    int32_t share = 0;
    int32_t span = 0;
};

// The state of one progress mapper. An operation made of phases installs its
// mapper in place of the caller's progress callback; each phase reports its
// own (done, total), and the mapper hands the report on to the callback it
// replaced, moved into the phase's share of one range. The callback
// interface takes a plain function, so every mapper is a function of its own
// over one of these; like the installed callback, the state is process-wide.
class PhasedProgress {
  public:
    // Phases 1..n of the table are announced by the totals -1..-n; a mapper
    // with no table starts its phases itself.
    explicit PhasedProgress(std::span<const ProgressPhase> phases = {}) : m_phases(phases) {}
    PhasedProgress(const PhasedProgress&) = delete;
    PhasedProgress& operator=(const PhasedProgress&) = delete;

    // Total -n starts phase n of the table and returns 0. A positive total
    // is mapped into the running phase and handed on, and the callback's
    // answer returned; any other report is passed over. With no callback to
    // hand on to, nothing is recorded and 0 returned.
    int32_t report(int32_t done, int32_t total);
    // Starts a phase of the mapper's own making; nothing without a callback.
    void start(const ProgressPhase& phase);
    // Hands the start of the running phase on: (base, span).
    int32_t reportStart() const;
    // The running phase; a span of 0 while none runs.
    ProgressPhase running() const;

  private:
    friend class PhasedProgressScope;

    std::span<const ProgressPhase> m_phases;
    std::atomic<QZ_ProgressCallback> m_forward{nullptr};
    // Atomics only so that a report from a worker stays well defined; the
    // phases of one operation start on its caller's thread.
    std::atomic<int32_t> m_base{0};
    std::atomic<int32_t> m_share{0};
    std::atomic<int32_t> m_span{0};
};

// Installs a mapper for the life of the scope: the callback it replaces is
// the one its reports go on to, and no phase runs yet. On every way out the
// replaced callback is back in place and the mapper's state is what it was
// before, so that one mapped operation may run inside another.
class PhasedProgressScope {
  public:
    PhasedProgressScope(PhasedProgress& progress, QZ_ProgressCallback mapper);
    PhasedProgressScope(const PhasedProgressScope&) = delete;
    PhasedProgressScope& operator=(const PhasedProgressScope&) = delete;
    ~PhasedProgressScope();

  private:
    PhasedProgress& m_progress;
    QZ_ProgressCallback m_replaced;
    QZ_ProgressCallback m_forwardBefore;
    ProgressPhase m_runningBefore;
};

}  // namespace vrk::qz
