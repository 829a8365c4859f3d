#pragma once

#include <vrk_utils/VrkTypes.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "OtherValues.h"

namespace modestest {

// How many of the values a sweep sends: the whole table; the lean slice
// that reaches every limit a setting can pass (-1, the largest integer and
// a power of two past every 16- and 24-bit field); or, under a sanitizer,
// which makes each update many times slower, the values at the integer
// limits, where the overflows it catches show.
enum class ValueSlice { Whole, Lean, Overflows };

// Values a host may send by mistake, per value type (0 integer, 2
// rectangle, 6 curve, 7 integer array, 8 gain curve): the type's limits,
// -1 and 0, powers of two past what a table holds; rectangles empty,
// reversed, huge, negative and off a 128-element probe.
inline std::vector<ValueBytes> extremeValues(int32_t type, ValueSlice slice) {
    const bool whole = slice == ValueSlice::Whole;
    const bool overflows = slice == ValueSlice::Overflows;
    std::vector<ValueBytes> values;
    switch (type) {
        case 2: {
            std::vector<VRK_RECT> rects = {VRK_RECT(INT_MIN, INT_MIN, INT_MAX, INT_MAX),
                                           VRK_RECT(0, INT_MAX - 1, 127, INT_MAX)};
            if (!overflows) {
                rects.push_back(VRK_RECT(-50, 0, 127, 1024));
                rects.push_back(VRK_RECT(0, 0, 500, 1024));
            }
            const VRK_RECT more[] = {VRK_RECT(0, 0, 0, 0),
                                     VRK_RECT(-1, -1, -1, -1),
                                     VRK_RECT(100, 800, 10, 10),
                                     VRK_RECT(0, 0, INT_MAX, INT_MAX),
                                     VRK_RECT(INT_MIN, INT_MIN, 127, 800),
                                     VRK_RECT(0, 0, 127, INT_MAX),
                                     VRK_RECT(0, 0, 127, 1 << 24)};
            for (const VRK_RECT& r : more) {
                if (whole) {
                    rects.push_back(r);
                }
            }
            for (const VRK_RECT& r : rects) {
                values.push_back(valueBytes(r));
            }
            return values;
        }
        case 6:
        case 8:
        case 7: {
            const std::vector<int32_t> fills =
                overflows ? std::vector<int32_t>{INT_MAX}
                : whole   ? std::vector<int32_t>{INT_MIN, -1, 0, 1 << 24, INT_MAX}
                          : std::vector<int32_t>{INT_MIN, -1, INT_MAX};
            const size_t count = typeBytes(type) / sizeof(int32_t);
            for (int32_t fill : fills) {
                const std::vector<int32_t> ints(count, fill);
                values.push_back(
                    ValueBytes(reinterpret_cast<const unsigned char*>(ints.data()),
                               reinterpret_cast<const unsigned char*>(ints.data() + count)));
            }
            return values;
        }
        default: {
            const std::vector<int32_t> ints =
                overflows ? std::vector<int32_t>{INT_MAX}
                : whole   ? std::vector<int32_t>{INT_MIN, -65536, -1,      0,       1,
                                               65535,   65536,  1 << 24, 1 << 30, INT_MAX}
                          : std::vector<int32_t>{-1, 1 << 24, INT_MAX};
            for (int32_t v : ints) {
                values.push_back(valueBytes(v));
            }
            return values;
        }
    }
}

}  // namespace modestest
