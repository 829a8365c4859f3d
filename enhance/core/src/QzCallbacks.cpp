#include <qzrestore/QzCallbacks.h>

#include <cstdarg>
#include <cstdio>

#include "CallbackState.h"

namespace vrk::qz {

CallbackState& callbackState() {
    static CallbackState state;
    return state;
}

int32_t reportProgress(int32_t done, int32_t total) {
    const QZ_ProgressCallback callback = callbackState().progress.load();
    return callback != nullptr ? callback(done, total) : 0;
}

bool parameterSetRefused(int32_t id) {
    const QZ_PFTCallback hook = callbackState().parameterKind.load();
    return hook != nullptr && hook(id) != 0;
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

void QZ_LogMessage(const char* routine, const char* format, ...) {
    vrk::qz::CallbackState& state = vrk::qz::callbackState();
    const QZ_ErrorTraceCallback callback = state.errorTrace.load();
    if (callback != nullptr) {
        // vsnprintf cuts a longer message at the buffer's end.
        char message[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        callback(routine, message);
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
