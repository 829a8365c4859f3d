#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzLatitude.h>
#include <qzrestore/QzStatus.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "AlignedArray.h"
#include "CallbackState.h"
#include "ElementTypeDispatch.h"
#include "ElementTypes.h"
#include "EnhancementRun.h"
#include "LatitudePyramid.h"

namespace {

constexpr const char* kRoutine = "QZ_LatitudeCorrect";
constexpr int32_t kFullScaleFlag = 0x200;
// The levels are held in float.
constexpr double kLargestCoefficient = std::numeric_limits<float>::max();

using vrk::qz::AlignedArray;

// The padded sides are powers of two that the 32-bit sizes of the pyramid
// steps still hold.
constexpr int64_t kLargestSide = int64_t{1} << 30;

int64_t powerOfTwoAtLeast(int32_t n) {
    int64_t p = 1;
    while (p < n) {
        p *= 2;
    }
    return p;
}

// The bytes of memory the machine has; 0 when it does not say.
double physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<double>(pages) * pageSize : 0.0;
}

template <typename T>
void loadPadded(const T* src, int32_t hgh, int32_t wid, float* work, int32_t columns, int32_t rows,
                uint32_t* histogram, int32_t histogramBase) {
    for (int32_t r = 0; r < hgh; ++r) {
        const T* in = src + static_cast<size_t>(r) * wid;
        float* out = work + static_cast<size_t>(r) * columns;
        for (int32_t c = 0; c < wid; ++c) {
            out[c] = static_cast<float>(in[c]);
            ++histogram[static_cast<int32_t>(in[c]) + histogramBase];
        }
        std::fill(out + wid, out + columns, out[wid - 1]);
    }
    for (int32_t r = hgh; r < rows; ++r) {
        std::copy_n(work + static_cast<size_t>(hgh - 1) * columns, columns,
                    work + static_cast<size_t>(r) * columns);
    }
}

template <typename T>
void store(const float* work, int32_t columns, int32_t hgh, int32_t wid, T* dst, double lo,
           double hi) {
    for (int32_t r = 0; r < hgh; ++r) {
        const float* in = work + static_cast<size_t>(r) * columns;
        T* out = dst + static_cast<size_t>(r) * wid;
        for (int32_t c = 0; c < wid; ++c) {
            const double v = in[c];
            out[c] = static_cast<T>(!(v > lo) ? lo : (v < hi ? std::trunc(v) : hi));
        }
    }
}

// The lowest index at which the running count, continued from *running and
// *index, reaches target.
int32_t percentileBin(const uint32_t* histogram, int32_t bins, double target, uint64_t& running,
                      int32_t& index) {
    while (index < bins - 1 && static_cast<double>(running + histogram[index]) < target) {
        running += histogram[index];
        ++index;
    }
    return index;
}

// Reports steps to the callback found when the run started.
class StepReporter {
  public:
    StepReporter(QZ_ProgressCallback callback, int32_t total)
        : m_callback(callback), m_total(total) {}
    // False when the callback asks to stop.
    bool next() {
        ++m_done;
        if (m_callback == nullptr) {
            return true;
        }
        const vrk::qz::CallbackScope inside;
        return m_callback(m_done, m_total) == 0;
    }

  private:
    QZ_ProgressCallback m_callback;
    int32_t m_total;
    int32_t m_done = 0;
};

// The pyramid and the four work images of a run, padded to powers of two,
// and the histogram of the input that the final stretch reads.
struct LatitudeWork {
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t levels = 0;
    int32_t bins = 0;
    AlignedArray<float> pyramid;
    std::vector<float*> level;
    AlignedArray<float> work[4];
    AlignedArray<uint32_t> histogram;
};

int32_t userAborted() {
    QZ_LogMessage(kRoutine, "User aborted.");
    return vrk::qz::kUserAborted;
}

// Sizes the padded image and its pyramid (every level down to 4 x 4) and
// allocates and clears all of it, each failure with its own message.
int32_t allocateWork(int32_t hgh, int32_t wid, int32_t type, LatitudeWork& run) {
    const int64_t rows = powerOfTwoAtLeast(hgh);
    const int64_t columns = powerOfTwoAtLeast(wid);
    // The pyramid holds a third of the padded area more, beside the four
    // work images: a size whose work the machine cannot hold, or whose sides
    // leave the 32-bit range, is refused before anything is taken, rather
    // than left to an allocation that the system grants and cannot keep.
    const double bytes =
        16.0 / 3.0 * sizeof(float) * static_cast<double>(rows) * static_cast<double>(columns);
    const double memory = physicalMemoryBytes();
    if (rows > kLargestSide || columns > kLargestSide || (memory > 0.0 && bytes > memory)) {
        QZ_LogMessage(kRoutine, "Failed to allocate memory [1]");
        return vrk::qz::kNoMemory;
    }
    run.rows = static_cast<int32_t>(rows);
    run.columns = static_cast<int32_t>(columns);
    size_t pyramidSize = 0;
    while ((run.rows >> run.levels) >= 4 && (run.columns >> run.levels) >= 4) {
        pyramidSize += static_cast<size_t>(run.rows >> run.levels) * (run.columns >> run.levels);
        ++run.levels;
    }
    const size_t area = static_cast<size_t>(run.rows) * run.columns;
    run.bins = type == QZ_IM_EL_UC ? 256 : 65536;

    if (!run.pyramid.allocate(pyramidSize)) {
        QZ_LogMessage(kRoutine, "Failed to allocate memory [1]");
        return vrk::qz::kNoMemory;
    }
    const char* const kFailures[] = {
        "Failed to allocate memory [2]", "Failed to allocate memory [3]",
        "Failed to allocate memory [4]", "Failed to allocate memory [5]"};
    for (int32_t i = 0; i < 4; ++i) {
        if (!run.work[i].allocate(area)) {
            QZ_LogMessage(kRoutine, "%s", kFailures[i]);
            return vrk::qz::kNoMemory;
        }
        std::fill_n(run.work[i].data(), area, 0.0f);
    }
    if (!run.histogram.allocate(static_cast<size_t>(run.bins))) {
        QZ_LogMessage(kRoutine, "Failed to allocate memory [6]");
        return vrk::qz::kNoMemory;
    }
    std::fill_n(run.pyramid.data(), pyramidSize, 0.0f);
    std::fill_n(run.histogram.data(), run.bins, 0u);
    run.level.reserve(static_cast<size_t>(run.levels));
    size_t at = 0;
    for (int32_t p = 0; p < run.levels; ++p) {
        run.level.push_back(run.pyramid.data() + at);
        at += static_cast<size_t>(run.rows >> p) * (run.columns >> p);
    }
    return vrk::qz::kSuccess;
}

// The image into the first work image, padded by its last column and row,
// and counted into the histogram; 20 for a type other than 0, 1, 2.
int32_t loadImage(const void* src, int32_t hgh, int32_t wid, int32_t type, LatitudeWork& run) {
    float* x = run.work[0].data();
    const bool known = vrk::qz::withElementType(type, vrk::qz::ImageElements{}, [&](auto element) {
        using T = typename decltype(element)::type;
        // The histogram counts from the type's lowest value.
        const auto base = static_cast<int32_t>(-vrk::qz::elementTypeFacts(type)->lowest);
        loadPadded(static_cast<const T*>(src), hgh, wid, x, run.columns, run.rows,
                   run.histogram.data(), base);
    });
    if (!known) {
        QZ_LogMessage(kRoutine, "Invalid image type");
        return vrk::qz::kInvalidImageFormat;
    }
    return vrk::qz::kSuccess;
}

// Each level keeps the detail the smoothed, reduced and expanded image
// lacks; the first work image ends as the coarsest remainder. One step per
// level.
int32_t decomposeLevels(LatitudeWork& run, StepReporter& progress) {
    float* x = run.work[0].data();
    float* scratch = run.work[1].data();
    float* e = run.work[2].data();
    float* t = run.work[3].data();
    for (int32_t p = 0; p < run.levels; ++p) {
        const int32_t r = run.rows >> p;
        const int32_t c = run.columns >> p;
        const size_t n = static_cast<size_t>(r) * c;
        float* detail = run.level[p];
        QZ_Smooth5(x, scratch, e, r, c);
        QZ_Reduce2(e, r, c, scratch, t);
        QZ_Expand2(t, r / 2, c / 2, scratch, e);
        QZ_Smooth5(e, scratch, detail, r, c);
        for (size_t i = 0; i < n; ++i) {
            detail[i] = x[i] - detail[i];
        }
        std::copy_n(t, n / 4, x);
        if (!progress.next()) {
            return userAborted();
        }
    }
    return vrk::qz::kSuccess;
}

// Every detail through the power law of its level; 32 for a gain or
// exponent that gives no image. One step per level.
int32_t mapLevels(LatitudeWork& run, int32_t type, QZ_LevelCurveFn gain, QZ_LevelCurveFn exponent,
                  bool fullScaleGains, StepReporter& progress) {
    const double f = vrk::qz::stretchFullScale(type);
    const int32_t levels = run.levels;
    for (int32_t p = 0; p < levels; ++p) {
        double g = 0.0;
        double power = 0.0;
        {
            const vrk::qz::CallbackScope inside;
            g = gain(levels - p, levels);
            power = exponent(levels - p, levels);
        }
        const auto refused = [&]() {
            QZ_LogMessage(kRoutine, "Level %d: gain %g, exponent %g out of range", levels - p, g,
                          power);
            return vrk::qz::kOutOfRange;
        };
        // A gain or exponent that is not a number, or so large that a
        // coefficient leaves the float range, has no image to give.
        if (!std::isfinite(g) || !std::isfinite(power)) {
            return refused();
        }
        const double big = fullScaleGains ? f * g : f * g * 0.01 * std::pow(f / (0.01 * f), power);
        const double small = big * std::pow(1.0 / f, power);
        const size_t n = static_cast<size_t>(run.rows >> p) * (run.columns >> p);
        float* detail = run.level[p];
        for (size_t i = 0; i < n; ++i) {
            const double v = detail[i];
            const double mapped =
                std::fabs(v) > 1.0 ? big * (v < 0 ? -1.0 : 1.0) * std::pow(std::fabs(v) / f, power)
                                   : small * v;
            if (!(std::fabs(mapped) <= kLargestCoefficient)) {
                return refused();
            }
            detail[i] = static_cast<float>(mapped);
        }
        if (!progress.next()) {
            return userAborted();
        }
    }
    return vrk::qz::kSuccess;
}

// The image rebuilt from the coarsest remainder up, each level's mapped
// detail added back. One step per level.
int32_t rebuildImage(LatitudeWork& run, StepReporter& progress) {
    float* x = run.work[0].data();
    float* scratch = run.work[1].data();
    float* e = run.work[2].data();
    float* t = run.work[3].data();
    for (int32_t p = run.levels - 1; p >= 0; --p) {
        const int32_t r = run.rows >> p;
        const int32_t c = run.columns >> p;
        QZ_Expand2(x, r / 2, c / 2, scratch, e);
        QZ_Smooth5(e, scratch, t, r, c);
        const size_t n = static_cast<size_t>(r) * c;
        const float* detail = run.level[p];
        for (size_t i = 0; i < n; ++i) {
            x[i] = t[i] + detail[i];
        }
        if (!progress.next()) {
            return userAborted();
        }
    }
    return vrk::qz::kSuccess;
}

// Puts the rebuilt image's 1 % and 99 % points on those of the input,
// whose histogram the run still holds; 32 when the rebuilt image has left
// the range where it can be measured.
int32_t stretchToInput(LatitudeWork& run, int32_t hgh, int32_t wid, int32_t type, double& slope,
                       double& offset) {
    float* x = run.work[0].data();
    const int32_t columns = run.columns;
    const int32_t bins = run.bins;
    const double f = vrk::qz::stretchFullScale(type);
    double lo = 10.0 * f;
    double hi = -10.0 * f;
    for (int32_t r = 0; r < hgh; ++r) {
        const float* row = x + static_cast<size_t>(r) * columns;
        for (int32_t c = 0; c < wid; ++c) {
            lo = std::min<double>(lo, row[c]);
            hi = std::max<double>(hi, row[c]);
        }
    }
    // Coefficients within range may still add up beyond it while the
    // image is rebuilt; such an image has no stretch to measure.
    if (!std::isfinite(hi - lo)) {
        QZ_LogMessage(kRoutine, "Rebuilt image out of range");
        return vrk::qz::kOutOfRange;
    }
    const double n = static_cast<double>(hgh) * wid;
    const auto base = static_cast<int32_t>(vrk::qz::elementTypeFacts(type)->lowest);
    uint64_t running = 0;
    int32_t index = 0;
    const double a = 1 + base + percentileBin(run.histogram.data(), bins, 0.01 * n, running, index);
    const double b = 1 + base + percentileBin(run.histogram.data(), bins, 0.99 * n, running, index);

    const double width = hi > lo ? (hi - lo) / f : 1.0;
    std::fill_n(run.histogram.data(), bins, 0u);
    for (int32_t r = 0; r < hgh; ++r) {
        const float* row = x + static_cast<size_t>(r) * columns;
        for (int32_t c = 0; c < wid; ++c) {
            // A value that is not a number counts in the lowest bin.
            const double bin = std::trunc((row[c] - lo) / width);
            ++run.histogram[bin > 0.0 ? static_cast<size_t>(std::min(bin, f)) : 0];
        }
    }
    running = 0;
    index = 0;
    const double u =
        lo + width * (1 + percentileBin(run.histogram.data(), bins, 0.01 * n, running, index));
    const double w =
        lo + width * (1 + percentileBin(run.histogram.data(), bins, 0.99 * n, running, index));
    slope = w != u ? (b - a) / (w - u) : 1.0;
    offset = w != u ? b - w * slope : 0.0;
    for (int32_t r = 0; r < hgh; ++r) {
        float* row = x + static_cast<size_t>(r) * columns;
        for (int32_t c = 0; c < wid; ++c) {
            row[c] = static_cast<float>(offset + slope * row[c]);
        }
    }
    return vrk::qz::kSuccess;
}

// The rebuilt image into dst, truncated and limited to the type's range.
void storeImage(const LatitudeWork& run, int32_t hgh, int32_t wid, int32_t type, void* dst) {
    const float* x = run.work[0].data();
    const vrk::qz::ElementTypeFacts& range = *vrk::qz::elementTypeFacts(type);
    // The type was checked when the image was loaded.
    vrk::qz::withElementType(type, vrk::qz::ImageElements{}, [&](auto element) {
        using T = typename decltype(element)::type;
        store(x, run.columns, hgh, wid, static_cast<T*>(dst), range.lowest, range.highest);
    });
}

}  // namespace

extern "C" {

QZRESTORE_EXPORT int32_t QZ_LatitudeCorrectU(const void* src, int32_t hgh, int32_t wid, void* dst,
                                             int32_t type, QZ_LevelCurveFn gain,
                                             QZ_LevelCurveFn exponent, double* slopeOut,
                                             double* offsetOut, int32_t flags) {
    const vrk::qz::EnhancementRun claim(kRoutine);
    if (const int32_t status = claim.status(); status != vrk::qz::kSuccess) {
        return status;
    }
    if (hgh <= 0 || wid <= 0) {
        QZ_LogMessage(kRoutine, "Invalid image size");
        return vrk::qz::kInvalidBufferSize;
    }
    LatitudeWork run;
    if (const int32_t status = allocateWork(hgh, wid, type, run); status != vrk::qz::kSuccess) {
        return status;
    }
    StepReporter progress(vrk::qz::callbackState().progress.load(), 3 * run.levels + 2);
    if (!progress.next()) {
        return userAborted();
    }
    if (const int32_t status = loadImage(src, hgh, wid, type, run); status != vrk::qz::kSuccess) {
        return status;
    }
    if (const int32_t status = decomposeLevels(run, progress); status != vrk::qz::kSuccess) {
        return status;
    }
    const bool fullScaleGains = (flags & kFullScaleFlag) != 0;
    if (const int32_t status = mapLevels(run, type, gain, exponent, fullScaleGains, progress);
        status != vrk::qz::kSuccess) {
        return status;
    }
    if (const int32_t status = rebuildImage(run, progress); status != vrk::qz::kSuccess) {
        return status;
    }
    double slope = 0.0;
    double offset = 0.0;
    if (!fullScaleGains) {
        if (const int32_t status = stretchToInput(run, hgh, wid, type, slope, offset);
            status != vrk::qz::kSuccess) {
            return status;
        }
    }
    // The last report comes before dst is written, so that a run stopped
    // there leaves the caller's image as it was.
    if (!progress.next()) {
        return userAborted();
    }
    storeImage(run, hgh, wid, type, dst);
    *slopeOut = slope;
    *offsetOut = offset;
    return vrk::qz::kSuccess;
}

QZRESTORE_EXPORT int32_t QZ_LatitudeCorrect(const void* src, int32_t hgh, int32_t wid, void* dst,
                                            int32_t type, QZ_LevelCurveFn gain,
                                            QZ_LevelCurveFn exponent, double* slope,
                                            double* offset) {
    return QZ_LatitudeCorrectU(src, hgh, wid, dst, type, gain, exponent, slope, offset, 5);
}

QZRESTORE_EXPORT int32_t QZ_LatitudeCorrection(const void* src, int32_t hgh, int32_t wid, void* dst,
                                               QZ_LevelCurveFn gain, QZ_LevelCurveFn exponent,
                                               double* slope, double* offset) {
    return QZ_LatitudeCorrect(src, hgh, wid, dst, QZ_IM_EL_US, gain, exponent, slope, offset);
}

}  // extern "C"
