#include "EnhancementRun.h"

#include <qzrestore/QzCallbacks.h>

#include <mutex>

namespace vrk::qz {

namespace {

// Held by the thread whose run it is, from its outermost claim to the end of
// that claim.
std::mutex& runLock() {
    static std::mutex lock;
    return lock;
}

thread_local int32_t t_claims = 0;
thread_local int32_t t_callbacks = 0;

}  // namespace

EnhancementRun::EnhancementRun(const char* routine) {
    if (insideCallback()) {
        QZ_LogMessage(routine, "Refused: called from a callback of a running operation");
        return;
    }
    if (t_claims == 0) {
        runLock().lock();
    }
    ++t_claims;
    m_held = true;
}

EnhancementRun::~EnhancementRun() {
    if (m_held && --t_claims == 0) {
        runLock().unlock();
    }
}

CallbackScope::CallbackScope() {
    ++t_callbacks;
}

CallbackScope::~CallbackScope() {
    --t_callbacks;
}

bool insideCallback() {
    return t_callbacks > 0;
}

}  // namespace vrk::qz
