/*
 * Computes the second part of the W stage over a rectangle of one tile. For each pixel it reads
 * the 16-bit sample and that pixel's sums from the X and X2 buffers, turns them into a local mean
 * and spread, and writes a clamped 16-bit result to the output buffer. figuresOf gathers the
 * per-call constants once. wValue holds the per-pixel formula: the plain form calls it for every
 * pixel, and the four-wide SSE form repeats it in registers, falling back to wValue for the
 * columns left at a row's end.
 */
#include <emmintrin.h>

#include <bit>
#include <cmath>

#include "WStage.h"

namespace vrk::qz {

namespace {

// The figures of one tile, in the order the formula uses them.
struct WFigures {
    float c2;  // twice 1/(32767 x 256) signed, 1/(32767 x 512) unsigned
    float w0, w1, w2, w3, w4, w5;
    float weightSum;
    float discCount;
    float norm;
    float scale;  // 32768 signed, 65536 unsigned
    float low;
    float high;
};

// Constants follow the input's element type: ss input gets the signed c with the range
// -32768..32767, and any other type is treated as unsigned, with 0..65535 and a scale of 65536.
WFigures figuresOf(const WPartIIArgs& a) {
    const bool isSigned = a.input->type == QZ_IM_EL_SS;
    const float c = isSigned ? 1.0f / 8388352.0f : 1.0f / 16776704.0f;
    return {2.0f * c,
            a.w[0],
            a.w[1],
            a.w[2],
            a.w[3],
            a.w[4],
            a.w[5],
            a.weightSum,
            a.discCount,
            a.input->norm,
            isSigned ? 32768.0f : 65536.0f,
            isSigned ? -32768.0f : 0.0f,
            isSigned ? 32767.0f : 65535.0f};
}

// Widens the sample to 32 bits, sign-extending ss and zero-extending us, so (v * 32767) >> 8 runs
// in int32 for both. The largest product, 65535 x 32767 = 2147385345, still fits.
int32_t sampleAt(const QZ_ImageBuffer& input, int32_t r, int32_t c) {
    return input.type == QZ_IM_EL_SS ? input.ss[r][c] : input.us[r][c];
}

// k picks the first or second value of the pixel's pair. With floats the 32-bit field holds a
// float's bit pattern and is reinterpreted; otherwise it is an integer converted to float.
float sumAt(const QZ_ImageBuffer& sums, int32_t r, int32_t c, int32_t k, bool floats) {
    const int32_t raw = sums.slx2[r][c][k];
    if (floats) {
        return std::bit_cast<float>(raw);
    }
    return static_cast<float>(raw);
}

// The pixel's value in the output's scale, before rounding. A flat
// neighbourhood with no offset to the spread has no detail to weigh: the
// detail term counts 0 there instead of dividing by zero.
float wValue(const WFigures& f, int32_t v, float a, float b, float d) {
    // x, sw, s1 and sw2 all get the same factor c2, so mean and spread stay on x's scale.
    const float x = f.c2 * static_cast<float>((v * 32767) >> 8);
    const float sw = f.c2 * a;
    const float s1 = f.c2 * b;
    const float sw2 = f.c2 * d;
    const float mean = s1 / f.discCount;
    // Given sw2 and sw as weighted sums of x squared and x, this is the expansion of the sum of
    // w(x - mean)² divided by weightSum. A negative result is clamped to 0 so that sqrt cannot
    // return NaN.
    float var = (sw2 - 2.0f * mean * sw + f.weightSum * mean * mean) / f.weightSum;
    if (var < 0.0f) {
        var = 0.0f;
    }
    // Worked: var 0, w5 1, w2 4 give denominator 0.25, and detail = 4(x - mean) / 0.25 = 16(x -
    // mean).
    const float denominator = std::sqrt(var) + f.w5 / f.w2;
    float detail = 0.0f;
    if (denominator != 0.0f) {
        detail = f.w2 * (x - mean) / denominator;
        if (std::isnan(detail)) {
            detail = 0.0f;
        }
    }
    // Worked, unsigned: w1 0, w0 1, norm 1, w4 1, w3 0.5 and detail 0 give y = 0.5, returned as
    // 65536 x 0.5 = 32768.
    const float y = f.w1 + f.norm * f.w0 * (f.w3 * f.w4 / f.norm + (1.0f - f.w4) * mean + detail);
    return f.scale * y;
}

void store(QZ_ImageBuffer& output, int32_t r, int32_t c, int32_t value) {
    if (output.type == QZ_IM_EL_SS) {
        output.ss[r][c] = static_cast<int16_t>(value);
    } else {
        output.us[r][c] = static_cast<uint16_t>(value);
    }
}

// Clamps, then rounds: as the four-wide form does. A value that is no
// number gives 0.
int32_t roundClampedFirst(const WFigures& f, float r) {
    // The NaN check must come first, because fmax(NaN, low) returns low, which would give -32768
    // for signed output instead of 0.
    if (std::isnan(r)) {
        return 0;
    }
    r = std::fmin(std::fmax(r, f.low), f.high);
    // Worked: 100.4 becomes 100.9 and truncates to 100; 65535.2 clamps to 65535, becomes 65535.5
    // and truncates to 65535.
    return static_cast<int32_t>(r + 0.5f);
}

}  // namespace

void wPartIIPlain(const WPartIIArgs& args) {
    const WFigures f = figuresOf(args);
    // Both ranges include their ends; when y2 < y1 or x2 < x1, nothing is written.
    for (int32_t r = args.y1; r <= args.y2; ++r) {
        for (int32_t c = args.x1; c <= args.x2; ++c) {
            const float value = wValue(f, sampleAt(*args.input, r, c),
                                       sumAt(*args.sums, r, c, 0, args.floatResults),
                                       sumAt(*args.sums, r, c, 1, args.floatResults),
                                       sumAt(*args.squareSums, r, c, 0, args.floatResults));
            int32_t out = 0;
            // NaN gives 0, and out-of-range values take the bound itself without the 0.5. Only
            // in-range values are rounded, by adding 0.5 and truncating.
            if (std::isnan(value)) {
                out = 0;
            } else if (value < f.low) {
                out = static_cast<int32_t>(f.low);
            } else if (value > f.high) {
                out = static_cast<int32_t>(f.high);
            } else {
                out = static_cast<int32_t>(value + 0.5f);
            }
            store(*args.output, r, c, out);
        }
    }
}

void wPartIISimd(const WPartIIArgs& args) {
    const WFigures f = figuresOf(args);
    const bool isSigned = args.input->type == QZ_IM_EL_SS;
    const __m128 c2 = _mm_set1_ps(f.c2);
    const __m128 discCount = _mm_set1_ps(f.discCount);
    const __m128 weightSum = _mm_set1_ps(f.weightSum);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 zero = _mm_setzero_ps();
    // Each per-call term of wValue is computed once and broadcast to four lanes; base and gain
    // fold w3·w4/norm and norm·w0 the same way wValue groups them.
    const __m128 offset = _mm_set1_ps(f.w5 / f.w2);
    const __m128 w2 = _mm_set1_ps(f.w2);
    const __m128 base = _mm_set1_ps(f.w3 * f.w4 / f.norm);
    const __m128 meanShare = _mm_set1_ps(1.0f - f.w4);
    const __m128 gain = _mm_set1_ps(f.norm * f.w0);
    const __m128 w1 = _mm_set1_ps(f.w1);
    const __m128 scale = _mm_set1_ps(f.scale);
    const __m128 low = _mm_set1_ps(f.low);
    const __m128 high = _mm_set1_ps(f.high);
    const __m128 half = _mm_set1_ps(0.5f);
    for (int32_t r = args.y1; r <= args.y2; ++r) {
        int32_t c = args.x1;
        // A group starts at c only while its fourth column c + 3 is at most x2. Worked: x1 0, x2 9
        // gives groups at 0 and 4, then columns 8 and 9 in the scalar tail.
        for (; c + 3 <= args.x2; c += 4) {
            __m128i v;
            if (isSigned) {
                const __m128i s =
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&args.input->ss[r][c]));
                // Unpacking s with itself puts each sample in both halves of a 32-bit lane; the
                // arithmetic shift by 16 leaves it sign-extended.
                v = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
            } else {
                const __m128i s =
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&args.input->us[r][c]));
                // A zero high half zero-extends the unsigned samples.
                v = _mm_unpacklo_epi16(s, _mm_setzero_si128());
            }
            // v x 32767 as (v << 15) - v, then shifted right by 8.
            const __m128i scaled = _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(v, 15), v), 8);
            // Each pixel holds a pair of 32-bit values, so the eight values from column c cover
            // the four pixels; the loads are unaligned.
            const auto* xs = reinterpret_cast<const __m128i*>(&args.sums->slx2[r][c][0]);
            const auto* x2s = reinterpret_cast<const __m128i*>(&args.squareSums->slx2[r][c][0]);
            __m128 p0, p1, q0, q1;
            if (args.floatResults) {
                p0 = _mm_castsi128_ps(_mm_loadu_si128(xs));
                p1 = _mm_castsi128_ps(_mm_loadu_si128(xs + 1));
                q0 = _mm_castsi128_ps(_mm_loadu_si128(x2s));
                q1 = _mm_castsi128_ps(_mm_loadu_si128(x2s + 1));
            } else {
                p0 = _mm_cvtepi32_ps(_mm_loadu_si128(xs));
                p1 = _mm_cvtepi32_ps(_mm_loadu_si128(xs + 1));
                q0 = _mm_cvtepi32_ps(_mm_loadu_si128(x2s));
                q1 = _mm_cvtepi32_ps(_mm_loadu_si128(x2s + 1));
            }
            // (2,0,2,0) takes the first value of each of the four pixels' pairs and (3,1,3,1) the
            // second. Of X2 only the first values are used, as in wValue.
            const __m128 a = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 b = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 d = _mm_shuffle_ps(q0, q1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 x = _mm_mul_ps(c2, _mm_cvtepi32_ps(scaled));
            const __m128 sw = _mm_mul_ps(c2, a);
            const __m128 s1 = _mm_mul_ps(c2, b);
            const __m128 sw2 = _mm_mul_ps(c2, d);
            const __m128 mean = _mm_div_ps(s1, discCount);
            __m128 var = _mm_sub_ps(sw2, _mm_mul_ps(_mm_mul_ps(two, mean), sw));
            var = _mm_add_ps(var, _mm_mul_ps(_mm_mul_ps(weightSum, mean), mean));
            // The max with zero stands in for the scalar clamp of a negative variance.
            var = _mm_max_ps(_mm_div_ps(var, weightSum), zero);
            const __m128 denominator = _mm_add_ps(_mm_sqrt_ps(var), offset);
            __m128 detail = _mm_div_ps(_mm_mul_ps(w2, _mm_sub_ps(x, mean)), denominator);
            // No detail where the denominator is 0 or the quotient no number.
            const __m128 usable =
                _mm_and_ps(_mm_cmpneq_ps(denominator, zero), _mm_cmpord_ps(detail, detail));
            // ANDing with an all-ones lane keeps detail, and with a zero lane makes it 0.0,
            // matching wValue's two checks.
            detail = _mm_and_ps(detail, usable);
            __m128 y = _mm_add_ps(_mm_add_ps(base, _mm_mul_ps(meanShare, mean)), detail);
            y = _mm_add_ps(w1, _mm_mul_ps(gain, y));
            __m128 value = _mm_mul_ps(scale, y);
            // NaN lanes become 0 before the clamp, so they come out as 0, as roundClampedFirst
            // gives.
            value = _mm_and_ps(value, _mm_cmpord_ps(value, value));
            value = _mm_min_ps(_mm_max_ps(value, low), high);
            // Clamp, then add 0.5 and truncate: the order roundClampedFirst repeats for the tail.
            const __m128i out = _mm_cvttps_epi32(_mm_add_ps(value, half));
            alignas(16) int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), out);
            // Lanes go out one by one through store, which narrows each int32 to the output's
            // 16-bit type.
            for (int32_t k = 0; k < 4; ++k) {
                store(*args.output, r, c + k, lanes[k]);
            }
        }
        for (; c <= args.x2; ++c) {
            const float value = wValue(f, sampleAt(*args.input, r, c),
                                       sumAt(*args.sums, r, c, 0, args.floatResults),
                                       sumAt(*args.sums, r, c, 1, args.floatResults),
                                       sumAt(*args.squareSums, r, c, 0, args.floatResults));
            // The tail uses roundClampedFirst rather than the plain form's checks, so every column
            // of a row rounds the way the four-wide groups do.
            store(*args.output, r, c, roundClampedFirst(f, value));
        }
    }
}

}  // namespace vrk::qz
