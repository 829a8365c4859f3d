/*
 * Bilinear resizing of float regions. One table per axis gives each output index a source pair and
 * two weights. Each destination row is then filled from at most two source rows and two columns of
 * each, with the rows split between two workers. QZ_FiltResample applies this to a whole float
 * image.
 */
#include "ResampleLinear.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/QzStatus.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "AlignedArray.h"
#include "BandWorkers.h"

namespace vrk::qz {
namespace {

// Per output index of one axis: the first source index of its pair and the
// pair's two weights.
struct AxisTables {
    AlignedArray<int32_t> index;
    AlignedArray<float> w0;
    AlignedArray<float> w1;

    // && stops at the first allocation that fails; each of the three arrays holds one entry per
    // output index.
    bool allocate(int32_t n) { return index.allocate(n) && w0.allocate(n) && w1.allocate(n); }
};

// Output i lands on source position (i + 0.5) x in / out - 0.5, reached by adding step. Example:
// in = 4, out = 8 gives step 0.5 and x from -0.25 to 3.25. The first output gets first 0 with
// weights 1, 0; the last gets first 2 with weights 0, 1, so it reads sample 3 alone.
void buildAxis(AxisTables& t, int32_t in, int32_t out) {
    // The quotient equals in / out. The out > 1 guard keeps a single output from dividing by zero,
    // and that output lands on the centre, 0.5 x in - 0.5.
    const double step = out > 1 ? (in - static_cast<double>(in) / out) / (out - 1) : 0.0;
    double x = 0.5 * in / out - 0.5;
    for (int32_t i = 0; i < out; ++i, x += step) {
        // The cast truncates toward zero, so -0.25 gives k = 0 and frac = -0.25; the x < 0 branch
        // below replaces those weights.
        const int32_t k = static_cast<int32_t>(x);
        const double frac = x - k;
        int32_t first = k;
        double w0 = 1.0 - frac;
        double w1 = frac;
        // When enlarging, positions beyond the outer source centres take the edge sample whole.
        // With in = 1, first becomes -1 and all weight falls on sample 0.
        if (out > in) {
            if (k > in - 2) {
                first = in - 2;
                w0 = 0.0;
                w1 = 1.0;
            } else if (x < 0) {
                first = 0;
                w0 = 1.0;
                w1 = 0.0;
            }
        } else if (k >= in - 1) {
            // The accumulated position may drift past the last sample by a
            // rounding step: keep the pair on the region.
            first = in - 1;
            w0 = 1.0;
            w1 = 0.0;
        }
        t.index[i] = first;
        t.w0[i] = static_cast<float>(w0);
        t.w1[i] = static_cast<float>(w1);
    }
}

// A term of weight 0 is left out and its sample not read: the pairs at the
// region's edges name one sample past it.
inline float pairAt(const float* row, const AxisTables& cols, int32_t j) {
    const int32_t x = cols.index[j];
    const float a = cols.w0[j];
    const float b = cols.w1[j];
    if (b == 0.0f) {
        return a * row[x];
    }
    if (a == 0.0f) {
        return b * row[x + 1];
    }
    return a * row[x] + b * row[x + 1];
}

}  // namespace
}  // namespace vrk::qz

// The two unnamed parameters are the total row counts, which are not used.
int32_t QZ_ResampleLinear(const float* src, int32_t, int32_t srcStride, int32_t srcY, int32_t srcX,
                          int32_t srcRows, int32_t srcCols, float* dst, int32_t, int32_t dstStride,
                          int32_t dstY, int32_t dstX, int32_t dstRows, int32_t dstCols) {
    using namespace vrk::qz;
    // An empty destination succeeds before the source sizes are examined.
    if (dstRows <= 0 || dstCols <= 0) {
        return vrk::qz::kSuccess;
    }
    if (srcRows <= 0 || srcCols <= 0) {
        return vrk::qz::kInvalidBufferSize;
    }
    AxisTables cols;
    AxisTables rows;
    if (!cols.allocate(dstCols) || !rows.allocate(dstRows)) {
        std::fprintf(stderr, "QZ_ResampleLinear: %s\n", std::strerror(errno));
        return vrk::qz::kNoMemory;
    }
    buildAxis(cols, srcCols, dstCols);
    buildAxis(rows, srcRows, dstRows);
    // The offset is formed in ptrdiff_t, so srcY x srcStride is not computed in 32 bits.
    const float* region = src + static_cast<ptrdiff_t>(srcY) * srcStride + srcX;
    // Covers rows range.first through range.last inclusive. Rows are combined like columns in
    // pairAt, so a row with weight 0, which may lie one past the region, is never read.
    auto work = [&](RowRange range) {
        for (int32_t r = range.first; r <= range.last; ++r) {
            const int32_t y = rows.index[r];
            const float a = rows.w0[r];
            const float b = rows.w1[r];
            const float* top = region + static_cast<ptrdiff_t>(y) * srcStride;
            float* out = dst + static_cast<ptrdiff_t>(dstY + r) * dstStride + dstX;
            for (int32_t j = 0; j < dstCols; ++j) {
                if (b == 0.0f) {
                    out[j] = a * pairAt(top, cols, j);
                } else if (a == 0.0f) {
                    out[j] = b * pairAt(top + srcStride, cols, j);
                } else {
                    out[j] = a * pairAt(top, cols, j) + b * pairAt(top + srcStride, cols, j);
                }
            }
        }
        return static_cast<int32_t>(vrk::qz::kSuccess);
    };
    // Both bounds are inclusive: dstRows = 5 gives rows 0..2 and 3..4, and dstRows = 1 gives 0..0
    // and an empty 1..0. The status is whatever runOnTwoWorkers reports.
    return runOnTwoWorkers(work, {0, dstRows / 2}, {dstRows / 2 + 1, dstRows - 1});
}

// Resizes the whole float image onto the whole destination. Any other element type is refused and
// logged before anything is read.
int32_t QZ_FiltResample(const float* src, int32_t hgh, int32_t wid, int32_t type, float* dst,
                        int32_t dstHgh, int32_t dstWid) {
    if (type != QZ_IM_EL_FLT) {
        QZ_LogMessage("QZ_FiltResample", "Invalid image format %d", type);
        return vrk::qz::kInvalidImageFormat;
    }
    const int32_t status =
        QZ_ResampleLinear(src, hgh, wid, 0, 0, hgh, wid, dst, dstHgh, dstWid, 0, 0, dstHgh, dstWid);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage("QZ_FiltResample", "Failed resizing image");
    }
    return status;
}
