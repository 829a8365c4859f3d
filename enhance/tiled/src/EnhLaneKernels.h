#pragma once

// The four-wide enhancement forms, written once against the lane operations
// of the orientation stage (OrientLanes.h) and run by each implementation
// over whole groups of columns. Internal linkage, like the lane operations:
// the AVX translation unit includes this header too.

#include <cstdint>
#include <cstring>

#include "EnhFormSetup.h"
#include "OrientLanes.h"

namespace vrk::qz::enh {
namespace {

// sin and cos of x in single precision: reduced by the nearest multiple of
// pi / 2 in three exact steps, then the minimax polynomials on
// [-pi/4, pi/4] placed in their quadrant.
template <class L>
void sinCosLanes(typename L::V x, typename L::V& sine, typename L::V& cosine) {
    using V = typename L::V;
    const V zero = L::splat(0.0f);
    const V k = L::truncated(x * L::splat(0.63661975f) +
                             L::select(L::lt(x, zero), L::splat(-0.5f), L::splat(0.5f)));
    const V r = ((x - k * L::splat(1.5703125f)) - k * L::splat(4.837512969970703125e-4f)) -
                k * L::splat(7.54978995489188216e-8f);
    const V z = r * r;
    const V sp = ((L::splat(-1.9515295891e-4f) * z + L::splat(8.3321608736e-3f)) * z -
                  L::splat(1.6666654611e-1f)) *
                     z * r +
                 r;
    const V cp = ((L::splat(2.443315711809948e-5f) * z - L::splat(1.388731625493765e-3f)) * z +
                  L::splat(4.166664568298827e-2f)) *
                     z * z -
                 L::splat(0.5f) * z + L::splat(1.0f);
    V quadrant = k - L::splat(4.0f) * L::truncated(k * L::splat(0.25f));
    quadrant = L::select(L::lt(quadrant, zero), quadrant + L::splat(4.0f), quadrant);
    const auto q0 = L::eq(quadrant, zero);
    const auto q1 = L::eq(quadrant, L::splat(1.0f));
    const auto q2 = L::eq(quadrant, L::splat(2.0f));
    sine = L::select(q0, sp, L::select(q1, cp, L::select(q2, zero - sp, zero - cp)));
    cosine = L::select(q0, cp, L::select(q1, zero - sp, L::select(q2, zero - cp, sp)));
}

// A table index from the value before rounding: rounded to nearest (ties to
// even) after taking off one half, held to 0..255; not a number gives 0.
template <class L>
void tableIndices(typename L::V v, int32_t* out) {
    v = L::zeroNaN(v - L::splat(0.5f));
    L::roundedInts(L::min(L::max(v, L::splat(0.0f)), L::splat(255.0f)), out);
}

template <class L>
typename L::V lookUp(const float* table, const int32_t* indices) {
    alignas(32) float values[L::kWidth];
    for (int32_t lane = 0; lane < L::kWidth; ++lane) {
        values[lane] = table[indices[lane]];
    }
    return L::load(values);
}

// The inputs of the lanes from column col on; lanes past the last group or
// outside a buffer read 0.
template <class L>
struct GroupInputs {
    typename L::V s;
    typename L::V resp[4];
    typename L::V pre[3];
};

inline float storedFloat(int32_t raw, bool floats) {
    if (!floats) {
        return static_cast<float>(raw);
    }
    float f = 0.0f;
    std::memcpy(&f, &raw, sizeof f);
    return f;
}

template <class L>
GroupInputs<L> loadGroup(const EnhFormSetup& st, int32_t row, int32_t col) {
    alignas(32) float s[L::kWidth];
    alignas(32) float resp[4][L::kWidth];
    alignas(32) float pre[3][L::kWidth];
    const int32_t i = row - st.firstRow;
    for (int32_t lane = 0; lane < L::kWidth; ++lane) {
        const int32_t c = col + lane;
        const bool present = c <= st.endCol;
        s[lane] = 0.0f;
        if (present && c >= st.tileMinX && c <= st.tileMaxX) {
            s[lane] = st.tileUnsigned != nullptr ? static_cast<float>(st.tileUnsigned[row][c])
                                                 : static_cast<float>(st.tileSigned[row][c]);
        }
        const bool hasResp = present && c >= st.respMinX && c <= st.respMaxX;
        for (int32_t k = 0; k < 4; ++k) {
            resp[k][lane] =
                hasResp ? storedFloat(st.respRows[i][static_cast<int64_t>(c) * st.respStride +
                                                     k * st.respFilterStride],
                                      st.respFloats)
                        : 0.0f;
        }
        for (int32_t k = 0; k < 3; ++k) {
            const bool hasPre = present && c >= st.preMinX[k] && c <= st.preMaxX[k];
            pre[k][lane] = hasPre ? storedFloat(st.preRows[k][row][c], st.preFloats) : 0.0f;
        }
    }
    GroupInputs<L> in;
    in.s = L::load(s);
    for (int32_t k = 0; k < 4; ++k) {
        in.resp[k] = L::load(resp[k]);
    }
    for (int32_t k = 0; k < 3; ++k) {
        in.pre[k] = L::load(pre[k]);
    }
    return in;
}

// The output of the lanes where the output has the column: unsigned values
// clamped and rounded half up, signed ones rounded half away from zero and
// saturated; not a number gives 0.
template <class L>
void storeGroup(const EnhFormSetup& st, int32_t row, int32_t col, typename L::V y) {
    using V = typename L::V;
    alignas(32) int32_t values[L::kWidth];
    y = L::zeroNaN(y);
    if (st.outUnsigned != nullptr) {
        const V clamped = L::min(L::max(y, L::splat(0.0f)), L::splat(65535.0f));
        L::truncatedInts(clamped + L::splat(0.5f), values);
    } else {
        V r = L::select(L::ge(y, L::splat(0.0f)), y + L::splat(0.5f), y - L::splat(0.5f));
        r = L::min(L::max(r, L::splat(-32768.0f)), L::splat(32767.0f));
        L::truncatedInts(r, values);
    }
    for (int32_t lane = 0; lane < L::kWidth; ++lane) {
        const int32_t c = col + lane;
        if (c > st.endCol) {
            break;
        }
        if (c >= st.outMinX && c <= st.outMaxX) {
            if (st.outUnsigned != nullptr) {
                st.outUnsigned[row][c] = static_cast<uint16_t>(values[lane]);
            } else {
                st.outSigned[row][c] = static_cast<int16_t>(values[lane]);
            }
        }
    }
}

// The responses of the lanes scaled by the set's filter scales.
template <class L>
struct Responses {
    typename L::V lp, b, o1, o2;
};

template <class L>
Responses<L> scaledResponses(const EnhFormSetup& st, const GroupInputs<L>& in) {
    Responses<L> r;
    r.lp = in.resp[0] * L::splat(st.fs0);
    r.b = in.resp[1] * L::splat(st.fs1) + in.s * L::splat(st.fs3);
    r.o1 = in.resp[2] * L::splat(st.fs2);
    r.o2 = in.resp[3] * L::splat(st.fs2);
    return r;
}

// The steered formula of codes 0 and 9: the oriented responses turned to
// the angle of the averaged vector.
template <class L>
typename L::V steeredGroup(const EnhFormSetup& st, const GroupInputs<L>& in) {
    using V = typename L::V;
    const Responses<L> r = scaledResponses<L>(st, in);
    const V zero = L::splat(0.0f);
    const V one = L::splat(1.0f);
    const V mag = in.pre[2] * L::splat(st.fsMag);
    const V vx = in.pre[0] * L::splat(st.fsMag);
    const V vy = in.pre[1] * L::splat(st.fsMag);
    const auto flat = L::le(mag, zero);
    const V length = L::sqrt(vx * vx + vy * vy);
    const V a = L::select(flat, L::splat(256.0f) * L::splat(st.pb),
                          L::splat(256.0f) * (mag * L::splat(st.pa) + L::splat(st.pb)));
    const V ratio = length / L::select(flat, one, mag);
    const V b =
        L::select(flat, zero,
                  L::splat(254.5f) - L::splat(254.00390625f) * L::sqrt(L::max(zero, one - ratio)));
    const V phi = L::select(
        flat, L::splat(st.a0),
        orient::atan2Lanes<L>(vy, vx) * L::splat(127.0f) * L::splat(0.0078125f) + L::splat(st.a0));
    V sine;
    V cosine;
    sinCosLanes<L>(phi, sine, cosine);
    alignas(32) int32_t ia[L::kWidth];
    alignas(32) int32_t ib[L::kWidth];
    tableIndices<L>(a, ia);
    tableIndices<L>(b, ib);
    const V steered = r.o1 * cosine + r.o2 * sine;
    return L::splat(st.n) *
           (r.lp * L::splat(st.e0) +
            lookUp<L>(st.t0, ia) * (lookUp<L>(st.t1, ib) * r.b + lookUp<L>(st.t2, ib) * steered));
}

// The isotropic formulas of STD and LP1: the oriented responses steered by
// the averaged vector itself.
template <class L>
typename L::V isoGroup(const EnhFormSetup& st, const GroupInputs<L>& in) {
    using V = typename L::V;
    const Responses<L> r = scaledResponses<L>(st, in);
    const V zero = L::splat(0.0f);
    const V one = L::splat(1.0f);
    const V mag = in.pre[2] * L::splat(st.fsMag);
    V vx = in.pre[0] * L::splat(st.fsVec);
    V vy = in.pre[1] * L::splat(st.fsVec);
    const auto flat = L::le(mag, zero);
    const V inverse = one / L::sqrt(vx * vx + vy * vy + L::splat(1e-8f));
    if (st.threeDir) {
        // The three-direction sets leave the vector turned by 45 degrees.
        const V c = L::splat(0.70710677f);
        const V x = c * vx + c * vy;
        vy = c * vy - c * vx;
        vx = x;
    }
    V q = one - one / (inverse * mag);
    q = L::select(L::le(q, zero), zero, q);
    const V b = L::select(flat, zero, L::splat(254.5f) - L::splat(254.00390625f) * L::sqrt(q));
    const V a = L::select(flat, L::splat(256.0f) * L::splat(st.pb),
                          L::splat(256.0f) * (mag * L::splat(st.pa) + L::splat(st.pb)));
    alignas(32) int32_t ia[L::kWidth];
    alignas(32) int32_t ib[L::kWidth];
    tableIndices<L>(a, ia);
    tableIndices<L>(b, ib);
    const V h = (r.o1 * vx + r.o2 * vy) * inverse;
    V isotropic = r.b;
    if (st.enhCode == 7) {
        isotropic = in.s * L::splat(1.52587890625e-05f) / L::splat(st.m) - r.lp;
    }
    return L::splat(st.n) *
           (r.lp * L::splat(st.e0) +
            lookUp<L>(st.t0, ia) * (lookUp<L>(st.t1, ib) * isotropic + lookUp<L>(st.t2, ib) * h));
}

// The direct formulas of the other FUSE codes.
template <class L>
typename L::V directGroup(const EnhFormSetup& st, const GroupInputs<L>& in) {
    using V = typename L::V;
    const Responses<L> r = scaledResponses<L>(st, in);
    const V zero = L::splat(0.0f);
    const V mag = in.pre[2] * L::splat(st.fsMag);
    const V a = L::select(L::le(mag, zero), zero,
                          L::splat(256.0f) * (mag * L::splat(st.pa) + L::splat(st.pb)));
    alignas(32) int32_t ia[L::kWidth];
    tableIndices<L>(a, ia);
    const V t = lookUp<L>(st.t0, ia);
    const V mg = L::splat(st.m);
    const V g = L::splat(st.g);
    const V scaled = in.s * L::splat(1.52587890625e-05f);
    switch (st.enhCode) {
        case 2:
            return in.s * L::splat(st.norm);
        case 3:
            return (r.lp + t * r.b) * mg * g;
        case 6: {
            const V half = L::splat(st.halfOverNorm);
            return (half + t * (scaled - half)) * g;
        }
        case 8:
            return (r.lp + t * (scaled / mg - r.lp)) * mg * g;
        case 10:
            return r.b * mg * g;
        case 11:
            return r.o1 * mg * g;
        case 12:
            return r.o2 * mg * g;
        case 13:
            return in.pre[0] * L::splat(st.fsVec) * mg * g;
        case 14:
            return in.pre[1] * L::splat(st.fsVec) * mg * g;
        case 15:
            return mag * mg * g;
        default:  // 5: the low pass alone
            return r.lp * mg * g;
    }
}

// Runs the form over every group of the rectangle.
template <class L>
void runEnhForm(const EnhFormSetup& st) {
    for (int32_t row = st.firstRow; row <= st.lastRow; ++row) {
        for (int32_t col = st.startCol; col <= st.endCol; col += L::kWidth) {
            const GroupInputs<L> in = loadGroup<L>(st, row, col);
            typename L::V y;
            if (!st.fuse) {
                y = steeredGroup<L>(st, in);
            } else if (st.iso) {
                y = isoGroup<L>(st, in);
            } else {
                y = directGroup<L>(st, in);
            }
            storeGroup<L>(st, row, col, y);
        }
    }
}

}  // namespace
}  // namespace vrk::qz::enh
