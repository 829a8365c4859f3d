/*
 * Answers every element-type question from one table indexed by type value. elementTypeFacts
 * checks the range and elementSize relies on that, while the two full-scale routines index the
 * table directly, so they take only image types 0 to 2.
 */
#include "ElementTypes.h"

#include <qzrestore/QzElementType.h>

#include <cfloat>
#include <cstdint>

namespace vrk::qz {

namespace {

constexpr double kInt32Lowest = INT32_MIN;
constexpr double kInt32Highest = INT32_MAX;

constexpr ElementTypeFacts kElementTypes[] = {
    {1, "UC 8", 0.0, 255.0, true},
    {2, "US 16", 0.0, 65535.0, true},
    {2, "SS 16", -32768.0, 32767.0, true},
    {4, "SL 32", kInt32Lowest, kInt32Highest, true},
    {8, "SLx2 2*32", kInt32Lowest, kInt32Highest, true},
    {16, "SLx4 4*32", kInt32Lowest, kInt32Highest, true},
    {32, "SLx8 8*32", kInt32Lowest, kInt32Highest, true},
    {4, "FLT 32", -FLT_MAX, FLT_MAX, false},
};
// Must equal the table's row count: elementTypeFacts bounds against it, so type 8 yields null and
// elementSize(8) yields 0.
constexpr int32_t kElementTypeCount = 8;

}  // namespace

const ElementTypeFacts* elementTypeFacts(int32_t type) {
    return type >= 0 && type < kElementTypeCount ? &kElementTypes[type] : nullptr;
}

int32_t elementSize(int32_t type) {
    const ElementTypeFacts* facts = elementTypeFacts(type);
    return facts != nullptr ? facts->size : 0;
}

double stretchFullScale(int32_t type) {
    return kElementTypes[type].highest;
}

// Type 2 gives 32768 instead of the table's 32767; types 0 and 1 give 255 and 65535.
double meanFullScale(int32_t type) {
    constexpr double kSignedUnit = 32768.0;
    return type == QZ_IM_EL_SS ? kSignedUnit : kElementTypes[type].highest;
}

}  // namespace vrk::qz
