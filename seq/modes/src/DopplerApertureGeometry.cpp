#include <vrk_seq/DopplerApertureGeometry.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kRadiansPerMdeg = 1.7453292519943296e-5;
constexpr double kMdegPerRadian = 57295.77951308232;

// Truncated toward zero; values an int cannot hold (and NaN) are held at its
// ends (NaN at 0).
int truncated(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(std::trunc(value), double{INT_MIN}, double{INT_MAX}));
}

}  // namespace

DopplerApertureGeometry::DopplerApertureGeometry() = default;

DopplerApertureGeometry::~DopplerApertureGeometry() = default;

void DopplerApertureGeometry::reset() {
    records.clear();
    focalDistance = 0;
    angleRad = 0.0;
    angleMdeg = 0.0;
    elementCount = 0;
    pitch = 0.0;
    arrayWidth = 0.0;
    centerIndex = 0.0;
    halfWidth = 0.0;
    txCenter = 0;
    rxCenter = 0;
    geometryLineDensity = 1;
}

void DopplerApertureGeometry::setGeometry(int elements, int lineDensity, int elementPitch,
                                          int focusDistance, double angle) {
    elementCount = elements;
    geometryLineDensity = lineDensity;
    pitch = elementPitch;
    focalDistance = focusDistance;
    angleMdeg = angle;
    arrayWidth = static_cast<double>((int64_t{elements} - 1) * elementPitch);
    centerIndex = (elements - 1) * 0.5;
    halfWidth = arrayWidth * 0.5;
    angleRad = angle * kRadiansPerMdeg;
}

void DopplerApertureGeometry::addRecord(const Record& record) {
    records.push_back(record);
}

DopplerApertureGeometry::Record DopplerApertureGeometry::getRecord(int i) const {
    if (i < 0 || i >= recordCount()) {
        return Record{kNone, 0, 0, 0, 0, 0};
    }
    return records[static_cast<size_t>(i)];
}

int DopplerApertureGeometry::distanceTo(int element) const {
    const double x = focalDistance * std::cos(angleRad);
    const double y = focalDistance * std::sin(angleRad) - (halfWidth - (element + 0.5) * pitch);
    return truncated(std::sqrt(x * x + y * y));
}

int DopplerApertureGeometry::angleTo(int element) const {
    const double x = focalDistance * std::cos(angleRad);
    const double y = focalDistance * std::sin(angleRad) - (halfWidth - (element + 0.5) * pitch);
    const double distance = std::sqrt(x * x + y * y);
    // An element at the focal point itself has no direction to it.
    if (!(distance > 0.0)) {
        return 0;
    }
    return truncated(std::asin(y / distance) * kMdegPerRadian);
}

void DopplerApertureGeometry::computeRecords() {
    for (Record& record : records) {
        record.distance = distanceTo(record.center);
        record.angle = angleTo(record.center);
    }
}

int DopplerApertureGeometry::lineOf(int element) const {
    if (elementCount == 0) {
        return 0;
    }
    return truncated(static_cast<double>(geometryLineDensity) * element / elementCount);
}

bool DopplerApertureGeometry::separateApertures() {
    // The first element above every group so far, and the lowest element of
    // any of them.
    int64_t next = 0;
    int64_t lowest = INT64_MAX;
    const int64_t limit = int64_t{elementCount} - 1;
    for (Record& record : records) {
        // A group spans centre - half + 1 to centre + half. One that lies
        // wholly below the groups before it shares no element with them;
        // any other starts no lower than the first element they left free,
        // so no element both transmits and receives. When that carries it
        // past the probe's last element, the groups cannot be separated.
        const int64_t half = record.halfAperture;
        int64_t lo = int64_t{record.center} - half + 1;
        int64_t center = record.center;
        if (int64_t{record.center} + half >= lowest) {
            lo = std::max(lo, next);
            center = std::max(center, lo + half - 1);
        }
        const int64_t hi = std::max(center + half, center);
        if (center != record.center && hi > limit) {
            return false;
        }
        record.center = static_cast<int32_t>(std::clamp<int64_t>(center, INT_MIN, INT_MAX));
        lowest = std::min(lowest, lo);
        next = std::max(next, hi + 1);
    }
    return true;
}
