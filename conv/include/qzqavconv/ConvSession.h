#pragma once

#include <qzqavconv/qzqavconv_export.h>

#include <cstdint>

// The convolution session: one per process, used by one client at a time from
// the image load to the session close. Results: 0 success, -1 failure (most
// with an error record, see Conv_err_info), -2 not ready or not supported.
extern "C" {

// Selects the active orientation, averaging and enhancement sets by name
// (lower case; text from a ':' on is ignored) and copies them into the slot
// table. flags is not used. -1 with error 13, 14 or 15 for an unknown name.
QZQAVCONV_EXPORT int32_t Conv_enh_setup(const char* orientName, const char* averName,
                                        const char* enhName, int32_t flags);

// Not in use: prints a notice and gives -2.
QZQAVCONV_EXPORT int32_t Conv_ibuf_load(int32_t unused1, int32_t unused2, int32_t unused3);
// Registers rows x rowLength 16-bit samples (the caller keeps them valid until
// the convolutions on them have returned). inbuf must be 1; 0 gives -2. The
// size is checked by Conv_convolve, which refuses (-1) fewer than 1 row and a
// rowLength below 4 or not a multiple of 4 (of 32 on the integer path, which
// the "PMA_CONV" keyword of QZ_GetOverlap turns on).
QZQAVCONV_EXPORT int32_t Conv_ibuf_sized_load(int32_t inbuf, const void* image, int32_t rows,
                                              int32_t rowLength, int32_t sampleType);
// Convolves the registered image with the filters of kernelId (0, 8: the
// orientation set; 16 averaging; 20, 24 enhancement; 64 and above loaded
// slots). countWord: filter count in its low byte, optionally the computed
// count in the second byte and (negative form) a filter mask in bits 16-30.
// mode 2 writes all filters interleaved into the registered area, mode 3
// plane after plane into it; any other mode keeps library planes, copied into
// outPtrs when given or delivered later by Conv_get_convolved_lines.
// An output plane is rows x (rowLength + 16) 32-bit values, not rows x
// rowLength: each row holds 8 zeros, the row's rowLength results, 8 zeros.
// The values are floats when the kernel group's bit of the Conv_err_info
// code 21 mode word is set (bit 0 orientation ids, 1 averaging, 2
// enhancement, 4 loaded slots), else the results truncated toward zero to
// 32-bit integers. Each of the n buffers of outPtrs takes a whole plane. The
// registered area (16-byte aligned) takes n planes back to back in mode 3;
// in mode 2, rows x (rowLength + 16) x n values, the n filters' values of
// each column side by side (the margins zero), always floats whatever the
// mode word says, and rowLength a multiple of 16 when the group's results
// are tiled (code 27).
QZQAVCONV_EXPORT int32_t Conv_convolve(int32_t inbuf, int32_t kernelId, int32_t countWord,
                                       void** outPtrs, int32_t mode);
// Registers the destination area and its line count.
QZQAVCONV_EXPORT int32_t Conv_spawn_convolution_request(void* area, int32_t lines);
// Registers the area like Conv_spawn_convolution_request, then delivers the
// next lines; the delivery's result (-1 for a refused copy).
QZQAVCONV_EXPORT int32_t Conv_get_lines(void* area, int32_t lines);
// Delivers the next registered number of lines of every result plane into the
// registered area; 0 at once when the results were already delivered.
QZQAVCONV_EXPORT int32_t Conv_get_convolved_lines();
// Releases what the session still holds; a second close releases nothing.
QZQAVCONV_EXPORT int32_t Conv_CloseConvSession();

}  // extern "C"
