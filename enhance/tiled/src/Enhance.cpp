#include "Enhance.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include "CpuDetection.h"
#include "EnhPartII.h"
#include "FilterObject.h"
#include "TileConvolution.h"

namespace {

constexpr const char* kRoutine = "QZ_Enhance";
constexpr int32_t kFilters = 4;
constexpr int32_t kPlainCount = 32;
// pi / 4 in single precision (0x3F490FDB).
constexpr float kRotation = 0.78539819f;

constexpr const char* kAddFailures[kFilters] = {
    "Failed setting up convolution request for lp",
    "Failed setting up convolution request for hp",
    "Failed setting up convolution request for hp1",
    "Failed setting up convolution request for hp2",
};

// The filters the form of a code reads: the leading ones, or by mask; the
// steered form reads all four.
int32_t countCode(int32_t enhCode) {
    const bool sse2 = QZ_HasSSE2() != 0;
    switch (enhCode) {
        case 2:
        case 6:
            return sse2 ? static_cast<int32_t>(0x80000101u) : 1;
        case 3:
            return 2;
        case 5:
        case 8:
            return 1;
        case 7:
            return sse2 ? static_cast<int32_t>(0x800D0404u) : kPlainCount;
        default:
            return kPlainCount;
    }
}

constexpr vrk::qz::TileConvolution kConvolution = {kRoutine,
                                                   kAddFailures,
                                                   kFilters,
                                                   QZ_IM_EL_SLX4,
                                                   "Failed Info convolution request for enh",
                                                   "Failed getting convolution result for enh"};

// Convolves the tile; the session is closed on every way out.
int32_t convolve(QZ_ImageBuffer& tile, const int32_t* ids, QZ_ImageBuffer& results,
                 const QZ_FilterPlan& plan) {
    return vrk::qz::convolveTile(kConvolution, tile, ids, results, plan.deliverDirect != 0,
                                 plan.deliverDirect != 0 ? plan.enhConvType : 0,
                                 countCode(plan.enhCode));
}

// The steered form: in double precision one pixel at a time on a processor
// without SSE, four-wide otherwise.
int32_t runSteeredForm(const vrk::qz::EnhPartIIArgs& args) {
    if (QZ_HasSSE() == 0) {
        return QZ_EnhancePartII(args);
    }
    return QZ_SIMDEnhancePartII(vrk::qz::SimdEnhForm::Steered, args);
}

// Chooses the second half by code and writes the plan's flags; 30 for the
// FUSE codes after an orientation that rotated its planes, 0 with nothing
// to run for the codes without a second half. The processor decides only
// how a form is computed, never which: without SSE the FUSE form runs lane
// by lane on the plain implementation of the same formulas.
int32_t runPartII(vrk::qz::EnhPartIIArgs args, QZ_FilterPlan& plan) {
    using vrk::qz::SimdEnhForm;
    const int32_t code = plan.enhCode;
    switch (code) {
        case 0:
            if (plan.oriThreeDir == 1) {
                args.rotation = kRotation;
            }
            plan.enhIsoMode = 0;
            plan.enhCodeMode = 0;
            return runSteeredForm(args);
        case 9:
            plan.oriUnrotated = 1;
            args.rotation = plan.oriThreeDir == 1 ? kRotation : 0.0f;
            plan.enhIsoMode = 0;
            plan.enhCodeMode = 0;
            return runSteeredForm(args);
        case 4:
            return vrk::qz::kSuccess;
        default:
            break;
    }
    if (code > 15) {
        return vrk::qz::kSuccess;
    }
    if (plan.oriUnrotated != 1) {
        return vrk::qz::kUnrecognizedParameterFile;
    }
    const bool iso = code == 1 || code == 7;
    plan.enhIsoMode = iso ? 1 : 0;
    plan.enhCodeMode = iso ? 0 : 1;
    return QZ_SIMDEnhancePartII(SimdEnhForm::Fuse, args);
}

}  // namespace

int32_t QZ_Enhance(QZ_ImageBuffer& tile, QZ_ImageBuffer& pre0, QZ_ImageBuffer& pre1,
                   QZ_ImageBuffer& pre2, QZ_ImageBuffer& results, const int32_t* ids,
                   int32_t firstRow, int32_t firstCol, int32_t lastRow, int32_t lastCol,
                   const fusebandPars& band, const float* tables, QZ_ImageBuffer& output,
                   const QZ_ImageBuffer* mask, QZ_FilterPlan& plan) {
    // The rotation belongs to this call: taken from the plan the
    // orientation stage left.
    const float rotation = plan.oriUnrotated == 1 ? 0.0f : kRotation;
    if (const int32_t status = convolve(tile, ids, results, plan); status != 0) {
        return status;
    }
    const vrk::qz::EnhPartIIArgs args{&tile,    &results, {&pre0, &pre1, &pre2},
                                      firstRow, firstCol, lastRow,
                                      lastCol,  &band,    tables,
                                      &output,  mask,     &plan,
                                      rotation};
    const int32_t status = runPartII(args, plan);
    if (status != 0) {
        QZ_LogMessage(kRoutine, "Failed performing part II calculations");
        return status;
    }
    return vrk::qz::kSuccess;
}
