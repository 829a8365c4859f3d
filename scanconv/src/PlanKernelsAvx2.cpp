/*
 * Converts a plan's pixels sixteen at a time with AVX2 gathers, giving the same bytes as the SSE2
 * kernel. pixels8 turns eight consecutive plan entries into eight pixel sums, and pixels16 packs
 * two such groups into sixteen bytes in entry order. convertPlanAvx2 walks the spans and takes
 * entries in the order the spans list them. It refills the line pairs from the job's frame on
 * every call, so the buffer must hold linePairBytes for the job's shape.
 */
#include <immintrin.h>

#include <cstring>

#include "LookupTableBuilder.h"
#include "PlanKernels.h"

namespace vrk::scanconv {

namespace {

// Eight entries' pixels as 32-bit lanes in entry order: one gather fetches
// a, b, c, d of each from the line pairs, another two their weights.
__attribute__((target("avx2"))) inline __m256i pixels8(const uint32_t* e, const int* pairs,
                                                       const long long* weights) {
    const __m256i byteMask = _mm256_set1_epi32(static_cast<int>(kWeightIndexMask));
    // unpacklo and unpackhi work inside each 128-bit half, so the words they widen belong to
    // entries 0, 1 | 4, 5 and 2, 3 | 6, 7; the weight indices are put in that same order before
    // the gathers.
    const __m256i weightOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256i zero = _mm256_setzero_si256();

    const __m256i entries = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e));
    // Scale 2 turns plan offset o into byte 2 o of the line pairs, so one 32-bit gather lane
    // fetches a, b, c and d.
    const __m256i abcd =
        _mm256_i32gather_epi32(pairs, _mm256_srli_epi32(entries, kPlanOffsetShift), 2);
    const __m256i index =
        _mm256_permutevar8x32_epi32(_mm256_and_si256(entries, byteMask), weightOrder);
    const __m256i weights0145 = _mm256_i32gather_epi64(weights, _mm256_castsi256_si128(index), 8);
    const __m256i weights2367 =
        _mm256_i32gather_epi64(weights, _mm256_extracti128_si256(index, 1), 8);
    // madd forms each entry's a w0 + b w1 and c w2 + d w3 as two 32-bit lanes. hadd then adds each
    // pair and restores entry order 0-3 | 4-7.
    const __m256i pairs0145 = _mm256_madd_epi16(_mm256_unpacklo_epi8(abcd, zero), weights0145);
    const __m256i pairs2367 = _mm256_madd_epi16(_mm256_unpackhi_epi8(abcd, zero), weights2367);
    return _mm256_srli_epi32(_mm256_hadd_epi32(pairs0145, pairs2367), 8);
}

// packus_epi32 leaves entries 0-3, 8-11 | 4-7, 12-15. The 64-bit permute puts them in order before
// the final pack to bytes.
__attribute__((target("avx2"))) inline __m128i pixels16(const uint32_t* e, const int* pairs,
                                                        const long long* weights) {
    // 0-3 8-11 | 4-7 12-15 as 16 bits, then in order.
    const __m256i words = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(pixels8(e, pairs, weights), pixels8(e + 8, pairs, weights)),
        _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

}  // namespace

// As the SSE2 form, sixteen entries and one 16-byte store per pass.
__attribute__((target("avx2"))) void convertPlanAvx2(const PlanJob& job) {
    pairLines(job.input, job.samplesPerLine, job.lines, job.linePairs);
    const auto* pairs = reinterpret_cast<const int*>(job.linePairs);
    const auto* weights = reinterpret_cast<const long long*>(job.weights->data());
    const uint32_t* e = job.plan->entries.data();
    for (const PlanSpan& span : job.plan->spans) {
        uint8_t* out = job.output + span.pixel;
        uint32_t left = span.count;
        for (; left >= 16; e += 16, out += 16, left -= 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels16(e, pairs, weights));
        }
        // The tail still computes a whole group, with the plan's padding keeping the reads inside
        // the entries, but copies only left bytes. e moves by left, so the next span starts at its
        // own first entry.
        if (left > 0) {
            alignas(16) uint8_t last[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(last), pixels16(e, pairs, weights));
            std::memcpy(out, last, left);
            e += left;
        }
    }
}

}  // namespace vrk::scanconv
