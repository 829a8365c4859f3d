/*
 * Records which enhancement object is being filtered: ApplyRunning sets one global for its
 * lifetime, and runningApply reads it.
 */
#include "RunningApply.h"

namespace vrk::filter {

namespace {

const IEObject* g_running = nullptr;

}  // namespace

const IEObject* runningApply() {
    return g_running;
}

ApplyRunning::ApplyRunning(const IEObject* handle) {
    g_running = handle;
}

ApplyRunning::~ApplyRunning() {
    g_running = nullptr;
}

}  // namespace vrk::filter
