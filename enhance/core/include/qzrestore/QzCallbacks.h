#pragma once

#include <qzrestore/qzrestore_export.h>

#include <cstdint>

// The engine's three process-wide hooks and its report routine. Each hook is
// one variable: installing a hook while an operation runs on another thread
// is not supported.
extern "C" {

// Receives the failing routine's name and the message before a routine
// returns a failure. Both texts belong to the engine and live only during the
// call. Tile workers report from their own threads: the callback must be safe
// for concurrent calls.
typedef void (*QZ_ErrorTraceCallback)(const char* routine, const char* message);

// Receives (done, total) from long operations, on the caller's thread. A
// non-zero answer asks the running operation to stop (status 29). A negative
// total announces a phase of a composite operation to its own mapper.
typedef int32_t (*QZ_ProgressCallback)(int32_t done, int32_t total);

// Consulted with a parameter set's full ID word before the set runs; a
// non-zero answer refuses it (status 31).
typedef int32_t (*QZ_PFTCallback)(int32_t id);

// Each setter installs its hook (null removes it) and returns the one that
// was installed before.
QZRESTORE_EXPORT QZ_ErrorTraceCallback QZ_SetupErrorTraceCallback(QZ_ErrorTraceCallback callback);
QZRESTORE_EXPORT QZ_ProgressCallback QZ_SetupProgressCallback(QZ_ProgressCallback callback);
QZRESTORE_EXPORT QZ_PFTCallback QZ_SetupPFTCallback(QZ_PFTCallback callback);

// Reports a failure of routine: formats the message (at most 1023
// characters reach the callback) for the error-trace callback and, at trace
// level 1, echoes it to standard error.
QZRESTORE_EXPORT void QZ_LogMessage(const char* routine, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // extern "C"
