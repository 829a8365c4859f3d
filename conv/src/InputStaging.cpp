/*
 * Converts client images of 8-bit unsigned, 16-bit signed or 16-bit unsigned samples into a
 * bordered float image: each staged row comes from a clamped image row with its edge samples
 * repeated into the border. Three row-layout structs give each format's sample type and row
 * offset, and one template loop does the conversion, chosen at run time between a baseline copy
 * and an AVX2-compiled copy. Conv_stage_input gets a block from takeStagedBlock, which zeroes a
 * spare row after the staged ones, then stages all h + extent - 1 rows through stageRows, which
 * can also stage any sub-range.
 */
#include "InputStaging.h"

#include <algorithm>
#include <cstddef>

#include "AlignedBuffer.h"
#include "ConvState.h"

namespace {

struct U8Rows {
    using Sample = uint8_t;
    static ptrdiff_t rowStart(int32_t row, int32_t rowLength) {
        // 8-bit rows start on even byte offsets: a rowLength of 5 rounds up to 6, so row 2 starts
        // at sample 12.
        return static_cast<ptrdiff_t>(row) * 2 * ((rowLength + 1) / 2);
    }
};
struct S16Rows {
    using Sample = int16_t;
    static ptrdiff_t rowStart(int32_t row, int32_t rowLength) {
        return static_cast<ptrdiff_t>(row) * rowLength;
    }
};
struct U16Rows {
    using Sample = uint16_t;
    static ptrdiff_t rowStart(int32_t row, int32_t rowLength) {
        return static_cast<ptrdiff_t>(row) * rowLength;
    }
};

// Staged rows [first, end): row t holds image row t - border, clamped to the
// image, with border copies of its first and last sample around it. Every
// staged row comes straight from its image row, so stripes of rows may be
// staged apart (and on different threads).
template <typename Rows>
__attribute__((always_inline)) inline int32_t stage(const void* source, int32_t rowLength,
                                                    int32_t rows, float* staged, int32_t pitch,
                                                    int32_t border, int32_t first, int32_t end) {
    using Sample = typename Rows::Sample;
    const Sample* samples = static_cast<const Sample*>(source);
    for (int32_t t = first; t < end; ++t) {
        // Clamping repeats image row 0 for the border rows above and the last image row for those
        // below; with border 2 and 10 rows, staged row 0 reads image row 0 and staged row 13 reads
        // image row 9.
        const int32_t r = std::clamp(t - border, 0, rows - 1);
        const Sample* in = samples + Rows::rowStart(r, rowLength);
        float* out = staged + static_cast<ptrdiff_t>(t) * pitch;
        const float firstSample = static_cast<float>(in[0]);
        const float lastSample = static_cast<float>(in[rowLength - 1]);
        // The row fills exactly rowLength + 2 * border floats, so the pitch must be at least that.
        std::fill(out, out + border, firstSample);
        for (int32_t x = 0; x < rowLength; ++x) {
            out[border + x] = static_cast<float>(in[x]);
        }
        std::fill(out + border + rowLength, out + 2 * border + rowLength, lastSample);
    }
    return 0;
}

// The same loops vectorised for AVX2 (eight samples per instruction), run
// where the processor has it; the conversions are exact either way.
template <typename Rows>
__attribute__((target("avx2"))) int32_t stageAvx2(const void* source, int32_t rowLength,
                                                  int32_t rows, float* staged, int32_t pitch,
                                                  int32_t border, int32_t first, int32_t end) {
    // The same always-inlined body, compiled with AVX2 enabled so its loops may be vectorised;
    // results equal the baseline's because converting these sample types to float is exact.
    return stage<Rows>(source, rowLength, rows, staged, pitch, border, first, end);
}

template <typename Rows>
int32_t stageFastest(const void* source, int32_t rowLength, int32_t rows, float* staged,
                     int32_t pitch, int32_t border, int32_t first, int32_t end) {
    // With no rows, the clamp range 0 .. rows - 1 would be empty, and with no samples,
    // in[rowLength - 1] would lie before the row; returning 0 leaves the block untouched.
    if (rows < 1 || rowLength < 1) {
        return 0;  // no samples to replicate
    }
    return vrk::conv::convSimdLevel() >= vrk::SimdLevel::Avx2
               ? stageAvx2<Rows>(source, rowLength, rows, staged, pitch, border, first, end)
               : stage<Rows>(source, rowLength, rows, staged, pitch, border, first, end);
}

// All staged rows of an image.
template <typename Rows>
int32_t stageWhole(const void* source, int32_t rowLength, int32_t rows, float* staged,
                   int32_t pitch, int32_t border) {
    // Staged rows run from 0 to rows + 2 * border - 1: one border of rows above the image and one
    // below.
    return stageFastest<Rows>(source, rowLength, rows, staged, pitch, border, 0, rows + 2 * border);
}

}  // namespace

int32_t stage_u8_to_float(const void* source, int32_t rowLength, int32_t rows, float* staged,
                          int32_t pitch, int32_t border) {
    return stageWhole<U8Rows>(source, rowLength, rows, staged, pitch, border);
}

int32_t stage_s16_to_float(const void* source, int32_t rowLength, int32_t rows, float* staged,
                           int32_t pitch, int32_t border) {
    return stageWhole<S16Rows>(source, rowLength, rows, staged, pitch, border);
}

int32_t stage_u16_to_float(const void* source, int32_t rowLength, int32_t rows, float* staged,
                           int32_t pitch, int32_t border) {
    return stageWhole<U16Rows>(source, rowLength, rows, staged, pitch, border);
}

int32_t Conv_stage_input(const void* image, float** staged, int32_t w, int32_t h, int32_t extent,
                         int32_t format) {
    vrk::conv::AlignedPtr<float> buffer(vrk::conv::takeStagedBlock(w, h, extent));
    if (!buffer) {
        return -1;
    }
    // For odd extent, h + extent - 1 equals h + 2 * border; with extent 5 and h 10, rows 0 through
    // 13 are staged.
    const int32_t result =
        vrk::conv::stageRows(image, buffer.get(), w, h, extent, format, 0, h + extent - 1);
    // On an unknown format AlignedPtr's destructor frees the block and *staged is left as it was;
    // on success release() hands ownership to the caller.
    if (result == -2) {
        return -2;
    }
    *staged = buffer.release();
    return result;
}

namespace vrk::conv {

size_t stagedBytes(int32_t w, int32_t h, int32_t extent) {
    const size_t pitch = static_cast<size_t>(w + extent - 1);
    // One row is added beyond the h + extent - 1 staged rows: w 100, h 50 and extent 5 give pitch
    // 104 and 56 rows, so 5824 floats or 23296 bytes.
    return pitch * (static_cast<size_t>(h + extent - 1) + 1) * sizeof(float);
}

float* takeStagedBlock(int32_t w, int32_t h, int32_t extent) {
    float* block = static_cast<float*>(takePlaneBlock(stagedBytes(w, h, extent)));
    if (block != nullptr) {
        // The spare row keeps reads of the last rows inside the block when a
        // client's column offset moves them right.
        const int32_t pitch = w + extent - 1;
        float* spare = block + static_cast<ptrdiff_t>(pitch) * (h + extent - 1);
        std::fill(spare, spare + pitch, 0.0f);
    }
    return block;
}

int32_t stageRows(const void* image, float* staged, int32_t w, int32_t h, int32_t extent,
                  int32_t format, int32_t first, int32_t end) {
    const int32_t pitch = w + extent - 1;
    // For odd extent, w + 2 * border equals w + extent - 1, so a staged row fills its pitch
    // exactly.
    const int32_t border = extent / 2;
    // Only the low 6 bits select the format, so 64 + 5 still stages as 8-bit.
    switch (format & 63) {
        case kStageFormatU8:
            return stageFastest<U8Rows>(image, w, h, staged, pitch, border, first, end);
        case kStageFormatS16:
            return stageFastest<S16Rows>(image, w, h, staged, pitch, border, first, end);
        case kStageFormatU16:
            return stageFastest<U16Rows>(image, w, h, staged, pitch, border, first, end);
        default:
            return -2;
    }
}

}  // namespace vrk::conv
