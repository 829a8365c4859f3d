// The portable part II: every pixel of the rectangle in double precision.
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <cmath>
#include <cstdio>

#include "AngleTables.h"
#include "FilterOptionSwitches.h"
#include "OrientFigures.h"
#include "OrientPartII.h"

namespace {

// The integer part (toward zero) of v; NaN and values past the 64-bit range,
// which have none, give 0.
int64_t integerPart(double v) {
    constexpr double kLimit = 9.2e18;
    return v > -kLimit && v < kLimit ? static_cast<int64_t>(v) : 0;
}

constexpr const char* kRoutine = "QZ_OrientPartII";
// Constants the angle arithmetic takes in single precision.
constexpr double kPi = static_cast<double>(3.1415927f);
constexpr double kTwoOverPi = static_cast<double>(0.63661975f);
// 127 * 256 / pi in single precision: a full turn spans 254 table steps.
constexpr double kTableScale = 10348.890625;

// A certainty value v as its 8-bit level: the integer part held to
// 0 .. 32767, then >> 7. Taken as a signed 16-bit number instead, a value
// below -32768 (a negative gain, a mix weight outside 0 .. 1) or an offset
// of 1.0 and more would wrap round to a level far from the four-wide
// forms' clamped one, and the pixel would flip end to end.
int32_t level(double v) {
    const int64_t n = integerPart(v);
    return static_cast<int32_t>(n < 0 ? 0 : (n > 32767 ? 32767 : n)) >> 7;
}

}  // namespace

int32_t QZ_OrientPartII(const vrk::qz::OrientPartIIArgs& args) {
    const vrk::qz::FilterOptionSwitches& switches = vrk::qz::filterOptionSwitches();
    if (switches.printOptions.load() != 0) {
        std::printf("-> QZ_OrientPartII( X:%d..%d  Y:%d..%d maxAbs=%f )\n", args.firstCol,
                    args.lastCol, args.firstRow, args.lastRow, static_cast<double>(args.maxAbs));
        if (switches.bufferDump.load() != 0) {
            const QZ_ImageBuffer& r = *args.results;
            std::printf(
                "-> QZ_Orient_PartII_original: outminX=%d outmaxX=%d  minX=%d maxX=%d efWid=%d\n",
                args.firstCol, args.lastCol, r.minX, r.maxX, r.wid);
        }
    }
    vrk::qz::OrientFigures figures{};
    if (const int32_t status = vrk::qz::orientFigures(args, kRoutine, figures);
        status != vrk::qz::kSuccess) {
        return status;
    }
    if (!vrk::qz::orientRectangleFits(args)) {
        QZ_LogMessage(kRoutine, "Rectangle outside the result buffers");
        return vrk::qz::kInvalidBufferSize;
    }
    const fusebandPars& band = *args.band;
    const double offset = static_cast<double>(band.oriPar[1]);
    const double mix = static_cast<double>(band.oriPar[2]);
    const double k = figures.k;
    const double halfK = k / 2.0;
    const double w = figures.weight;
    const double rotation2 = 2.0 * static_cast<double>(args.rotation);
    // Flat pixels take the offset's level, held to the same range.
    const int32_t flat = level(32768.0 * offset);
    const int32_t* cosine = QZ_CosTable();
    const int32_t* sine = QZ_SinTable();
    const QZ_FilterPlan& plan = *args.plan;
    const vrk::qz::OrientResponses responses(*args.results, plan.planarResults != 0,
                                             plan.oriFloat != 0);
    for (int32_t row = args.firstRow; row <= args.lastRow; ++row) {
        for (int32_t col = args.firstCol; col <= args.lastCol; ++col) {
            double e[8];
            for (int32_t i = 0; i < 8; ++i) {
                e[i] = w * responses.wide(row, col, i);
            }
            const double m0 = std::sqrt(e[0] * e[0] + e[1] * e[1]);
            const double m1 = std::sqrt(e[2] * e[2] + e[3] * e[3]);
            const double m2 = std::sqrt(e[4] * e[4] + e[5] * e[5]);
            const double m3 = std::sqrt(e[6] * e[6] + e[7] * e[7]);
            const double sum = m0 + m1 + m2 + m3;
            int32_t p = flat;
            int32_t o = flat;
            int32_t index = 0;
            if (!(sum <= figures.threshold)) {
                const double x = m0 - m2;
                const double y = m1 - m3;
                const double dd = std::sqrt(x * x + y * y);
                const double a = std::atan2(y, x);
                const double d2 = 2.0 * dd;
                const double mp = std::sqrt(sum * sum + d2 * d2);
                const int64_t quadrant = integerPart((a + kPi) * kTwoOverPi);
                double z = 0.0;
                switch (quadrant) {
                    case 0:
                    case 4:
                        z = e[7] + e[5] + e[3] - e[1];
                        break;
                    case 1:
                        z = e[7] + e[5] - e[3] - e[1];
                        break;
                    case 2:
                        z = e[5] + e[3] + e[1] - e[7];
                        break;
                    case 3:
                        z = e[7] + e[5] + e[3] + e[1];
                        break;
                    default:
                        QZ_LogMessage(kRoutine, "Part II calculation error (1)");
                        return vrk::qz::kOrientFailed;
                }
                const double r = e[0] + e[2] + e[4] + e[6];
                const double v = std::sqrt(r * r + z * z) * d2 * k / mp;
                const double ab = mp * halfK;
                const double least = v <= ab ? v : ab;
                const int64_t t = integerPart((a + rotation2) * kTableScale + 0.01);
                index = static_cast<int32_t>((t >> 8) & 0xFF);
                if (band.oriMode > 0) {
                    p = level(32768.0 * offset + 32768.0 * least);
                    o = level(32768.0 * offset + 64.0 + 32768.0 * ab);
                } else {
                    p = level(32768.0 * (offset + mix * ab + (1.0 - mix) * least));
                    o = p;
                }
            }
            args.out0->ss[row][col] = static_cast<int16_t>((cosine[index] * p) >> 8);
            args.out1->ss[row][col] = static_cast<int16_t>((sine[index] * p) >> 8);
            args.out2->ss[row][col] = static_cast<int16_t>(o * 128);
        }
    }
    return vrk::qz::kSuccess;
}
