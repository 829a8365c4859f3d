// The band limit eight samples per register: the same products and sums in
// the same order as the plain form (centre tap, then the mirrored pairs from
// the nearest out), multiply and add kept apart, so the results are equal.
#include <immintrin.h>
#include <qzrestore/QzStatus.h>

#include <cstddef>

#include "AlignedArray.h"
#include "LimitBand.h"

namespace vrk::qz {

// For each row, above[k] and below[k] are set once to the source rows r - k and r + k, clamped
// into the image, so the inner loops need no index clamping. The 64 pointer entries hold indexes
// 1..h, which limits h to 63.
__attribute__((target("avx2"))) int32_t limitBandRowsAvx2(const float* src, float* dst, int32_t hgh,
                                                          int32_t wid,
                                                          const std::vector<float>& taps,
                                                          int32_t first, int32_t last) {
    const int32_t h = static_cast<int32_t>(taps.size()) - 1;
    AlignedArray<float> buffer;
    if (!buffer.allocate(static_cast<size_t>(wid) + 2 * h)) {
        return qz::kNoMemory;
    }
    // The offset of h puts row[-h] .. row[wid - 1 + h] inside the wid + 2h allocation.
    float* row = buffer.data() + h;
    const float* above[64];
    const float* below[64];
    for (int32_t r = first; r <= last; ++r) {
        for (int32_t k = 1; k <= h; ++k) {
            const int32_t up = r - k < 0 ? 0 : r - k;
            const int32_t down = r + k >= hgh ? hgh - 1 : r + k;
            above[k] = src + static_cast<size_t>(up) * wid;
            below[k] = src + static_cast<size_t>(down) * wid;
        }
        const float* centre = src + static_cast<size_t>(r) * wid;
        int32_t c = 0;
        // The centre weight is broadcast once and used by the vector loops of both passes.
        const __m256 w0 = _mm256_set1_ps(taps[0]);
        // Whole groups of eight columns go through the registers, and the wid mod 8 that remain go
        // through the scalar loop. For wid = 20 that is columns 0..7 and 8..15, then 16..19.
        for (; c + 8 <= wid; c += 8) {
            __m256 acc = _mm256_mul_ps(w0, _mm256_loadu_ps(centre + c));
            for (int32_t k = 1; k <= h; ++k) {
                const __m256 pair =
                    _mm256_add_ps(_mm256_loadu_ps(above[k] + c), _mm256_loadu_ps(below[k] + c));
                acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(taps[k]), pair));
            }
            _mm256_storeu_ps(row + c, acc);
        }
        for (; c < wid; ++c) {
            float acc = taps[0] * centre[c];
            for (int32_t k = 1; k <= h; ++k) {
                acc = acc + taps[k] * (above[k][c] + below[k][c]);
            }
            row[c] = acc;
        }
        // This is the same repeated-edge padding as in the plain form. It must be in place before
        // the horizontal pass reads up to h values past either end.
        for (int32_t k = 1; k <= h; ++k) {
            row[-k] = row[0];
            row[wid - 1 + k] = row[wid - 1];
        }
        float* out = dst + static_cast<size_t>(r) * wid;
        c = 0;
        for (; c + 8 <= wid; c += 8) {
            // The unaligned loads at row + c - k reach into the left padding for the first group,
            // for example row[-h] when c = 0 and k = h.
            __m256 acc = _mm256_mul_ps(w0, _mm256_loadu_ps(row + c));
            for (int32_t k = 1; k <= h; ++k) {
                const __m256 pair =
                    _mm256_add_ps(_mm256_loadu_ps(row + c - k), _mm256_loadu_ps(row + c + k));
                acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(taps[k]), pair));
            }
            _mm256_storeu_ps(out + c, acc);
        }
        for (; c < wid; ++c) {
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
