/*
 * Wraps a pthread mutex that exists only between create and close, with a one-shot switch that
 * makes the next create fail.
 */
#include "ConvolutionLock.h"

#include <atomic>

#include "EngineState.h"

namespace vrk::qz {

namespace {
std::atomic<bool> g_refuseNextCreate{false};
}  // namespace

bool ConvolutionLock::create() {
    if (m_created) {
        return true;
    }
    // exchange clears the switch, so only one create is refused.
    if (g_refuseNextCreate.exchange(false)) {
        return false;
    }
    m_created = pthread_mutex_init(&m_mutex, nullptr) == 0;
    return m_created;
}

void ConvolutionLock::close() {
    // The flag gates the destroy, so closing twice destroys once.
    if (m_created) {
        pthread_mutex_destroy(&m_mutex);
        m_created = false;
    }
}

bool ConvolutionLock::lock() {
    return m_created && pthread_mutex_lock(&m_mutex) == 0;
}

void ConvolutionLock::unlock() {
    if (m_created) {
        pthread_mutex_unlock(&m_mutex);
    }
}

void ConvolutionLock::refuseNextCreate() {
    g_refuseNextCreate = true;
}

ConvolutionLock& convolutionLock() {
    return engineState().convolutionLock;
}

}  // namespace vrk::qz
