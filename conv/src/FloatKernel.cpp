/*
 * Turns a 16-bit kernel into the float path's 15 x 15 forms and computes output rows from staged
 * float rows, with a version picked by SIMD level. Conv_expand_kernel builds the phase layout the
 * portable version reads, and centredKernelFromLayout recovers from it the plain kernel the SIMD
 * versions read. The scalar and SSE versions add the same products in the same order, so their
 * bits match.
 */
#include "FloatKernel.h"

#include <immintrin.h>

#include "FloatKernelTables.h"

int32_t Conv_expand_kernel(const int16_t* coefficients, int32_t side, int32_t* expandedSide,
                           float* layout) {
    // Even sides and sides outside 3..15 are refused before anything is written.
    if (!vrk::conv::isFloatPathSide(side)) {
        return -1;
    }
    float centred[kExpandedSide][kExpandedSide] = {};
    // Padding that centres the kernel: a 5 x 5 kernel gives p = 5 and fills rows and columns 5..9;
    // the 2^-15 scale maps 16384 to 0.5.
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
                    // Columns outside 0..14 become zero, e.g. g = 0, lane 0, q = 0 asks for column
                    // -1.
                    const int32_t column = 4 * g + lane - 1 - q;
                    layout[vrk::conv::layoutIndex(r, g, q, lane)] =
                        (column >= 0 && column < kExpandedSide) ? centred[r][column] : 0.0f;
                }
            }
        }
    }
    *expandedSide = kExpandedSide;
    return 0;
}

namespace vrk::conv {

void centredKernelFromLayout(const float* layout, float* centred) {
    // T[r][0][j] holds K[r][j - 1].
    for (int32_t r = 0; r < kExpandedSide; ++r) {
        for (int32_t i = 0; i < kExpandedSide; ++i) {
            // Inverts that mapping at phase 0: K column i sits at position i + 1, so i = 14 comes
            // from group 3, lane 3.
            centred[r * kExpandedSide + i] = layout[layoutIndex(r, (i + 1) / 4, 0, (i + 1) % 4)];
        }
    }
}

bool isFloatPathSide(int32_t side) {
    return side >= 3 && side <= kExpandedSide && side % 2 == 1;
}

void floatRowScalar(const FloatRowArgs& a) {
    const int32_t p = (kExpandedSide - a.side) / 2;
    for (int32_t x = 0; x < a.w; x += 4) {
        for (int32_t q = 0; q < 4; ++q) {
            float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // Only rows p..14 - p hold kernel values; the padding rows are never read.
            for (int32_t r = p; r <= kExpandedSide - 1 - p; ++r) {
                const float* src = a.base + a.firstRead + static_cast<ptrdiff_t>(r) * a.pitch + x;
                for (int32_t g = 0; g < 5; ++g) {
                    // Skipped groups change no result.
                    if (!phaseActive(p, g, q)) {
                        continue;
                    }
                    for (int32_t lane = 0; lane < 4; ++lane) {
                        lanes[lane] =
                            lanes[lane] + src[4 * g + lane] * a.layout[layoutIndex(r, g, q, lane)];
                    }
                }
            }
            // This fixed summing order is what the SIMD versions reproduce to give the same bits.
            a.results[x + q] = (((lanes[0] + lanes[1]) + lanes[2]) + lanes[3]) * a.scale;
        }
    }
}

namespace {

// Lane j of output column x + q holds the kernel columns i = 4g + j - 1 - q,
// so the SIMD versions keep one accumulator per column class m = i mod 4,
// a pixel per lane, and pick for lane j the class (j - 1 - q) mod 4: the
// same products added in the same order as the layout's lanes.
alignas(16) const int32_t kLaneMasks[4][4] = {
    {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};

// Lane q takes accumulator class (j - 1 - q) mod 4, which for pixel x + q equals the scalar
// version's lane j; j = 0, q = 0 picks class 3.
inline __m128 pickClass(const __m128* s, int32_t j) {
    __m128 picked = _mm_setzero_ps();
    for (int32_t q = 0; q < 4; ++q) {
        const __m128 mask = _mm_load_ps(reinterpret_cast<const float*>(kLaneMasks[q]));
        picked = _mm_or_ps(picked, _mm_and_ps(mask, s[(j - 1 - q) & 3]));
    }
    return picked;
}

template <int32_t P>
void rowSse(const FloatRowArgs& a, int32_t xFirst) {
    const __m128 scale = _mm_set1_ps(a.scale);
    for (int32_t x = xFirst; x < a.w; x += 4) {
        // s[m] sums kernel columns with i mod 4 = m, one pixel per lane.
        __m128 s[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (int32_t r = P; r <= kExpandedSide - 1 - P; ++r) {
            // Column i of output column x' reads staged column x' + i + 1.
            const float* src = a.base + a.firstRead + static_cast<ptrdiff_t>(r) * a.pitch + x + 1;
            const float* k = a.centred + r * kExpandedSide;
#pragma GCC unroll 15
            // Columns ascend within each row as the scalar groups do, so each class adds in the
            // same order.
            for (int32_t i = P; i <= kExpandedSide - 1 - P; ++i) {
                s[i & 3] =
                    _mm_add_ps(s[i & 3], _mm_mul_ps(_mm_loadu_ps(src + i), _mm_set1_ps(k[i])));
            }
        }
        const __m128 sum =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(pickClass(s, 0), pickClass(s, 1)), pickClass(s, 2)),
                       pickClass(s, 3));
        _mm_storeu_ps(a.results + x, _mm_mul_ps(sum, scale));
    }
}

}  // namespace

// xFirst lets a wider version hand over the columns left after its last full block; side 3
// (padding 6) takes the default case.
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

// Any other level gets the SSE version.
FloatRowFunction selectFloatRow(vrk::SimdLevel level) {
    switch (level) {
        case vrk::SimdLevel::Scalar:
            return floatRowScalar;
        case vrk::SimdLevel::Avx2:
            return floatRowAvx2;
        case vrk::SimdLevel::Avx512:
            return floatRowAvx512;
        default:
            return floatRowSse;
    }
}

// Below AVX2 callers compute rows one at a time.
FloatRowPairFunction selectFloatRowPair(vrk::SimdLevel level) {
    switch (level) {
        case vrk::SimdLevel::Avx2:
            return floatRowPairAvx2;
        case vrk::SimdLevel::Avx512:
            return floatRowPairAvx512;
        default:
            return nullptr;
    }
}

}  // namespace vrk::conv
