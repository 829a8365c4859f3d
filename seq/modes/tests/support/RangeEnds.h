#pragma once

#include <vrk_utils/VrkTypes.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <vector>

#include "OtherValues.h"

namespace modestest {

// At the host's 20 MHz the deepest line ends at this sample.
inline constexpr int32_t kDeepestSample = 32767;

// A display rectangle's own range on a probe of `elements`: edges on the
// last element and one past it, one past the deepest line and, in the whole
// sweep, on it, one element wide, one sample and no sample deep.
inline std::vector<ValueBytes> rectangleEnds(const VRK_RECT& good, int32_t elements, bool whole) {
    const int32_t last = elements - 1;
    const VRK_RECT rects[] = {
        VRK_RECT(good.left, good.top, last, good.bottom),
        VRK_RECT(good.left, good.top, elements, good.bottom),
        VRK_RECT(last, good.top, last, good.bottom),
        VRK_RECT(elements, good.top, elements, good.bottom),
        VRK_RECT(good.left, good.top, good.right, kDeepestSample),
        VRK_RECT(good.left, good.top, good.right, kDeepestSample + 1),
        VRK_RECT(good.left, 0, good.right, 1),
        VRK_RECT(good.left, 0, good.right, 0),
    };
    std::vector<ValueBytes> values;
    for (const VRK_RECT& r : rects) {
        if (whole || r.bottom != kDeepestSample) {
            values.push_back(valueBytes(r));
        }
    }
    return values;
}

// The values of a range, and those that only the whole sweep sends: the
// ends that build the largest tables, many times slower to update.
inline std::vector<ValueBytes> integers(std::initializer_list<int32_t> ints, bool whole,
                                        std::initializer_list<int32_t> large = {}) {
    std::vector<ValueBytes> values;
    for (int32_t v : ints) {
        values.push_back(valueBytes(v));
    }
    for (int32_t v : large) {
        if (whole) {
            values.push_back(valueBytes(v));
        }
    }
    return values;
}

// Each setting's own range ends, zero and a value just inside, for the
// settings that have a range; `good` is the host's value, `elements` the
// probe's.
inline std::vector<ValueBytes> rangeEnds(int id, const ValueBytes& good, int32_t elements,
                                         bool whole) {
    switch (id) {
        case 7:  // "RF Decimation"
            return integers({-1, 0, 3, 4}, whole);
        case 8:  // "Sound Velocity"
            return integers({0, 299, 12001}, whole, {300, 12000});
        case 507:   // "B Sampling Freq": 40 MHz divided by a whole number
        case 3502:  // "Color Sampling Freq"
            return integers({0, 999, 40000001}, whole, {1000, 13333333, 40000000});
        case 508:   // "B Line Density"
        case 3501:  // "Color Line Density"
            return integers({0, 1, 2, 10 * elements + 1}, whole, {10 * elements});
        case 528:  // "B Identical Lines"
            return integers({0, 1, 5, 6}, whole);
        case 529:  // "MLA"
            return integers({0, 1}, whole);
        case 562:  // "B tempo delay zero value"
        case 564:  // "B tempo delay zero value with extension angle"
            return integers({-1, 0, 65535, 65536}, whole);
        case 1000:  // "M Horizontal Line Pos"
            return integers({-1, 0, elements - 1, elements}, whole);
        case 1001:  // "M LRP"
        case 1407:  // "PW PRP"
            return integers({0, 1, 10000001}, whole, {10000000});
        case 1004:  // "M SV Size": a sample is 38 microns
            return integers({-38, -1, 0, 37, 38}, whole);
        case 1005:  // "M Mode"
            return integers({-1, 0, 1, 2}, whole);
        case 1403:  // "PW Live"
            return integers({-1, 0, 2, 3}, whole);
        case 2000:  // "Active Display" of the dual and quad B
            return integers({-1, 0, 1, 2, 3, 4}, whole);
        case 4000:  // "Active Display" of the dual BX
        case 5000:  // "Active Display" of the dual colour
            return integers({-1, 0, 1, 2}, whole);
        case 3504:  // "Color PRP"
            return integers({0, 1}, whole);
        case 3505:  // "Color Ensemble": up to the rayline memory
            return integers({0, 1, 8193}, whole, {8192});
        case 5500:  // "RF Enabled", "RF Decim"
            return integers({-1, 0, 2, 3, 4}, whole);
        case 500:   // "B Image Rect"
        case 2001:  // "Dual: BW Image Rect"
        case 2500:  // "Quad1: BW Image Rect"
        case 2501:  // "Quad2: BW Image Rect"
        case 3500:  // "Color Rect"
        case 4001:  // "Dual: BW Image Rect" of the dual BX
        case 5001:  // "Dual: Color Rect"
        case 5002:  // "Dual: BW Image Rect" of the dual colour
        {
            VRK_RECT rect;
            if (good.size() != sizeof rect) {
                return {};
            }
            std::memcpy(&rect, good.data(), sizeof rect);
            return rectangleEnds(rect, elements, whole);
        }
        default:
            return {};
    }
}

// The numbers that place a line or a display, or size a line's samples.
inline bool placesOrSizesLines(int id) {
    static const std::set<int> ids = {7, 1000, 1004, 2000, 5500};
    return ids.count(id) != 0;
}

// Settings that only go wrong together, each with the one it meets.
struct SettingPair {
    int id;
    ValueBytes value;
    int otherId;
    ValueBytes otherValue;
};

// The pairs; the whole sweep adds those at the largest tables.
inline std::vector<SettingPair> interactingPairs(int32_t elements, bool whole) {
    const ValueBytes oneSampleBox = valueBytes(VRK_RECT(elements / 4, 0, 3 * elements / 4 - 1, 1));
    const ValueBytes oneSampleImage = valueBytes(VRK_RECT(0, 0, elements - 1, 1));
    std::vector<SettingPair> pairs = {
        // Line density with MLA: a group as wide as the image, one wider.
        {508, valueBytes(int32_t{4}), 529, valueBytes(int32_t{4})},
        {508, valueBytes(int32_t{4}), 529, valueBytes(int32_t{5})},
        // PRP with ensemble and box: the shortest period with one shot a
        // line, a period longer than every line of the box in turn.
        {3504, valueBytes(int32_t{1}), 3505, valueBytes(int32_t{1})},
        {3504, valueBytes(int32_t{100000}), 3505, valueBytes(int32_t{1})},
        // SV size with sampling frequency and decimation: a volume of one
        // sample at 40 MHz and of none; a box or an image one sample deep
        // at each decimation and at 40 MHz.
        {507, valueBytes(int32_t{40000000}), 1004, valueBytes(int32_t{19})},
        {507, valueBytes(int32_t{40000000}), 1004, valueBytes(int32_t{18})},
        {7, valueBytes(int32_t{2}), 3500, oneSampleBox},
        {7, valueBytes(int32_t{3}), 3500, oneSampleBox},
        {3502, valueBytes(int32_t{40000000}), 3500, oneSampleBox},
        {7, valueBytes(int32_t{1}), 500, oneSampleImage},
        {7, valueBytes(int32_t{2}), 500, oneSampleImage},
        {7, valueBytes(int32_t{3}), 500, oneSampleImage},
        {5500, valueBytes(int32_t{1}), 500, oneSampleImage},
        {5500, valueBytes(int32_t{2}), 500, oneSampleImage},
    };
    if (whole) {
        // The widest MLA group at the densest lines; the largest ensemble
        // the rayline memory holds for a box across the probe.
        pairs.push_back({508, valueBytes(10 * elements), 529, valueBytes(int32_t{16})});
        pairs.push_back(
            {3505, valueBytes(int32_t{8192}), 3500, valueBytes(VRK_RECT(0, 0, elements - 1, 361))});
    }
    return pairs;
}

}  // namespace modestest
