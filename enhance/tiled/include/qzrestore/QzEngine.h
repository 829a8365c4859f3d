#pragma once

#include <qzrestore/qzrestore_export.h>

#include <cstdint>

// Engine start-up and shutdown, and the caller's window onto the convolution
// library's error and control queries.
extern "C" {

// Starts the convolver thread, the convolution lock and the code-path
// switches, then opens the convolution library (a and b go to Conv_open,
// which ignores them). Once the engine is up, later calls return 0 at once;
// concurrent first calls start it once.
QZRESTORE_EXPORT int32_t QZ_ImageRestoreUsrDLLInit(int32_t a, int32_t b);
// QZ_ImageRestoreUsrDLLInit(0, 0).
QZRESTORE_EXPORT int32_t QZ_ImageRestoreDLLInit();
// Stops the convolver thread and closes the convolution library; the next
// initialisation starts both again. Returns 0. A run (QzCallbacks.h) in
// progress on another thread is waited for; from one of the engine's
// callbacks the call is refused with 36 and nothing stops.
// Across a restart the processor type forced with QZ_BoardErrorInfo(100) holds,
// here and in the convolution library, and so does a mode request refused with
// its code 23. Everything else is set anew: the start-up decides the stages'
// code paths from the processor type and tells the library the format in which
// they read its results (the library keeps its output modes when it is closed),
// and every restore tells it again and sets the library's convolution path,
// with its tile step and averaging prescale (the path keywords, too, outlive a
// close). The entry layer (qzie) starts the engine again after an exit as it
// starts a fresh process's. So from a restart on, every entry gives the images
// of a process that forced the same type before its first start-up and made the
// same calls since; what ran or was switched before the restart does not show
// (words written into the library through Conv_pointer_fetch aside).
QZRESTORE_EXPORT int32_t QZ_ImageRestoreDLLExit();

// Codes below 100 go to Conv_err_info unchanged. Code 100 forces the
// processor type read from *number (2 no SSE, 3 SSE only, 4 SSE and SSE2)
// here and in the convolution library and returns the library's answer to
// its code 25, which is -1: a valid type gives -1 too, so the result does
// not tell whether the type was taken. Any other type prints a message,
// returns to automatic detection and gives -1; a null number gives -1 and
// changes nothing. Codes above 100 give -1. Code 100 and the codes that set
// the library's modes (21, 23, 25, 27) are runs (QzCallbacks.h): from one of
// the engine's callbacks they give -1 and change nothing. Output modes given
// with codes 21 and 27 (or straight to Conv_err_info, from any thread) hold
// until the next start-up or restore: every restore, mode requests refused
// (code 23) or not, sets the ones its stages read and holds them to its end
// in one step, so that a word written while it runs takes effect after it.
QZRESTORE_EXPORT int32_t QZ_BoardErrorInfo(int32_t code, int32_t* number, const char** text);

}  // extern "C"
