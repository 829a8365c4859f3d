#include <immintrin.h>

#include "ConversionKernels.h"
#include "KernelEntry.h"

namespace vrk::scanconv {

namespace {

inline uint8_t* destination(uint32_t e, uint8_t* output, uint8_t* scratch) {
    return entryWrites(e) ? entryPixel(e, output) : scratch;
}

}  // namespace

// Eight entries per pass. The word each entry reads is found from a prefix
// sum of the end marks before it; one gather fetches (a, c) from the
// entry's line, another (b, d) one line below, by reading the four bytes
// that end with them so that no read passes the frame's last byte.
// Interleaved into a, b, c, d they meet the weight lanes in one multiply-add,
// as in the SSE2 form.
__attribute__((target("avx2"))) void convertFrameAvx2(const ConversionJob& job) {
    // The lower gather starts two bytes before the upper neighbour's line
    // partner: lines of one sample would start it before the frame.
    if (job.samplesPerLine < 2) {
        convertFrameSse2(job);
        return;
    }
    const auto* input = reinterpret_cast<const int*>(job.input);
    const auto* weights = reinterpret_cast<const long long*>(job.weights->data());
    const uint8_t* word = firstWord(job);
    const __m256i lowerShift = _mm256_set1_epi32(static_cast<int>(job.samplesPerLine - 2));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i byteMask = _mm256_set1_epi32(static_cast<int>(kWeightIndexMask));
    // a c | b d per 32 bits into a b c d.
    const __m256i interleave =
        _mm256_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15, 0, 2, 1, 3, 4, 6, 5,
                         7, 8, 10, 9, 11, 12, 14, 13, 15);
    const __m256i weightOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256i zero = _mm256_setzero_si256();
    uint8_t scratch = 0;

    size_t i = 0;
    for (; i + 8 <= job.entries; i += 8) {
        const uint32_t* e = job.table + i;
        const __m256i entries = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e));

        // Words stepped before each entry: an exclusive prefix sum of the
        // end marks, first inside each 128-bit half, then carried across.
        const __m256i marks = _mm256_and_si256(_mm256_srli_epi32(entries, 28), one);
        __m256i sums = _mm256_add_epi32(marks, _mm256_slli_si256(marks, 4));
        sums = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 8));
        const __m256i carry =
            _mm256_shuffle_epi32(_mm256_permute2x128_si256(sums, sums, 0x08), 0xFF);
        sums = _mm256_add_epi32(sums, carry);
        const __m256i before = _mm256_sub_epi32(sums, marks);

        const __m256i base = _mm256_set1_epi32(static_cast<int>(word - job.input));
        const __m256i upperOffset = _mm256_add_epi32(
            _mm256_sub_epi32(base, _mm256_slli_epi32(before, 2)), _mm256_srli_epi32(entries, 30));
        const __m256i upper = _mm256_i32gather_epi32(input, upperOffset, 1);
        const __m256i lower =
            _mm256_i32gather_epi32(input, _mm256_add_epi32(upperOffset, lowerShift), 1);
        const __m256i abcd =
            _mm256_shuffle_epi8(_mm256_blend_epi16(upper, lower, 0xAA), interleave);

        const __m256i index =
            _mm256_permutevar8x32_epi32(_mm256_and_si256(entries, byteMask), weightOrder);
        const __m256i weights0145 =
            _mm256_i32gather_epi64(weights, _mm256_castsi256_si128(index), 8);
        const __m256i weights2367 =
            _mm256_i32gather_epi64(weights, _mm256_extracti128_si256(index, 1), 8);
        const __m256i pairs0145 = _mm256_madd_epi16(_mm256_unpacklo_epi8(abcd, zero), weights0145);
        const __m256i pairs2367 = _mm256_madd_epi16(_mm256_unpackhi_epi8(abcd, zero), weights2367);
        const __m256i sumsOfEntries = _mm256_srli_epi32(_mm256_hadd_epi32(pairs0145, pairs2367), 8);
        const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(sumsOfEntries, zero), zero);
        const auto low = static_cast<uint32_t>(_mm256_cvtsi256_si32(packed));
        const auto high = static_cast<uint32_t>(_mm256_extract_epi32(packed, 4));

        *destination(e[0], job.output, &scratch) = static_cast<uint8_t>(low);
        *destination(e[1], job.output, &scratch) = static_cast<uint8_t>(low >> 8);
        *destination(e[2], job.output, &scratch) = static_cast<uint8_t>(low >> 16);
        *destination(e[3], job.output, &scratch) = static_cast<uint8_t>(low >> 24);
        *destination(e[4], job.output, &scratch) = static_cast<uint8_t>(high);
        *destination(e[5], job.output, &scratch) = static_cast<uint8_t>(high >> 8);
        *destination(e[6], job.output, &scratch) = static_cast<uint8_t>(high >> 16);
        *destination(e[7], job.output, &scratch) = static_cast<uint8_t>(high >> 24);

        word -= 4 * _mm256_extract_epi32(sums, 7);
    }

    for (; i < job.entries; ++i) convertEntry(job.table[i], word, job);
}

}  // namespace vrk::scanconv
