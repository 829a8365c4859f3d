#include <kelda/tuv.h>
#include <qzie/QzieEngineWait.h>
#include <qzie/QzieObjects.h>
#include <qzie/QzieStatus.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>
#include <vrk_utils/OsUtilities.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "ProcessLock.h"
#include "RunningApply.h"

void* tuv::m_lock = nullptr;

namespace {

// One line on standard error: the operation, what failed and the entry
// layer's text for the status, with the engine's last failure when asked
// (it says, for example, that the file has no speeds to choose by).
void reportStatus(const char* what, int status, bool withLastFailure = false) {
    char text[QZIE_ERROR_STRING_SIZE];
    std::fprintf(stderr, "%s: %s\n", what,
                 QZIE_ErrorString(status, text, sizeof text, withLastFailure ? 1 : 0));
}

// Refuses, before anything is touched, a member that would change or release
// the object a running filter uses: it was called from one of the engine's
// callbacks while that filter runs (any other call waits for the filter's
// end), and the engine would refuse it with status 36, whose text names
// another cause.
bool refusedInUse(const IEObject* handle, const char* member) {
    if (handle == nullptr || handle != vrk::filter::runningApply()) {
        return false;
    }
    std::fprintf(stderr, "kelda::%s(): the enhancement object is in use by a running apply\n",
                 member);
    return true;
}

}  // namespace

void* tuv::lockHandle() {
    // Two threads arriving together still make one mutex.
    static std::once_flag created;
    std::call_once(created, [] { m_lock = OsUtilities::mtx_create(); });
    return m_lock;
}

tuv::tuv() = default;

tuv::~tuv() = default;

// The getters read under the lock too: a tuv may be used from several
// threads, whose init, destroy and masks change these under it.
bool tuv::isValid() const {
    const vrk::filter::ProcessLock lock(lockHandle());
    return m_handle != nullptr;
}

bool tuv::isInitialized() const {
    const vrk::filter::ProcessLock lock(lockHandle());
    return m_initialized;
}

bool tuv::hasMask() const {
    const vrk::filter::ProcessLock lock(lockHandle());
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
    if (refusedInUse(m_handle, "init")) {
        return false;
    }
    IEObject* made = nullptr;
    if (const int status = QZIE_IEObjectCreate(&made); status != 0) {
        m_initialized = false;
        reportStatus("kelda::init(): cannot make an enhancement object", status);
        return false;
    }
    // Nothing else could release the object an earlier init made: a program
    // that loads parameter files again and again would keep every one. The
    // new object is made first: a filter that cannot make one keeps its own.
    if (m_handle != nullptr) {
        QZIE_IEObjectDestroy(&m_handle);
    }
    m_initialized = false;
    m_handle = made;
    // A new object starts without a region mask, whatever the one before had.
    m_hasMask = false;
    int count = 0;
    if (const int status = QZIE_IEObjectReadParameterFile(m_handle, path, &count); status != 0) {
        const std::string what = std::string("kelda::init(): cannot read parameter file \"") +
                                 (path != nullptr ? path : "") + "\"";
        reportStatus(what.c_str(), status);
        return false;
    }
    m_initialized = true;
    return true;
}

bool tuv::destroy() {
    const vrk::filter::ProcessLock lock(lockHandle());
    if (refusedInUse(m_handle, "destroy")) {
        return false;
    }
    if (const int status = QZIE_IEObjectDestroy(&m_handle); status != 0) {
        reportStatus("kelda::destroy(): no enhancement object to release", status);
        return false;
    }
    m_handle = nullptr;
    m_initialized = false;
    // The mask went with the object.
    m_hasMask = false;
    return true;
}

bool tuv::filter(const unsigned char* in, unsigned char* out, int width, int height, int index,
                 bool useIndex) {
    // The handle is read under the lock: another thread's init or destroy
    // changes it under the same lock.
    const vrk::filter::ProcessLock lock(lockHandle());
    // One enhancement runs at a time, and a callback of the engine's is
    // called inside one (or inside another operation of the engine): the
    // engine would refuse this one with status 36, whose text names another
    // cause.
    if (QZ_InsideCallback() != 0) {
        std::fputs("kelda::apply(): refused: called from a callback of the enhancement engine\n",
                   stderr);
        return false;
    }
    if (!isValid()) {
        std::fputs("kelda::apply(): no enhancement object: call init first\n", stderr);
        return false;
    }
    // The lock is left while the engine runs (and may first wait for another
    // thread's run, whose callbacks take it); the mark keeps the calls from
    // callbacks off the object meanwhile, and the host calls' mutex, which
    // this call keeps, every other thread's call that would change it.
    const vrk::filter::ApplyRunning running(m_handle);
    vrk::filter::EngineRunUnlocked unlocked(lockHandle());
    const int status =
        vrk::qzie::enhance(m_handle, in, out, QZIE_DATA_GRAY8, height, width, 0, 0, index,
                           useIndex ? QZIE_MODE_INDEX : QZIE_MODE_SPEED, unlocked);
    if (status != 0) {
        // The entry layer records a reason only when it refuses a speed; any
        // other failure comes from the engine, and a reason kept from an
        // earlier refusal would be shown as its own.
        const bool speedRefused = !useIndex && (status == vrk::qz::kUnrecognizedParameterFile ||
                                                status == vrk::qz::kBadHandle);
        reportStatus("kelda::apply(): the image could not be filtered", status, speedRefused);
    }
    return status == 0;
}

bool tuv::applyMask(const unsigned char* mask, int width, int height) {
    const vrk::filter::ProcessLock lock(lockHandle());
    if (refusedInUse(m_handle, "setMask")) {
        return false;
    }
    if (m_hasMask) {
        removeMask();
    }
    if (const int status = QZIE_IEObjectCreateMask(m_handle, mask, height, width); status != 0) {
        reportStatus("kelda::setMask(): cannot set the region mask", status);
        return false;
    }
    m_hasMask = true;
    return true;
}

bool tuv::removeMask() {
    const vrk::filter::ProcessLock lock(lockHandle());
    if (!m_hasMask || refusedInUse(m_handle, "removeMask")) {
        return false;
    }
    if (const int status = QZIE_IEObjectDestroyMask(m_handle); status != 0) {
        reportStatus("kelda::removeMask(): cannot remove the region mask", status);
        return false;
    }
    m_hasMask = false;
    return true;
}
