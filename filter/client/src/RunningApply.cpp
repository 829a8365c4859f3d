#include "RunningApply.h"

#include <atomic>

namespace vrk::filter {

namespace {

std::atomic<const IEObject*> g_running{nullptr};

}  // namespace

const IEObject* runningApply() {
    return g_running.load();
}

std::recursive_mutex& callbackMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

ApplyRunning::ApplyRunning(const IEObject* handle) {
    const std::lock_guard<std::recursive_mutex> hold(callbackMutex());
    m_before = g_running.exchange(handle);
}

ApplyRunning::~ApplyRunning() {
    const std::lock_guard<std::recursive_mutex> hold(callbackMutex());
    g_running = m_before;
}

}  // namespace vrk::filter
