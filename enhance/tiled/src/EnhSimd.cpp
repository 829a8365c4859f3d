// The four-wide part II forms: the figures and the layout of the buffers
// once per call, then the groups of columns on the chosen implementation.
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <cstdio>
#include <vector>

#include "EnhFigures.h"
#include "EnhFormAvx2.h"
#include "EnhLaneKernels.h"
#include "EnhPartII.h"
#include "EnhTransfer.h"
#include "RowBands.h"

namespace vrk::qz {
namespace {

// Names the routine in logs and in enhFigures' reports.
constexpr const char* kRoutine = "QZ_SIMDEnhancePartII";

// The first column at or before col that lies a multiple of four columns
// from the results' first column.
int32_t groupStart(int32_t col, int32_t minX) {
    // Example: minX -8 and col 5 give 13 / 4 = 3 groups, so the group starts at column 4.
    return minX + ((col - minX) / 4) * 4;
}

}  // namespace

// Checks the figures, the output type and the rectangle first, then fills one EnhFormSetup that
// every row band copies. The bands run the form on the implementation path selects.
int32_t simdEnhancePartII(SimdEnhForm form, LanePath path, const EnhPartIIArgs& args) {
    const bool fuse = form == SimdEnhForm::Fuse;
    EnhFigures f{};
    if (const int32_t status = enhFigures(args, kRoutine, fuse, f); status != kSuccess) {
        return status;
    }
    const fusebandPars& band = *args.band;
    const QZ_ImageBuffer& tile = *args.tile;
    const QZ_FilterPlan& plan = *args.plan;
    QZ_ImageBuffer& output = *args.output;
    // The norm is set before any check, so every return, the failing ones included, leaves it at
    // 1.
    output.norm = 1.0f;
    if (fuse && output.type == QZ_IM_EL_SS) {
        std::printf("####### ENHANCE STEP SIGNED 16 BIT NOT Implemented  ....##########\n");
        return kFuseSigned16Output;
    }
    if (output.type != QZ_IM_EL_SS && output.type != QZ_IM_EL_US) {
        return kInvalidImageFormat;
    }
    // An empty rectangle returns success without writing output, but only after the type checks
    // have passed.
    if (args.firstRow > args.lastRow || args.firstCol > args.lastCol) {
        return kSuccess;
    }
    if (!enhRectangleFits(args)) {
        QZ_LogMessage(kRoutine, "Rectangle outside the tile buffers");
        return kInvalidBufferSize;
    }
    const QZ_ImageBuffer& results = *args.results;
    const EnhResponses responses(results, plan.planarResults != 0);
    // One pointer per row from firstRow to lastRow, taken at column 0 of filter 0; entry row -
    // firstRow belongs to row.
    std::vector<const int32_t*> respRows;
    for (int32_t row = args.firstRow; row <= args.lastRow; ++row) {
        respRows.push_back(responses.address(row, 0, 0));
    }
    enh::EnhFormSetup s{};
    s.firstRow = args.firstRow;
    s.lastRow = args.lastRow;
    // The columns are widened to whole groups of four. Example: minX -8, firstCol 0 and lastCol 10
    // give startCol 0 and endCol 11, so up to three columns past lastCol are computed too.
    s.startCol = groupStart(args.firstCol, results.minX);
    s.endCol = groupStart(args.lastCol, results.minX) + 3;
    s.respRows = respRows.data();
    s.respStride = responses.columnStride();
    // The step, in int32 elements, from filter 0 to filter 1 at one place; taking it from two
    // addresses works for the planar and the interleaved layout alike.
    s.respFilterStride =
        responses.address(args.firstRow, 0, 1) - responses.address(args.firstRow, 0, 0);
    s.respMinX = results.minX;
    s.respMaxX = results.maxX;
    s.respFloats = plan.enhFloat != 0;
    for (int32_t k = 0; k < 3; ++k) {
        s.preRows[k] = args.pre[k]->sl;
        s.preMinX[k] = args.pre[k]->minX;
        s.preMaxX[k] = args.pre[k]->maxX;
    }
    s.preFloats = plan.preFloat != 0;
    // The samples are read by the tile's own type on every form.
    if (tile.type == QZ_IM_EL_US) {
        // Only the pointer that matches the type is set; the other stays null from the setup's
        // value initialisation.
        s.tileUnsigned = tile.us;
    } else {
        s.tileSigned = tile.ss;
    }
    s.tileMinX = tile.minX;
    s.tileMaxX = tile.maxX;
    if (output.type == QZ_IM_EL_US) {
        s.outUnsigned = output.us;
    } else {
        s.outSigned = output.ss;
    }
    s.outMinX = output.minX;
    s.outMaxX = output.maxX;
    // The three tables lie back to back, kEnhTransferEntries floats each.
    s.t0 = args.tables;
    s.t1 = args.tables + kEnhTransferEntries;
    s.t2 = args.tables + 2 * kEnhTransferEntries;
    s.fuse = fuse;
    s.iso = plan.enhIsoMode != 0;
    s.threeDir = plan.oriThreeDir != 0;
    s.enhCode = plan.enhCode;
    s.fs0 = f.fs[0];
    s.fs1 = f.fs[1];
    s.fs2 = f.fs[2];
    s.fs3 = f.fs[3];
    s.fsMag = f.fsMag;
    s.fsVec = f.fsVec;
    s.pa = band.prePar[0] * f.nfPre;
    s.pb = band.prePar[1] + 0.001953f;
    s.a0 = band.enhPar[7] * 0.03490658503988659f - args.rotation;
    s.e0 = band.enhPar[0];
    s.norm = tile.norm;
    s.n = 65536.0f * f.nfEnh * tile.norm;
    s.m = band.enhPar[0] * f.nfEnh;
    s.g = 65536.0f * tile.norm;
    s.halfOverNorm = 0.5f / tile.norm;
    // Rows are independent: bands of them run on the convolution pool.
    runRowBands(args.firstRow, args.lastRow, s.endCol - s.startCol + 1,
                [&](int32_t first, int32_t last) {
                    // Each band works on its own copy, so bands never share row limits. Example:
                    // firstRow 10 and a band from row 14 move respRows on by 4.
                    enh::EnhFormSetup band = s;
                    band.respRows = s.respRows + (first - s.firstRow);
                    band.firstRow = first;
                    band.lastRow = last;
                    switch (path) {
                        case LanePath::Plain:
                            enh::runEnhForm<orient::PlainLanes>(band);
                            break;
                        case LanePath::Sse2:
                            enh::runEnhForm<orient::Sse2Lanes>(band);
                            break;
                        case LanePath::Avx2:
                            enh::runEnhFormAvx2(band);
                            break;
                    }
                });
    return kSuccess;
}

}  // namespace vrk::qz

int32_t QZ_SIMDEnhancePartII(vrk::qz::SimdEnhForm form, const vrk::qz::EnhPartIIArgs& args) {
    // The lane path comes from the processor the call runs on.
    return vrk::qz::simdEnhancePartII(form, vrk::qz::lanePathForProcessor(), args);
}
