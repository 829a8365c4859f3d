/*
 * Reduces float images by 2 or 3 with a normalised Gaussian, and expands them by 2 (four-tap
 * interpolation) or by 3 (linear interpolation). Each entry point checks the element type, the
 * factor and that the two sizes agree through QZ_ReducedSize, then splits the rows between two
 * workers. For each output row a worker first runs the vertical pass into a line buffer, repeats
 * its edge samples into the padding, and then runs the horizontal pass into the destination. The
 * AVX2 steps are chosen only for factor 2 and are used when avx2Enabled() holds.
 */
#include "ReduceExpand.h"

#include <qzrestore/QzElementType.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/QzStatus.h>

#include <cmath>
#include <cstddef>

#include "AlignedArray.h"
#include "BandWorkers.h"
#include "SampleConversion.h"
#include "SimdSupport.h"

namespace vrk::qz {
namespace {

// Repeated edge samples on each side of a padded row.
constexpr int32_t kPad = 4;

inline int32_t clampIndex(int32_t i, int32_t n) {
    // Repeats the edge rows: with n = 5, index -2 gives row 0 and index 6 gives row 4.
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

void padRow(float* row, int32_t n) {
    // Needs kPad writable slots before row[0] and after row[n - 1]; the line buffers are allocated
    // as wid + 2 * kPad with row pointing kPad in.
    for (int32_t k = 1; k <= kPad; ++k) {
        row[-k] = row[0];
        row[n - 1 + k] = row[n - 1];
    }
}

// Centre tap, then the mirrored pairs from the nearest out.
inline float taps3(const float* p, const float* w, int32_t u, int32_t stride) {
    // The filter is symmetric, so taps w[1..u] each weight a mirrored pair; with u at most 3 the
    // reads stay within the 4 padded samples.
    float acc = w[0] * p[0];
    for (int32_t k = 1; k <= u; ++k) {
        acc = acc + w[k] * (p[-k * stride] + p[k * stride]);
    }
    return acc;
}

}  // namespace

void reduceRowByTwoPlain(const float* padded, const float* taps, int32_t u, float* out,
                         int32_t dstWid) {
    for (int32_t n = 0; n < dstWid; ++n) {
        out[n] = taps3(padded + 2 * n, taps, u, 1);
    }
}

void reduceColumnsPlain(const float* const* rows, const float* taps, int32_t u, int32_t wid,
                        float* out) {
    for (int32_t c = 0; c < wid; ++c) {
        // rows[3] is the centre row, so u of at most 3 keeps the indices within 0 .. 6.
        float acc = taps[0] * rows[3][c];
        for (int32_t k = 1; k <= u; ++k) {
            acc = acc + taps[k] * (rows[3 - k][c] + rows[3 + k][c]);
        }
        out[c] = acc;
    }
}

void expandColumnsByTwoPlain(const float* const* rows, float s, int32_t wid, float* out) {
    const float ms = -s;
    // The weights -s, -s, s + 0.5, s + 0.5 sum to 1, so a constant input stays constant whatever s
    // is.
    const float sp = s + 0.5f;
    for (int32_t j = 0; j < wid; ++j) {
        out[j] = ms * (rows[0][j] + rows[3][j]) + sp * (rows[1][j] + rows[2][j]);
    }
}

void expandRowByTwoPlain(const float* padded, int32_t smallWid, float s, float* out,
                         int32_t largeWid) {
    const float ms = -s;
    const float sp = s + 0.5f;
    for (int32_t j = 0; j < smallWid; ++j) {
        const float* p = padded + j;
        out[2 * j] = p[0];
        // With largeWid 5 and smallWid 3, j = 2 writes out[4] and skips out[5], which lies past
        // the row.
        if (2 * j + 1 < largeWid) {
            // At j = smallWid - 1, p[1] and p[2] come from the right padding, and at j = 0, p[-1]
            // comes from the left padding.
            out[2 * j + 1] = ms * (p[-1] + p[2]) + sp * (p[0] + p[1]);
        }
    }
}

}  // namespace vrk::qz

int32_t QZ_ResampleDownX23(const float* src, float* dst, int32_t hgh, int32_t wid, int32_t dstHgh,
                           int32_t dstWid, int32_t type, int32_t factor, float sigma) {
    using namespace vrk::qz;
    // Only 2 and 3 reduce; the expansion would refuse any other factor.
    if (type != QZ_IM_EL_FLT || (factor != 2 && factor != 3)) {
        return vrk::qz::kInvalidImageFormat;
    }
    int32_t smallHgh = 0;
    int32_t smallWid = 0;
    // The reduced size rounds up: 7 rows reduced by 2 give 4.
    QZ_ReducedSize(hgh, wid, factor, &smallHgh, &smallWid);
    if (smallHgh != dstHgh || smallWid != dstWid) {
        return vrk::qz::kInvalidBufferSize;
    }
    // The negated test also rejects a NaN sigma, which would fail sigma > 0.
    if (!(sigma > 0.0f)) {
        return vrk::qz::kInvalidFilter;
    }
    if (hgh <= 0 || wid <= 0) {
        return vrk::qz::kSuccess;
    }
    // The radius is limited to 1 .. 3 so that taps[4], at[7] and the 4-sample padding all suffice.
    const int32_t u = truncateClamped(2.5 * sigma, 1, 3);
    float taps[4] = {};
    float sum = 0.0f;
    // The sum runs over all 2u + 1 taps, so the stored half (taps[0..u]) gives weights that add up
    // to 1 once mirrored.
    for (int32_t k = -u; k <= u; ++k) {
        sum += static_cast<float>(std::exp(-(k * k) / (2.0 * sigma * sigma)));
    }
    const float inverse = 1.0f / sum;
    for (int32_t k = 0; k <= u; ++k) {
        taps[k] = static_cast<float>(std::exp(-(k * k) / (2.0 * sigma * sigma))) * inverse;
    }
    const bool wide = factor == 2 && avx2Enabled();
    auto work = [&](RowRange range) {
        AlignedArray<float> line;
        AlignedArray<float> scratch;
        if (!line.allocate(static_cast<size_t>(wid) + 2 * kPad) ||
            !scratch.allocate(2 * (static_cast<size_t>(wid) / 2 + 8))) {
            return static_cast<int32_t>(vrk::qz::kNoMemory);
        }
        float* row = line.data() + kPad;
        // This is the first output whose source row factor * m lies in the range: range.first 5
        // with factor 3 gives m = 2, source row 6.
        const int32_t firstOut = (range.first + factor - 1) / factor;
        // Only every factor-th source row is filtered; the rows between are read only as vertical
        // neighbours.
        for (int32_t m = firstOut; factor * m <= range.last; ++m) {
            const int32_t r = factor * m;
            const float* at[7];
            for (int32_t j = -u; j <= u; ++j) {
                // The slot j + 3 matches the rows[3 + k] layout that reduceColumnsPlain and
                // reduceColumnsAvx2 expect; rows beyond the edges repeat the first or last row.
                at[j + 3] = src + static_cast<size_t>(clampIndex(r + j, hgh)) * wid;
            }
            if (wide) {
                reduceColumnsAvx2(at, taps, u, wid, row);
            } else {
                reduceColumnsPlain(at, taps, u, wid, row);
            }
            padRow(row, wid);
            float* out = dst + static_cast<size_t>(m) * dstWid;
            if (wide) {
                reduceRowByTwoAvx2(row, wid, taps, u, out, dstWid, scratch.data());
            } else {
                for (int32_t n = 0; n < dstWid; ++n) {
                    // The centre column is factor * n, which stays below wid because dstWid is wid
                    // / factor rounded up.
                    out[n] = taps3(row + factor * n, taps, u, 1);
                }
            }
        }
        return static_cast<int32_t>(vrk::qz::kSuccess);
    };
    // Both ranges start on a sampled row.
    const int32_t split = ((hgh / 2) / factor) * factor;
    return runOnTwoWorkers(work, {0, split - 1}, {split, hgh - 1});
}

int32_t QZ_ResampleUpX23(const float* src, float* dst, int32_t smallHgh, int32_t smallWid,
                         int32_t largeHgh, int32_t largeWid, int32_t type, int32_t factor, float s,
                         float t) {
    using namespace vrk::qz;
    if (type != QZ_IM_EL_FLT || (factor != 2 && factor != 3)) {
        return vrk::qz::kInvalidImageFormat;
    }
    // The large image must be one whose reduction is the small one: any
    // other pair would write past the large image or leave it half filled.
    int32_t reducedHgh = 0;
    int32_t reducedWid = 0;
    QZ_ReducedSize(largeHgh, largeWid, factor, &reducedHgh, &reducedWid);
    if (reducedHgh != smallHgh || reducedWid != smallWid) {
        return vrk::qz::kInvalidBufferSize;
    }
    if (smallHgh <= 0 || smallWid <= 0) {
        return vrk::qz::kSuccess;
    }
    // For factor 3, t weights r0 at the first in-between row and mt weights it at the second; this
    // mirrors for the columns.
    const float mt = 1.0f - t;
    const bool wide = factor == 2 && avx2Enabled();
    auto work = [&](RowRange range) {
        AlignedArray<float> lines;
        const size_t pitch = static_cast<size_t>(smallWid) + 2 * kPad;
        if (!lines.allocate(3 * pitch)) {
            return static_cast<int32_t>(vrk::qz::kNoMemory);
        }
        float* line[3] = {lines.data() + kPad, lines.data() + pitch + kPad,
                          lines.data() + 2 * pitch + kPad};
        // Small row i yields the large rows factor * i up to factor * i + lineCount - 1, so each
        // small row can be handled on its own.
        for (int32_t i = range.first; i <= range.last; ++i) {
            const float* r0 = src + static_cast<size_t>(i) * smallWid;
            const float* r1 = src + static_cast<size_t>(clampIndex(i + 1, smallHgh)) * smallWid;
            const float* rm = src + static_cast<size_t>(clampIndex(i - 1, smallHgh)) * smallWid;
            const float* r2 = src + static_cast<size_t>(clampIndex(i + 2, smallHgh)) * smallWid;
            for (int32_t j = 0; j < smallWid; ++j) {
                // The row is copied because padRow writes beside it, and src is const and has no
                // padding.
                line[0][j] = r0[j];
            }
            int32_t lineCount = 1;
            if (factor == 2) {
                // With largeHgh 7 and smallHgh 4, row i = 3 gives only large row 6, so the odd row
                // is skipped.
                if (2 * i + 1 < largeHgh) {
                    const float* rows[4] = {rm, r0, r1, r2};
                    if (wide) {
                        expandColumnsByTwoAvx2(rows, s, smallWid, line[1]);
                    } else {
                        expandColumnsByTwoPlain(rows, s, smallWid, line[1]);
                    }
                    lineCount = 2;
                }
            } else {
                for (int32_t j = 0; j < smallWid; ++j) {
                    line[1][j] = t * r0[j] + mt * r1[j];
                    line[2][j] = mt * r0[j] + t * r1[j];
                }
                // With largeHgh 8 (smallHgh 3), row i = 2 gives 2 lines, rows 6 and 7, since 3 * 2
                // + 2 = 8 is not below 8.
                lineCount = 3 * i + 2 < largeHgh ? 3 : (3 * i + 1 < largeHgh ? 2 : 1);
            }
            for (int32_t q = 0; q < lineCount; ++q) {
                float* p = line[q];
                padRow(p, smallWid);
                float* out = dst + static_cast<size_t>(factor * i + q) * largeWid;
                if (factor == 2) {
                    if (wide) {
                        expandRowByTwoAvx2(p, smallWid, s, out, largeWid);
                    } else {
                        expandRowByTwoPlain(p, smallWid, s, out, largeWid);
                    }
                    // The factor-3 column loop below must not run for factor 2.
                    continue;
                }
                for (int32_t j = 0; j < smallWid; ++j) {
                    out[3 * j] = p[j];
                    if (3 * j + 1 < largeWid) {
                        // At j = smallWid - 1, p[j + 1] is the repeated last sample from the
                        // padding, so the row ends flat.
                        out[3 * j + 1] = t * p[j] + mt * p[j + 1];
                    }
                    if (3 * j + 2 < largeWid) {
                        out[3 * j + 2] = mt * p[j] + t * p[j + 1];
                    }
                }
            }
        }
        return static_cast<int32_t>(vrk::qz::kSuccess);
    };
    // Unlike the reduction, any split works here because each small row writes its own block of
    // large rows.
    return runOnTwoWorkers(work, {0, smallHgh / 2 - 1}, {smallHgh / 2, smallHgh - 1});
}

void QZ_ReducedSize(int32_t hgh, int32_t wid, int32_t factor, int32_t* smallHgh,
                    int32_t* smallWid) {
    // A factor below 1 reduces nothing (and divides by nothing).
    // The rounding up is done in 64 bits, so that sizes near 2^31 do not wrap.
    const int64_t f = factor < 1 ? 1 : factor;
    *smallHgh = static_cast<int32_t>((hgh + f - 1) / f);
    *smallWid = static_cast<int32_t>((wid + f - 1) / f);
}
