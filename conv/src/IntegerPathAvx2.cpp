// The integer multiply-add loop on AVX2: two neighbouring steps of the SSE2
// loop per register (the low half step i, the high half step i + 1), so one
// pass writes four results to each row quarter. Integer sums are exact (and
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

template <int32_t P>
__attribute__((target("avx2"))) void convolveAvx2(const int16_t* interleaved, float* plane,
                                                   int32_t w, int32_t h, const int16_t* table) {
    const int32_t rowWords = w + 64;
    const int32_t quarter = w / 4;
    const int32_t steps = w / 8;  // even: w is a multiple of 32
    for (int32_t y = 0; y < h; ++y) {
        float* out = plane + static_cast<ptrdiff_t>(y) * (w + 2 * kMargin);
        std::fill(out, out + kMargin, 0.0f);
        std::fill(out + kMargin + w, out + 2 * kMargin + w, 0.0f);
        const int16_t* firstRow = interleaved + static_cast<ptrdiff_t>(y + 1) * rowWords;
        for (int32_t i = 0; i < steps; i += 2) {
            __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
            for (int32_t r = P; r <= 14 - P; ++r) {
                const int16_t* row = firstRow + static_cast<ptrdiff_t>(r) * rowWords + 8 * i;
                const int16_t* coefficients = table + r * 128;
                for (int32_t m = firstC0(P); m <= lastC0(P); ++m) {
                    const __m256i c = _mm256_broadcastsi128_si256(
                        _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * m)));
                    const __m256i v =
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8 * m));
                    s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(c, v));
                }
                for (int32_t m = firstC1(P); m <= lastC1(P); ++m) {
                    const __m256i c = _mm256_broadcastsi128_si256(_mm_load_si128(
                        reinterpret_cast<const __m128i*>(coefficients + 16 * m + 8)));
                    const __m256i v =
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8 * m));
                    s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(c, v));
                }
            }
            const __m256 even = _mm256_cvtepi32_ps(s0);
            const __m256 odd = _mm256_cvtepi32_ps(s1);
            // Quarter q gets results 2i .. 2i + 3: its even and odd value of
            // step i, then of step i + 1.
            const __m256 low = _mm256_castpd_ps(_mm256_permute4x64_pd(
                _mm256_castps_pd(_mm256_unpacklo_ps(even, odd)), 0xD8));
            const __m256 high = _mm256_castpd_ps(_mm256_permute4x64_pd(
                _mm256_castps_pd(_mm256_unpackhi_ps(even, odd)), 0xD8));
            float* first = out + kMargin + 2 * i;
            _mm_storeu_ps(first, _mm256_castps256_ps128(low));
            _mm_storeu_ps(first + quarter, _mm256_extractf128_ps(low, 1));
            _mm_storeu_ps(first + 2 * quarter, _mm256_castps256_ps128(high));
            _mm_storeu_ps(first + 3 * quarter, _mm256_extractf128_ps(high, 1));
        }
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
