#include <emmintrin.h>

#include <cstring>

#include "LookupTableBuilder.h"
#include "PlanKernels.h"

namespace vrk::scanconv {

namespace {

inline uint64_t load16(const uint8_t* p) {
    uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline __m128i loadWeights(const uint8_t* weights, uint32_t e) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + 8 * (e & kWeightIndexMask)));
}

// Four entries' neighbours as two 64-bit words: (a, c) of each from its
// line, (b, d) from the next.
inline void neighbours4(const uint32_t* e, const uint8_t* input, int64_t spl, uint64_t& upper,
                        uint64_t& lower) {
    upper = 0;
    lower = 0;
    for (int k = 0; k < 4; ++k) {
        const uint8_t* p = input + (e[k] >> kPlanOffsetShift);
        upper |= load16(p) << (16 * k);
        lower |= load16(p + spl) << (16 * k);
    }
}

// The sums of four entries given their interleaved neighbours a, b, c, d
// (low half: entries 0 and 1) and their weights, as 32-bit lanes >> 8.
inline __m128i sums4(__m128i abcd, const uint32_t* e, const uint8_t* weights) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w01 = _mm_unpacklo_epi64(loadWeights(weights, e[0]), loadWeights(weights, e[1]));
    const __m128i w23 = _mm_unpacklo_epi64(loadWeights(weights, e[2]), loadWeights(weights, e[3]));
    const __m128i pairs01 = _mm_madd_epi16(_mm_unpacklo_epi8(abcd, zero), w01);
    const __m128i pairs23 = _mm_madd_epi16(_mm_unpackhi_epi8(abcd, zero), w23);
    const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(pairs01), _mm_castsi128_ps(pairs23),
                                       _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(pairs01), _mm_castsi128_ps(pairs23),
                                      _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_srli_epi32(_mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd)), 8);
}

// Eight entries' pixels as 16-bit lanes.
inline __m128i pixels8(const uint32_t* e, const uint8_t* input, int64_t spl,
                       const uint8_t* weights) {
    uint64_t upper0, lower0, upper1, lower1;
    neighbours4(e, input, spl, upper0, lower0);
    neighbours4(e + 4, input, spl, upper1, lower1);
    const __m128i upper = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<int64_t>(upper0)),
                                             _mm_cvtsi64_si128(static_cast<int64_t>(upper1)));
    const __m128i lower = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<int64_t>(lower0)),
                                             _mm_cvtsi64_si128(static_cast<int64_t>(lower1)));
    const __m128i sums0 = sums4(_mm_unpacklo_epi8(upper, lower), e, weights);
    const __m128i sums1 = sums4(_mm_unpackhi_epi8(upper, lower), e + 4, weights);
    return _mm_packs_epi32(sums0, sums1);
}

inline __m128i pixels16(const uint32_t* e, const uint8_t* input, int64_t spl,
                        const uint8_t* weights) {
    return _mm_packus_epi16(pixels8(e, input, spl, weights), pixels8(e + 8, input, spl, weights));
}

}  // namespace

// Sixteen entries per pass, stored as one run of 16 bytes; a span's last
// pass computes a whole group (the plan's padding keeps it inside the
// entries) and stores only the span's share.
void convertPlanSse2(const PlanJob& job) {
    const int64_t spl = job.samplesPerLine;
    const auto* weights = reinterpret_cast<const uint8_t*>(job.weights->data());
    const uint32_t* e = job.plan->entries.data();
    for (const PlanSpan& span : job.plan->spans) {
        uint8_t* out = job.output + span.pixel;
        uint32_t left = span.count;
        for (; left >= 16; e += 16, out += 16, left -= 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels16(e, job.input, spl, weights));
        }
        if (left > 0) {
            alignas(16) uint8_t last[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(last), pixels16(e, job.input, spl, weights));
            std::memcpy(out, last, left);
            e += left;
        }
    }
}

}  // namespace vrk::scanconv
