#include "BandSplit.h"

#include <qzrestore/QzElementType.h>
#include <qzrestore/QzStatus.h>

#include <cstddef>

namespace {

// The four phases of a band restoration onto 24 steps.
constexpr vrk::qz::ProgressPhase kBandRestorePhases[] = {
    {0, 2, 24}, {2, 4, 24}, {6, 16, 24}, {22, 2, 24}};

vrk::qz::PhasedProgress& bandRestoreProgress() {
    static vrk::qz::PhasedProgress progress(kBandRestorePhases);
    return progress;
}

int32_t clampInt(float v, int32_t lo, int32_t hi) {
    if (!(v > static_cast<float>(lo))) {
        return lo;
    }
    if (v >= static_cast<float>(hi)) {
        return hi;
    }
    return static_cast<int32_t>(v);
}

template <typename T>
void split(const T* source, T* band, size_t n, int32_t offset, int32_t lo, int32_t hi) {
    for (size_t i = 0; i < n; ++i) {
        int32_t v = static_cast<int32_t>(source[i]) - static_cast<int32_t>(band[i]) + offset;
        v = v < lo ? lo : (v > hi ? hi : v);
        band[i] = static_cast<T>(v);
    }
}

template <typename T>
void merge(const T* low, T* band, size_t n, float gain, float offset, int32_t lo, int32_t hi,
           const T* source, const uint8_t* mask) {
    for (size_t i = 0; i < n; ++i) {
        if (source != nullptr && mask != nullptr && mask[i] == 0) {
            band[i] = source[i];
            continue;
        }
        const float v = gain * (static_cast<float>(band[i]) - offset) + static_cast<float>(low[i]);
        band[i] = static_cast<T>(clampInt(v, lo, hi));
    }
}

void rangeOf(int32_t type, float& lo, float& hi) {
    switch (type) {
        case QZ_IM_EL_US:
            lo = 0.0f;
            hi = 65535.0f;
            break;
        case QZ_IM_EL_SS:
            lo = -32768.0f;
            hi = 32767.0f;
            break;
        default:
            lo = 0.0f;
            hi = 255.0f;
            break;
    }
}

}  // namespace

namespace vrk::qz {

int32_t detailOffset(int32_t type) {
    return type == QZ_IM_EL_UC ? 128 : (type == QZ_IM_EL_US ? 32768 : 0);
}

}  // namespace vrk::qz

int32_t QZ_SplitBands(const void* source, void* band, int32_t count, int32_t type) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    switch (type) {
        case QZ_IM_EL_UC:
            split(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(band), n, 128, 0, 255);
            return vrk::qz::kSuccess;
        case QZ_IM_EL_US:
            split(static_cast<const uint16_t*>(source), static_cast<uint16_t*>(band), n, 32768, 0,
                  65535);
            return vrk::qz::kSuccess;
        case QZ_IM_EL_SS:
            split(static_cast<const int16_t*>(source), static_cast<int16_t*>(band), n, 0, -32768,
                  32767);
            return vrk::qz::kSuccess;
        case QZ_IM_EL_FLT: {
            const auto* s = static_cast<const float*>(source);
            auto* b = static_cast<float*>(band);
            for (size_t i = 0; i < n; ++i) {
                b[i] = s[i] - b[i];
            }
            return vrk::qz::kSuccess;
        }
        default:
            QZ_LogMessage("QZ_SplitBands", "invlid imagetype (%d)", type);
            return vrk::qz::kInvalidImageFormat;
    }
}

int32_t QZ_MergeBands(const void* low, void* band, int32_t count, int32_t type, float gain,
                      const void* source, const uint8_t* mask, int32_t rangeType) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    switch (type) {
        case QZ_IM_EL_UC:
            merge(static_cast<const uint8_t*>(low), static_cast<uint8_t*>(band), n, gain, 128.0f, 0,
                  255, static_cast<const uint8_t*>(source), mask);
            return vrk::qz::kSuccess;
        case QZ_IM_EL_US:
            merge(static_cast<const uint16_t*>(low), static_cast<uint16_t*>(band), n, gain,
                  32768.0f, 0, 65535, static_cast<const uint16_t*>(nullptr), nullptr);
            return vrk::qz::kSuccess;
        case QZ_IM_EL_SS:
            merge(static_cast<const int16_t*>(low), static_cast<int16_t*>(band), n, gain, 0.0f,
                  -32768, 32767, static_cast<const int16_t*>(nullptr), nullptr);
            return vrk::qz::kSuccess;
        case QZ_IM_EL_FLT: {
            const auto* l = static_cast<const float*>(low);
            const auto* s = static_cast<const float*>(source);
            auto* b = static_cast<float*>(band);
            float lo = 0.0f, hi = 0.0f;
            rangeOf(rangeType, lo, hi);
            for (size_t i = 0; i < n; ++i) {
                if (s != nullptr && mask != nullptr && mask[i] == 0) {
                    b[i] = s[i];
                    continue;
                }
                const float v = gain * b[i] + l[i];
                b[i] = v > lo ? (v < hi ? v : hi) : lo;
            }
            return vrk::qz::kSuccess;
        }
        default:
            QZ_LogMessage("QZ_MergeBands", "invlid imagetype (%d)", type);
            return vrk::qz::kInvalidImageFormat;
    }
}

extern "C" int32_t QZ_BandRestoreProgress(int32_t done, int32_t total) {
    return bandRestoreProgress().report(done, total);
}

namespace vrk::qz {

BandProgressScope::BandProgressScope() : m_scope(bandRestoreProgress(), QZ_BandRestoreProgress) {}

}  // namespace vrk::qz
