#pragma once

// Lane arithmetic for kernels written once over the lane width: one set of
// operations on a single float, on four floats in an SSE register and, where
// the translation unit is built for it (vrk_instruction_set_sources), on
// eight floats in an AVX register. A kernel written against these operations
// computes lane by lane in the plain form exactly what the registers compute:
// every operation is a correctly rounded single-precision operation or an
// exact selection in all three.
//
// Everything here has internal linkage: an AVX translation unit includes
// this header too, and its copies of the plain and SSE operations must not
// stand in for the ones of the other units on a processor without AVX.

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vrk::simd {
namespace {

// The conversion of the registers: NaN and values outside the 32-bit range
// give the smallest integer. Kernels clean their values before converting,
// so this only keeps the lanes equal should anything slip through.
inline bool convertible(float v) {
    return v > -2147483904.0f && v < 2147483648.0f;
}

struct PlainLanes {
    using V = float;
    using M = bool;
    static constexpr int32_t kWidth = 1;

    static V splat(float f) { return f; }
    static V load(const float* p) { return p[0]; }
    static V loadFloatBits(const int32_t* p) {
        float f = 0.0f;
        std::memcpy(&f, p, sizeof f);
        return f;
    }
    static V loadInts(const int32_t* p) { return static_cast<float>(p[0]); }
    static V sqrt(V a) { return std::sqrt(a); }
    static V abs(V a) { return std::fabs(a); }
    static M lt(V a, V b) { return a < b; }
    static M le(V a, V b) { return a <= b; }
    static M gt(V a, V b) { return a > b; }
    static M ge(V a, V b) { return a >= b; }
    static M eq(V a, V b) { return a == b; }
    static V select(M m, V a, V b) { return m ? a : b; }
    // The register form of min and max: the second operand unless the first
    // is strictly smaller (larger).
    static V min(V a, V b) { return a < b ? a : b; }
    static V max(V a, V b) { return a > b ? a : b; }
    static V zeroNaN(V a) { return a == a ? a : 0.0f; }
    static V truncated(V a) {
        return convertible(a) ? static_cast<float>(static_cast<int32_t>(a)) : -2147483648.0f;
    }
    static void truncatedInts(V a, int32_t* out) {
        out[0] = convertible(a) ? static_cast<int32_t>(a) : INT32_MIN;
    }
    static void roundedInts(V a, int32_t* out) {
        out[0] = convertible(a) ? static_cast<int32_t>(std::nearbyint(a)) : INT32_MIN;
    }
};

struct Sse2Lanes {
    using V = __m128;
    using M = __m128;
    static constexpr int32_t kWidth = 4;

    static V splat(float f) { return _mm_set1_ps(f); }
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static V loadFloatBits(const int32_t* p) {
        return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static V loadInts(const int32_t* p) {
        return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static V sqrt(V a) { return _mm_sqrt_ps(a); }
    static V abs(V a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    static M lt(V a, V b) { return _mm_cmplt_ps(a, b); }
    static M le(V a, V b) { return _mm_cmple_ps(a, b); }
    static M gt(V a, V b) { return _mm_cmpgt_ps(a, b); }
    static M ge(V a, V b) { return _mm_cmpge_ps(a, b); }
    static M eq(V a, V b) { return _mm_cmpeq_ps(a, b); }
    static V select(M m, V a, V b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    static V min(V a, V b) { return _mm_min_ps(a, b); }
    static V max(V a, V b) { return _mm_max_ps(a, b); }
    static V zeroNaN(V a) { return _mm_and_ps(a, _mm_cmpord_ps(a, a)); }
    static V truncated(V a) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(a)); }
    static void truncatedInts(V a, int32_t* out) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(a));
    }
    static void roundedInts(V a, int32_t* out) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvtps_epi32(a));
    }
};

#ifdef __AVX2__
struct Avx2Lanes {
    using V = __m256;
    using M = __m256;
    static constexpr int32_t kWidth = 8;

    static V splat(float f) { return _mm256_set1_ps(f); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static V loadFloatBits(const int32_t* p) {
        return _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static V loadInts(const int32_t* p) {
        return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static V sqrt(V a) { return _mm256_sqrt_ps(a); }
    static V abs(V a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    static M lt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static M le(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    static M gt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static M ge(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    static M eq(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    static V select(M m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
    static V min(V a, V b) { return _mm256_min_ps(a, b); }
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    static V zeroNaN(V a) { return _mm256_and_ps(a, _mm256_cmp_ps(a, a, _CMP_ORD_Q)); }
    static V truncated(V a) { return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(a)); }
    static void truncatedInts(V a, int32_t* out) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvttps_epi32(a));
    }
    static void roundedInts(V a, int32_t* out) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtps_epi32(a));
    }
};
#endif

}  // namespace
}  // namespace vrk::simd
