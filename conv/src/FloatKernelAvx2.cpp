// The AVX2 row computation: the SSE arithmetic on two 4-pixel groups per
// register, multiply then add (never fused), so its bits equal the SSE
// version's. Compiled for AVX2 and run only where the processor has it.
#include <immintrin.h>

#include "FloatKernel.h"
#include "FloatKernelTables.h"

namespace qzconv {
namespace {

__attribute__((target("avx2"))) inline __m256 laneSums(__m256 a0, __m256 a1, __m256 a2,
                                                        __m256 a3) {
    const __m256 t0 = _mm256_unpacklo_ps(a0, a1);
    const __m256 t1 = _mm256_unpacklo_ps(a2, a3);
    const __m256 t2 = _mm256_unpackhi_ps(a0, a1);
    const __m256 t3 = _mm256_unpackhi_ps(a2, a3);
    const __m256 l0 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t1)));
    const __m256 l1 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t1)));
    const __m256 l2 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t2), _mm256_castps_pd(t3)));
    const __m256 l3 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t2), _mm256_castps_pd(t3)));
    return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(l0, l1), l2), l3);
}

template <int32_t P>
__attribute__((target("avx2"))) int32_t rowAvx2(const FloatRowArgs& a) {
    const __m256 scale = _mm256_set1_ps(a.scale);
    int32_t x = 0;
    for (; x + 8 <= a.w; x += 8) {
        __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                         _mm256_setzero_ps()};
        for (int32_t r = P; r <= 14 - P; ++r) {
            const float* src = a.base + a.firstRead + static_cast<ptrdiff_t>(r) * a.pitch + x;
            const float* t = a.layout + layoutIndex(r, 0, 0, 0);
#pragma GCC unroll 5
            for (int32_t g = 0; g < 5; ++g) {
                if (!groupActive(P, g)) {
                    continue;
                }
                const __m256 v = _mm256_loadu_ps(src + 4 * g);
#pragma GCC unroll 4
                for (int32_t q = 0; q < 4; ++q) {
                    if (phaseActive(P, g, q)) {
                        const __m256 k =
                            _mm256_broadcast_ps(reinterpret_cast<const __m128*>(t + (g * 4 + q) * 4));
                        acc[q] = _mm256_add_ps(acc[q], _mm256_mul_ps(v, k));
                    }
                }
            }
        }
        _mm256_storeu_ps(a.results + x,
                         _mm256_mul_ps(laneSums(acc[0], acc[1], acc[2], acc[3]), scale));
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
