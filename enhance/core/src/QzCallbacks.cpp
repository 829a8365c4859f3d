#include <qzrestore/QzCallbacks.h>

#include <cstdarg>
#include <cstdio>

#include "CallbackState.h"
#include "EnhancementRun.h"

namespace vrk::qz {

namespace {

// Set while the error-trace callback runs on this thread: a report made
// from inside it (a call it makes that is refused) is not handed to it
// again, which could recurse without end.
thread_local bool t_tracing = false;

}  // namespace

CallbackState& callbackState() {
    static CallbackState state;
    return state;
}

int32_t reportProgress(int32_t done, int32_t total) {
    const QZ_ProgressCallback callback = callbackState().progress.load();
    if (callback == nullptr) {
        return 0;
    }
    const CallbackScope inside;
    return callback(done, total);
}

bool parameterSetRefused(int32_t id) {
    const QZ_PFTCallback hook = callbackState().parameterKind.load();
    if (hook == nullptr) {
        return false;
    }
    const CallbackScope inside;
    return hook(id) != 0;
}

}  // namespace vrk::qz

QZ_ErrorTraceCallback QZ_SetupErrorTraceCallback(QZ_ErrorTraceCallback callback) {
    return vrk::qz::callbackState().errorTrace.exchange(callback);
}

QZ_ProgressCallback QZ_SetupProgressCallback(QZ_ProgressCallback callback) {
    return vrk::qz::callbackState().progress.exchange(callback);
}

QZ_PFTCallback QZ_SetupPFTCallback(QZ_PFTCallback callback) {
    return vrk::qz::callbackState().parameterKind.exchange(callback);
}

int32_t QZ_InsideCallback() {
    return vrk::qz::insideCallback() ? 1 : 0;
}

void QZ_LogMessage(const char* routine, const char* format, ...) {
    vrk::qz::CallbackState& state = vrk::qz::callbackState();
    const QZ_ErrorTraceCallback callback = state.errorTrace.load();
    if (callback != nullptr && !vrk::qz::t_tracing) {
        // vsnprintf cuts a longer message at the buffer's end.
        char message[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        const vrk::qz::CallbackScope inside;
        vrk::qz::t_tracing = true;
        callback(routine, message);
        vrk::qz::t_tracing = false;
    }
    if (state.traceLevel.load() == 1) {
        std::fprintf(stderr, "\nMessage from %s:\"", routine);
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
        std::fputs("\"\n", stderr);
    }
}
