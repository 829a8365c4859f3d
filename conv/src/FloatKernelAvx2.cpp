// The AVX2 row computation: the SSE arithmetic on two 4-pixel groups per
// register (eight pixels), multiply then add (never fused), so its bits equal
// the SSE version's. Compiled for AVX2 and run only where the processor has it.
#include <immintrin.h>

#include <cstddef>

#include "FloatKernel.h"
#include "FloatKernelClasses.h"
#include "FloatKernelTables.h"

namespace vrk::conv {
namespace {

template <int32_t P, int32_t J, int32_t C>
__attribute__((target("avx2"))) inline __m256 blendClass(__m256 picked, const __m256* s) {
    constexpr int32_t kMask = laneMask(P, J, C, 8);
    if constexpr (C == classAt(P, 0, J) || kMask == 0) {
        return picked;
    } else {
        return _mm256_blend_ps(picked, s[C], kMask);
    }
}

template <int32_t P, int32_t J>
__attribute__((target("avx2"))) inline __m256 pickPosition(const __m256* s) {
    __m256 picked = s[classAt(P, 0, J)];
    picked = blendClass<P, J, 0>(picked, s);
    picked = blendClass<P, J, 1>(picked, s);
    picked = blendClass<P, J, 2>(picked, s);
    return blendClass<P, J, 3>(picked, s);
}

template <int32_t P>
__attribute__((target("avx2"))) inline __m256 combine(const __m256* s) {
    __m256 sum = _mm256_add_ps(pickPosition<P, 0>(s), pickPosition<P, 1>(s));
    sum = _mm256_add_ps(sum, pickPosition<P, 2>(s));
    if constexpr (activeClasses(P) == 4) {
        sum = _mm256_add_ps(sum, pickPosition<P, 3>(s));
    }
    return sum;
}

// The kernel's floats broadcast once per row for the 3 x 3 kernel (they stay
// in registers), from memory per use for the larger ones. Left alone, the
// compiler would hold the address of every float of a larger kernel in a
// stack slot of its own and load it before each broadcast; an opaque base
// pointer, renewed for every group of pixels, keeps the addresses as
// constant offsets from it.
template <int32_t P>
struct Coefficients {
    explicit Coefficients(const float* centred) : centred_(centred) {}
    void renewBase() { asm("" : "+r"(centred_)); }
    __attribute__((target("avx2"))) __m256 at(int32_t r, int32_t i) const {
        return _mm256_broadcast_ss(centred_ + r * kExpandedSide + i);
    }
    const float* centred_;
};

template <>
struct Coefficients<6> {
    __attribute__((target("avx2"))) explicit Coefficients(const float* centred) {
        for (int32_t r = 0; r < 3; ++r) {
            for (int32_t i = 0; i < 3; ++i) {
                k_[r][i] = _mm256_broadcast_ss(centred + (6 + r) * kExpandedSide + 6 + i);
            }
        }
    }
    void renewBase() {}
    __attribute__((target("avx2"))) __m256 at(int32_t r, int32_t i) const {
        return k_[r - 6][i - 6];
    }
    __m256 k_[3][3];
};

// Likewise the staged rows: one pointer stepped down by the pitch, rather
// than a spilled pointer per kernel row.
inline void renewRowPointer(const float*& row) {
    asm("" : "+r"(row));
}

template <int32_t P>
__attribute__((target("avx2"))) int32_t rowAvx2(const FloatRowArgs& a) {
    // Column i of output column x reads staged column x + i + 1.
    const float* const first = a.base + a.firstRead + 1;
    const ptrdiff_t pitch = a.pitch;
    const int32_t w = a.w;
    float* const results = a.results;
    const __m256 scale = _mm256_set1_ps(a.scale);
    Coefficients<P> k(a.centred);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        k.renewBase();
        const float* src = first + P * pitch + x;
        renewRowPointer(src);
        __m256 s[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                       _mm256_setzero_ps()};
#pragma GCC unroll 15
        for (int32_t r = P; r <= 14 - P; ++r, src += pitch) {
#pragma GCC unroll 15
            for (int32_t i = P; i <= 14 - P; ++i) {
                s[i & 3] =
                    _mm256_add_ps(s[i & 3], _mm256_mul_ps(_mm256_loadu_ps(src + i), k.at(r, i)));
            }
        }
        _mm256_storeu_ps(results + x, _mm256_mul_ps(combine<P>(s), scale));
    }
    return x;
}

// Rows y and y + 1 together: each kernel float is broadcast once for both,
// every accumulator adds its products in the single row's order.
template <int32_t P>
__attribute__((target("avx2"))) int32_t rowPairAvx2(const FloatRowArgs& a, float* second) {
    const float* const first = a.base + a.firstRead + 1;
    const ptrdiff_t pitch = a.pitch;
    const int32_t w = a.w;
    float* const results = a.results;
    const __m256 scale = _mm256_set1_ps(a.scale);
    Coefficients<P> k(a.centred);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        k.renewBase();
        const float* src = first + P * pitch + x;
        renewRowPointer(src);
        __m256 s[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                       _mm256_setzero_ps()};
        __m256 t[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                       _mm256_setzero_ps()};
#pragma GCC unroll 15
        for (int32_t r = P; r <= 14 - P; ++r, src += pitch) {
#pragma GCC unroll 15
            for (int32_t i = P; i <= 14 - P; ++i) {
                const __m256 c = k.at(r, i);
                s[i & 3] = _mm256_add_ps(s[i & 3], _mm256_mul_ps(_mm256_loadu_ps(src + i), c));
                t[i & 3] =
                    _mm256_add_ps(t[i & 3], _mm256_mul_ps(_mm256_loadu_ps(src + pitch + i), c));
            }
        }
        _mm256_storeu_ps(results + x, _mm256_mul_ps(combine<P>(s), scale));
        _mm256_storeu_ps(second + x, _mm256_mul_ps(combine<P>(t), scale));
    }
    return x;
}

}  // namespace

void floatRowPairAvx2(const FloatRowArgs& a, float* second) {
    int32_t done = 0;
    switch ((14 - (a.side - 1)) / 2) {
        case 0:
            done = rowPairAvx2<0>(a, second);
            break;
        case 1:
            done = rowPairAvx2<1>(a, second);
            break;
        case 2:
            done = rowPairAvx2<2>(a, second);
            break;
        case 3:
            done = rowPairAvx2<3>(a, second);
            break;
        case 4:
            done = rowPairAvx2<4>(a, second);
            break;
        case 5:
            done = rowPairAvx2<5>(a, second);
            break;
        default: {
            // The 3 x 3 kernel keeps its floats in registers already, and two
            // rows' accumulators beside them would not fit: row by row.
            FloatRowArgs next = a;
            next.firstRead += a.pitch;
            next.results = second;
            floatRowAvx2(a);
            floatRowAvx2(next);
            return;
        }
    }
    if (done < a.w) {
        floatRowSseFrom(a, done);
        FloatRowArgs next = a;
        next.firstRead += a.pitch;
        next.results = second;
        floatRowSseFrom(next, done);
    }
}

void floatRowAvx2(const FloatRowArgs& a) {
    int32_t done = 0;
    switch ((14 - (a.side - 1)) / 2) {
        case 0:
            done = rowAvx2<0>(a);
            break;
        case 1:
            done = rowAvx2<1>(a);
            break;
        case 2:
            done = rowAvx2<2>(a);
            break;
        case 3:
            done = rowAvx2<3>(a);
            break;
        case 4:
            done = rowAvx2<4>(a);
            break;
        case 5:
            done = rowAvx2<5>(a);
            break;
        default:
            done = rowAvx2<6>(a);
            break;
    }
    if (done < a.w) {
        floatRowSseFrom(a, done);
    }
}

}  // namespace vrk::conv
