/*
 * Scales the progress reports of a phased operation into one range and forwards them to the
 * callback a PhasedProgressScope found installed. A negative total -k starts phase k from the
 * table. Later done/total reports map into that phase's share above its base and are reported
 * against its span. The scope installs the mapper and resets the phases. When it ends it restores
 * the previous callback and phase state, so scopes nest.
 */
#include "PhasedProgress.h"

#include <cstddef>

#include "CallbackState.h"
#include "EnhancementRun.h"

namespace vrk::qz {

int32_t PhasedProgress::report(int32_t done, int32_t total) {
    const QZ_ProgressCallback forward = m_forward.load();
    if (forward == nullptr) {
        return 0;
    }
    const auto phases = static_cast<int32_t>(m_phases.size());
    if (total < 0 && total >= -phases) {
        start(m_phases[static_cast<std::size_t>(-total - 1)]);
        return 0;
    }
    // span is 0 until a phase starts, so reports before the first phase are dropped.
    if (total <= 0 || m_span.load() == 0) {
        return 0;
    }
    // The product is taken before the division, in 64 bits so that it
    // cannot overflow.
    const int64_t mapped = int64_t{done} * m_share.load() / total + m_base.load();
    // With phase {50, 80, 180}, 3 of 4 maps to 3 * 80 / 4 + 50 = 110 and goes out as (110, 180).
    const CallbackScope inside;
    return forward(static_cast<int32_t>(mapped), m_span.load());
}

void PhasedProgress::start(const ProgressPhase& phase) {
    if (m_forward.load() == nullptr) {
        return;
    }
    m_base = phase.base;
    m_share = phase.share;
    m_span = phase.span;
}

int32_t PhasedProgress::reportStart() const {
    const QZ_ProgressCallback forward = m_forward.load();
    if (forward == nullptr || m_span.load() == 0) {
        return 0;
    }
    const CallbackScope inside;
    return forward(m_base.load(), m_span.load());
}

ProgressPhase PhasedProgress::running() const {
    return ProgressPhase{m_base.load(), m_share.load(), m_span.load()};
}

PhasedProgressScope::PhasedProgressScope(PhasedProgress& progress, QZ_ProgressCallback mapper)
    : m_progress(progress),
      m_replaced(callbackState().progress.exchange(mapper)),
      m_forwardBefore(progress.m_forward.load()),
      m_runningBefore(progress.running()) {
    m_progress.m_forward = m_replaced;
    m_progress.m_base = 0;
    m_progress.m_share = 0;
    m_progress.m_span = 0;
}

PhasedProgressScope::~PhasedProgressScope() {
    callbackState().progress.store(m_replaced);
    m_progress.m_forward = m_forwardBefore;
    m_progress.m_base = m_runningBefore.base;
    m_progress.m_share = m_runningBefore.share;
    m_progress.m_span = m_runningBefore.span;
}

}  // namespace vrk::qz
