/*
 * Averages source into destination over a frame of overlap pixels along all four image edges, for
 * element types the dispatcher knows; an unknown type is logged and refused.
 */
#include "BorderBlend.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cstddef>

#include "ElementTypeDispatch.h"

namespace {

template <typename T>
void blend(const T* source, T* destination, int32_t hgh, int32_t wid, int32_t overlap) {
    const auto at = [wid](int32_t r, int32_t c) {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(wid) +
               static_cast<std::size_t>(c);
    };
    const auto mix = [&](int32_t r, int32_t c) {
        const std::size_t i = at(r, c);
        // The mean is taken in double and cast back, truncating toward zero: 3 and 4 give 3.
        const double mean =
            0.5 * (static_cast<double>(source[i]) + static_cast<double>(destination[i]));
        destination[i] = static_cast<T>(mean);
    };
    // The frame is clipped to the image: overlap 10 on a 4-row image makes every row a frame row.
    const int32_t frame = std::min({overlap, hgh, wid});
    for (int32_t r = 0; r < hgh; ++r) {
        const bool frameRow = r < frame || r >= hgh - frame;
        if (frameRow) {
            for (int32_t c = 0; c < wid; ++c) {
                mix(r, c);
            }
            continue;
        }
        for (int32_t c = 0; c < frame; ++c) {
            mix(r, c);
        }
        // Starting at frame or later keeps a narrow image's columns from being mixed twice: wid 5
        // and frame 3 mix columns 0..2 on the left, then 3..4.
        for (int32_t c = std::max(frame, wid - frame); c < wid; ++c) {
            mix(r, c);
        }
    }
}

}  // namespace

int32_t QZ_InterpolateBorders(const void* source, void* destination, int32_t type, int32_t hgh,
                              int32_t wid, int32_t overlap) {
    // Only the low 16 bits of the sizes count, read as signed; a non-positive size or overlap
    // blends nothing and still returns success.
    const int32_t h = static_cast<int16_t>(hgh);
    const int32_t w = static_cast<int16_t>(wid);
    const bool known = vrk::qz::withElementType(type, vrk::qz::ImageElements{}, [&](auto element) {
        using T = typename decltype(element)::type;
        if (h > 0 && w > 0 && overlap > 0) {
            blend(static_cast<const T*>(source), static_cast<T*>(destination), h, w, overlap);
        }
    });
    if (!known) {
        QZ_LogMessage("QZ_InterpolateBorders", "Invalid format of image buffers.");
        return vrk::qz::kInvalidImageFormat;
    }
    return vrk::qz::kSuccess;
}
