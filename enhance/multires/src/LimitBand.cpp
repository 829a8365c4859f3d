/*
 * Gaussian band limiting of float images. QZ_FiltLimitBand checks its arguments, builds one half
 * of a symmetric kernel with limitBandTaps, then splits the rows between two workers. Each worker
 * runs either the plain or the AVX2 row routine. A row routine smooths each output row vertically
 * from the source into its own padded buffer, then horizontally from that buffer into dst. The
 * workers therefore share only the read-only source and the taps, and each writes only its own dst
 * rows.
 */
#include "LimitBand.h"

#include <qzrestore/QzCallbacks.h>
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

std::vector<float> limitBandTaps(float sigma) {
    // With sigma 2 this gives 2.5 x 2 = 5, so h = 5 and the kernel has 11 taps.
    const int32_t h = truncateClamped(2.5 * sigma, 3, 63);
    const double s = sigma;
    std::vector<double> w(h + 1);
    double sum = 0.0;
    for (int32_t k = 0; k <= h; ++k) {
        w[k] = std::exp(-(k * k) / (2.0 * s * s));
    }
    // Each side tap is counted twice in the sum, once per side, so after scaling taps[0] + 2
    // (taps[1] + ... + taps[h]) = 1. A flat image therefore keeps its level, up to rounding.
    for (int32_t k = -h; k <= h; ++k) {
        sum += w[k < 0 ? -k : k];
    }
    const double scale = 1.0 / sum;
    std::vector<float> taps(h + 1);
    for (int32_t k = 0; k <= h; ++k) {
        taps[k] = static_cast<float>(w[k] * scale);
    }
    return taps;
}

int32_t limitBandRowsPlain(const float* src, float* dst, int32_t hgh, int32_t wid,
                           const std::vector<float>& taps, int32_t first, int32_t last) {
    const int32_t h = static_cast<int32_t>(taps.size()) - 1;
    AlignedArray<float> buffer;
    if (!buffer.allocate(static_cast<size_t>(wid) + 2 * h)) {
        return qz::kNoMemory;
    }
    float* row = buffer.data() + h;
    // Rows above and below the image read as the first and last row, which gives the vertical pass
    // its repeated-edge border; columns need no clamp here because c stays in 0 .. wid - 1.
    auto at = [&](int32_t r, int32_t c) {
        r = r < 0 ? 0 : (r >= hgh ? hgh - 1 : r);
        return src[static_cast<size_t>(r) * wid + c];
    };
    for (int32_t r = first; r <= last; ++r) {
        for (int32_t c = 0; c < wid; ++c) {
            float acc = taps[0] * at(r, c);
            for (int32_t k = 1; k <= h; ++k) {
                acc = acc + taps[k] * (at(r - k, c) + at(r + k, c));
            }
            row[c] = acc;
        }
        // Repeating the end values h times on each side lets the horizontal pass read row[c - k]
        // and row[c + k] without clamping. The offset of h into the wid + 2h allocation leaves
        // exactly this room.
        for (int32_t k = 1; k <= h; ++k) {
            row[-k] = row[0];
            row[wid - 1 + k] = row[wid - 1];
        }
        float* out = dst + static_cast<size_t>(r) * wid;
        for (int32_t c = 0; c < wid; ++c) {
            float acc = taps[0] * row[c];
            for (int32_t k = 1; k <= h; ++k) {
                acc = acc + taps[k] * (row[c - k] + row[c + k]);
            }
            out[c] = acc;
        }
    }
    return qz::kSuccess;
}

}  // namespace vrk::qz

int32_t QZ_FiltLimitBand(const float* src, int32_t hgh, int32_t wid, int32_t type, float* dst,
                         float sigma) {
    using namespace vrk::qz;
    int32_t status = vrk::qz::kSuccess;
    if (type != QZ_IM_EL_FLT) {
        status = vrk::qz::kInvalidImageFormat;
    } else if (!(sigma > 0.0f)) {
        // A sigma of zero or below (or NaN) names no Gaussian.
        status = vrk::qz::kInvalidFilter;
    } else if (hgh > 0 && wid > 0) {
        // Only positive sizes reach the filtering; a zero or negative height or width falls
        // through with success and leaves dst untouched.
        const std::vector<float> taps = limitBandTaps(sigma);
        const bool wide = avx2Enabled();
        auto work = [&](RowRange range) {
            return wide ? limitBandRowsAvx2(src, dst, hgh, wid, taps, range.first, range.last)
                        : limitBandRowsPlain(src, dst, hgh, wid, taps, range.first, range.last);
        };
        // For hgh = 5 the two ranges are rows 0..2 and 3..4; for hgh = 1 the second range, 1..0,
        // is empty.
        status = runOnTwoWorkers(work, {0, hgh / 2}, {hgh / 2 + 1, hgh - 1});
    }
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage("QZ_FiltLimitBand", "Failed band limiting image");
    }
    return status;
}
