#pragma once

#include <qzrestore/qzrestore_export.h>

#include <cstdint>

// The engine's three process-wide hooks and its report routine. Each hook is
// one variable: installing a hook while an operation runs on another thread
// is not supported.
//
// Runs. Every call that enhances or restores an image (QZ_ImageEnhancement,
// QZ_ImageEnhancement2, QZ_IEObjectEnhance, QZ_IEObjectSortParameters, the
// tiled restores, the two-band, FUSE and latitude restorations, each step of
// the multi-band enhancement), QZ_ImageRestoreDLLExit and the QZ_BoardErrorInfo
// codes that change the engine's or the convolution library's switches is a
// run: it owns the engine's process-wide state (these hooks as its progress
// mappers stand over them, the mappers' phases, the level tables, the
// convolution library's session) for its whole length. One run at a time
// runs in the process: a run called from another thread waits until the
// running one has returned.
//
// What a callback may call. The callbacks are called inside a run (the error
// trace also inside other operations), and may call any function of the
// engine, with these answers:
// - A run is refused with 36, traced "Refused: called from a callback of a
//   running operation", whatever object or image it names
//   (QZ_BoardErrorInfo answers -1): the running one keeps the state. This
//   holds for the error-trace callback on a tile worker's thread too.
// - An enhancement object that the running operation uses refuses every
//   change and its destroy with 36, traced "Object in use by a running
//   operation" (QzEnhancementObjects.h). The one being enhanced answers the
//   questions that only read it (entry count, entries, speed table, writing
//   its parameter file); the one being sorted, which the sort reorders,
//   refuses those too.
// - Everything else runs as it would outside: making, filling, masking,
//   reading and writing other objects, reading and writing parameter files,
//   the status texts, QZ_ImageRestoreDLLInit (which finds the engine up).
// The running operation goes on unchanged and returns what it returns
// without the callback's calls. A report made from inside the error-trace
// callback (a call it makes being refused) is not handed to it again.
// A callback must not free or change what the running call was handed (its
// images, sets, band records and masks), nor wait for another thread that
// calls the engine: that thread's run waits for this one. Replacing a hook
// from a callback is not refused: the reports that follow go to the new
// hook, and an operation that maps its phases' progress puts back, when it
// ends, the progress callback it found when it started.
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

// 1 while the calling thread is inside a callback the engine is calling (the
// hooks above, a latitude correction's level functions; an error trace on a
// tile worker's thread among them), else 0. A client that
// runs its calls one at a time under a lock of its own asks it so that a
// call from a hook of its running operation does not wait for that lock:
// the thread holding it waits for the running operation, and so for the
// hook's return.
QZRESTORE_EXPORT int32_t QZ_InsideCallback();

// Reports a failure of routine: formats the message (at most 1023
// characters reach the callback) for the error-trace callback and, at trace
// level 1, echoes it to standard error.
QZRESTORE_EXPORT void QZ_LogMessage(const char* routine, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // extern "C"
