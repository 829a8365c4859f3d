#pragma once

#include <cstdint>

// The value range a restore normalises its tiles by.
struct QZ_ValueRange {
    float min;
    float max;
    float maxAbs;  // the largest absolute value, at least 1.0
};

// min and max over hgh x wid pixels of type 0, 1 or 2 (8-bit values in the
// 16-bit scale, times 256); 20 for another type.
int32_t QZ_MeasureRange(const void* image, int32_t type, int32_t hgh, int32_t wid,
                        QZ_ValueRange& range);

namespace vrk::qz {

// The full range of the type; 20 for a type other than 0, 1, 2.
int32_t fixedRange(int32_t type, QZ_ValueRange& range);
// The W filter reads its tiles in whole steps of the 16-bit scale: a maxAbs
// below it is widened to 32767 / q for the largest whole q.
void wholeNumberRange(QZ_ValueRange& range);

}  // namespace vrk::qz
