#pragma once

#include <cstddef>
#include <cstdint>

// Staging of the client image into a bordered float image for the float
// path: row B + r holds image row r with B copies of its first sample before
// and of its last sample after; rows above and below repeat the first and
// last staged image rows. Values are the exact samples, no scaling.

constexpr int32_t kStageFormatU8 = 5;
constexpr int32_t kStageFormatS16 = 2;
constexpr int32_t kStageFormatU16 = 13;

// Each (source, L, R, destination, pitch P, border B) -> 0. The destination
// holds P x (R + 2B) floats, P >= L + 2B. 8-bit rows occupy an even number
// of bytes (one unused byte after an odd-length row).
int32_t stage_u8_to_float(const void* source, int32_t rowLength, int32_t rows, float* staged,
                          int32_t pitch, int32_t border);
int32_t stage_s16_to_float(const void* source, int32_t rowLength, int32_t rows, float* staged,
                           int32_t pitch, int32_t border);
int32_t stage_u16_to_float(const void* source, int32_t rowLength, int32_t rows, float* staged,
                           int32_t pitch, int32_t border);

// Allocates (w + extent - 1) x (h + extent - 1) floats, 32-byte aligned, plus
// one spare zeroed row for reads shifted by a client's column offset, and
// stages image by format (low 6 bits: 5, 2 or 13). -1 when the buffer cannot
// be had; -2 (buffer released) for another format; else 0 with *staged set.
int32_t Conv_stage_input(const void* image, float** staged, int32_t w, int32_t h, int32_t extent,
                         int32_t format);

namespace vrk::conv {
// The size of the block Conv_stage_input stages into (a block of that size
// kept from an earlier convolution serves).
size_t stagedBytes(int32_t w, int32_t h, int32_t extent);
// Such a block (kept or new, its spare row zeroed), or null.
float* takeStagedBlock(int32_t w, int32_t h, int32_t extent);
// Stages rows [first, end) of the h + extent - 1 staged rows into a block of
// Conv_stage_input's layout: 0, or -2 for a format other than 5, 2 and 13.
int32_t stageRows(const void* image, float* staged, int32_t w, int32_t h, int32_t extent,
                  int32_t format, int32_t first, int32_t end);
}  // namespace vrk::conv
