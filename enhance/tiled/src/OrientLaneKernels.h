#pragma once

// The four-wide orientation forms, written once against the lane operations
// of OrientLanes.h and run by each implementation over whole groups of
// columns. Internal linkage, like the lane operations.

#include <cstdint>
#include <cstring>

#include "OrientFormSetup.h"
#include "OrientLanes.h"
#include "OrientPartII.h"

namespace vrk::qz::orient {
namespace {

constexpr float kFullScale = 32768.0f;

inline int16_t saturated16(int32_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// The responses of the lanes from column col on, times the weight; lanes
// past the last group or past the results are 0.
template <class L>
void loadResponses(const OrientFormSetup& s, int32_t row, int32_t col, typename L::V* e) {
    const int32_t* start = s.rowStarts[row - s.firstRow];
    const int32_t last = col + L::kWidth - 1;
    if (s.columnStride == 1 && last <= s.readLimit && last <= s.endCol) {
        // One plane per filter: the lanes' responses lie side by side.
        const int32_t* at = start + col;
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t* p = at + k * s.filterStride;
            e[k] = (s.floats ? L::loadFloatBits(p) : L::loadInts(p)) * L::splat(s.weight);
        }
        return;
    }
    alignas(32) float in[8][L::kWidth];
    for (int32_t lane = 0; lane < L::kWidth; ++lane) {
        const int32_t c = col + lane;
        const bool present = c <= s.readLimit && c <= s.endCol;
        for (int32_t k = 0; k < 8; ++k) {
            float value = 0.0f;
            if (present) {
                const int32_t raw =
                    start[static_cast<int64_t>(c) * s.columnStride + k * s.filterStride];
                if (s.floats) {
                    std::memcpy(&value, &raw, sizeof value);
                } else {
                    value = static_cast<float>(raw);
                }
            }
            in[k][lane] = value;
        }
    }
    for (int32_t k = 0; k < 8; ++k) {
        e[k] = L::load(in[k]) * L::splat(s.weight);
    }
}

// Writes the lanes' values into one output plane where it has the column.
template <class L>
void storeLanes(const OrientFormSetup& s, int32_t plane, int32_t row, int32_t col,
                const int32_t* values) {
    int16_t* out = s.outRows[plane][row];
    for (int32_t lane = 0; lane < L::kWidth; ++lane) {
        const int32_t c = col + lane;
        if (c > s.endCol) {
            break;
        }
        if (c >= s.outMinX[plane] && c <= s.outMaxX[plane]) {
            out[c] = saturated16(values[lane]);
        }
    }
}

// A value rounded to nearest (ties to even) within the signed 16-bit range;
// NaN counts as 0.
template <class L>
void roundedClamped(typename L::V v, int32_t* out) {
    v = L::min(L::max(L::zeroNaN(v), L::splat(-32768.0f)), L::splat(32767.0f));
    L::roundedInts(v, out);
}

// The direction quantities of one pixel: the vector (x, y), the summed
// magnitude, and the even sum and odd term for the certainty.
template <class L>
struct Direction {
    typename L::V x, y, sum, even, odd;
};

template <class L>
typename L::V pairMagnitude(typename L::V a, typename L::V b) {
    return L::sqrt(a * a + b * b);
}

// The four-pair quantities; the odd term chosen by the signs of x and y.
template <class L>
Direction<L> fourPairs(const typename L::V* e) {
    using V = typename L::V;
    const V m0 = pairMagnitude<L>(e[0], e[1]);
    const V m1 = pairMagnitude<L>(e[2], e[3]);
    const V m2 = pairMagnitude<L>(e[4], e[5]);
    const V m3 = pairMagnitude<L>(e[6], e[7]);
    Direction<L> d;
    d.sum = m0 + m1 + m2 + m3;
    d.x = m0 - m2;
    d.y = m1 - m3;
    d.even = e[0] + e[2] + e[4] + e[6];
    const V zero = L::splat(0.0f);
    const auto xNegative = L::lt(d.x, zero);
    const auto yNegative = L::lt(d.y, zero);
    const V bothNegative = e[7] + e[5] + e[3] - e[1];
    const V yOnly = e[7] + e[5] - e[3] - e[1];
    const V neither = e[5] + e[3] + e[1] - e[7];
    const V xOnly = e[7] + e[5] + e[3] + e[1];
    d.odd = L::select(yNegative, L::select(xNegative, bothNegative, yOnly),
                      L::select(xNegative, xOnly, neither));
    return d;
}

// The three-direction quantities: three pairs, or the real responses of the
// hp sets (which have no certainty terms).
template <class L>
Direction<L> threeDirections(const typename L::V* e, OrientShape shape) {
    using V = typename L::V;
    const V zero = L::splat(0.0f);
    const V third = L::splat(1.3333334f);
    const V half = L::splat(0.5f);
    const V sin60 = L::splat(0.8660254f);
    Direction<L> d;
    d.even = zero;
    d.odd = zero;
    if (shape == OrientShape::HpFour) {
        const V a0 = L::abs(e[0]);
        const V a1 = L::abs(e[1]);
        const V a2 = L::abs(e[2]);
        const V a3 = L::abs(e[3]);
        d.sum = a0 + a1 + a2 + a3;
        d.x = a2 - a0;
        d.y = a3 - a1;
        return d;
    }
    if (shape == OrientShape::HpThree) {
        const V a0 = L::abs(third * e[0]);
        const V a1 = L::abs(third * e[1]);
        const V a2 = L::abs(third * e[2]);
        d.sum = a0 + a1 + a2;
        d.x = (a1 + a2) * half - a0;
        d.y = (a2 - a1) * sin60;
        return d;
    }
    V s[6];
    for (int32_t k = 0; k < 6; ++k) {
        s[k] = third * e[k];
    }
    const V m0 = pairMagnitude<L>(s[0], s[1]);
    const V m1 = pairMagnitude<L>(s[2], s[3]);
    const V m2 = pairMagnitude<L>(s[4], s[5]);
    d.sum = m0 + m1 + m2;
    d.x = m0 - (m1 + m2) * half;
    d.y = (m1 - m2) * sin60;
    d.even = s[0] + s[2] + s[4];
    // The odd term by 60-degree sectors of the double angle.
    const V slope = L::splat(1.7320508f) * d.x;
    const V first = zero - (s[1] + s[3] - s[5]);
    const V second = zero - (s[1] + s[3] + s[5]);
    const V third3 = zero - (s[3] + s[5] - s[1]);
    const V fourth = zero - (s[5] - s[1] - s[3]);
    const auto xNegative = L::lt(d.x, zero);
    const auto yNegative = L::lt(d.y, zero);
    const V leftHalf = L::select(yNegative, third3, second);
    const V lowerRight = L::select(L::lt(d.y, zero - slope), third3, fourth);
    const V upperRight = L::select(L::lt(d.y, slope), first, second);
    d.odd = L::select(xNegative, leftHalf, L::select(yNegative, lowerRight, upperRight));
    return d;
}

// The vector and certainty of the STD and NPH forms into the three planes.
template <class L>
void stdNphGroup(const OrientFormSetup& s, int32_t row, int32_t col, const Direction<L>& d) {
    using V = typename L::V;
    const V zero = L::splat(0.0f);
    const V full = L::splat(kFullScale);
    const V two = L::splat(2.0f);
    const V k = L::splat(s.k);
    const V dd = L::sqrt(d.x * d.x + d.y * d.y);
    const auto flat = L::le(d.sum, L::splat(s.threshold));
    // A pixel whose pair differences cancel has no direction: its vector is
    // 0 rather than 0 / 0.
    const auto undirected = L::eq(dd, zero);
    const V ux = L::select(undirected, zero, d.x / dd);
    const V uy = L::select(undirected, zero, d.y / dd);
    V certainty;
    V length;
    if (s.nph) {
        length = two * dd * k * L::splat(0.70710677f);
        certainty = full * length;
    } else {
        const V d2 = two * dd;
        const V mp = L::sqrt(d.sum * d.sum + d2 * d2);
        const V ab = mp * L::splat(s.halfK);
        const V v = d2 * k * L::sqrt(d.even * d.even + d.odd * d.odd) / mp;
        length = L::select(L::lt(ab, v), ab, v);
        certainty = full * (s.oriMode > 0 ? ab : length);
    }
    V vx = ux * length * full;
    V vy = uy * length * full;
    certainty = L::select(flat, zero, certainty);
    vx = L::select(flat, zero, vx);
    vy = L::select(flat, zero, vy);
    // Past full certainty the vector is cut back to unit length.
    const auto saturated = L::ge(certainty, full);
    vx = L::select(saturated, vx * full / certainty, vx);
    vy = L::select(saturated, vy * full / certainty, vy);
    alignas(32) int32_t values[L::kWidth];
    roundedClamped<L>(vx, values);
    storeLanes<L>(s, 0, row, col, values);
    roundedClamped<L>(vy, values);
    storeLanes<L>(s, 1, row, col, values);
    roundedClamped<L>(certainty, values);
    storeLanes<L>(s, 2, row, col, values);
}

template <class L>
void nagGroup(const OrientFormSetup& s, int32_t row, int32_t col, const Direction<L>& d) {
    const typename L::V dd = L::sqrt(d.x * d.x + d.y * d.y);
    alignas(32) int32_t values[L::kWidth];
    roundedClamped<L>(L::splat(s.nagScale) * dd, values);
    storeLanes<L>(s, 2, row, col, values);
}

// A certainty limited to 0 .. 32767 (NaN 0) as its 8-bit level: rounded
// after taking off one half, then >> 7.
template <class L>
void levels(typename L::V v, int32_t* out) {
    using V = typename L::V;
    const V full = L::splat(kFullScale);
    v = L::max(L::zeroNaN(v), L::splat(0.0f));
    v = L::select(L::ge(v, full), L::splat(32767.0f), v);
    L::roundedInts(v - L::splat(0.5f), out);
    for (int32_t lane = 0; lane < L::kWidth; ++lane) {
        out[lane] = saturated16(out[lane]) >> 7;
    }
}

template <class L>
void stdpolGroup(const OrientFormSetup& s, int32_t row, int32_t col, const typename L::V* e) {
    using V = typename L::V;
    const V zero = L::splat(0.0f);
    const V full = L::splat(kFullScale);
    const V m0 = pairMagnitude<L>(e[0], e[1]);
    const V m1 = pairMagnitude<L>(e[2], e[3]);
    const V m2 = pairMagnitude<L>(e[4], e[5]);
    const V m3 = pairMagnitude<L>(e[6], e[7]);
    const V sum = m0 + m1 + m2 + m3;
    const V x = m0 - m2;
    const V y = m1 - m3;
    const V dd = L::sqrt(x * x + y * y);
    const V a = atan2Lanes<L>(y, x);
    const V d2 = L::splat(2.0f) * dd;
    const V mp = L::sqrt(sum * sum + d2 * d2);
    // The quadrant of the angle; a = pi folds onto quadrant 0.
    const V quadrant = L::truncated((a + L::splat(3.1415927f)) * L::splat(0.63661975f));
    const V q0 = e[7] + e[5] + e[3] - e[1];
    const V q1 = e[7] + e[5] - e[3] - e[1];
    const V q2 = e[5] + e[3] + e[1] - e[7];
    const V q3 = e[7] + e[5] + e[3] + e[1];
    const V odd = L::select(L::eq(quadrant, L::splat(1.0f)), q1,
                            L::select(L::eq(quadrant, L::splat(2.0f)), q2,
                                      L::select(L::eq(quadrant, L::splat(3.0f)), q3, q0)));
    const V even = e[0] + e[2] + e[4] + e[6];
    const V v = L::sqrt(even * even + odd * odd) * d2 * L::splat(s.k) / mp;
    const V ab = mp * L::splat(s.halfK);
    const V least = L::select(L::le(v, ab), v, ab);
    const auto flat = L::le(sum, L::splat(s.threshold));
    const V t =
        L::select(flat, zero, L::zeroNaN((a + L::splat(s.rotation2)) * L::splat(10348.890625f)));
    V vp;
    V vo;
    if (s.oriMode > 0) {
        vp = L::splat(s.offset32768) + full * least;
        vo = L::splat(s.offset32768) + L::splat(64.0f) + full * ab;
    } else {
        vp = full * (L::splat(s.offset) + L::splat(s.mix) * ab + L::splat(s.unmixed) * least);
        vo = vp;
    }
    vp = L::select(flat, L::splat(s.offset32768), vp);
    vo = L::select(flat, L::splat(s.offset32768), vo);
    alignas(32) int32_t steps[L::kWidth];
    alignas(32) int32_t p[L::kWidth];
    alignas(32) int32_t o[L::kWidth];
    L::truncatedInts(t, steps);
    levels<L>(vp, p);
    levels<L>(vo, o);
    alignas(32) int32_t out0[L::kWidth];
    alignas(32) int32_t out1[L::kWidth];
    alignas(32) int32_t out2[L::kWidth];
    for (int32_t lane = 0; lane < L::kWidth; ++lane) {
        const int32_t index = (steps[lane] >> 8) & 0xFF;
        const float c = static_cast<float>(s.cosine[index] * p[lane]) / 256.0f - 0.5f;
        const float sn = static_cast<float>(s.sine[index] * p[lane]) / 256.0f - 0.5f;
        out0[lane] = static_cast<int32_t>(std::nearbyint(c));
        out1[lane] = static_cast<int32_t>(std::nearbyint(sn));
        out2[lane] = o[lane] << 7;
    }
    storeLanes<L>(s, 0, row, col, out0);
    storeLanes<L>(s, 1, row, col, out1);
    storeLanes<L>(s, 2, row, col, out2);
}

// Runs a form over every group of the rectangle.
template <class L>
void runForm(SimdOrientForm form, const OrientFormSetup& s) {
    using V = typename L::V;
    for (int32_t row = s.firstRow; row <= s.lastRow; ++row) {
        for (int32_t col = s.startCol; col <= s.endCol; col += L::kWidth) {
            V e[8];
            loadResponses<L>(s, row, col, e);
            switch (form) {
                case SimdOrientForm::Stdpol:
                    stdpolGroup<L>(s, row, col, e);
                    break;
                case SimdOrientForm::StdNph:
                    stdNphGroup<L>(s, row, col, fourPairs<L>(e));
                    break;
                case SimdOrientForm::ThreeDirStdNph:
                    stdNphGroup<L>(s, row, col, threeDirections<L>(e, s.shape));
                    break;
                case SimdOrientForm::Nag:
                    nagGroup<L>(s, row, col,
                                s.shape == OrientShape::FourPairs ? fourPairs<L>(e)
                                                                  : threeDirections<L>(e, s.shape));
                    break;
            }
        }
    }
}

}  // namespace
}  // namespace vrk::qz::orient
