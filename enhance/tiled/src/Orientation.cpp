#include "Orientation.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include "CpuDetection.h"
#include "FilterObject.h"
#include "OrientPartII.h"
#include "TileConvolution.h"

namespace {

constexpr const char* kRoutine = "QZ_Orient";
constexpr int32_t kFilters = 8;
// pi / 8 in single precision (0x3EC90FDB).
constexpr float kRotation = 0.39269909f;

constexpr const char* kAddFailures[kFilters] = {
    "Failed setting up convolution request for ori0r",
    "Failed setting up convolution request for ori0i",
    "Failed setting up convolution request for ori1r",
    "Failed setting up convolution request for ori1i",
    "Failed setting up convolution request for ori2r",
    "Failed setting up convolution request for ori2i",
    "Failed setting up convolution request for ori3r",
    "Failed setting up convolution request for ori3i",
};

// The filter-count code of the set's shape: the later test wins.
int32_t countCode(const QZ_FilterPlan& plan) {
    int32_t code = 32;
    if (plan.threeDirections != 0) {
        code = 6;
    }
    if (plan.hpSet != 0) {
        code = 4;
    }
    if (plan.hpThreeDirections != 0) {
        code = 3;
    }
    return code;
}

constexpr vrk::qz::TileConvolution kConvolution = {kRoutine,
                                                   kAddFailures,
                                                   kFilters,
                                                   QZ_IM_EL_SLX8,
                                                   "Result buffer does not fit the tile",
                                                   "Failed getting convolution result for ori"};

// Convolves the tile; the session is closed on every way out.
int32_t convolve(QZ_ImageBuffer& tile, const int32_t* ids, QZ_ImageBuffer& results,
                 const QZ_FilterPlan& plan) {
    return vrk::qz::convolveTile(kConvolution, tile, ids, results, plan.deliverDirect != 0,
                                 plan.oriConvType, countCode(plan));
}

// The angle form: in double precision one pixel at a time on a processor
// without SSE, four-wide otherwise.
int32_t runAngleForm(const vrk::qz::OrientPartIIArgs& args) {
    if (QZ_HasSSE() == 0) {
        return QZ_OrientPartII(args);
    }
    return QZ_SIMDOrientPartII(vrk::qz::SimdOrientForm::Stdpol, args);
}

// Chooses the second half by code and set shape and writes the plan's flags
// for the later stages; 30 for the angle forms on a three-direction set, 0
// with nothing to run for NOP. The processor decides only how a form is
// computed, never which: without SSE the forms other than the angle form
// run lane by lane on the plain implementation of the same formulas.
int32_t runPartII(const vrk::qz::OrientPartIIArgs& args, QZ_FilterPlan& plan) {
    using vrk::qz::SimdOrientForm;
    const int32_t code = plan.oriCode;
    plan.oriUnrotated = 1;
    if (code == 2) {
        return vrk::qz::kSuccess;
    }
    plan.oriNph = code == 4 ? 1 : 0;
    if (plan.threeDirections != 0) {
        plan.oriThreeDir = 1;
        if (code == 1 || code == 4) {
            return QZ_SIMDOrientPartII(SimdOrientForm::ThreeDirStdNph, args);
        }
        if (code == 3) {
            return QZ_SIMDOrientPartII(SimdOrientForm::Nag, args);
        }
        return vrk::qz::kUnrecognizedParameterFile;
    }
    switch (code) {
        case 0:
            plan.oriUnrotated = 0;
            plan.oriThreeDir = 0;
            return runAngleForm(args);
        case 9:
            return runAngleForm(args);
        case 1:
        case 4:
            return QZ_SIMDOrientPartII(SimdOrientForm::StdNph, args);
        case 3:
            return QZ_SIMDOrientPartII(SimdOrientForm::Nag, args);
        default:
            return vrk::qz::kUnrecognizedParameterFile;
    }
}

}  // namespace

int32_t QZ_Orient(QZ_ImageBuffer& tile, const int32_t* ids, const fusebandPars& band, float maxAbs,
                  QZ_ImageBuffer& results, int32_t firstRow, int32_t firstCol, int32_t lastRow,
                  int32_t lastCol, QZ_ImageBuffer& out0, QZ_ImageBuffer& out1, QZ_ImageBuffer& out2,
                  const QZ_ImageBuffer* mask, QZ_FilterPlan& plan) {
    // The rotation belongs to this call: taken from the plan as it comes in,
    // before the flags below are written.
    const float rotation = plan.oriUnrotated == 0 ? kRotation : 0.0f;
    if (const int32_t status = convolve(tile, ids, results, plan); status != 0) {
        return status;
    }
    const vrk::qz::OrientPartIIArgs args{&tile,    &results, &band,   maxAbs,  firstRow,
                                         firstCol, lastRow,  lastCol, &out0,   &out1,
                                         &out2,    mask,     &plan,   rotation};
    const int32_t status = runPartII(args, plan);
    if (status != 0) {
        QZ_LogMessage(kRoutine, "Failed performing part II calculations");
        return status;
    }
    return vrk::qz::kSuccess;
}
