// The cubic resizer's passes for 8-bit samples, eight outputs per register,
// in whole numbers (see ResampleCubicBytes.h for why they equal the plain
// form's double sums).
#include <immintrin.h>

#include "ResampleCubicBytes.h"

namespace vrk::qz {
namespace {

// Eight sums of weight x 65536 times sample shifted down to whole samples
// (toward minus infinity; a negative sum clamps to 0 either way), clamped to
// 0 .. 255 and stored as bytes.
__attribute__((target("avx2"))) inline void storeBytes(__m256i sum, uint8_t* out) {
    __m256i q = _mm256_srai_epi32(sum, 16);
    q = _mm256_min_epi32(_mm256_max_epi32(q, _mm256_setzero_si256()), _mm256_set1_epi32(255));
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

__attribute__((target("avx2"))) inline __m256i loadWords(const int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Eight bytes widened to 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i loadBytes(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

__attribute__((target("avx2"))) void cubicRowBytesAvx2(
    const uint8_t* row, const int32_t* first, const int32_t* weights0, const int32_t* weights1,
    const int32_t* weights2, const int32_t* weights3, int32_t dstCols, uint8_t* out) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    for (int32_t k = 0; k + 8 <= dstCols; k += 8) {
        // The four taps of each output are the bytes of one 32-bit word.
        const __m256i taps =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), loadWords(first + k), 1);
        __m256i sum = _mm256_mullo_epi32(_mm256_and_si256(taps, byte), loadWords(weights0 + k));
        sum = _mm256_add_epi32(
            sum, _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(taps, 8), byte),
                                    loadWords(weights1 + k)));
        sum = _mm256_add_epi32(
            sum, _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(taps, 16), byte),
                                    loadWords(weights2 + k)));
        sum = _mm256_add_epi32(
            sum, _mm256_mullo_epi32(_mm256_srli_epi32(taps, 24), loadWords(weights3 + k)));
        storeBytes(sum, out + k);
    }
}

__attribute__((target("avx2"))) void cubicColumnsBytesAvx2(const uint8_t* const* rows,
                                                           const int32_t* weights, int32_t dstCols,
                                                           uint8_t* out) {
    const __m256i w0 = _mm256_set1_epi32(weights[0]);
    const __m256i w1 = _mm256_set1_epi32(weights[1]);
    const __m256i w2 = _mm256_set1_epi32(weights[2]);
    const __m256i w3 = _mm256_set1_epi32(weights[3]);
    for (int32_t m = 0; m + 8 <= dstCols; m += 8) {
        __m256i sum = _mm256_mullo_epi32(loadBytes(rows[0] + m), w0);
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(loadBytes(rows[1] + m), w1));
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(loadBytes(rows[2] + m), w2));
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(loadBytes(rows[3] + m), w3));
        storeBytes(sum, out + m);
    }
}

}  // namespace vrk::qz
