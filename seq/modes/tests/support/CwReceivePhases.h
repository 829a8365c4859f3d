#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace modestest {

// The CW receive phases worked out from the probe's geometry alone: a
// linear probe of `elements` elements `pitch` microns apart, the unsteered
// CW focal point `focusDepth` microns in front of the array's middle, and
// the 32 receive elements from receiveCentre - 15 to receiveCentre + 16.
// Each element's echo arrives earlier than the farthest element's by their
// path difference over the sound speed; that lead, in nanoseconds modulo
// the transmit period, is the phase of the hardware channel the element
// lies on (element mod 32).
inline std::array<double, 32> cwReceivePhases(int elements, double pitch, int receiveCentre,
                                              double focusDepth, double soundSpeed,
                                              double frequency) {
    const double focusX = (elements - 1) * pitch / 2;
    std::array<double, 32> paths{};
    for (int k = 0; k < 32; ++k) {
        const double x = (receiveCentre - 15 + k) * pitch;
        paths[k] = std::hypot(x - focusX, focusDepth);
    }
    const double farthest = *std::max_element(paths.begin(), paths.end());
    const double periodNs = 1e9 / frequency;
    std::array<double, 32> phases{};
    for (int k = 0; k < 32; ++k) {
        const double leadNs = (farthest - paths[k]) * 1e-6 / soundSpeed * 1e9;
        phases[((receiveCentre - 15 + k) % 32 + 32) % 32] = std::fmod(leadNs, periodNs);
    }
    return phases;
}

// How far apart two phases lie on the circle of one period.
inline double phaseDistance(double a, double b, double periodNs) {
    const double d = std::fabs(std::fmod(a - b, periodNs));
    return std::min(d, periodNs - d);
}

}  // namespace modestest
