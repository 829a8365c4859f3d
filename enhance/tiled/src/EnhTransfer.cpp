/*
 * Builds the enhancement stage's three transfer tables from a band's parameters. enhSmoothStep
 * orders its two end points, clamps x between them, bends the straight blend from the lower to the
 * upper y with a curve of steepness g, then raises the result to the power q keeping its sign.
 * QZ_BuildEnhTransfer samples that step at the levels i/255: T0 holds a magnitude gain, T1 and T2
 * split a gain between two shares by an anisotropy weight.
 */
#include "EnhTransfer.h"

#include <algorithm>
#include <cmath>

namespace vrk::qz {

double enhSmoothStep(double x, double g, double xa, double xb, double ya, double yb, double q) {
    // The ends are put in order, so xa above xb works too; yLo is always the y that belongs to the
    // smaller x.
    const double lo = std::min(xa, xb);
    const double hi = std::max(xa, xb);
    const double yLo = xa <= xb ? ya : yb;
    const double yHi = xa <= xb ? yb : ya;
    x = std::clamp(x, lo, hi);
    const double t = x - (lo + hi) / 2.0;
    // u is 1 at the midpoint and 0 at either end. Example: lo 0, hi 1, x 0.75, g 1.5, ya 0, yb 1
    // gives t 0.25, u 0.5, w about 0.354, v about 0.646 and r about 0.823.
    const double u = 1.0 - 2.0 * std::fabs(t) / (hi - lo);
    // u is never below 0 but by rounding at the clamped ends, where a power
    // of a negative number would have no value.
    double w = 0.0;
    // For g above 0 the ends give w 0, so v is plus or minus 1 and r reaches exactly yLo or yHi.
    if (u <= 0.0) {
        w = g > 0.0 ? 0.0 : 1e6;
    } else {
        w = std::pow(u, g);
    }
    const double v = (1.0 - w) * (t >= 0.0 ? 1.0 : -1.0);
    const double r = (yHi - yLo) * v / 2.0 + (yHi + yLo) / 2.0;
    // A zero r gives 0 for a positive q and 1e6 otherwise, without calling pow.
    if (r == 0.0) {
        return q > 0.0 ? 0.0 : 1e6;
    }
    return (r > 0.0 ? 1.0 : -1.0) * std::pow(std::fabs(r), q);
}

}  // namespace vrk::qz

// With enhPar[5] at 0 the ends sit at plus and minus 1e6, so every level 0..1 lies at the step's
// midpoint and the step gives about top/2 before its power 0.7.
int32_t QZ_BuildEnhTransfer(const fusebandPars& band, float* tables) {
    using vrk::qz::enhSmoothStep;
    double xa = -1e6;
    double xb = 1e6;
    if (band.enhPar[5] != 0.0f) {
        // Example: enhPar[6] 128 and enhPar[5] 2 give centre 0.5 and half 0.25, so the step runs
        // from 0.25 to 0.75.
        const double centre = static_cast<double>(band.enhPar[6]) / 256.0;
        const double half = 0.5 / static_cast<double>(band.enhPar[5]);
        xa = centre - half;
        xb = centre + half;
    }
    // The anisotropy step sits lower for orientation mode 2.
    const double lo2 = band.oriMode == 2 ? 0.25 : 0.4;
    const double hi2 = band.oriMode == 2 ? 0.65 : 0.8;
    const double gain = band.enhPar[0];
    const double power = band.enhPar[3];
    const double top = band.enhPar[2];
    const double oriented = band.enhPar[4];
    float* t0 = tables;
    float* t1 = tables + kEnhTransferEntries;
    float* t2 = tables + 2 * kEnhTransferEntries;
    for (int32_t i = 0; i < kEnhTransferEntries; ++i) {
        // The levels run from 0 at entry 0 to 1 at entry 255.
        float level = static_cast<float>(i) * (1.0f / 255.0f);
        if (level == 0.0f) {
            // The gain's power of the magnitude has no value at 0.
            level = 0.002f;
        }
        const double v = level;
        t0[i] =
            static_cast<float>(std::pow(v, -power) * enhSmoothStep(v, 1.5, xa, xb, 0.0, top, 0.7));
        const double wi = enhSmoothStep(v, 1.5, lo2, hi2, 0.0, 1.0, 1.0);
        // z blends oriented and 2 - oriented by wi, then scales by the gain; T1 and T2 together
        // always add up to z.
        const double z = (wi * oriented + (1.0 - wi) * (2.0 - oriented)) * gain;
        t1[i] = static_cast<float>((1.0 - wi / 2.0) * z);
        t2[i] = static_cast<float>((wi / 2.0) * z);
    }
    return 0;
}
