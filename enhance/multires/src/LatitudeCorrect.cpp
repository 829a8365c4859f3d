#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzLatitude.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "AlignedArray.h"
#include "CallbackState.h"
#include "LatitudePyramid.h"

namespace {

constexpr const char* kRoutine = "QZ_LatitudeCorrect";
constexpr int32_t kFullScaleFlag = 0x200;
// The levels are held in float.
constexpr double kLargestCoefficient = std::numeric_limits<float>::max();

using vrk::qz::AlignedArray;

int32_t powerOfTwoAtLeast(int32_t n) {
    int32_t p = 1;
    while (p < n) {
        p *= 2;
    }
    return p;
}

double fullScale(int32_t type) {
    return type == QZ_IM_EL_UC ? 255.0 : (type == QZ_IM_EL_US ? 65535.0 : 32767.0);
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
        return m_callback == nullptr || m_callback(m_done, m_total) == 0;
    }

  private:
    QZ_ProgressCallback m_callback;
    int32_t m_total;
    int32_t m_done = 0;
};

}  // namespace

extern "C" {

QZRESTORE_EXPORT int32_t QZ_LatitudeCorrectU(const void* src, int32_t hgh, int32_t wid, void* dst,
                                             int32_t type, QZ_LevelCurveFn gain,
                                             QZ_LevelCurveFn exponent, double* slopeOut,
                                             double* offsetOut, int32_t flags) {
    if (hgh <= 0 || wid <= 0) {
        QZ_LogMessage(kRoutine, "Invalid image size");
        return vrk::qz::kInvalidBufferSize;
    }
    const int32_t rows = powerOfTwoAtLeast(hgh);
    const int32_t columns = powerOfTwoAtLeast(wid);
    int32_t levels = 0;
    size_t pyramidSize = 0;
    while ((rows >> levels) >= 4 && (columns >> levels) >= 4) {
        pyramidSize += static_cast<size_t>(rows >> levels) * (columns >> levels);
        ++levels;
    }
    const size_t area = static_cast<size_t>(rows) * columns;
    const int32_t bins = type == QZ_IM_EL_UC ? 256 : 65536;

    AlignedArray<float> pyramid;
    if (!pyramid.allocate(pyramidSize)) {
        QZ_LogMessage(kRoutine, "Failed to allocate memory [1]");
        return vrk::qz::kNoMemory;
    }
    std::vector<float*> level;
    AlignedArray<float> work[4];
    AlignedArray<uint32_t> histogram;
    const char* const kFailures[] = {
        "Failed to allocate memory [2]", "Failed to allocate memory [3]",
        "Failed to allocate memory [4]", "Failed to allocate memory [5]"};
    for (int32_t i = 0; i < 4; ++i) {
        if (!work[i].allocate(area)) {
            QZ_LogMessage(kRoutine, "%s", kFailures[i]);
            return vrk::qz::kNoMemory;
        }
        std::fill_n(work[i].data(), area, 0.0f);
    }
    if (!histogram.allocate(static_cast<size_t>(bins))) {
        QZ_LogMessage(kRoutine, "Failed to allocate memory [6]");
        return vrk::qz::kNoMemory;
    }
    std::fill_n(pyramid.data(), pyramidSize, 0.0f);
    std::fill_n(histogram.data(), bins, 0u);
    level.reserve(static_cast<size_t>(levels));
    for (int32_t p = 0, at = 0; p < levels; ++p) {
        level.push_back(pyramid.data() + at);
        at += (rows >> p) * (columns >> p);
    }

    const int32_t total = 3 * levels + 2;
    StepReporter progress(vrk::qz::callbackState().progress.load(), total);
    const auto aborted = [&]() {
        QZ_LogMessage(kRoutine, "User aborted.");
        return vrk::qz::kUserAborted;
    };
    if (!progress.next()) {
        return aborted();
    }

    float* x = work[0].data();
    float* scratch = work[1].data();
    float* e = work[2].data();
    float* t = work[3].data();
    switch (type) {
        case QZ_IM_EL_UC:
            loadPadded(static_cast<const uint8_t*>(src), hgh, wid, x, columns, rows,
                       histogram.data(), 0);
            break;
        case QZ_IM_EL_US:
            loadPadded(static_cast<const uint16_t*>(src), hgh, wid, x, columns, rows,
                       histogram.data(), 0);
            break;
        case QZ_IM_EL_SS:
            loadPadded(static_cast<const int16_t*>(src), hgh, wid, x, columns, rows,
                       histogram.data(), 32768);
            break;
        default:
            QZ_LogMessage(kRoutine, "Invalid image type");
            return vrk::qz::kInvalidImageFormat;
    }

    for (int32_t p = 0; p < levels; ++p) {
        const int32_t r = rows >> p;
        const int32_t c = columns >> p;
        const size_t n = static_cast<size_t>(r) * c;
        QZ_Smooth5(x, scratch, e, r, c);
        QZ_Reduce2(e, r, c, scratch, t);
        QZ_Expand2(t, r / 2, c / 2, scratch, e);
        QZ_Smooth5(e, scratch, level[p], r, c);
        for (size_t i = 0; i < n; ++i) {
            level[p][i] = x[i] - level[p][i];
        }
        std::copy_n(t, n / 4, x);
        if (!progress.next()) {
            return aborted();
        }
    }

    const double f = fullScale(type);
    const bool fullScaleGains = (flags & kFullScaleFlag) != 0;
    for (int32_t p = 0; p < levels; ++p) {
        const double g = gain(levels - p, levels);
        const double power = exponent(levels - p, levels);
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
        const size_t n = static_cast<size_t>(rows >> p) * (columns >> p);
        for (size_t i = 0; i < n; ++i) {
            const double v = level[p][i];
            const double mapped =
                std::fabs(v) > 1.0 ? big * (v < 0 ? -1.0 : 1.0) * std::pow(std::fabs(v) / f, power)
                                   : small * v;
            if (!(std::fabs(mapped) <= kLargestCoefficient)) {
                return refused();
            }
            level[p][i] = static_cast<float>(mapped);
        }
        if (!progress.next()) {
            return aborted();
        }
    }

    for (int32_t p = levels - 1; p >= 0; --p) {
        const int32_t r = rows >> p;
        const int32_t c = columns >> p;
        QZ_Expand2(x, r / 2, c / 2, scratch, e);
        QZ_Smooth5(e, scratch, t, r, c);
        const size_t n = static_cast<size_t>(r) * c;
        for (size_t i = 0; i < n; ++i) {
            x[i] = t[i] + level[p][i];
        }
        if (!progress.next()) {
            return aborted();
        }
    }

    double slope = 0.0;
    double offset = 0.0;
    if (!fullScaleGains) {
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
        const int32_t base = type == QZ_IM_EL_SS ? -32768 : 0;
        uint64_t running = 0;
        int32_t index = 0;
        const double a = 1 + base + percentileBin(histogram.data(), bins, 0.01 * n, running, index);
        const double b = 1 + base + percentileBin(histogram.data(), bins, 0.99 * n, running, index);

        const int32_t steps = type == QZ_IM_EL_UC ? 255 : (type == QZ_IM_EL_US ? 65535 : 32767);
        const double width = hi > lo ? (hi - lo) / steps : 1.0;
        std::fill_n(histogram.data(), bins, 0u);
        for (int32_t r = 0; r < hgh; ++r) {
            const float* row = x + static_cast<size_t>(r) * columns;
            for (int32_t c = 0; c < wid; ++c) {
                // A value that is not a number counts in the lowest bin.
                const double bin = std::trunc((row[c] - lo) / width);
                ++histogram[bin > 0.0
                                ? static_cast<size_t>(std::min(bin, static_cast<double>(steps)))
                                : 0];
            }
        }
        running = 0;
        index = 0;
        const double u =
            lo + width * (1 + percentileBin(histogram.data(), bins, 0.01 * n, running, index));
        const double w =
            lo + width * (1 + percentileBin(histogram.data(), bins, 0.99 * n, running, index));
        slope = w != u ? (b - a) / (w - u) : 1.0;
        offset = w != u ? b - w * slope : 0.0;
        for (int32_t r = 0; r < hgh; ++r) {
            float* row = x + static_cast<size_t>(r) * columns;
            for (int32_t c = 0; c < wid; ++c) {
                row[c] = static_cast<float>(offset + slope * row[c]);
            }
        }
    }

    switch (type) {
        case QZ_IM_EL_UC:
            store(x, columns, hgh, wid, static_cast<uint8_t*>(dst), 0.0, 255.0);
            break;
        case QZ_IM_EL_US:
            store(x, columns, hgh, wid, static_cast<uint16_t*>(dst), 0.0, 65535.0);
            break;
        default:
            store(x, columns, hgh, wid, static_cast<int16_t*>(dst), -32768.0, 32767.0);
            break;
    }
    if (!progress.next()) {
        return aborted();
    }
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
