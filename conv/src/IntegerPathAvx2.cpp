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

namespace qzconv {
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
        data[m - firstBlock(P)] =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8 * m));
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

}  // namespace qzconv
