#pragma once

#include <vrk_utils/VrkTypes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace modestest {

using ValueBytes = std::vector<unsigned char>;

// The bytes a host hands out for a value of the type.
inline size_t typeBytes(int32_t type) {
    switch (type) {
        case 2:
        case 6:
            return 16;
        case 7:
            return 1024;
        case 8:
            return 32;
        default:
            return 4;
    }
}

template <class T>
ValueBytes valueBytes(const T& value) {
    ValueBytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

template <class T>
T valueOf(const ValueBytes& bytes) {
    T value{};
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
    return value;
}

// Values a host may send in place of a variable's current one (value type
// codes: 0 integer, 2 rectangle, 6 curve, 7 integer array, 8 gain curve),
// in the order to try them: the first one the sequencer accepts is the
// change. Small integers go to 0 first. Rectangles move their top first, which drops the focal
// zones above it and shortens the lines; curves rise, then halve.
inline std::vector<ValueBytes> otherValues(int32_t type, const ValueBytes& current) {
    std::vector<ValueBytes> values;
    switch (type) {
        case 2: {
            const auto r = valueOf<VRK_RECT>(current);
            const int32_t height = r.bottom - r.top;
            values.push_back(
                valueBytes(VRK_RECT(r.left, r.top + height * 3 / 5, r.right, r.bottom)));
            values.push_back(valueBytes(VRK_RECT(r.left, r.top, r.right, r.top + height / 2)));
            values.push_back(valueBytes(VRK_RECT(r.left, r.top, r.right, r.bottom * 2)));
            break;
        }
        case 6: {
            const auto c = valueOf<VRK_CURVE>(current);
            values.push_back(
                valueBytes(VRK_CURVE(c.top + 10, c.middle + 10, c.bottom + 10, c.middlePosition)));
            values.push_back(
                valueBytes(VRK_CURVE(c.top / 2, c.middle / 2, c.bottom / 2, c.middlePosition)));
            break;
        }
        case 8: {
            auto up = valueOf<VRK_GAINCURVE>(current);
            auto half = up;
            for (int i = 0; i < 8; ++i) {
                up.values[i] += 10;
                half.values[i] /= 2;
            }
            values.push_back(valueBytes(up));
            values.push_back(valueBytes(half));
            break;
        }
        case 7: {
            ValueBytes changed = current.empty() ? ValueBytes(1024) : current;
            changed[0] = static_cast<unsigned char>(changed[0] + 1);
            values.push_back(changed);
            break;
        }
        default: {
            const auto v = valueOf<int32_t>(current);
            if (v == 0) {
                values = {valueBytes(int32_t{1}), valueBytes(int32_t{2})};
            } else if (v > 1 && v < 8) {
                // A small count or a choice: off first ("PW Live" 2 to 0
                // leaves the live line), then a neighbour.
                values = {valueBytes(int32_t{0}), valueBytes(v - 1), valueBytes(v + 1)};
            } else {
                values = {valueBytes(v - 1), valueBytes(v + 1), valueBytes(v / 2),
                          valueBytes(v * 2)};
            }
            break;
        }
    }
    return values;
}

}  // namespace modestest
