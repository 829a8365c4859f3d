// The portable part II: every pixel of the rectangle in double precision.
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <cmath>

#include "EnhFigures.h"
#include "EnhPartII.h"
#include "EnhTransfer.h"

namespace {

constexpr const char* kRoutine = "QZ_EnhancePartII";

// A table index: truncated toward zero and held to 0..255; a value that is
// not a number picks entry 0.
int32_t tableIndex(double v) {
    // Zero, negatives and not a number all fail this test and pick entry 0; 37.9 gives 37 and 300
    // gives 255.
    if (!(v > 0.0)) {
        return 0;
    }
    return v >= 255.0 ? 255 : static_cast<int32_t>(v);
}

// Rounded half away from zero and saturated; not a number gives 0.
int16_t signedOutput(double y) {
    if (std::isnan(y)) {
        return 0;
    }
    // Half away from zero: -2.5 becomes -3.0 and truncates to -3; 2.5 becomes 3.
    const double r = y >= 0.0 ? y + 0.5 : y - 0.5;
    if (r > 32767.0) {
        return 32767;
    }
    if (r < -32768.0) {
        return -32768;
    }
    return static_cast<int16_t>(r);
}

// Clamped to the unsigned range and rounded half up; not a number gives 0.
uint16_t unsignedOutput(double y) {
    // Not a number and non-positive values give 0; 65535.7 is held to 65535, then 65535.5
    // truncates to 65535.
    if (!(y > 0.0)) {
        return 0;
    }
    return static_cast<uint16_t>((y > 65535.0 ? 65535.0 : y) + 0.5);
}

}  // namespace

// Works in three steps: the library figures come first, and their failure status is returned
// before the output is touched. Then the output's norm is set to 1 and its type and the rectangle
// are checked. Only then is each pixel blended.
int32_t QZ_EnhancePartII(const vrk::qz::EnhPartIIArgs& args) {
    vrk::qz::EnhFigures f{};
    if (const int32_t status = vrk::qz::enhFigures(args, kRoutine, false, f);
        status != vrk::qz::kSuccess) {
        return status;
    }
    QZ_ImageBuffer& output = *args.output;
    // The norm is set before the type check, so it is 1 even when the call then fails with an
    // invalid format.
    output.norm = 1.0f;
    if (output.type != QZ_IM_EL_SS && output.type != QZ_IM_EL_US) {
        return vrk::qz::kInvalidImageFormat;
    }
    if (!vrk::qz::enhRectangleFits(args)) {
        QZ_LogMessage(kRoutine, "Rectangle outside the tile buffers");
        return vrk::qz::kInvalidBufferSize;
    }
    const fusebandPars& band = *args.band;
    const QZ_ImageBuffer& tile = *args.tile;
    const QZ_FilterPlan& plan = *args.plan;
    // The gain slope carries the pre set's noise factor, which is the "aver1" one when
    // pre-enhancement passes planes through.
    const double pa = static_cast<double>(band.prePar[0]) * f.nfPre;
    const double pb = static_cast<double>(band.prePar[1]) + 0.001953;
    const double a0 = static_cast<double>(band.enhPar[7]) * 0.03490658503988659 - args.rotation;
    const double e0 = band.enhPar[0];
    const double n = 65536.0 * f.nfEnh * static_cast<double>(tile.norm);
    const double fsPre = f.fsMag;
    const float* t0 = args.tables;
    const float* t1 = args.tables + kEnhTransferEntries;
    const float* t2 = args.tables + 2 * kEnhTransferEntries;
    // Addresses the four responses per pixel, interleaved or one plane per filter, as the plan
    // says.
    const vrk::qz::EnhResponses responses(*args.results, plan.planarResults != 0);
    const bool respFloats = plan.enhFloat != 0;
    const bool preFloats = plan.preFloat != 0;
    for (int32_t row = args.firstRow; row <= args.lastRow; ++row) {
        for (int32_t col = args.firstCol; col <= args.lastCol; ++col) {
            double r[4];
            for (int32_t k = 0; k < 4; ++k) {
                r[k] = vrk::qz::storedValue(*responses.address(row, col, k), respFloats);
            }
            // An unsigned tile's bright samples stay positive.
            const double s = tile.type == QZ_IM_EL_US ? tile.us[row][col] : tile.ss[row][col];
            const double lp = r[0] * f.fs[0];
            const double b = r[1] * f.fs[1] + s * f.fs[3];
            const double o1 = r[2] * f.fs[2];
            const double o2 = r[3] * f.fs[2];
            const double mag = vrk::qz::storedValue(args.pre[2]->sl[row][col], preFloats) * fsPre;
            int32_t ia = 0;
            int32_t ib = 0;
            double phi = a0;
            // A flat pixel indexes T0 by the offset alone, keeps T1 and T2 at entry 0 and steers
            // at the base angle a0. For example, prePar[1] = 0.5 gives 256 * 0.501953 = 128.5,
            // which is index 128.
            if (mag <= 0.0) {
                ia = tableIndex(256.0 * pb);
            } else {
                const double vx =
                    vrk::qz::storedValue(args.pre[0]->sl[row][col], preFloats) * fsPre;
                // A zero of either sign lies on the positive side, as in the
                // four-wide forms.
                const double vy =
                    vrk::qz::storedValue(args.pre[1]->sl[row][col], preFloats) * fsPre + 0.0;
                const double length = std::sqrt(vx * vx + vy * vy);
                ia = tableIndex(256.0 * (mag * pa + pb));
                // With a length equal to mag the index is 254; with a zero vector it is 0, since
                // 254.5 - 254.0039 is under 1. fmax keeps a length above mag from taking the
                // square root of a negative.
                ib = tableIndex(254.5 -
                                254.00390625 * std::sqrt(std::fmax(0.0, 1.0 - length / mag)));
                // The vector's angle is scaled by 127/128, then offset by a0.
                phi = std::atan2(vy, vx) * 127.0 * 0.0078125 + a0;
            }
            const double steered = o1 * std::cos(phi) + o2 * std::sin(phi);
            // T0 sets the overall gain of the detail. T1 and T2 split it between the isotropic
            // band and the steered oriented response, and the low pass is added with weight e0.
            const double y = n * (lp * e0 + static_cast<double>(t0[ia]) *
                                                (static_cast<double>(t1[ib]) * b +
                                                 static_cast<double>(t2[ib]) * steered));
            if (output.type == QZ_IM_EL_SS) {
                output.ss[row][col] = signedOutput(y);
            } else {
                output.us[row][col] = unsignedOutput(y);
            }
        }
    }
    return vrk::qz::kSuccess;
}
