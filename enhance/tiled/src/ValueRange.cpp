/*
 * Finds the value range a restore normalises its tiles by. QZ_MeasureRange scans every pixel once,
 * as floats, while fixedRange gives the type's full span without reading the image. Both report
 * 8-bit figures in the 16-bit scale, times 256. wholeNumberRange then adjusts maxAbs for the W
 * filter.
 */
#include "ValueRange.h"

#include <qzrestore/QzElementType.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "ElementTypeDispatch.h"
#include "ElementTypes.h"

namespace {

// low starts at the type's highest value and high at its lowest, so the first pixel replaces both.
// With count 0 they stay crossed, min above max.
template <typename T>
void measure(const T* image, std::size_t count, float low, float high, QZ_ValueRange& range) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<float>(image[i]);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    range.min = low;
    range.max = high;
}

}  // namespace

int32_t QZ_MeasureRange(const void* image, int32_t type, int32_t hgh, int32_t wid,
                        QZ_ValueRange& range) {
    // Each size is cut to 16 bits and a negative one counts as 0, so the element count is never
    // negative.
    const std::size_t count =
        static_cast<std::size_t>(std::max<int16_t>(0, static_cast<int16_t>(hgh))) *
        static_cast<std::size_t>(std::max<int16_t>(0, static_cast<int16_t>(wid)));
    if (!vrk::qz::isImageType(type)) {
        return vrk::qz::kInvalidImageFormat;
    }
    // The search starts from the far ends of the type's range.
    const vrk::qz::ElementTypeFacts& facts = *vrk::qz::elementTypeFacts(type);
    const auto top = static_cast<float>(facts.highest);
    const auto bottom = static_cast<float>(facts.lowest);
    vrk::qz::withElementType(type, vrk::qz::ImageElements{}, [&](auto element) {
        using T = typename decltype(element)::type;
        measure(static_cast<const T*>(image), count, top, bottom, range);
    });
    // 8-bit values are given in the 16-bit scale, times 256.
    if (type == QZ_IM_EL_UC) {
        range.min *= 256.0f;
        range.max *= 256.0f;
    }
    // Example: an 8-bit image spanning 3..200 reports min 768, max 51200 and maxAbs 51200; an
    // all-zero image gets maxAbs 1.0.
    range.maxAbs = std::max(std::fabs(range.min), std::fabs(range.max));
    if (range.maxAbs < 1.0f) {
        range.maxAbs = 1.0f;
    }
    return vrk::qz::kSuccess;
}

namespace vrk::qz {

int32_t fixedRange(int32_t type, QZ_ValueRange& range) {
    switch (type) {
        case QZ_IM_EL_UC:
            // 65280 is 255 times 256, the 8-bit top in the 16-bit scale.
            range = {0.0f, 65280.0f, 65280.0f};
            return vrk::qz::kSuccess;
        case QZ_IM_EL_US:
            range = {0.0f, 65535.0f, 65535.0f};
            return vrk::qz::kSuccess;
        case QZ_IM_EL_SS:
            range = {-32768.0f, 32767.0f, 32768.0f};
            return vrk::qz::kSuccess;
        default:
            return vrk::qz::kInvalidImageFormat;
    }
}

void wholeNumberRange(QZ_ValueRange& range) {
    // Example: maxAbs 1000 gives q = 32 and maxAbs 32767 / 32 ≈ 1023.97, so 32767 / maxAbs is the
    // whole number 32. Values outside (0.5, 32767.0098) are left as they are.
    if (range.maxAbs > 0.5f && range.maxAbs < 32767.009765625f) {
        // A maxAbs below 1.0 (never measured: the measure starts at 1.0)
        // counts as 1.0 rather than dividing by zero.
        const int32_t t = std::max(static_cast<int32_t>(range.maxAbs), 1);
        const int32_t q = 32767 / t;
        range.maxAbs = 32767.0f / static_cast<float>(q);
    }
}

}  // namespace vrk::qz
