// The AVX2 row computation: the SSE arithmetic on two 4-pixel groups per
// register (eight pixels), multiply then add (never fused), so its bits equal
// the SSE version's. Compiled for AVX2 and run only where the processor has it.
#include <immintrin.h>

#include "FloatKernel.h"
#include "FloatKernelTables.h"

namespace qzconv {
namespace {

// Lane j of a pixel of phase q takes column class (j - 1 - q) mod 4; both
// halves of a register hold phases 0..3.
template <int32_t J>
__attribute__((target("avx2"))) inline __m256 pickClass(const __m256* s) {
    constexpr int32_t kLane1 = 0x22, kLane2 = 0x44, kLane3 = 0x88;
    __m256 picked = s[(J - 1) & 3];
    picked = _mm256_blend_ps(picked, s[(J - 2) & 3], kLane1);
    picked = _mm256_blend_ps(picked, s[(J - 3) & 3], kLane2);
    picked = _mm256_blend_ps(picked, s[(J - 4) & 3], kLane3);
    return picked;
}

template <int32_t P>
__attribute__((target("avx2"))) int32_t rowAvx2(const FloatRowArgs& a) {
    const __m256 scale = _mm256_set1_ps(a.scale);
    int32_t x = 0;
    for (; x + 8 <= a.w; x += 8) {
        __m256 s[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                       _mm256_setzero_ps()};
        for (int32_t r = P; r <= 14 - P; ++r) {
            const float* src = a.base + a.firstRead + static_cast<ptrdiff_t>(r) * a.pitch + x + 1;
            const float* k = a.centred + r * 15;
#pragma GCC unroll 15
            for (int32_t i = P; i <= 14 - P; ++i) {
                s[i & 3] = _mm256_add_ps(
                    s[i & 3], _mm256_mul_ps(_mm256_loadu_ps(src + i), _mm256_broadcast_ss(k + i)));
            }
        }
        const __m256 sum = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(pickClass<0>(s), pickClass<1>(s)), pickClass<2>(s)),
            pickClass<3>(s));
        _mm256_storeu_ps(a.results + x, _mm256_mul_ps(sum, scale));
    }
    return x;
}

}  // namespace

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

}  // namespace qzconv
