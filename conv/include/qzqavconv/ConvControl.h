#pragma once

#include <qzqavconv/qzqavconv_export.h>

#include <cstdint>

// Control entry points of the convolution library. The library keeps one
// process-wide state and no handles; the board-era calls (open, initialize,
// close) succeed without effect because all work is done on the host.
// Conv_open and Conv_err_info read and set what they touch (the switches,
// the error record, the set-shape flags) under one lock, which the kernel
// set-up, the convolution and the keywords of QZ_GetOverlap take too where
// they read or write the same: any threads may call these two at once, the
// shares of a runWithHelpers task among them, also while another thread's
// set-up or convolution runs. A change of the switches while a convolution
// runs takes effect for the convolutions that follow; one while a run that
// holds them runs (SwitchHold.h), for the runs that follow. The set-shape
// flags change whole, once per set-up: a query meets those of the set-up
// before or those of the set-up after, never a mixture or zeros between. Conv_pointer_fetch
// hands out the library's own words, which no lock guards: it and the
// session (ConvSession.h) are for one client at a time.
extern "C" {

// Both arguments are ignored. Decides again whether the SIMD paths may run.
QZQAVCONV_EXPORT int32_t Conv_open(int32_t unused1, int32_t unused2);
QZQAVCONV_EXPORT int32_t Conv_open_freq(int32_t unused1, int32_t unused2, int32_t unused3);
// Readiness test of the session operations; always ready (0).
QZQAVCONV_EXPORT int32_t Conv_initialize();
// Releases the planes kept for later convolutions, and nothing else: every
// switch outlives it and holds for whoever opens the library next. The
// processor mode (code 25), the group output modes (codes 21 and 27), the
// path modes of the keywords (KernelQueries.h), the refusal of code 23, the
// column offset and the kernel slots stay as they were; Conv_open decides
// only the SIMD paths again, from the processor mode. A client that relies
// on a switch sets it when it starts (the enhancement engine sets the
// output modes at every start-up, and the output modes and the path modes
// with every restore's hold, SwitchHold.h).
QZQAVCONV_EXPORT int32_t Conv_close();
// Prints a three-line banner with the value of a to standard output.
QZQAVCONV_EXPORT int32_t Conv_testfun(int32_t a);

// Query and control entry: the last error (codes 0, 1), version texts (3, 9),
// the current routine (4), the group output modes (21, 27), the processor
// mode (25), the set-shape flags of the last kernel set-up (26, 29, 30) and a
// few codes kept for old clients. Codes outside 0..30 give -1.
QZQAVCONV_EXPORT int32_t Conv_err_info(int32_t code, int32_t* number, const char** text);

// Pointers into the library state for debugging clients: 1 the expanded
// float kernel, 2 the column offset, 10..15 the active orientation,
// averaging and enhancement sets (cells, then side). Any other id: null.
QZQAVCONV_EXPORT void* Conv_pointer_fetch(int32_t id);

}  // extern "C"
