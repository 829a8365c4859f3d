/*
 * Holds a table of integers, one per position, read with a clamped index. It is built from linear
 * or exponential segments, from a three-point curve (top, middle, bottom), or from an eight-point
 * gain curve. Curve values are scaled from percent or 1/256 units to a range and added to a
 * minimum. The averaged readers smooth a curve over eleven positions spread across about a
 * sixteenth of its length. GetMaxToDistance reads one value per 100 depth units.
 */
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_utils/NumericGuards.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "LinearRamp.h"

using vrk::saturateToInt;
using vrk::truncateToInt;
using vrk::seq::rampValue;

namespace {

// Number of positions on each side that the averaged curve readers add.
constexpr int kAverageSteps = 5;

// Mean of a curve reader at x and at kAverageSteps positions d apart on each
// side, the division truncating toward zero.
template <typename Reader>
int averageAround(int x, int d, Reader read) {
    // For example, with x 20 and d 4 the reader is called at 0, 4, …, 40 and the sum is divided by
    // 11. With d 0 this is the single value at x.
    int64_t sum = read(x);
    for (int k = 1; k <= kAverageSteps; ++k) {
        const int64_t offset = static_cast<int64_t>(k) * d;
        sum += read(saturateToInt(x - offset));
        sum += read(saturateToInt(x + offset));
    }
    return static_cast<int>(sum / (2 * kAverageSteps + 1));
}

}  // namespace

DynamicReceptionFunction::DynamicReceptionFunction(const DynamicReceptionFunction* other) {
    if (other != nullptr) {
        m_values = other->m_values;
    }
}

void DynamicReceptionFunction::CreateLinear(int from, int to, int points) {
    m_values.clear();
    AddLinearSegment(from, to, points);
}

void DynamicReceptionFunction::AddLinearSegment(int from, int to, int points) {
    for (int i = 0; i < points; ++i) {
        m_values.push_back(rampValue(from, to, i, points));
    }
}

void DynamicReceptionFunction::AddExpSegment(int from, int to, int points, double exponent) {
    if (points < 1) {
        return;
    }
    // For example, rising from 0 to 100 over 4 points with exponent 2 uses power 0.5 at fractions
    // 0, 0.25, 0.5 and 0.75. That gives 0, 50, 70 and 86, so 100 is not reached either.
    const double power = 1.0 / exponent;
    const double span = static_cast<double>(from) - static_cast<double>(to);
    if (from >= to) {
        // Falls from a toward b: the first value is a, b itself is not reached.
        for (int k = points; k >= 1; --k) {
            const double fraction = static_cast<double>(k) / points;
            m_values.push_back(truncateToInt(std::pow(fraction, power) * span + to));
        }
    } else {
        for (int k = 0; k < points; ++k) {
            const double fraction = static_cast<double>(k) / points;
            m_values.push_back(truncateToInt(std::pow(fraction, power) * -span + from));
        }
    }
}

// The table ends up with the larger of length and leadingCopies entries. The copies repeat the
// value at position 0 and, unlike the rest, are not raised to 0.
void DynamicReceptionFunction::CreateFromCurve(VRK_CURVE curve, int minimum, int maximum,
                                               int length, int leadingCopies) {
    m_values.clear();
    const int range = saturateToInt(static_cast<int64_t>(maximum) - minimum);
    const int copies = std::max(leadingCopies, 0);
    const int first =
        saturateToInt(static_cast<int64_t>(cGetCurveValue(curve, length, range, 0)) + minimum);
    m_values.assign(static_cast<size_t>(copies), first);
    // The positions read restart at 0 after the copies, so the curve is shifted right by the
    // copies rather than cut.
    for (int i = 0; i < length - copies; ++i) {
        const int64_t value =
            static_cast<int64_t>(cGetCurveValue(curve, length, range, i)) + minimum;
        m_values.push_back(saturateToInt(std::max<int64_t>(value, 0)));
    }
}

void DynamicReceptionFunction::CreateFromGainCurve(VRK_GAINCURVE curve, int minimum, int maximum,
                                                   int length) {
    // Unlike CreateFromCurve, this adds no copies, uses no averaging and keeps negative values.
    m_values.clear();
    const int range = saturateToInt(static_cast<int64_t>(maximum) - minimum);
    for (int i = 0; i < length; ++i) {
        m_values.push_back(saturateToInt(
            static_cast<int64_t>(GetCurveValueNoAvg(curve, length, range, i)) + minimum));
    }
}

int DynamicReceptionFunction::GetMaxToDistance(int depth) const {
    // Looks at values up to depth / 100 inclusive. For example, depth 250 looks at 3 values. The
    // result is never below 0, even when no value is read.
    const int64_t wanted = static_cast<int64_t>(depth / 100) + 1;
    const int64_t count = std::min<int64_t>(wanted, static_cast<int64_t>(m_values.size()));
    int largest = 0;
    for (int64_t i = 0; i < count; ++i) {
        largest = std::max(largest, m_values[static_cast<size_t>(i)]);
    }
    return largest;
}

int DynamicReceptionFunction::GetValue(int index) const {
    if (m_values.empty()) {
        return 0;
    }
    const int last = static_cast<int>(m_values.size()) - 1;
    return m_values[static_cast<size_t>(std::clamp(index, 0, last))];
}

bool DynamicReceptionFunction::SetValue(int index, int value) {
    if (index < 0 || index >= static_cast<int>(m_values.size())) {
        return false;
    }
    m_values[static_cast<size_t>(index)] = value;
    return true;
}

// a percent of b, truncated toward zero. For example, 50 of 1000 gives 500.
int DynamicReceptionFunction::cGetCurvePosition(int a, int b) {
    return truncateToInt(static_cast<double>(a) * b * 0.01);
}

// a in 256ths of b, truncated. For example, 128 of 1000 gives 500.
int DynamicReceptionFunction::GetPosition(int a, int b) {
    return truncateToInt(static_cast<double>(a) * b * 0.00390625);
}

// Two straight lines: top to middle over positions below middleAt, and middle to bottom from
// middleAt to length. Positions outside 0 to length continue the nearer line, which the averaging
// relies on near the ends.
int DynamicReceptionFunction::cGetCurveValueNoAvg(VRK_CURVE curve, int length, int range, int x) {
    const int top = cGetCurvePosition(curve.top, range);
    const int middle = cGetCurvePosition(curve.middle, range);
    const int bottom = cGetCurvePosition(curve.bottom, range);
    const int middleAt = cGetCurvePosition(curve.middlePosition, length);
    const int64_t secondLength = static_cast<int64_t>(length) - middleAt;

    // A middle point at either end leaves one segment without length; the
    // other segment then carries the whole curve (a curve of no length at
    // all is its middle value).
    const bool firstEmpty = middleAt == 0;
    const bool secondEmpty = secondLength == 0;
    const bool useFirst = x < middleAt ? !firstEmpty : (secondEmpty && !firstEmpty);
    if (useFirst) {
        const double slope = (static_cast<double>(middle) - top) / middleAt;
        return truncateToInt(top + x * slope);
    }
    if (secondEmpty) {
        return middle;
    }
    const double slope = (static_cast<double>(bottom) - middle) / static_cast<double>(secondLength);
    // The second line is anchored at middleAt. For example, with range 1000, points 0, 50 and 100
    // percent, middle at 50 percent of length 200, and x 150, the slope is 5 and the value is 750
    // - 0 = 750.
    return truncateToInt(x * slope - truncateToInt(middleAt * slope - middle));
}

int DynamicReceptionFunction::cGetCurveValue(VRK_CURVE curve, int length, int range, int x) {
    const int d = truncateToInt(length * 0.03125);
    return averageAround(x, d,
                         [&](int at) { return cGetCurveValueNoAvg(curve, length, range, at); });
}

int DynamicReceptionFunction::GetCurveValueNoAvg(VRK_GAINCURVE curve, int length, int range,
                                                 int x) {
    // Seven segments of this truncated width join the eight points. Position k × width holds point
    // k.
    const int width = truncateToInt(length / 7.0);
    int points[8];
    for (int k = 0; k < 8; ++k) {
        points[k] = GetPosition(curve.values[k], range);
    }
    // Under seven positions the segments have no width: the curve is flat at
    // its first point.
    if (width == 0) {
        return points[0];
    }
    // x up to width uses segment 1, and so on. Anything past 6 × width, including positions beyond
    // the length, extends segment 7. For example, with length 70, x 25 falls in segment 3, between
    // points 2 and 3.
    int k = 7;
    for (int candidate = 1; candidate <= 6; ++candidate) {
        if (static_cast<int64_t>(x) <= static_cast<int64_t>(candidate) * width) {
            k = candidate;
            break;
        }
    }
    const double slope = (static_cast<double>(points[k]) - points[k - 1]) / width;
    const double end = static_cast<double>(k) * width;
    return truncateToInt(x * slope - truncateToInt(end * slope - points[k]));
}

int DynamicReceptionFunction::GetCurveValue(VRK_GAINCURVE curve, int length, int range, int x) {
    // Integer division, as in cGetCurveValue. Below 32 positions d is 0 and no smoothing happens.
    const int d = length / 32;
    return averageAround(x, d,
                         [&](int at) { return GetCurveValueNoAvg(curve, length, range, at); });
}
