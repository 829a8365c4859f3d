// The soft convolution sixteen output samples at a time, for kernels whose
// sums are exact (sumsAreExactByDistance): the result then does not depend
// on the order of the products, and samples that share a weight may be added
// first, in integers, and multiplied once. A weight is shared by the offsets
// (+-a, +-b) and (+-b, +-a), so a half width h has (h + 1)(h + 2) / 2 sums
// per sample instead of (2h + 1)^2 products. Source rows are widened to
// int32 once, with h repeated edge samples on each side, into a ring of
// 2h + 1 rows; the sums of the rows at +-a around the output row are formed
// once per output row. Exact sums also make fused multiply-adds safe: they
// round nothing either. Compiled for the baseline, run only where the
// processor and the operating system have AVX-512.

// GCC 12's AVX-512 intrinsics fill unused lanes from a deliberately
// uninitialised register, which it then reports as used uninitialised once
// they are inlined; the report points into the header, so it is silenced
// for the header alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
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

constexpr int32_t kLanes = 16;

// Source row s widened into row, with h copies of its edge samples on each
// side.
template <typename T>
__attribute__((target("avx512f"))) void widenRow(const T* s, int32_t* row, int32_t wid, int32_t h) {
    for (int32_t x = 0; x < h; ++x) {
        row[x] = s[0];
        row[h + wid + x] = s[wid - 1];
    }
    int32_t* body = row + h;
    int32_t x = 0;
    for (; x + kLanes <= wid; x += kLanes) {
        __m512i wide;
        if constexpr (std::is_same_v<T, uint8_t>) {
            wide = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
        } else if constexpr (std::is_signed_v<T>) {
            wide =
                _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x)));
        } else {
            wide =
                _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x)));
        }
        _mm512_storeu_si512(body + x, wide);
    }
    for (; x < wid; ++x) {
        body[x] = s[x];
    }
}

__attribute__((target("avx512f"))) inline __m512i load(const int32_t* p) {
    return _mm512_loadu_si512(p);
}

// The samples at column offsets +-b of row sums v around position p (v[p]
// alone for b = 0).
__attribute__((target("avx512f"))) inline __m512i columnPair(const int32_t* v, int32_t b) {
    return b == 0 ? load(v) : _mm512_add_epi32(load(v - b), load(v + b));
}

// gaussRound on eight sums at once, with the same steps: the clamp before
// the conversion (max first: it gives lo for a NaN, as the scalar test
// does), then truncation toward zero.
template <typename T>
__attribute__((target("avx512f"))) inline __m256i roundEight(__m512d c) {
    const __m512d lo = _mm512_set1_pd(std::numeric_limits<T>::min());
    const __m512d hi = _mm512_set1_pd(std::numeric_limits<T>::max());
    const __m512d half = _mm512_set1_pd(0.5);
    if constexpr (std::is_signed_v<T>) {
        const __m512d x = _mm512_min_pd(_mm512_max_pd(c, lo), hi);
        const __mmask8 nonNegative = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_GE_OQ);
        return _mm512_cvttpd_epi32(
            _mm512_mask_blend_pd(nonNegative, _mm512_sub_pd(x, half), _mm512_add_pd(x, half)));
    } else {
        const __m512d x = _mm512_add_pd(c, half);
        return _mm512_cvttpd_epi32(_mm512_min_pd(_mm512_max_pd(x, lo), hi));
    }
}

// Sixteen rounded sums narrowed into out; they lie in the element type's
// range, so truncating the narrowing changes none.
template <typename T>
__attribute__((target("avx512f"))) inline void storeRounded(__m512d low, __m512d high, T* out) {
    const __m512i rounded =
        _mm512_inserti64x4(_mm512_castsi256_si512(roundEight<T>(low)), roundEight<T>(high), 1);
    if constexpr (std::is_same_v<T, uint8_t>) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtepi32_epi8(rounded));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi32_epi16(rounded));
    }
}

// 16 * groups output samples from position p of the row sums: rowSums[a]
// holds the sum of the window rows at +-a (the output row itself for
// a = 0), and weights the weight of offsets (a, b), a <= b, in that order.
// H is the half width when known at compile time (else 0: h is). The
// products go to two accumulators in turn, so that fewer wait on each other.
template <typename T, int32_t H, int32_t groups>
__attribute__((target("avx512f"), always_inline)) inline void sumGroups(
    const int32_t* const* rowSums, const double* weights, int32_t h, size_t p, T* out) {
    const int32_t halfWidth = H > 0 ? H : h;
    __m512d acc[2][2 * groups];
    for (int32_t k = 0; k < 2 * groups; ++k) {
        acc[0][k] = _mm512_setzero_pd();
        acc[1][k] = _mm512_setzero_pd();
    }
    int32_t c = 0;
#pragma GCC unroll 8
    for (int32_t a = 0; a <= halfWidth; ++a) {
#pragma GCC unroll 8
        for (int32_t b = a; b <= halfWidth; ++b, ++c) {
            const __m512d w = _mm512_set1_pd(weights[c]);
            __m512d* sums = acc[c & 1];
            for (int32_t g = 0; g < groups; ++g) {
                const size_t at = p + kLanes * g;
                __m512i shared = columnPair(rowSums[a] + at, b);
                if (b != a) {
                    shared = _mm512_add_epi32(shared, columnPair(rowSums[b] + at, a));
                }
                sums[2 * g] = _mm512_fmadd_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(shared)), w,
                                              sums[2 * g]);
                sums[2 * g + 1] = _mm512_fmadd_pd(
                    _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(shared, 1)), w, sums[2 * g + 1]);
            }
        }
    }
    for (int32_t g = 0; g < groups; ++g) {
        storeRounded<T>(_mm512_add_pd(acc[0][2 * g], acc[1][2 * g]),
                        _mm512_add_pd(acc[0][2 * g + 1], acc[1][2 * g + 1]), out + kLanes * g);
    }
}

// One output row from the row sums (see sumGroups).
template <typename T, int32_t H>
__attribute__((target("avx512f"))) void sumRow(const int32_t* const* rowSums, const double* weights,
                                               int32_t h, int32_t wid, T* out) {
    int32_t x = 0;
    for (; x + 2 * kLanes <= wid; x += 2 * kLanes) {
        sumGroups<T, H, 2>(rowSums, weights, h, x + h, out + x);
    }
    for (; x + kLanes <= wid; x += kLanes) {
        sumGroups<T, H, 1>(rowSums, weights, h, x + h, out + x);
    }
    if (x < wid) {
        T tail[kLanes];
        sumGroups<T, H, 1>(rowSums, weights, h, x + h, tail);
        std::memcpy(out + x, tail, (wid - x) * sizeof(T));
    }
}

// sumRow for the half width h: unrolled for the half widths whose sums are
// exact for 16-bit samples, looping over the kernel for the wider ones.
template <typename T>
auto rowSummer(int32_t h) {
    switch (h) {
        case 1:
            return sumRow<T, 1>;
        case 2:
            return sumRow<T, 2>;
        case 3:
            return sumRow<T, 3>;
        case 4:
            return sumRow<T, 4>;
        case 5:
            return sumRow<T, 5>;
        case 6:
            return sumRow<T, 6>;
        case 7:
            return sumRow<T, 7>;
        default:
            return sumRow<T, 0>;
    }
}

// sum = a + b over n int32 values, sixteen at a time; n a multiple of 16.
__attribute__((target("avx512f"))) inline void addRows(const int32_t* a, const int32_t* b,
                                                       int32_t* sum, size_t n) {
    for (size_t k = 0; k < n; k += kLanes) {
        _mm512_storeu_si512(sum + k, _mm512_add_epi32(load(a + k), load(b + k)));
    }
}

}  // namespace

template <typename T>
__attribute__((target("avx512f"))) int32_t gaussFilterAvx512(const T* src, T* dst, int32_t hgh,
                                                             int32_t wid,
                                                             const GaussKernel& kernel) {
    const int32_t h = kernel.halfWidth();
    const int32_t slots = 2 * h + 1;
    // Room past the padded row for the last group's loads, whose samples
    // beyond the row are dropped.
    const size_t stride = (static_cast<size_t>(wid) + 2 * h + 2 * kLanes - 1) / kLanes * kLanes;
    AlignedArray<int32_t> cache;
    if (!cache.allocate(stride * (slots + h))) {
        return qz::kNoMemory;
    }
    // The room past each cached row is read but never written: zeros keep
    // its dropped sums defined. The row sums are written whole.
    const size_t padded = static_cast<size_t>(wid) + 2 * h;
    for (int32_t s = 0; s < slots; ++s) {
        std::memset(cache.data() + s * stride + padded, 0, (stride - padded) * sizeof(int32_t));
    }
    double weights[(GaussKernel::kMaxHalfWidth + 1) * (GaussKernel::kMaxHalfWidth + 2) / 2];
    double* next = weights;
    for (int32_t a = 0; a <= h; ++a) {
        for (int32_t b = a; b <= h; ++b) {
            *next++ = kernel.at(a, b);
        }
    }
    int32_t held[GaussKernel::kMaxSide];
    for (int32_t s = 0; s < slots; ++s) {
        held[s] = -1;
    }
    const int32_t* window[GaussKernel::kMaxSide];
    const int32_t* rowSums[GaussKernel::kMaxHalfWidth + 1];
    const auto sumRowOf = rowSummer<T>(h);
    for (int32_t y = 0; y < hgh; ++y) {
        // The window's rows, each clamped to the image; consecutive source
        // rows, so row r keeps slot r mod (2h + 1) while it is in use.
        for (int32_t i = -h; i <= h; ++i) {
            int32_t r = y + i;
            r = r < 0 ? 0 : (r >= hgh ? hgh - 1 : r);
            const int32_t slot = r % slots;
            int32_t* row = cache.data() + slot * stride;
            if (held[slot] != r) {
                widenRow(src + static_cast<size_t>(r) * wid, row, wid, h);
                held[slot] = r;
            }
            window[i + h] = row;
        }
        const int32_t* const* rows = window + h;
        rowSums[0] = rows[0];
        for (int32_t a = 1; a <= h; ++a) {
            int32_t* sum = cache.data() + (slots + a - 1) * stride;
            addRows(rows[-a], rows[a], sum, stride);
            rowSums[a] = sum;
        }
        sumRowOf(rowSums, weights, h, wid, dst + static_cast<size_t>(y) * wid);
    }
    return qz::kSuccess;
}

template int32_t gaussFilterAvx512(const uint8_t*, uint8_t*, int32_t, int32_t, const GaussKernel&);
template int32_t gaussFilterAvx512(const uint16_t*, uint16_t*, int32_t, int32_t,
                                   const GaussKernel&);
template int32_t gaussFilterAvx512(const int16_t*, int16_t*, int32_t, int32_t, const GaussKernel&);

}  // namespace vrk::qz
