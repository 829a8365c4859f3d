/*
 * Computes the per-call figures of orientation part II from the kernel set's noise factor and
 * filter scale. It also reads the results buffer's responses in either the interleaved or the
 * planar layout. orientRectangleFits checks the element types and extents of the results and the
 * three output planes before a form reads or writes them.
 */
#include "OrientFigures.h"

#include <qzqavconv/KernelQueries.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

namespace vrk::qz {

int32_t orientFigures(const OrientPartIIArgs& args, const char* routine, OrientFigures& figures) {
    const fusebandPars& band = *args.band;
    // The figures are looked up by the kernel-set name, which ends at the
    // field's end when the field has no terminator.
    char name[sizeof band.oriFilter + 1] = {};
    std::memcpy(name, band.oriFilter, sizeof band.oriFilter);
    // Unsigned short tiles query the set with code 2; every other type uses 1.
    const int32_t e = args.tile->type == QZ_IM_EL_US ? 2 : 1;
    const float nf = static_cast<float>(QZ_GetNF(name, 0, e));
    const float fs = static_cast<float>(QZ_GetFiltScale(name, 0, e));
    // Worked example: NF 1 and maxAbs 32767 give gain 1. With oriPar[0] = 2, K is about 2.828 and
    // the threshold is 0.001953125 / 1.414, about 0.00138. A zero maxAbs makes the gain infinite.
    figures.gain = 32767.0 * static_cast<double>(nf) / static_cast<double>(args.maxAbs);
    figures.k = figures.gain * static_cast<double>(band.oriPar[0]) * 1.414213562373095;
    figures.threshold = 0.001953125 / (figures.k / 2.0);
    figures.weight = static_cast<double>(fs) * static_cast<double>(args.tile->norm);
    // Written as negated comparisons so that NaN fails along with negative values.
    if (!(figures.weight >= 0.0) || !(figures.gain >= 0.0)) {
        QZ_LogMessage(routine, "Failed getting filter information");
        return kFilterInfoFailed;
    }
    return kSuccess;
}

OrientResponses::OrientResponses(const QZ_ImageBuffer& results, bool planar, bool floats)
    : m_results(results),
      m_planar(planar),
      m_floats(floats),
      m_rowValues(results.maxX - results.minX + 1),
      m_planeValues(static_cast<int64_t>(results.maxY - results.minY + 1) * m_rowValues) {}

const int32_t* OrientResponses::address(int32_t row, int32_t col, int32_t k) const {
    if (!m_planar) {
        return &m_results.slx8[row][col][k];
    }
    // Planar example: with columns 10..19 and rows 0..3, a row holds 10 values and a plane 40. Row
    // 2, column 13, response 1 then lies at 40 + 20 + 3 = 63.
    const int32_t* base = &m_results.slx8[m_results.minY][m_results.minX][0];
    return base + k * m_planeValues + static_cast<int64_t>(row - m_results.minY) * m_rowValues +
           (col - m_results.minX);
}

bool orientRectangleFits(const OrientPartIIArgs& args) {
    const QZ_ImageBuffer& r = *args.results;
    // An empty rectangle fits without any buffer being checked.
    if (args.firstRow > args.lastRow || args.firstCol > args.lastCol) {
        return true;
    }
    auto inside = [&](const QZ_ImageBuffer& b) {
        return args.firstRow >= b.minY && args.lastRow <= b.maxY && args.firstCol >= b.minX &&
               args.lastCol <= b.maxX;
    };
    auto plane = [&](const QZ_ImageBuffer& b) { return b.type == QZ_IM_EL_SS && inside(b); };
    // The results must be SLX8, and every output plane must be signed short, each covering the
    // whole rectangle.
    return r.type == QZ_IM_EL_SLX8 && inside(r) && plane(*args.out0) && plane(*args.out1) &&
           plane(*args.out2);
}

}  // namespace vrk::qz
