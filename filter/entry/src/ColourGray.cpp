/*
 * Converts between a colour image and its gray plane: a rounded mean per pixel going in, and the
 * gray change added back to each colour byte coming out.
 */
#include "ColourGray.h"

#include <algorithm>
#include <cstddef>

namespace {

std::size_t pixelCount(int wid, int hgh) {
    // Non-positive sizes give 0 pixels, so both loops do nothing.
    return wid > 0 && hgh > 0 ? static_cast<std::size_t>(wid) * static_cast<std::size_t>(hgh) : 0;
}

}  // namespace

void QZIE_RGBToGray(const unsigned char* colour, unsigned char* gray, int wid, int hgh) {
    const std::size_t count = pixelCount(wid, hgh);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned sum = colour[3 * i] + colour[3 * i + 1] + colour[3 * i + 2];
        // sum / 3 + 0.5 truncated: for sums 0..765 the integer form is exact.
        gray[i] = static_cast<unsigned char>((sum + 1) / 3);
    }
}

void QZIE_AddGrayDifference(const unsigned char* grayIn, const unsigned char* grayOut,
                            const unsigned char* colourIn, unsigned char* colourOut, int wid,
                            int hgh) {
    const std::size_t count = pixelCount(wid, hgh);
    for (std::size_t i = 0; i < count; ++i) {
        const int difference = grayOut[i] - grayIn[i];
        for (std::size_t c = 3 * i; c < 3 * i + 3; ++c) {
            // A pixel's bytes are each read before they are written, which is why colourOut may be
            // colourIn; 250 with a change of +40 clamps to 255.
            colourOut[c] = static_cast<unsigned char>(std::clamp(colourIn[c] + difference, 0, 255));
        }
    }
}
