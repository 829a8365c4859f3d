#include <kelda/tuv.h>
#include <qzie/QzieObjects.h>
#include <vrk_utils/OsUtilities.h>

#include <mutex>

#include "ProcessLock.h"

void* tuv::m_lock = nullptr;

void* tuv::lockHandle() {
    // Two threads arriving together still make one mutex.
    static std::once_flag created;
    std::call_once(created, [] { m_lock = OsUtilities::mtx_create(); });
    return m_lock;
}

tuv::tuv() = default;

tuv::~tuv() = default;

bool tuv::isValid() const {
    return m_handle != nullptr;
}

bool tuv::isInitialized() const {
    return m_initialized;
}

bool tuv::hasMask() const {
    return m_hasMask;
}

bool tuv::isAvailable() {
    const vrk::filter::ProcessLock lock(lockHandle());
    IEObject* trial = nullptr;
    if (QZIE_IEObjectCreate(&trial) != 0) {
        return false;
    }
    return QZIE_IEObjectDestroy(&trial) == 0;
}

bool tuv::init(const char* path) {
    const vrk::filter::ProcessLock lock(lockHandle());
    m_initialized = false;
    if (QZIE_IEObjectCreate(&m_handle) != 0) {
        return false;
    }
    int count = 0;
    if (QZIE_IEObjectReadParameterFile(m_handle, path, &count) != 0) {
        return false;
    }
    m_initialized = true;
    return true;
}

bool tuv::destroy() {
    const vrk::filter::ProcessLock lock(lockHandle());
    if (QZIE_IEObjectDestroy(&m_handle) != 0) {
        return false;
    }
    m_handle = nullptr;
    m_initialized = false;
    return true;
}

bool tuv::filter(const unsigned char* in, unsigned char* out, int width, int height, int index,
                 bool useIndex) {
    if (!isValid()) {
        return false;
    }
    const vrk::filter::ProcessLock lock(lockHandle());
    return QZIE_IEObjectEnhance(m_handle, in, out, QZIE_DATA_GRAY8, height, width, 0, 0, index,
                                useIndex ? QZIE_MODE_INDEX : QZIE_MODE_SPEED) == 0;
}

bool tuv::applyMask(const unsigned char* mask, int width, int height) {
    if (m_hasMask) {
        removeMask();
    }
    const vrk::filter::ProcessLock lock(lockHandle());
    if (QZIE_IEObjectCreateMask(m_handle, mask, height, width) != 0) {
        return false;
    }
    m_hasMask = true;
    return true;
}

bool tuv::removeMask() {
    if (!m_hasMask) {
        return false;
    }
    const vrk::filter::ProcessLock lock(lockHandle());
    if (QZIE_IEObjectDestroyMask(m_handle) != 0) {
        return false;
    }
    m_hasMask = false;
    return true;
}
