#pragma once

#include <qzie/qzie_export.h>

#include <cstddef>

// Statuses of the entry layer: 0 for success, 1..36 the engine's statuses
// passed through, 257..264 the layer's own codes below. Of its own codes the
// layer itself produces only QZIE_ILLEGAL_FLAGS; the others name failures of
// hardware it no longer drives and are kept for their texts.
enum : short {
    QZIE_PREPROCESS_AVERAGE_FAILED = 257,
    QZIE_ILLEGAL_ROI = 258,
    QZIE_INCOMPATIBLE_HW = 259,
    QZIE_HW_OPEN_FAILED = 260,
    QZIE_ILLEGAL_FLAGS = 262,
    QZIE_IMAGE_LUT_FAILED = 263,
    QZIE_ADAPTIVE_LUT_FAILED = 264,
};

// The longest text QZIE_ErrorString can write, its terminating zero
// included: the longest status text and the appended last failure.
inline constexpr std::size_t QZIE_ERROR_STRING_SIZE = 55 + 514;

extern "C" {

// Writes the text of code (its low 16 bits, taken as signed) into buffer and
// returns buffer. With append non-zero and a failure text recorded, ". ", the
// text and "." follow. buffer must hold QZIE_ERROR_STRING_SIZE bytes.
QZIE_EXPORT char* QZIE_ErrorString(int code, char* buffer, int append);

}  // extern "C"

// The same into a buffer of size bytes: the text is cut to fit and always
// terminated (nothing is written when size is 0).
QZIE_EXPORT char* QZIE_ErrorString(int code, char* buffer, std::size_t size, int append);
