// The integer multiply-add loop on AVX2: two neighbouring steps of the SSE2
// loop per register (the low half step i, the high half step i + 1), so one
// pass writes four results to each row quarter, and two output rows per pass
// over the input rows. Integer sums are exact (and
// wrap alike), so its planes equal the SSE2 loop's bit for bit. Compiled for
// AVX2 and run only where the processor has it.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "IntegerPath.h"
#include "IntegerPathBlocks.h"

namespace vrk::conv {
namespace {

constexpr int32_t kMargin = 8;

constexpr int32_t firstBlock(int32_t p) {
    return firstC0(p) < firstC1(p) ? firstC0(p) : firstC1(p);
}
constexpr int32_t lastBlock(int32_t p) {
    return lastC0(p) > lastC1(p) ? lastC0(p) : lastC1(p);
}

// The sums of one output row: s0 for the even, s1 for the odd result of
// each quarter (low half step i, high half step i + 1).
struct Sums {
    __m256i s0;
    __m256i s1;
};

// Adds one kernel row's products with the input row whose blocks are in
// data[m - firstBlock(P)].
template <int32_t P>
__attribute__((target("avx2"))) inline void addRow(Sums& sums, const int16_t* coefficients,
                                                   const __m256i* data) {
    for (int32_t m = firstC0(P); m <= lastC0(P); ++m) {
        const __m256i c = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * m)));
        sums.s0 = _mm256_add_epi32(sums.s0, _mm256_madd_epi16(c, data[m - firstBlock(P)]));
        asm("" : "+x"(sums.s0));
    }
    for (int32_t m = firstC1(P); m <= lastC1(P); ++m) {
        const __m256i c = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * m + 8)));
        sums.s1 = _mm256_add_epi32(sums.s1, _mm256_madd_epi16(c, data[m - firstBlock(P)]));
        asm("" : "+x"(sums.s1));
    }
}

template <int32_t P>
__attribute__((target("avx2"))) inline void loadBlocks(const int16_t* row, __m256i* data) {
    for (int32_t m = firstBlock(P); m <= lastBlock(P); ++m) {
        data[m - firstBlock(P)] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8 * m));
    }
}

// Quarter q gets results 2i .. 2i + 3: its even and odd value of step i,
// then of step i + 1.
__attribute__((target("avx2"))) inline void storeResults(const Sums& sums, float* first,
                                                         int32_t quarter) {
    const __m256 even = _mm256_cvtepi32_ps(sums.s0);
    const __m256 odd = _mm256_cvtepi32_ps(sums.s1);
    const __m256 low = _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_unpacklo_ps(even, odd)), 0xD8));
    const __m256 high = _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_unpackhi_ps(even, odd)), 0xD8));
    _mm_storeu_ps(first, _mm256_castps256_ps128(low));
    _mm_storeu_ps(first + quarter, _mm256_extractf128_ps(low, 1));
    _mm_storeu_ps(first + 2 * quarter, _mm256_castps256_ps128(high));
    _mm_storeu_ps(first + 3 * quarter, _mm256_extractf128_ps(high, 1));
}

// The coefficients are the same for every step, and left alone the compiler
// would hoist all their broadcasts out of the loop and spill them to the
// stack; an opaque table pointer keeps them as loads next to their use.
inline void reloadEachStep(const int16_t*& table) {
    asm("" : "+r"(table));
}

void clearMargins(float* out, int32_t w) {
    std::fill(out, out + kMargin, 0.0f);
    std::fill(out + kMargin + w, out + 2 * kMargin + w, 0.0f);
}

// Output rows y and y + 1 together: each input row's blocks are loaded once
// for both (kernel row t for row y, t - 1 for row y + 1).
template <int32_t P>
__attribute__((target("avx2"))) void twoRows(const int16_t* interleaved, float* plane, int32_t w,
                                             int32_t y, const int16_t* table) {
    constexpr int32_t kBlocks = lastBlock(P) - firstBlock(P) + 1;
    const int32_t rowWords = w + 64;
    const int32_t quarter = w / 4;
    float* upper = plane + static_cast<ptrdiff_t>(y) * (w + 2 * kMargin);
    float* lower = upper + (w + 2 * kMargin);
    clearMargins(upper, w);
    clearMargins(lower, w);
    const int16_t* firstRow = interleaved + static_cast<ptrdiff_t>(y + 1) * rowWords;
    for (int32_t i = 0; i < w / 8; i += 2) {
        reloadEachStep(table);
        Sums a{_mm256_setzero_si256(), _mm256_setzero_si256()};
        Sums b{_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 16
        for (int32_t t = P; t <= 15 - P; ++t) {
            reloadEachStep(table);
            __m256i data[kBlocks];
            loadBlocks<P>(firstRow + static_cast<ptrdiff_t>(t) * rowWords + 8 * i, data);
            if (t <= 14 - P) {
                addRow<P>(a, table + t * 128, data);
            }
            if (t >= P + 1) {
                addRow<P>(b, table + (t - 1) * 128, data);
            }
        }
        storeResults(a, upper + kMargin + 2 * i, quarter);
        storeResults(b, lower + kMargin + 2 * i, quarter);
    }
}

template <int32_t P>
__attribute__((target("avx2"))) void oneRow(const int16_t* interleaved, float* plane, int32_t w,
                                            int32_t y, const int16_t* table) {
    constexpr int32_t kBlocks = lastBlock(P) - firstBlock(P) + 1;
    const int32_t rowWords = w + 64;
    float* out = plane + static_cast<ptrdiff_t>(y) * (w + 2 * kMargin);
    clearMargins(out, w);
    const int16_t* firstRow = interleaved + static_cast<ptrdiff_t>(y + 1) * rowWords;
    for (int32_t i = 0; i < w / 8; i += 2) {
        reloadEachStep(table);
        Sums a{_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 16
        for (int32_t r = P; r <= 14 - P; ++r) {
            __m256i data[kBlocks];
            loadBlocks<P>(firstRow + static_cast<ptrdiff_t>(r) * rowWords + 8 * i, data);
            addRow<P>(a, table + r * 128, data);
        }
        storeResults(a, out + kMargin + 2 * i, w / 4);
    }
}

// Steps come in pairs: w / 8 is even, w being a multiple of 32.
template <int32_t P>
void convolveAvx2(const int16_t* interleaved, float* plane, int32_t w, int32_t h,
                  const int16_t* table) {
    int32_t y = 0;
    for (; y + 2 <= h; y += 2) {
        twoRows<P>(interleaved, plane, w, y, table);
    }
    if (y < h) {
        oneRow<P>(interleaved, plane, w, y, table);
    }
}

}  // namespace

// Two groups of eight samples per quarter at once (group s in the low
// halves, s + 1 in the high halves): the SSE2 transpose of sample pairs
// runs in each half, and the halves are regrouped for the stores.
__attribute__((target("avx2"))) void interleaveRowsAvx2(const int16_t* padded, int16_t* interleaved,
                                                        int32_t w, int32_t h, int32_t control) {
    const int32_t quarter = w / 4;
    const int32_t groups = w / 32 + 2;
    const bool arithmetic = (control & 0x100) != 0;
    const __m128i count = _mm_cvtsi32_si128(arithmetic ? std::min(control & 0xFF, 15) : 8);
    for (int32_t t = 0; t < h + 16; ++t) {
        const int16_t* in = padded + static_cast<ptrdiff_t>(t) * (w + 16);
        int16_t* out = interleaved + static_cast<ptrdiff_t>(t) * (w + 64);
        int32_t s = 0;
        for (; s + 2 <= groups; s += 2) {
            __m256 pairs[4];
            for (int32_t q = 0; q < 4; ++q) {
                const __m256i v =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + q * quarter + 8 * s));
                pairs[q] = _mm256_castsi256_ps(arithmetic ? _mm256_sra_epi16(v, count)
                                                          : _mm256_srl_epi16(v, count));
            }
            const __m256 t0 = _mm256_unpacklo_ps(pairs[0], pairs[1]);
            const __m256 t1 = _mm256_unpacklo_ps(pairs[2], pairs[3]);
            const __m256 t2 = _mm256_unpackhi_ps(pairs[0], pairs[1]);
            const __m256 t3 = _mm256_unpackhi_ps(pairs[2], pairs[3]);
            // Per half: vector k holds the k-th pair of every quarter.
            const __m256 k0 = _mm256_shuffle_ps(t0, t1, 0x44);
            const __m256 k1 = _mm256_shuffle_ps(t0, t1, 0xEE);
            const __m256 k2 = _mm256_shuffle_ps(t2, t3, 0x44);
            const __m256 k3 = _mm256_shuffle_ps(t2, t3, 0xEE);
            float* o = reinterpret_cast<float*>(out + 32 * s);
            _mm256_storeu_ps(o, _mm256_permute2f128_ps(k0, k1, 0x20));
            _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(k2, k3, 0x20));
            _mm256_storeu_ps(o + 16, _mm256_permute2f128_ps(k0, k1, 0x31));
            _mm256_storeu_ps(o + 24, _mm256_permute2f128_ps(k2, k3, 0x31));
        }
        for (; s < groups; ++s) {
            __m128 pairs[4];
            for (int32_t q = 0; q < 4; ++q) {
                const __m128i v =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + q * quarter + 8 * s));
                pairs[q] = _mm_castsi128_ps(arithmetic ? _mm_sra_epi16(v, count)
                                                       : _mm_srl_epi16(v, count));
            }
            _MM_TRANSPOSE4_PS(pairs[0], pairs[1], pairs[2], pairs[3]);
            for (int32_t k = 0; k < 4; ++k) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * (4 * s + k)),
                                 _mm_castps_si128(pairs[k]));
            }
        }
    }
}

void integerConvolveAvx2(const int16_t* interleaved, float* plane, int32_t w, int32_t h,
                         int32_t side, const int16_t* table) {
    switch ((15 - side) / 2) {
        case 0:
            return convolveAvx2<0>(interleaved, plane, w, h, table);
        case 1:
            return convolveAvx2<1>(interleaved, plane, w, h, table);
        case 2:
            return convolveAvx2<2>(interleaved, plane, w, h, table);
        case 3:
            return convolveAvx2<3>(interleaved, plane, w, h, table);
        case 4:
            return convolveAvx2<4>(interleaved, plane, w, h, table);
        case 5:
            return convolveAvx2<5>(interleaved, plane, w, h, table);
        case 6:
            return convolveAvx2<6>(interleaved, plane, w, h, table);
        default:
            return convolveAvx2<7>(interleaved, plane, w, h, table);
    }
}

}  // namespace vrk::conv
