#include "ProcessLock.h"

#include <qzrestore/QzCallbacks.h>
#include <vrk_utils/OsUtilities.h>

#include "RunningApply.h"

namespace vrk::filter {

ProcessLock::ProcessLock(void* mutex) : m_mutex(mutex) {
    if (QZ_InsideCallback() != 0 && runningApply() != nullptr) {
        callbackMutex().lock();
        // The apply may have ended while this call waited (a callback of
        // another operation of the engine): the call then waits like any
        // other.
        if (runningApply() != nullptr) {
            m_callback = true;
            return;
        }
        callbackMutex().unlock();
    }
    OsUtilities::mtx_lock(m_mutex, -1);
}

ProcessLock::~ProcessLock() {
    if (m_callback) {
        callbackMutex().unlock();
    } else {
        OsUtilities::mtx_unlock(m_mutex);
    }
}

}  // namespace vrk::filter
