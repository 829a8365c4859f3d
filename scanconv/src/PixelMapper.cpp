/*
 * Maps each output pixel to a frame line and sample, each split into whole units and sixteenths.
 * The constructor chooses between two methods according to usesSubLineTable: it either builds a
 * table of sub-line rays (origin, slope, intercept) or precomputes the spacing, the corner and the
 * steering sine and cosine for a linear mapping. map turns the pixel into microns relative to the
 * origin pixel and hands it to the matching path. Every double is converted to an integer through
 * truncateToInteger, so a pixel too far off is reported as outside rather than overflowing.
 */
#include "PixelMapper.h"

#include <cmath>
#include <numbers>

namespace vrk::scanconv {

namespace {

constexpr double kRadiansPerMillidegree = std::numbers::pi / 180000.0;

// Doubles whose magnitude reaches this lie far outside any frame; they are
// refused before the conversion to an integer, which would be undefined.
constexpr double kIntegerLimit = 4.0e18;

bool truncateToInteger(double value, int64_t& result) {
    if (!(std::fabs(value) < kIntegerLimit))
        return false;  // also NaN
    result = static_cast<int64_t>(value);
    return true;
}

}  // namespace

std::vector<SubLine> buildSubLineTable(const ScanParameters& p) {
    const int64_t n = p.subLineCount();
    int64_t spanMicrons = 0;
    p.fanSpan(spanMicrons);
    const double span = static_cast<double>(spanMicrons);
    const double halfSector = (p.sectorAngle / 2) * kRadiansPerMillidegree;
    const double steer = p.steeringAngle * kRadiansPerMillidegree;
    const double maxSteer = p.probe.maxSteerAngle * kRadiansPerMillidegree;
    const double radius = p.probe.radius;
    // The angle in radians that the curved array subtends; zero for a flat array.
    const double arc = radius != 0.0 ? span / radius : 0.0;

    std::vector<SubLine> table(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        const double kd = static_cast<double>(k);
        // The tilt steps by the whole sector over n, not n - 1.
        double tilt = halfSector - 2.0 * halfSector * kd / static_cast<double>(n) + steer;
        // Clamped to plus or minus maxSteer. With n = 4, a half sector of 0.5 rad and no steering,
        // the tilts are 0.5, 0.25, 0 and -0.25.
        if (tilt > 0.0) {
            if (tilt > maxSteer)
                tilt = maxSteer;
        } else if (-maxSteer > tilt) {
            tilt = -maxSteer;
        }
        SubLine& s = table[static_cast<size_t>(k)];
        double direction;
        if (p.probe.radius != 0) {
            // Origins are spread over n - 1 steps from +arc/2 to -arc/2, so both ends of the arc
            // are reached, unlike the tilt.
            const double theta = arc / 2.0 - kd * arc / static_cast<double>(n - 1);
            s.x = -radius * std::sin(theta);
            s.y = radius * std::cos(theta);
            direction = theta + tilt;
        } else {
            // Origins are spread evenly from -span/2 to +span/2 along y = 0.
            s.x = kd * span / static_cast<double>(n - 1) - span / 2.0;
            s.y = 0.0;
            direction = tilt;
        }
        const double t = std::tan(direction);
        // A near-zero tangent gets a slope of 1e308 so that the division by zero is avoided.
        s.slope = std::fabs(t) > 1e-300 ? -1.0 / t : 1e308;
        s.intercept = s.y - s.slope * s.x;
        s.inverseSlope = 1.0 / s.slope;
    }
    return table;
}

PixelMapper::PixelMapper(const ScanParameters& p)
    : m_parameters(p), m_sixteenthSample(1.54e9 / (32.0 * p.samplingFrequency)) {
    if (p.usesSubLineTable()) {
        m_subLines = buildSubLineTable(p);
        return;
    }
    const double pitch = p.probe.pitch;
    const double elementGaps = static_cast<double>(p.probe.elements) - 1.0;
    // Spreads the element row over (lines - 1) x 16 sub-lines: 128 elements at pitch 300 with 128
    // lines give 18.75.
    m_subLineSpacing = pitch * elementGaps / ((static_cast<double>(p.acquiredLines) - 1.0) * 16.0);
    // Starts at the row's left element, then moves to the rectangle's left line.
    m_x0 = -(elementGaps / 2.0) * pitch + p.frameRect.left * m_subLineSpacing * 16.0;
    if (p.steeringAngle != 0) {
        const double steer = p.steeringAngle * kRadiansPerMillidegree;
        m_steerSine = std::sin(steer);
        m_steerCosine = std::cos(steer);
    }
    m_y0 = p.frameRect.top * m_sixteenthSample * m_steerCosine * 16.0;
}

PixelPosition PixelMapper::map(int32_t column, int32_t row) const {
    // The difference is taken in 64 bits so that its product with the pixel size cannot overflow.
    const double x = static_cast<double>((int64_t{column} - m_parameters.originColumn) *
                                         m_parameters.pixelWidth);
    const double y =
        static_cast<double>((int64_t{row} - m_parameters.originRow) * m_parameters.pixelHeight);
    return m_parameters.usesSubLineTable() ? mapThroughSubLines(x, y, row) : mapDirectly(x, y);
}

double PixelMapper::lateralOffset(int64_t subLine, double x, double y) const {
    const SubLine& s = m_subLines[static_cast<size_t>(subLine)];
    // The signed horizontal gap between the pixel and the ray at the pixel's depth. Its sign tells
    // which side of the ray the pixel lies on.
    return x - (y - s.intercept) * s.inverseSlope;
}

PixelPosition PixelMapper::mapThroughSubLines(double x, double y, int32_t row) const {
    const PixelPosition outside;
    const double radius = m_parameters.probe.radius;
    const double distanceSquared = x * x + y * y;
    if (radius >= 0.0) {
        // With a non-negative radius, pixels above the origin row or inside the probe's circle are
        // outside. A negative radius flips both tests.
        if (row < m_parameters.originRow || distanceSquared < radius * radius)
            return outside;
    } else {
        if (row > m_parameters.originRow || distanceSquared > radius * radius)
            return outside;
    }

    const int64_t last = static_cast<int64_t>(m_subLines.size()) - 1;
    const double first = lateralOffset(0, x, y);
    const double final = lateralOffset(last, x, y);
    // Equal signs at the first and last rays put the pixel outside the fan.
    if ((first < 0.0 && final < 0.0) || (first > 0.0 && final > 0.0))
        return outside;

    // Bisect for the lower-numbered of the two sub-lines enclosing the pixel.
    int64_t a = first < 0.0 ? 0 : last;
    int64_t b = first < 0.0 ? last : 0;
    int64_t mid = last >> 1;
    // a keeps a sub-line with a negative offset and b one with a non-negative offset; mid halves
    // the gap until it stops moving.
    for (;;) {
        if (lateralOffset(mid, x, y) < 0.0) {
            a = mid;
            mid = (mid + b) >> 1;
            if (mid == a)
                break;
        } else {
            b = mid;
            mid = (mid + a) >> 1;
            if (mid == b)
                break;
        }
    }

    const SubLine& s = m_subLines[static_cast<size_t>(mid)];
    const double dx = x - s.x;
    const double dy = y - s.y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    int64_t sixteenths;
    if (!truncateToInteger(distance / m_sixteenthSample, sixteenths))
        return outside;

    PixelPosition position;
    position.inside = true;
    position.line = (mid >> 4) - m_parameters.frameRect.left;
    position.lineFraction = static_cast<int32_t>(mid & 15);
    position.sample = (sixteenths >> 4) - m_parameters.frameRect.top;
    position.sampleFraction = static_cast<int32_t>(sixteenths & 15);
    return position;
}

PixelPosition PixelMapper::mapDirectly(double x, double y) const {
    double lateral = x - m_x0;
    double depth = y - m_y0;
    if (m_parameters.steeringAngle != 0) {
        // A steered line shifts by y times tan(steer) and stretches depth by 1 / cos(steer).
        lateral += y * m_steerSine / m_steerCosine;
        depth /= m_steerCosine;
    }
    int64_t lineSixteenths;
    int64_t sampleSixteenths;
    if (!truncateToInteger(lateral / m_subLineSpacing, lineSixteenths) ||
        !truncateToInteger(depth / m_sixteenthSample, sampleSixteenths)) {
        return PixelPosition{};
    }
    // Already relative to the rectangle: x0 and y0 start at its corner.
    PixelPosition position;
    position.inside = true;
    position.line = lineSixteenths / 16;
    position.lineFraction = static_cast<int32_t>(lineSixteenths & 15);
    position.sample = sampleSixteenths / 16;
    position.sampleFraction = static_cast<int32_t>(sampleSixteenths & 15);
    return position;
}

}  // namespace vrk::scanconv
