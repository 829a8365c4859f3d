// The soft convolution four output samples per register in double: each
// sample's sum takes the same products in the same order as the plain row
// worker (kernel rows, then kernel columns, each added in turn), so the
// results are bit for bit the same. Source rows are converted to double once,
// with h repeated edge samples on each side, into a ring of 2h + 1 rows.
#include <immintrin.h>
#include <qzrestore/QzStatus.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "AlignedArray.h"
#include "GaussFilter.h"
#include "GaussRounding.h"

namespace vrk::qz {
namespace {

// Sums of `groups` registers of four samples starting at p (the padded
// position of the first sample's leftmost window column).
template <int32_t groups>
__attribute__((target("avx2"))) inline void sumGroups(const double* const* rows,
                                                      const GaussKernel& kernel, size_t at,
                                                      double* out) {
    const int32_t h = kernel.halfWidth();
    __m256d acc[groups];
    for (int32_t g = 0; g < groups; ++g) {
        acc[g] = _mm256_setzero_pd();
    }
    for (int32_t i = -h; i <= h; ++i) {
        const double* p = rows[i] + at;
        const float* k = kernel.row(i) - h;
        for (int32_t j = 0; j <= 2 * h; ++j) {
            const __m256d w = _mm256_set1_pd(k[j]);
            for (int32_t g = 0; g < groups; ++g) {
                acc[g] = _mm256_add_pd(acc[g], _mm256_mul_pd(_mm256_loadu_pd(p + j + 4 * g), w));
            }
        }
    }
    for (int32_t g = 0; g < groups; ++g) {
        _mm256_storeu_pd(out + 4 * g, acc[g]);
    }
}

// The symmetric form over `groups` registers: paired[i] is the padded row
// pair sum for kernel row offset +-i (row i alone for i = 0).
template <int32_t groups>
__attribute__((target("avx2"))) inline void sumSymmetricGroups(const double* const* paired,
                                                               const GaussKernel& kernel, size_t at,
                                                               double* out) {
    const int32_t h = kernel.halfWidth();
    __m256d acc[groups];
    for (int32_t g = 0; g < groups; ++g) {
        acc[g] = _mm256_setzero_pd();
    }
    for (int32_t i = 0; i <= h; ++i) {
        const double* p = paired[i] + at + h;
        const float* k = kernel.row(i);
        const __m256d w0 = _mm256_set1_pd(k[0]);
        for (int32_t g = 0; g < groups; ++g) {
            acc[g] = _mm256_add_pd(acc[g], _mm256_mul_pd(_mm256_loadu_pd(p + 4 * g), w0));
        }
        for (int32_t j = 1; j <= h; ++j) {
            const __m256d w = _mm256_set1_pd(k[j]);
            for (int32_t g = 0; g < groups; ++g) {
                const __m256d pair =
                    _mm256_add_pd(_mm256_loadu_pd(p + 4 * g - j), _mm256_loadu_pd(p + 4 * g + j));
                acc[g] = _mm256_add_pd(acc[g], _mm256_mul_pd(pair, w));
            }
        }
    }
    for (int32_t g = 0; g < groups; ++g) {
        _mm256_storeu_pd(out + 4 * g, acc[g]);
    }
}

// gaussRound on four sums at once, with the same steps: the clamp before
// the conversion (max first: it gives lo for a NaN, as the scalar test
// does), then truncation toward zero. The results then lie in the element
// type's range, so narrowing them with saturation changes none.
template <typename T>
__attribute__((target("avx2"))) inline __m128i roundFour(__m256d c) {
    const __m256d lo = _mm256_set1_pd(std::numeric_limits<T>::min());
    const __m256d hi = _mm256_set1_pd(std::numeric_limits<T>::max());
    const __m256d half = _mm256_set1_pd(0.5);
    if constexpr (std::is_signed_v<T>) {
        const __m256d x = _mm256_min_pd(_mm256_max_pd(c, lo), hi);
        const __m256d nonNegative = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GE_OQ);
        return _mm256_cvttpd_epi32(
            _mm256_blendv_pd(_mm256_sub_pd(x, half), _mm256_add_pd(x, half), nonNegative));
    } else {
        const __m256d x = _mm256_add_pd(c, half);
        return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(x, lo), hi));
    }
}

// count (a multiple of 4) sums rounded into out.
template <typename T>
__attribute__((target("avx2"))) inline void storeRounded(const double* sums, T* out,
                                                         int32_t count) {
    for (int32_t n = 0; n < count; n += 4) {
        const __m128i rounded = roundFour<T>(_mm256_loadu_pd(sums + n));
        __m128i narrowed;
        if constexpr (std::is_same_v<T, uint8_t>) {
            narrowed = _mm_packus_epi32(rounded, rounded);
            narrowed = _mm_packus_epi16(narrowed, narrowed);
        } else if constexpr (std::is_signed_v<T>) {
            narrowed = _mm_packs_epi32(rounded, rounded);
        } else {
            narrowed = _mm_packus_epi32(rounded, rounded);
        }
        std::memcpy(out + n, &narrowed, 4 * sizeof(T));
    }
}

// sum = a + b over n doubles, four at a time.
__attribute__((target("avx2"))) inline void addRows(const double* a, const double* b, double* sum,
                                                    size_t n) {
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        _mm256_storeu_pd(sum + k, _mm256_add_pd(_mm256_loadu_pd(a + k), _mm256_loadu_pd(b + k)));
    }
    for (; k < n; ++k) {
        sum[k] = a[k] + b[k];
    }
}

}  // namespace

template <typename T>
__attribute__((target("avx2"))) int32_t gaussFilterAvx2(const T* src, T* dst, int32_t hgh,
                                                        int32_t wid, const GaussKernel& kernel) {
    const int32_t h = kernel.halfWidth();
    const int32_t slots = 2 * h + 1;
    const size_t padded = static_cast<size_t>(wid) + 2 * h;
    const bool symmetric = sumsAreExact<T>(kernel);
    AlignedArray<double> cache;
    AlignedArray<double> pairs;
    if (!cache.allocate(padded * slots) || !pairs.allocate(padded * (h + 1))) {
        return qz::kNoMemory;
    }
    const double* paired[GaussKernel::kMaxHalfWidth + 1];
    int32_t held[GaussKernel::kMaxSide];
    for (int32_t s = 0; s < slots; ++s) {
        held[s] = -1;
    }
    const double* window[GaussKernel::kMaxSide];
    double sums[16];
    for (int32_t y = 0; y < hgh; ++y) {
        // The window's rows, each clamped to the image; consecutive source
        // rows, so row r keeps slot r mod (2h + 1) while it is in use.
        for (int32_t i = -h; i <= h; ++i) {
            int32_t r = y + i;
            r = r < 0 ? 0 : (r >= hgh ? hgh - 1 : r);
            const int32_t slot = r % slots;
            double* row = cache.data() + slot * padded;
            if (held[slot] != r) {
                const T* s = src + static_cast<size_t>(r) * wid;
                for (int32_t x = 0; x < h; ++x) {
                    row[x] = s[0];
                    row[h + wid + x] = s[wid - 1];
                }
                for (int32_t x = 0; x < wid; ++x) {
                    row[h + x] = s[x];
                }
                held[slot] = r;
            }
            window[i + h] = row;
        }
        const double* const* rows = window + h;
        T* out = dst + static_cast<size_t>(y) * wid;
        if (symmetric) {
            paired[0] = rows[0];
            for (int32_t i = 1; i <= h; ++i) {
                double* sum = pairs.data() + i * padded;
                addRows(rows[-i], rows[i], sum, padded);
                paired[i] = sum;
            }
            int32_t x = 0;
            for (; x + 16 <= wid; x += 16) {
                sumSymmetricGroups<4>(paired, kernel, x, sums);
                storeRounded(sums, out + x, 16);
            }
            for (; x + 4 <= wid; x += 4) {
                sumSymmetricGroups<1>(paired, kernel, x, sums);
                storeRounded(sums, out + x, 4);
            }
            for (; x < wid; ++x) {
                double c = 0.0;
                for (int32_t i = 0; i <= h; ++i) {
                    const double* p = paired[i] + x + h;
                    const float* k = kernel.row(i);
                    c = c + p[0] * k[0];
                    for (int32_t j = 1; j <= h; ++j) {
                        c = c + (p[-j] + p[j]) * k[j];
                    }
                }
                out[x] = gaussRound<T>(c);
            }
            continue;
        }
        int32_t x = 0;
        for (; x + 16 <= wid; x += 16) {
            sumGroups<4>(rows, kernel, x, sums);
            storeRounded(sums, out + x, 16);
        }
        for (; x + 4 <= wid; x += 4) {
            sumGroups<1>(rows, kernel, x, sums);
            storeRounded(sums, out + x, 4);
        }
        for (; x < wid; ++x) {
            double c = 0.0;
            for (int32_t i = -h; i <= h; ++i) {
                const double* p = rows[i] + x;
                const float* k = kernel.row(i) - h;
                for (int32_t j = 0; j <= 2 * h; ++j) {
                    c = c + p[j] * k[j];
                }
            }
            out[x] = gaussRound<T>(c);
        }
    }
    return qz::kSuccess;
}

template int32_t gaussFilterAvx2(const uint8_t*, uint8_t*, int32_t, int32_t, const GaussKernel&);
template int32_t gaussFilterAvx2(const uint16_t*, uint16_t*, int32_t, int32_t, const GaussKernel&);
template int32_t gaussFilterAvx2(const int16_t*, int16_t*, int32_t, int32_t, const GaussKernel&);

}  // namespace vrk::qz
