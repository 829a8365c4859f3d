#include "ProcessLock.h"

#include <qzrestore/QzCallbacks.h>
#include <vrk_utils/OsUtilities.h>

#include <mutex>

namespace vrk::filter {

namespace {

// Made once and never destroyed: a kelda of static storage duration takes
// it in its destructor, after the runtime has destroyed what it could.
std::recursive_mutex& hostCalls() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// How many holds the calling thread has on the process-wide mutex, so that
// an apply can let go of all of them for the engine's run. A plain integer:
// nothing to destroy when the thread or the program ends.
thread_local int t_holds = 0;

}  // namespace

ProcessLock::ProcessLock(void* mutex) : m_mutex(mutex) {
    if (QZ_InsideCallback() == 0) {
        hostCalls().lock();
        m_host = true;
    }
    OsUtilities::mtx_lock(m_mutex, -1);
    ++t_holds;
}

ProcessLock::~ProcessLock() {
    --t_holds;
    OsUtilities::mtx_unlock(m_mutex);
    if (m_host) {
        hostCalls().unlock();
    }
}

void EngineRunUnlocked::leave() {
    m_holds = t_holds;
    for (int i = 0; i < m_holds; ++i) {
        OsUtilities::mtx_unlock(m_mutex);
    }
    t_holds = 0;
}

void EngineRunUnlocked::enter() {
    for (int i = 0; i < m_holds; ++i) {
        OsUtilities::mtx_lock(m_mutex, -1);
    }
    t_holds = m_holds;
}

}  // namespace vrk::filter
