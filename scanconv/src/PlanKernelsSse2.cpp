#include <emmintrin.h>

#include <cstring>

#include "LookupTableBuilder.h"
#include "PlanKernels.h"

namespace vrk::scanconv {

namespace {

inline uint64_t load32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline __m128i loadWeights(const uint8_t* weights, uint32_t e) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + 8 * (e & kWeightIndexMask)));
}

// Two entries' neighbours a, b, c, d from the line pairs, as one 64-bit word.
inline int64_t neighbours2(const uint32_t* e, const uint8_t* pairs) {
    return static_cast<int64_t>(load32(pairs + 2 * (e[0] >> kPlanOffsetShift)) |
                                load32(pairs + 2 * (e[1] >> kPlanOffsetShift)) << 32);
}

// The sums of four entries, as 32-bit lanes >> 8: one multiply-add forms
// a w0 + b w1 and c w2 + d w3 of each, and one more add the pixel.
inline __m128i sums4(const uint32_t* e, const uint8_t* pairs, const uint8_t* weights) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i abcd01 = _mm_cvtsi64_si128(neighbours2(e, pairs));
    const __m128i abcd23 = _mm_cvtsi64_si128(neighbours2(e + 2, pairs));
    const __m128i w01 = _mm_unpacklo_epi64(loadWeights(weights, e[0]), loadWeights(weights, e[1]));
    const __m128i w23 = _mm_unpacklo_epi64(loadWeights(weights, e[2]), loadWeights(weights, e[3]));
    const __m128i pairs01 = _mm_madd_epi16(_mm_unpacklo_epi8(abcd01, zero), w01);
    const __m128i pairs23 = _mm_madd_epi16(_mm_unpacklo_epi8(abcd23, zero), w23);
    const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(pairs01), _mm_castsi128_ps(pairs23),
                                       _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(pairs01), _mm_castsi128_ps(pairs23),
                                      _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_srli_epi32(_mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd)), 8);
}

// Eight entries' pixels as 16-bit lanes.
inline __m128i pixels8(const uint32_t* e, const uint8_t* pairs, const uint8_t* weights) {
    return _mm_packs_epi32(sums4(e, pairs, weights), sums4(e + 4, pairs, weights));
}

inline __m128i pixels16(const uint32_t* e, const uint8_t* pairs, const uint8_t* weights) {
    return _mm_packus_epi16(pixels8(e, pairs, weights), pixels8(e + 8, pairs, weights));
}

}  // namespace

void pairLines(const uint8_t* input, int64_t samplesPerLine, int64_t lines, uint8_t* linePairs) {
    const int64_t samples = (lines - 1) * samplesPerLine;
    const uint8_t* below = input + samplesPerLine;
    int64_t o = 0;
    for (; o + 16 <= samples; o += 16) {
        const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + o));
        const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + o));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(linePairs + 2 * o),
                         _mm_unpacklo_epi8(upper, lower));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(linePairs + 2 * o + 16),
                         _mm_unpackhi_epi8(upper, lower));
    }
    for (; o < samples; ++o) {
        linePairs[2 * o] = input[o];
        linePairs[2 * o + 1] = below[o];
    }
}

// Sixteen entries per pass, stored as one run of 16 bytes; a span's last
// pass computes a whole group (the plan's padding keeps it inside the
// entries) and stores only the span's share.
void convertPlanSse2(const PlanJob& job) {
    pairLines(job.input, job.samplesPerLine, job.lines, job.linePairs);
    const uint8_t* pairs = job.linePairs;
    const auto* weights = reinterpret_cast<const uint8_t*>(job.weights->data());
    const uint32_t* e = job.plan->entries.data();
    for (const PlanSpan& span : job.plan->spans) {
        uint8_t* out = job.output + span.pixel;
        uint32_t left = span.count;
        for (; left >= 16; e += 16, out += 16, left -= 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels16(e, pairs, weights));
        }
        if (left > 0) {
            alignas(16) uint8_t last[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(last), pixels16(e, pairs, weights));
            std::memcpy(out, last, left);
            e += left;
        }
    }
}

}  // namespace vrk::scanconv
