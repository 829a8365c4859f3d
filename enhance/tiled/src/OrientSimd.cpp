// The four-wide part II forms: the figures and the layout of the results
// once per call, then the groups of columns on the chosen implementation.
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>
#include <vrk_utils/SimdLevel.h>

#include <vector>

#include "AngleTables.h"
#include "OrientFigures.h"
#include "OrientFormAvx2.h"
#include "OrientLaneKernels.h"
#include "OrientPartII.h"
#include "RowBands.h"

namespace vrk::qz {
namespace {

constexpr const char* kRoutine = "QZ_SIMDOrientPartII";

// hpThreeDirections is tested first, then hpSet, then threeDirections, so a plan with several of
// these set takes the earliest one that matches.
orient::OrientShape shapeOf(const QZ_FilterPlan& plan) {
    if (plan.hpThreeDirections != 0) {
        return orient::OrientShape::HpThree;
    }
    if (plan.hpSet != 0) {
        return orient::OrientShape::HpFour;
    }
    return plan.threeDirections != 0 ? orient::OrientShape::ThreePairs
                                     : orient::OrientShape::FourPairs;
}

// The first column at or before col that lies a multiple of four columns
// from the results' first column.
int32_t groupStart(int32_t col, int32_t minX) {
    // Division here truncates toward zero: with minX -8, col 5 gives -8 + (13 / 4) * 4 = 4.
    return minX + ((col - minX) / 4) * 4;
}

}  // namespace

// Maps the detected SIMD level to a lane path. Any level other than AVX2 or SSE2 runs on the plain
// per-lane code.
LanePath lanePathForProcessor() {
    switch (vrk::simdLevel()) {
        case vrk::SimdLevel::Avx2:
            return LanePath::Avx2;
        case vrk::SimdLevel::Sse2:
            return LanePath::Sse2;
        default:
            return LanePath::Plain;
    }
}

// Checks the figures and the fit of the rectangle before any work. It returns success with nothing
// written when the rectangle is empty, then fills one setup that every band of rows copies.
int32_t simdOrientPartII(SimdOrientForm form, LanePath path, const OrientPartIIArgs& args) {
    OrientFigures figures{};
    if (const int32_t status = orientFigures(args, kRoutine, figures); status != kSuccess) {
        return status;
    }
    if (!orientRectangleFits(args)) {
        QZ_LogMessage(kRoutine, "Rectangle outside the result buffers");
        return kInvalidBufferSize;
    }
    if (args.firstRow > args.lastRow || args.firstCol > args.lastCol) {
        return kSuccess;
    }
    const QZ_ImageBuffer& results = *args.results;
    const QZ_FilterPlan& plan = *args.plan;
    const fusebandPars& band = *args.band;
    const OrientResponses responses(results, plan.planarResults != 0, plan.oriFloat != 0);
    // One pointer per rectangle row, to the response at column 0 and filter 0. Bands index into
    // this array by their first row, so it must live until runRowBands returns.
    std::vector<const int32_t*> rowStarts;
    for (int32_t row = args.firstRow; row <= args.lastRow; ++row) {
        rowStarts.push_back(responses.address(row, 0, 0));
    }
    orient::OrientFormSetup s{};
    s.rowStarts = rowStarts.data();
    s.columnStride = responses.columnStride();
    // The distance, in int32_t elements, between the responses of consecutive filters, measured on
    // the first row.
    s.filterStride =
        responses.address(args.firstRow, 0, 1) - responses.address(args.firstRow, 0, 0);
    s.floats = responses.floats();
    s.firstRow = args.firstRow;
    s.lastRow = args.lastRow;
    // Both ends widen to whole groups of four aligned on results.minX. For example, with minX 0,
    // columns 5..10 become 4..11.
    s.startCol = groupStart(args.firstCol, results.minX);
    s.endCol = groupStart(args.lastCol, results.minX) + 3;
    s.readLimit = results.maxX;
    QZ_ImageBuffer* const planes[3] = {args.out0, args.out1, args.out2};
    for (int32_t i = 0; i < 3; ++i) {
        s.outRows[i] = planes[i]->ss;
        s.outMinX[i] = planes[i]->minX;
        s.outMaxX[i] = planes[i]->maxX;
    }
    s.weight = static_cast<float>(figures.weight);
    s.k = static_cast<float>(figures.k);
    s.halfK = s.k * 0.5f;
    s.threshold = static_cast<float>(figures.threshold);
    s.rotation2 = 2.0f * args.rotation;
    s.offset = band.oriPar[1];
    s.offset32768 = 32768.0f * band.oriPar[1];
    s.mix = band.oriPar[2];
    s.unmixed = 1.0f - band.oriPar[2];
    s.nagScale = 2.0f * s.k * 32768.0f * 0.70710677f;
    s.oriMode = band.oriMode;
    s.nph = plan.oriNph != 0;
    s.shape = shapeOf(plan);
    s.cosine = QZ_CosTable();
    s.sine = QZ_SinTable();
    // Rows are independent: bands of them run on the convolution pool.
    runRowBands(args.firstRow, args.lastRow, s.endCol - s.startCol + 1,
                [&](int32_t first, int32_t last) {
                    // Each band works on its own copy of the setup, with rowStarts shifted so that
                    // its first pointer belongs to its own first row.
                    orient::OrientFormSetup band = s;
                    band.rowStarts = s.rowStarts + (first - s.firstRow);
                    band.firstRow = first;
                    band.lastRow = last;
                    switch (path) {
                        case LanePath::Plain:
                            orient::runForm<orient::PlainLanes>(form, band);
                            break;
                        case LanePath::Sse2:
                            orient::runForm<orient::Sse2Lanes>(form, band);
                            break;
                        case LanePath::Avx2:
                            orient::runOrientFormAvx2(form, band);
                            break;
                    }
                });
    return kSuccess;
}

}  // namespace vrk::qz

// The lane path is chosen anew from the running processor on every call.
int32_t QZ_SIMDOrientPartII(vrk::qz::SimdOrientForm form, const vrk::qz::OrientPartIIArgs& args) {
    return vrk::qz::simdOrientPartII(form, vrk::qz::lanePathForProcessor(), args);
}
