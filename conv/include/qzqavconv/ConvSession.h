#pragma once

#include <cstdint>

#include <qzqavconv/qzqavconv_export.h>

// The convolution session: one per process, used by one client at a time.
// Results: 0 success, -1 failure (with an error record, see Conv_err_info),
// -2 not ready.
extern "C" {

// Selects the active orientation, averaging and enhancement sets by name
// (lower case; text from a ':' on is ignored) and copies them into the slot
// table. flags is not used. -1 with error 13, 14 or 15 for an unknown name.
QZQAVCONV_EXPORT int32_t Conv_enh_setup(const char* orientName, const char* averName,
                                        const char* enhName, int32_t flags);

}  // extern "C"
