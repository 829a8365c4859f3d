/*
 * Splits an image into a detail band around the element type's mid value, and merges a possibly
 * amplified detail back onto its low band. Integer types saturate to their own range. Float keeps
 * the plain difference on split and on merge clamps to the range of the image being restored. On
 * integer types the split adds detailOffset and the merge subtracts it before applying the gain.
 * One shared phased-progress mapper, built on first use, lets BandProgressScope install
 * QZ_BandRestoreProgress as the progress hook for a band restoration.
 */
#include "BandSplit.h"

#include <qzrestore/QzElementType.h>
#include <qzrestore/QzStatus.h>

#include <cstddef>
#include <type_traits>

#include "ElementTypeDispatch.h"
#include "ElementTypes.h"

namespace {

// The four phases of a band restoration onto 24 steps.
constexpr vrk::qz::ProgressPhase kBandRestorePhases[] = {
    {0, 2, 24}, {2, 4, 24}, {6, 16, 24}, {22, 2, 24}};

// A function-local static, so every band restoration in the process shares this mapper and its
// phase state.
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
        // For 8-bit with offset 128: source 100 and low 90 give 138; source 0 and low 255 give
        // -127, saturated to 0.
        int32_t v = static_cast<int32_t>(source[i]) - static_cast<int32_t>(band[i]) + offset;
        v = v < lo ? lo : (v > hi ? hi : v);
        band[i] = static_cast<T>(v);
    }
}

template <typename T>
void merge(const T* low, T* band, size_t n, float gain, float offset, int32_t lo, int32_t hi,
           const T* source, const uint8_t* mask) {
    for (size_t i = 0; i < n; ++i) {
        // The mask counts only when both source and mask are given; otherwise every element is
        // merged.
        if (source != nullptr && mask != nullptr && mask[i] == 0) {
            band[i] = source[i];
            continue;
        }
        // Undoes the split's offset: for 8-bit with gain 2, detail 138 and low 90 give 2 x 10 + 90
        // = 110.
        const float v = gain * (static_cast<float>(band[i]) - offset) + static_cast<float>(low[i]);
        band[i] = static_cast<T>(clampInt(v, lo, hi));
    }
}

// The range a float band is limited to: that of the image type it stands for,
// and that of 8-bit images for any other type.
void rangeOf(int32_t type, float& lo, float& hi) {
    const vrk::qz::ElementTypeFacts& facts =
        *vrk::qz::elementTypeFacts(vrk::qz::isImageType(type) ? type : QZ_IM_EL_UC);
    lo = static_cast<float>(facts.lowest);
    hi = static_cast<float>(facts.highest);
}

// The range of an image type as the integer paths clamp to it.
template <typename T>
void integerRangeOf(int32_t& lo, int32_t& hi) {
    const vrk::qz::ElementTypeFacts& facts = *vrk::qz::elementTypeFacts(vrk::qz::elementTypeOf<T>);
    lo = static_cast<int32_t>(facts.lowest);
    hi = static_cast<int32_t>(facts.highest);
}

}  // namespace

namespace vrk::qz {

int32_t detailOffset(int32_t type) {
    // Signed 16-bit and float detail is already centred on 0, so only the unsigned types shift it.
    return type == QZ_IM_EL_UC ? 128 : (type == QZ_IM_EL_US ? 32768 : 0);
}

}  // namespace vrk::qz

int32_t QZ_SplitBands(const void* source, void* band, int32_t count, int32_t type) {
    // A negative count is treated as 0: nothing is touched, and a known type still reports
    // success.
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    const bool known =
        vrk::qz::withElementType(type, vrk::qz::ImageOrFloatElements{}, [&](auto element) {
            using T = typename decltype(element)::type;
            const auto* s = static_cast<const T*>(source);
            auto* b = static_cast<T*>(band);
            if constexpr (std::is_same_v<T, float>) {
                for (size_t i = 0; i < n; ++i) {
                    // Float detail stays an unbounded signed difference with no offset.
                    b[i] = s[i] - b[i];
                }
            } else {
                int32_t lo = 0, hi = 0;
                integerRangeOf<T>(lo, hi);
                split(s, b, n, vrk::qz::detailOffset(type), lo, hi);
            }
        });
    if (!known) {
        QZ_LogMessage("QZ_SplitBands", "invlid imagetype (%d)", type);
        return vrk::qz::kInvalidImageFormat;
    }
    return vrk::qz::kSuccess;
}

int32_t QZ_MergeBands(const void* low, void* band, int32_t count, int32_t type, float gain,
                      const void* source, const uint8_t* mask, int32_t rangeType) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    const bool known =
        vrk::qz::withElementType(type, vrk::qz::ImageOrFloatElements{}, [&](auto element) {
            using T = typename decltype(element)::type;
            const auto* l = static_cast<const T*>(low);
            const auto* s = static_cast<const T*>(source);
            auto* b = static_cast<T*>(band);
            if constexpr (std::is_same_v<T, float>) {
                float lo = 0.0f, hi = 0.0f;
                rangeOf(rangeType, lo, hi);
                for (size_t i = 0; i < n; ++i) {
                    if (s != nullptr && mask != nullptr && mask[i] == 0) {
                        b[i] = s[i];
                        continue;
                    }
                    const float v = gain * b[i] + l[i];
                    // A NaN fails v > lo and becomes lo.
                    b[i] = v > lo ? (v < hi ? v : hi) : lo;
                }
            } else {
                int32_t lo = 0, hi = 0;
                integerRangeOf<T>(lo, hi);
                // Only 8-bit images keep their source where the mask is clear.
                constexpr bool keepsMasked = std::is_same_v<T, uint8_t>;
                // For types 1 and 2 the source and mask are dropped, so every element of those
                // types is merged.
                merge(l, b, n, gain, static_cast<float>(vrk::qz::detailOffset(type)), lo, hi,
                      keepsMasked ? s : nullptr, keepsMasked ? mask : nullptr);
            }
        });
    if (!known) {
        QZ_LogMessage("QZ_MergeBands", "invlid imagetype (%d)", type);
        return vrk::qz::kInvalidImageFormat;
    }
    return vrk::qz::kSuccess;
}

extern "C" int32_t QZ_BandRestoreProgress(int32_t done, int32_t total) {
    return bandRestoreProgress().report(done, total);
}

namespace vrk::qz {

BandProgressScope::BandProgressScope() : m_scope(bandRestoreProgress(), QZ_BandRestoreProgress) {}

}  // namespace vrk::qz
