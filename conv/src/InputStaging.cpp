#include "InputStaging.h"

#include <vrk_utils/ProcessorFeatures.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "AlignedBuffer.h"

namespace {

struct U8Rows {
    using Sample = uint8_t;
    static ptrdiff_t rowStart(int32_t row, int32_t rowLength) {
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

template <typename Rows>
__attribute__((always_inline)) inline int32_t stage(const void* source, int32_t rowLength,
                                                    int32_t rows, float* staged, int32_t pitch,
                                                    int32_t border) {
    using Sample = typename Rows::Sample;
    const Sample* samples = static_cast<const Sample*>(source);
    for (int32_t r = 0; r < rows; ++r) {
        const Sample* in = samples + Rows::rowStart(r, rowLength);
        float* out = staged + static_cast<ptrdiff_t>(border + r) * pitch;
        const float first = static_cast<float>(in[0]);
        const float last = static_cast<float>(in[rowLength - 1]);
        std::fill(out, out + border, first);
        for (int32_t x = 0; x < rowLength; ++x) {
            out[border + x] = static_cast<float>(in[x]);
        }
        std::fill(out + border + rowLength, out + 2 * border + rowLength, last);
    }
    const size_t rowBytes = static_cast<size_t>(pitch) * sizeof(float);
    const float* top = staged + static_cast<ptrdiff_t>(border) * pitch;
    const float* bottom = staged + static_cast<ptrdiff_t>(border + rows - 1) * pitch;
    for (int32_t r = 0; r < border; ++r) {
        std::memcpy(staged + static_cast<ptrdiff_t>(r) * pitch, top, rowBytes);
        std::memcpy(staged + static_cast<ptrdiff_t>(border + rows + r) * pitch, bottom, rowBytes);
    }
    return 0;
}

// The same loops vectorised for AVX2 (eight samples per instruction), run
// where the processor has it; the conversions are exact either way.
template <typename Rows>
__attribute__((target("avx2"))) int32_t stageAvx2(const void* source, int32_t rowLength,
                                                  int32_t rows, float* staged, int32_t pitch,
                                                  int32_t border) {
    return stage<Rows>(source, rowLength, rows, staged, pitch, border);
}

template <typename Rows>
int32_t stageFastest(const void* source, int32_t rowLength, int32_t rows, float* staged,
                     int32_t pitch, int32_t border) {
    static const bool avx2 = vrk::processorHasAvx2();
    return avx2 ? stageAvx2<Rows>(source, rowLength, rows, staged, pitch, border)
                : stage<Rows>(source, rowLength, rows, staged, pitch, border);
}

}  // namespace

int32_t stage_u8_to_float(const void* source, int32_t rowLength, int32_t rows, float* staged,
                          int32_t pitch, int32_t border) {
    return stageFastest<U8Rows>(source, rowLength, rows, staged, pitch, border);
}

int32_t stage_s16_to_float(const void* source, int32_t rowLength, int32_t rows, float* staged,
                           int32_t pitch, int32_t border) {
    return stageFastest<S16Rows>(source, rowLength, rows, staged, pitch, border);
}

int32_t stage_u16_to_float(const void* source, int32_t rowLength, int32_t rows, float* staged,
                           int32_t pitch, int32_t border) {
    return stageFastest<U16Rows>(source, rowLength, rows, staged, pitch, border);
}

int32_t Conv_stage_input(const void* image, float** staged, int32_t w, int32_t h, int32_t extent,
                         int32_t format) {
    const int32_t pitch = w + extent - 1;
    const int32_t stagedRows = h + extent - 1;
    // The spare row keeps reads of the last rows inside the block when a
    // client's column offset moves them right.
    const size_t stagedFloats = static_cast<size_t>(pitch) * static_cast<size_t>(stagedRows);
    vrk::conv::AlignedPtr<float> buffer(
        static_cast<float*>(vrk::conv::takePlaneBlock(vrk::conv::stagedBytes(w, h, extent))));
    if (!buffer) {
        return -1;
    }
    std::fill(buffer.get() + stagedFloats, buffer.get() + stagedFloats + pitch, 0.0f);
    const int32_t border = extent / 2;
    int32_t result = 0;
    switch (format & 63) {
        case kStageFormatU8:
            result = stage_u8_to_float(image, w, h, buffer.get(), pitch, border);
            break;
        case kStageFormatS16:
            result = stage_s16_to_float(image, w, h, buffer.get(), pitch, border);
            break;
        case kStageFormatU16:
            result = stage_u16_to_float(image, w, h, buffer.get(), pitch, border);
            break;
        default:
            return -2;
    }
    *staged = buffer.release();
    return result;
}

namespace vrk::conv {

size_t stagedBytes(int32_t w, int32_t h, int32_t extent) {
    const size_t pitch = static_cast<size_t>(w + extent - 1);
    return pitch * (static_cast<size_t>(h + extent - 1) + 1) * sizeof(float);
}

}  // namespace vrk::conv
