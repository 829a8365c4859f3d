#pragma once

#include <vrk_utils/VrkTypes.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "OtherValues.h"

namespace modestest {

// Values a host may send by mistake, per value type (0 integer, 2
// rectangle, 6 curve, 7 integer array, 8 gain curve): the type's limits,
// -1 and 0, powers of two past what a table holds; rectangles empty,
// reversed, huge, negative and off a 128-element probe. The lean table
// keeps the few that reach every limit a setting can overflow: -1, the
// largest integer, and a power of two past every 16- and 24-bit field.
inline std::vector<ValueBytes> extremeValues(int32_t type, bool lean) {
    std::vector<ValueBytes> values;
    const auto all = [](int32_t value, int count) {
        return std::vector<int32_t>(static_cast<size_t>(count), value);
    };
    const auto arrays = [&values](const std::vector<int32_t>& ints) {
        values.push_back(
            ValueBytes(reinterpret_cast<const unsigned char*>(ints.data()),
                       reinterpret_cast<const unsigned char*>(ints.data() + ints.size())));
    };
    switch (type) {
        case 2: {
            values = {valueBytes(VRK_RECT(INT_MIN, INT_MIN, INT_MAX, INT_MAX)),
                      valueBytes(VRK_RECT(-50, 0, 127, 1024)),
                      valueBytes(VRK_RECT(0, 0, 500, 1024)),
                      valueBytes(VRK_RECT(0, INT_MAX - 1, 127, INT_MAX))};
            if (!lean) {
                for (const VRK_RECT& r :
                     {VRK_RECT(0, 0, 0, 0), VRK_RECT(-1, -1, -1, -1), VRK_RECT(100, 800, 10, 10),
                      VRK_RECT(0, 0, INT_MAX, INT_MAX), VRK_RECT(INT_MIN, INT_MIN, 127, 800),
                      VRK_RECT(0, 0, 127, INT_MAX), VRK_RECT(0, 0, 127, 1 << 24)}) {
                    values.push_back(valueBytes(r));
                }
            }
            return values;
        }
        case 6:
        case 8:
        case 7: {
            const int count = static_cast<int>(typeBytes(type) / sizeof(int32_t));
            for (int32_t v : {INT_MIN, -1, INT_MAX}) {
                arrays(all(v, count));
            }
            if (!lean) {
                arrays(all(0, count));
                arrays(all(1 << 24, count));
            }
            return values;
        }
        default: {
            const std::vector<int32_t> ints =
                lean ? std::vector<int32_t>{-1, 1 << 24, INT_MAX}
                     : std::vector<int32_t>{INT_MIN, -65536, -1,      0,       1,
                                            65535,   65536,  1 << 24, 1 << 30, INT_MAX};
            for (int32_t v : ints) {
                values.push_back(valueBytes(v));
            }
            return values;
        }
    }
}

}  // namespace modestest
