// The AVX-512 row computation: the SSE arithmetic on four 4-pixel groups per
// register (sixteen pixels), multiply then add (never fused), so its bits
// equal the SSE version's. Compiled for the baseline with AVX-512 forms
// marked one by one, and run only where the processor and the operating
// system have AVX-512.
#include <immintrin.h>

#include <cstddef>

#include "FloatKernel.h"
#include "FloatKernelClasses.h"

namespace vrk::conv {
namespace {

constexpr int32_t kLanes = 16;

template <int32_t P, int32_t J, int32_t C>
__attribute__((target("avx512f"))) inline __m512 blendClass(__m512 picked, const __m512* s) {
    constexpr int32_t kMask = laneMask(P, J, C, kLanes);
    if constexpr (C == classAt(P, 0, J) || kMask == 0) {
        return picked;
    } else {
        return _mm512_mask_blend_ps(static_cast<__mmask16>(kMask), picked, s[C]);
    }
}

template <int32_t P, int32_t J>
__attribute__((target("avx512f"))) inline __m512 pickPosition(const __m512* s) {
    __m512 picked = s[classAt(P, 0, J)];
    picked = blendClass<P, J, 0>(picked, s);
    picked = blendClass<P, J, 1>(picked, s);
    picked = blendClass<P, J, 2>(picked, s);
    return blendClass<P, J, 3>(picked, s);
}

template <int32_t P>
__attribute__((target("avx512f"))) inline __m512 combine(const __m512* s) {
    __m512 sum = _mm512_add_ps(pickPosition<P, 0>(s), pickPosition<P, 1>(s));
    sum = _mm512_add_ps(sum, pickPosition<P, 2>(s));
    if constexpr (activeClasses(P) == 4) {
        sum = _mm512_add_ps(sum, pickPosition<P, 3>(s));
    }
    return sum;
}

// The kernel's floats broadcast from memory per use, through an opaque base
// pointer renewed for every group of pixels: otherwise the compiler holds
// the address of every float in a stack slot of its own. The 3 x 3 kernel's
// nine stay in registers (there are 32).
template <int32_t P>
struct Coefficients {
    explicit Coefficients(const float* centred) : centred_(centred) {}
    void renewBase() { asm("" : "+r"(centred_)); }
    __attribute__((target("avx512f"))) __m512 at(int32_t r, int32_t i) const {
        return _mm512_set1_ps(centred_[r * kExpandedSide + i]);
    }
    const float* centred_;
};

template <>
struct Coefficients<6> {
    __attribute__((target("avx512f"))) explicit Coefficients(const float* centred) {
        for (int32_t r = 0; r < 3; ++r) {
            for (int32_t i = 0; i < 3; ++i) {
                k_[r][i] = _mm512_set1_ps(centred[(6 + r) * kExpandedSide + 6 + i]);
            }
        }
    }
    void renewBase() {}
    __attribute__((target("avx512f"))) __m512 at(int32_t r, int32_t i) const {
        return k_[r - 6][i - 6];
    }
    __m512 k_[3][3];
};

// Likewise the staged rows: one pointer stepped down by the pitch.
inline void renewRowPointer(const float*& row) {
    asm("" : "+r"(row));
}

// A group's staged values: all 16 lanes, or for the last group of a row
// that holds fewer pixels (w is a multiple of 4: 4, 8 or 12) only the lanes
// of those pixels, so that it reads only what the full groups would have
// read for the same pixels. Full groups load unmasked, which lets the
// multiplication take its operand straight from memory.
template <bool Masked>
__attribute__((target("avx512f"))) inline __m512 stagedValues(__mmask16 lanes, const float* at) {
    if constexpr (Masked) {
        return _mm512_maskz_loadu_ps(lanes, at);
    } else {
        return _mm512_loadu_ps(at);
    }
}

template <bool Masked>
__attribute__((target("avx512f"))) inline void storeResults(__mmask16 lanes, float* at,
                                                            __m512 values) {
    if constexpr (Masked) {
        _mm512_mask_storeu_ps(at, lanes, values);
    } else {
        _mm512_storeu_ps(at, values);
    }
}

// Rows y .. y + Rows - 1 of one group of pixels: each kernel float is
// broadcast once for all rows, and every accumulator adds its products in
// the single SSE row's order.
template <int32_t P, int32_t Rows, bool Masked>
__attribute__((target("avx512f"))) inline void group(const Coefficients<P>& k, const float* src,
                                                     ptrdiff_t pitch, __mmask16 lanes, __m512 scale,
                                                     float* const* out) {
    __m512 s[Rows][4];
    for (int32_t row = 0; row < Rows; ++row) {
        for (int32_t c = 0; c < 4; ++c) {
            s[row][c] = _mm512_setzero_ps();
        }
    }
#pragma GCC unroll 15
    for (int32_t r = P; r <= 14 - P; ++r, src += pitch) {
#pragma GCC unroll 15
        for (int32_t i = P; i <= 14 - P; ++i) {
            const __m512 c = k.at(r, i);
#pragma GCC unroll 2
            for (int32_t row = 0; row < Rows; ++row) {
                const __m512 v = stagedValues<Masked>(lanes, src + row * pitch + i);
                s[row][i & 3] = _mm512_add_ps(s[row][i & 3], _mm512_mul_ps(v, c));
            }
        }
    }
    for (int32_t row = 0; row < Rows; ++row) {
        storeResults<Masked>(lanes, out[row], _mm512_mul_ps(combine<P>(s[row]), scale));
    }
}

template <int32_t P, int32_t Rows>
__attribute__((target("avx512f"))) void rows(const FloatRowArgs& a, float* second) {
    // Column i of output column x reads staged column x + i + 1.
    const float* const first = a.base + a.firstRead + 1;
    const ptrdiff_t pitch = a.pitch;
    const __m512 scale = _mm512_set1_ps(a.scale);
    Coefficients<P> k(a.centred);
    int32_t x = 0;
    for (; x + kLanes <= a.w; x += kLanes) {
        k.renewBase();
        const float* src = first + P * pitch + x;
        renewRowPointer(src);
        float* const out[2] = {a.results + x, second + x};
        group<P, Rows, false>(k, src, pitch, 0xFFFF, scale, out);
    }
    if (x < a.w) {
        float* const out[2] = {a.results + x, second + x};
        const __mmask16 lanes = static_cast<__mmask16>((1u << (a.w - x)) - 1u);
        group<P, Rows, true>(k, first + P * pitch + x, pitch, lanes, scale, out);
    }
}

template <int32_t Rows>
void rowsOfSide(const FloatRowArgs& a, float* second) {
    switch ((14 - (a.side - 1)) / 2) {
        case 0:
            return rows<0, Rows>(a, second);
        case 1:
            return rows<1, Rows>(a, second);
        case 2:
            return rows<2, Rows>(a, second);
        case 3:
            return rows<3, Rows>(a, second);
        case 4:
            return rows<4, Rows>(a, second);
        case 5:
            return rows<5, Rows>(a, second);
        default:
            return rows<6, Rows>(a, second);
    }
}

}  // namespace

void floatRowAvx512(const FloatRowArgs& a) {
    rowsOfSide<1>(a, a.results);
}

void floatRowPairAvx512(const FloatRowArgs& a, float* second) {
    // The 3 x 3 kernel's pairs measured slower than its single rows (its
    // nine floats stay in registers either way, so pairing saves nothing).
    if (a.side == 3) {
        FloatRowArgs next = a;
        next.firstRead += a.pitch;
        next.results = second;
        rowsOfSide<1>(a, a.results);
        rowsOfSide<1>(next, second);
        return;
    }
    rowsOfSide<2>(a, second);
}

}  // namespace vrk::conv
