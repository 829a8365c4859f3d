// The row steps of the reduction and expansion by 2, eight outputs per
// register, with the plain forms' products and sums in the same order.
#include <immintrin.h>

#include "ReduceExpand.h"

namespace vrk::qz {

// Splits the padded row into its even and odd positions in scratch, so that each pair of taps
// becomes two contiguous 8-float loads. It then produces eight outputs at a time and hands the
// rest to reduceRowByTwoPlain.
__attribute__((target("avx2"))) void reduceRowByTwoAvx2(const float* padded, int32_t wid,
                                                        const float* taps, int32_t u, float* out,
                                                        int32_t dstWid, float* scratch) {
    // The padded row split into its even and odd positions, from -4 on:
    // column 2n + d lies at even[n + 2 + d / 2] or odd[n + 2 + (d - 1) / 2].
    const int32_t half = (wid + 8) / 2;
    float* even = scratch;
    // Starting the odd half 8 past the end of the even half still fits the 2 (wid / 2 + 8) floats
    // of scratch, because half is wid / 2 + 4.
    float* odd = scratch + half + 8;
    const float* q = padded - 4;
    int32_t i = 0;
    // Sixteen samples at a time: the shuffle picks the even (odd) positions
    // of each 128-bit half, the permutation puts the halves in order.
    for (; i + 8 <= half; i += 8) {
        const __m256 a = _mm256_loadu_ps(q + 2 * i);
        const __m256 b = _mm256_loadu_ps(q + 2 * i + 8);
        // Within each 128-bit lane, 0x88 takes elements 0 and 2 of a and then of b, and 0xDD takes
        // elements 1 and 3. The 0xD8 permutation then reorders the 64-bit blocks as 0, 2, 1, 3,
        // giving a0 a2 a4 a6 b0 b2 b4 b6.
        const __m256 evens = _mm256_shuffle_ps(a, b, 0x88);
        const __m256 odds = _mm256_shuffle_ps(a, b, 0xDD);
        _mm256_storeu_ps(even + i,
                         _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(evens), 0xD8)));
        _mm256_storeu_ps(odd + i,
                         _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odds), 0xD8)));
    }
    for (; i < half; ++i) {
        even[i] = q[2 * i];
        odd[i] = q[2 * i + 1];
    }
    const __m256 w0 = _mm256_set1_ps(taps[0]);
    const __m256 w1 = _mm256_set1_ps(taps[1]);
    const __m256 w2 = _mm256_set1_ps(taps[2]);
    const __m256 w3 = _mm256_set1_ps(taps[3]);
    int32_t n = 0;
    // The widest loads reach index n + 10 of even and odd, so n + 11 must not exceed half.
    for (; n + 8 <= dstWid && n + 11 <= half; n += 8) {
        // Output n is centred on padded column 2n, which is even[n + 2]. Offsets ±1 are odd[n + 1]
        // and odd[n + 2], offsets ±2 are even[n + 1] and even[n + 3], and offsets ±3 are odd[n]
        // and odd[n + 3].
        __m256 acc = _mm256_mul_ps(w0, _mm256_loadu_ps(even + n + 2));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(w1, _mm256_add_ps(_mm256_loadu_ps(odd + n + 1),
                                                                 _mm256_loadu_ps(odd + n + 2))));
        if (u >= 2) {
            acc =
                _mm256_add_ps(acc, _mm256_mul_ps(w2, _mm256_add_ps(_mm256_loadu_ps(even + n + 1),
                                                                   _mm256_loadu_ps(even + n + 3))));
        }
        if (u >= 3) {
            acc =
                _mm256_add_ps(acc, _mm256_mul_ps(w3, _mm256_add_ps(_mm256_loadu_ps(odd + n),
                                                                   _mm256_loadu_ps(odd + n + 3))));
        }
        _mm256_storeu_ps(out + n, acc);
    }
    // The leftover outputs restart at padded column 2n, so they match what the plain form gives
    // for those columns.
    reduceRowByTwoPlain(padded + 2 * n, taps, u, out + n, dstWid - n);
}

__attribute__((target("avx2"))) void reduceColumnsAvx2(const float* const* rows, const float* taps,
                                                       int32_t u, int32_t wid, float* out) {
    const __m256 w0 = _mm256_set1_ps(taps[0]);
    int32_t c = 0;
    for (; c + 8 <= wid; c += 8) {
        __m256 acc = _mm256_mul_ps(w0, _mm256_loadu_ps(rows[3] + c));
        for (int32_t k = 1; k <= u; ++k) {
            const __m256 pair =
                _mm256_add_ps(_mm256_loadu_ps(rows[3 - k] + c), _mm256_loadu_ps(rows[3 + k] + c));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(taps[k]), pair));
        }
        _mm256_storeu_ps(out + c, acc);
    }
    const float* shifted[7];
    // Only slots 3 - u to 3 + u are set, and these are the only rows reduceColumnsPlain reads.
    for (int32_t k = 3 - u; k <= 3 + u; ++k) {
        shifted[k] = rows[k] + c;
    }
    // The leftover columns fewer than 8 go to the plain form through pointers shifted by c.
    reduceColumnsPlain(shifted, taps, u, wid - c, out + c);
}

__attribute__((target("avx2"))) void expandColumnsByTwoAvx2(const float* const* rows, float s,
                                                            int32_t wid, float* out) {
    const __m256 ms = _mm256_set1_ps(-s);
    const __m256 sp = _mm256_set1_ps(s + 0.5f);
    int32_t j = 0;
    for (; j + 8 <= wid; j += 8) {
        const __m256 outer =
            _mm256_add_ps(_mm256_loadu_ps(rows[0] + j), _mm256_loadu_ps(rows[3] + j));
        const __m256 inner =
            _mm256_add_ps(_mm256_loadu_ps(rows[1] + j), _mm256_loadu_ps(rows[2] + j));
        _mm256_storeu_ps(out + j,
                         _mm256_add_ps(_mm256_mul_ps(ms, outer), _mm256_mul_ps(sp, inner)));
    }
    const float* shifted[4] = {rows[0] + j, rows[1] + j, rows[2] + j, rows[3] + j};
    expandColumnsByTwoPlain(shifted, s, wid - j, out + j);
}

__attribute__((target("avx2"))) void expandRowByTwoAvx2(const float* padded, int32_t smallWid,
                                                        float s, float* out, int32_t largeWid) {
    const __m256 ms = _mm256_set1_ps(-s);
    const __m256 sp = _mm256_set1_ps(s + 0.5f);
    int32_t j = 0;
    // Whole groups whose sixteen outputs all lie inside the large row.
    for (; j + 8 <= smallWid && 2 * j + 16 <= largeWid; j += 8) {
        const float* p = padded + j;
        const __m256 even = _mm256_loadu_ps(p);
        const __m256 odd = _mm256_add_ps(
            _mm256_mul_ps(ms, _mm256_add_ps(_mm256_loadu_ps(p - 1), _mm256_loadu_ps(p + 2))),
            _mm256_mul_ps(sp, _mm256_add_ps(even, _mm256_loadu_ps(p + 1))));
        // The unpack steps interleave within each 128-bit lane. The 0x20 selection joins their low
        // lanes into e0 o0 e1 o1 e2 o2 e3 o3, and 0x31 joins the high lanes into e4 through o7.
        const __m256 lo = _mm256_unpacklo_ps(even, odd);
        const __m256 hi = _mm256_unpackhi_ps(even, odd);
        _mm256_storeu_ps(out + 2 * j, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(out + 2 * j + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    // The remainder keeps the offset 2j into the large row, so the plain form's largeWid check
    // still applies.
    expandRowByTwoPlain(padded + j, smallWid - j, s, out + 2 * j, largeWid - 2 * j);
}

}  // namespace vrk::qz
