#include <emmintrin.h>

#include <cstring>

#include "ConversionKernels.h"
#include "KernelEntry.h"

namespace vrk::scanconv {

namespace {

inline uint64_t load16(const uint8_t* p) {
    uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Where an entry writes: its pixel, or a scratch byte for an empty word's
// entry, so that the store needs no branch.
inline uint8_t* destination(uint32_t e, uint8_t* output, uint8_t* scratch) {
    return entryWrites(e) ? entryPixel(e, output) : scratch;
}

}  // namespace

// Four entries per pass. Each entry's neighbours are fetched as two 16-bit
// loads, (a, c) from its line and (b, d) from the next; interleaving them
// gives a, b, c, d in the order of the weight lanes, so one multiply-add
// forms a w0 + b w1 and c w2 + d w3, and one more add the pixel.
void convertFrameSse2(const ConversionJob& job) {
    const int64_t spl = job.samplesPerLine;
    const uint8_t* word = firstWord(job);
    const auto* weights = reinterpret_cast<const uint8_t*>(job.weights->data());
    const __m128i zero = _mm_setzero_si128();
    uint8_t scratch = 0;

    size_t i = 0;
    for (; i + 4 <= job.entries; i += 4) {
        const uint32_t* e = job.table + i;
        uint64_t upper = 0;
        uint64_t lower = 0;
        for (int k = 0; k < 4; ++k) {
            const uint8_t* p = word + (e[k] >> kLaneShift);
            upper |= load16(p) << (16 * k);
            lower |= load16(p + spl) << (16 * k);
            word -= (e[k] >> 26) & 4;  // the end mark, bit 28, steps one word down
        }
        const __m128i abcd = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(upper)),
                                               _mm_cvtsi64_si128(static_cast<int64_t>(lower)));
        const __m128i w01 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                                   weights + 8 * (e[0] & kWeightIndexMask))),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                                   weights + 8 * (e[1] & kWeightIndexMask))));
        const __m128i w23 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                                   weights + 8 * (e[2] & kWeightIndexMask))),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                                   weights + 8 * (e[3] & kWeightIndexMask))));
        const __m128i pairs01 = _mm_madd_epi16(_mm_unpacklo_epi8(abcd, zero), w01);
        const __m128i pairs23 = _mm_madd_epi16(_mm_unpackhi_epi8(abcd, zero), w23);
        const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(pairs01), _mm_castsi128_ps(pairs23),
                                           _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(pairs01), _mm_castsi128_ps(pairs23),
                                          _MM_SHUFFLE(3, 1, 3, 1));
        const __m128i sums =
            _mm_srli_epi32(_mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd)), 8);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sums, sums), zero);
        const auto values = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
        *destination(e[0], job.output, &scratch) = static_cast<uint8_t>(values);
        *destination(e[1], job.output, &scratch) = static_cast<uint8_t>(values >> 8);
        *destination(e[2], job.output, &scratch) = static_cast<uint8_t>(values >> 16);
        *destination(e[3], job.output, &scratch) = static_cast<uint8_t>(values >> 24);
    }

    // The last entries, one at a time.
    for (; i < job.entries; ++i) convertEntry(job.table[i], word, job);
}

}  // namespace vrk::scanconv
