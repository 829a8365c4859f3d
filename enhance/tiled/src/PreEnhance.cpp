#include "PreEnhance.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <cstring>

#include "ConvGlue.h"
#include "FilterObject.h"

namespace {

constexpr const char* kRoutine = "QZ_PreEnhance";
constexpr int32_t kMargin = 8;
constexpr float kPassScale = 128.0f;

// Code of the pre-enhancement keywords that pass planes through.
constexpr int32_t kNop = 2;
constexpr int32_t kNag = 3;

struct PlaneTexts {
    const char* pass;
    const char* create;
    const char* setup;
    const char* result;
};

constexpr PlaneTexts kTexts[3] = {
    {"Failed performing pass_Aver1_convolve_result() for ori0r",
     "Failed creating convolution request for ori0r",
     "Failed setting up convolution request for ori0r",
     "Failed getting convolution result for ori0r"},
    {"Failed performing pass_Aver1_convolve_result() for ori1r",
     "Failed creating convolution request for ori1r",
     "Failed setting up convolution request for ori1r",
     "Failed getting convolution result for ori1r"},
    {"Failed performing pass_Aver1_convolve_result() for ori2r",
     "Failed creating convolution request for ori2r",
     "Failed setting up convolution request for ori2r",
     "Failed getting convolution result for ori2r"},
};

// The pre plane must hold the convolution library's layout of the plane:
// its rows, its row length and 8 columns more on each side, all rows in
// memory.
bool fitsPlane(const QZ_ImageBuffer& plane, const QZ_ImageBuffer& pre) {
    return plane.type == QZ_IM_EL_SS && pre.type == QZ_IM_EL_SL && pre.minY == plane.minY &&
           pre.maxY == plane.maxY && pre.minX == plane.minX - kMargin &&
           pre.maxX == plane.maxX + kMargin && pre.physRows == pre.maxY - pre.minY + 1;
}

int32_t rowsOfPlane(const QZ_ImageBuffer& plane) {
    return plane.maxY - plane.minY + 1;
}

void* firstElement(QZ_ImageBuffer& pre) {
    return &pre.sl[pre.minY][pre.minX];
}

int32_t passThrough(QZ_ImageBuffer& plane, QZ_ImageBuffer& pre, int32_t index,
                    const QZ_FilterPlan& plan) {
    const int32_t status = pass_Aver1_convolve_result(plane, firstElement(pre), rowsOfPlane(plane),
                                                      kPassScale, 1, plan.preFloat);
    if (status != 0) {
        QZ_LogMessage(kRoutine, "%s", kTexts[index].pass);
    }
    return status;
}

// Averages one plane with the averaging kernel; the session is closed on
// every way out.
int32_t average(QZ_ImageBuffer& plane, QZ_ImageBuffer& pre, int32_t index, int32_t averagingId,
                const QZ_FilterPlan& plan) {
    const PlaneTexts& texts = kTexts[index];
    QZ_FilterObject object{};
    QZ_FilterObjectInit(object, &plane, averagingId);
    void* area = firstElement(pre);
    const int32_t rows = rowsOfPlane(plane);
    if (plan.preDeliverDirect != 0) {
        QZ_ConvSetOutput(area, rows);
    }
    vrk::qz::ConvSessionGuard session(object);
    if (const int32_t status = session.open(plan.preConvType, 32); status != 0) {
        QZ_LogMessage(kRoutine, "%s", texts.setup);
        return status;
    }
    if (const int32_t status = QZ_ConvFetchLines(object, area, rows); status != 0) {
        QZ_LogMessage(kRoutine, "%s", texts.result);
        return status;
    }
    // The averaged plane is in; the shut-down's own status does not count.
    session.close();
    return vrk::qz::kSuccess;
}

}  // namespace

int32_t pass_Aver1_convolve_result(const QZ_ImageBuffer& source, void* start, int32_t /*rows*/,
                                   float scale, int32_t pad, int32_t floats) {
    const int32_t columns = source.maxX - source.minX + 1;
    const int32_t margin = pad != 0 ? kMargin : 0;
    auto* out = static_cast<int32_t*>(start);
    // Each source row through its own row pointer: the rows of a rolling or
    // bordered buffer need not lie back to back.
    for (int32_t y = source.minY; y <= source.maxY; ++y) {
        const int16_t* in = &source.ss[y][source.minX];
        std::memset(out, 0, sizeof(int32_t) * margin);
        out += margin;
        for (int32_t x = 0; x < columns; ++x) {
            const float value = static_cast<float>(in[x]) * scale;
            if (floats != 0) {
                std::memcpy(&out[x], &value, sizeof value);
            } else {
                // A sample times the scale of 128 is a whole number well
                // inside the 32-bit range.
                out[x] = static_cast<int32_t>(value);
            }
        }
        out += columns;
        std::memset(out, 0, sizeof(int32_t) * margin);
        out += margin;
    }
    return 0;
}

int32_t QZ_PreEnhance(QZ_ImageBuffer& out0, QZ_ImageBuffer& out1, QZ_ImageBuffer& out2,
                      int32_t /*firstRow*/, int32_t /*firstCol*/, int32_t /*lastRow*/,
                      int32_t /*lastCol*/, int32_t averagingId, const fusebandPars& /*band*/,
                      QZ_ImageBuffer& pre0, QZ_ImageBuffer& pre1, QZ_ImageBuffer& pre2,
                      const QZ_ImageBuffer* /*mask*/, QZ_FilterPlan& plan) {
    QZ_ImageBuffer* const planes[3] = {&out0, &out1, &out2};
    QZ_ImageBuffer* const pres[3] = {&pre0, &pre1, &pre2};
    const int32_t first = plan.oriLevel > 1 ? 0 : (plan.oriLevel > 0 ? 2 : 3);
    for (int32_t k = first; k < 3; ++k) {
        // A request whose result cannot take the plane is never started.
        if (!fitsPlane(*planes[k], *pres[k])) {
            QZ_LogMessage(kRoutine, "%s", kTexts[k].create);
            return vrk::qz::kInvalidBufferSize;
        }
        // NAG averages only the magnitude; NOP passes every plane through.
        const bool pass = plan.preCode == kNop || (plan.preCode == kNag && k < 2);
        const int32_t status = pass ? passThrough(*planes[k], *pres[k], k, plan)
                                    : average(*planes[k], *pres[k], k, averagingId, plan);
        if (status != 0) {
            return status;
        }
    }
    return vrk::qz::kSuccess;
}
