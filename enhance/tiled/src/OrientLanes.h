#pragma once

// The arithmetic the orientation forms add to the shared lane operations,
// written once over the lane width like the forms themselves.

#include <vrk_utils/SimdLanes.h>

namespace vrk::qz::orient {
namespace {

using simd::PlainLanes;
using simd::Sse2Lanes;
#ifdef __AVX2__
using simd::Avx2Lanes;
#endif

// atan2(y, x) in single precision, from the arctangent of the smaller of
// |x| and |y| over the larger (a polynomial after reduction to at most
// tan(pi/8)), placed in its octant. atan2(0, 0) is 0; a negative zero y
// counts as positive.
template <class L>
typename L::V atan2Lanes(typename L::V y, typename L::V x) {
    using V = typename L::V;
    const V zero = L::splat(0.0f);
    const V ax = L::abs(x);
    const V ay = L::abs(y);
    const V larger = L::max(ax, ay);
    const V smaller = L::min(ax, ay);
    const V ratio = L::select(L::eq(larger, zero), zero, smaller / larger);
    const auto reduced = L::gt(ratio, L::splat(0.41421356f));
    const V r = L::select(reduced, (ratio - L::splat(1.0f)) / (ratio + L::splat(1.0f)), ratio);
    const V base = L::select(reduced, L::splat(0.78539816f), zero);
    const V z = r * r;
    const V poly = ((((L::splat(8.05374449538e-2f) * z - L::splat(1.38776856032e-1f)) * z +
                      L::splat(1.99777106478e-1f)) *
                         z -
                     L::splat(3.33329491539e-1f)) *
                        z * r +
                    r);
    V angle = base + poly;
    angle = L::select(L::gt(ay, ax), L::splat(1.57079637f) - angle, angle);
    angle = L::select(L::lt(x, zero), L::splat(3.14159274f) - angle, angle);
    return L::select(L::lt(y, zero), zero - angle, angle);
}

}  // namespace
}  // namespace vrk::qz::orient
