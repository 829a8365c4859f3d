#include "FloatKernel.h"

#include <immintrin.h>

#include "CpuFeatures.h"
#include "FloatKernelTables.h"

int32_t Conv_expand_kernel(const int16_t* coefficients, int32_t side, int32_t* expandedSide,
                           float* layout) {
    if (!qzconv::isFloatPathSide(side)) {
        return -1;
    }
    float centred[kExpandedSide][kExpandedSide] = {};
    const int32_t p = (kExpandedSide - side) / 2;
    for (int32_t r = 0; r < side; ++r) {
        for (int32_t c = 0; c < side; ++c) {
            centred[p + r][p + c] = static_cast<float>(coefficients[r * side + c]) * 0x1p-15f;
        }
    }
    for (int32_t r = 0; r < kExpandedSide; ++r) {
        for (int32_t g = 0; g < 5; ++g) {
            for (int32_t q = 0; q < 4; ++q) {
                for (int32_t lane = 0; lane < 4; ++lane) {
                    const int32_t column = 4 * g + lane - 1 - q;
                    layout[qzconv::layoutIndex(r, g, q, lane)] =
                        (column >= 0 && column < kExpandedSide) ? centred[r][column] : 0.0f;
                }
            }
        }
    }
    *expandedSide = kExpandedSide;
    return 0;
}

namespace qzconv {

bool isFloatPathSide(int32_t side) {
    return side >= 3 && side <= kExpandedSide && side % 2 == 1;
}

void floatRowScalar(const FloatRowArgs& a) {
    const int32_t p = (kExpandedSide - a.side) / 2;
    for (int32_t x = 0; x < a.w; x += 4) {
        for (int32_t q = 0; q < 4; ++q) {
            float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int32_t r = p; r <= kExpandedSide - 1 - p; ++r) {
                const float* src = a.base + a.firstRead + static_cast<ptrdiff_t>(r) * a.pitch + x;
                for (int32_t g = 0; g < 5; ++g) {
                    if (!phaseActive(p, g, q)) {
                        continue;
                    }
                    for (int32_t lane = 0; lane < 4; ++lane) {
                        lanes[lane] =
                            lanes[lane] + src[4 * g + lane] * a.layout[layoutIndex(r, g, q, lane)];
                    }
                }
            }
            a.results[x + q] = (((lanes[0] + lanes[1]) + lanes[2]) + lanes[3]) * a.scale;
        }
    }
}

namespace {

// Lane sums of four accumulators in one vector: result q is
// ((a_q lane 0 + lane 1) + lane 2) + lane 3.
inline __m128 laneSums(__m128 a0, __m128 a1, __m128 a2, __m128 a3) {
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(a0, a1), a2), a3);
}

template <int32_t P>
void rowSse(const FloatRowArgs& a, int32_t xFirst) {
    const __m128 scale = _mm_set1_ps(a.scale);
    for (int32_t x = xFirst; x < a.w; x += 4) {
        __m128 acc[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (int32_t r = P; r <= kExpandedSide - 1 - P; ++r) {
            const float* src = a.base + a.firstRead + static_cast<ptrdiff_t>(r) * a.pitch + x;
            const float* t = a.layout + layoutIndex(r, 0, 0, 0);
#pragma GCC unroll 5
            for (int32_t g = 0; g < 5; ++g) {
                if (!groupActive(P, g)) {
                    continue;
                }
                const __m128 v = _mm_loadu_ps(src + 4 * g);
#pragma GCC unroll 4
                for (int32_t q = 0; q < 4; ++q) {
                    if (phaseActive(P, g, q)) {
                        acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(v, _mm_load_ps(t + (g * 4 + q) * 4)));
                    }
                }
            }
        }
        _mm_storeu_ps(a.results + x,
                      _mm_mul_ps(laneSums(acc[0], acc[1], acc[2], acc[3]), scale));
    }
}

}  // namespace

void floatRowSseFrom(const FloatRowArgs& a, int32_t xFirst) {
    switch ((kExpandedSide - a.side) / 2) {
    case 0:
        return rowSse<0>(a, xFirst);
    case 1:
        return rowSse<1>(a, xFirst);
    case 2:
        return rowSse<2>(a, xFirst);
    case 3:
        return rowSse<3>(a, xFirst);
    case 4:
        return rowSse<4>(a, xFirst);
    case 5:
        return rowSse<5>(a, xFirst);
    default:
        return rowSse<6>(a, xFirst);
    }
}

void floatRowSse(const FloatRowArgs& a) {
    floatRowSseFrom(a, 0);
}

FloatRowFunction selectFloatRow(bool simd) {
    if (!simd) {
        return floatRowScalar;
    }
    static const bool avx2 = cpuHasAvx2();
    return avx2 ? floatRowAvx2 : floatRowSse;
}

}  // namespace qzconv
