/*
 * Computes per-entry focusing delays for an aperture of 2 × halfAperture elements, in ticks of osr
 * times the sample clock, with a formula chosen by probe type. create and createTx size the table
 * through allocate, fill it, then set bounds one tick outside the extreme delays; offsetDelays
 * shifts delays and bounds together. create also appends each table to the static dump file when
 * one is set.
 */
#include <vrk_seq/TimeDelays.h>
#include <vrk_utils/NumericGuards.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "LineKindsAndBoardLimits.h"

using vrk::saturateToInt;
using vrk::truncateToInt;
using vrk::seq::kSampleClock;

// Null turns dumping off; Shoot also writes a transmit header to it.
FILE* TimeDelays::m_tdFileStorage = nullptr;

namespace {

constexpr double kRadiansPerMillidegree = 1.7453292519943296e-5;
constexpr double kPi = 3.14159265358979323846;

// Ticks per second of the delay clock: osr times the sample clock.
double tickRate(int osr) {
    return static_cast<double>(static_cast<int64_t>(osr) * kSampleClock);
}

// Rounds halves upward, e.g. 2.5 to 3 and −2.5 to −2.
int nearestTick(double value) {
    return truncateToInt(std::floor(value + 0.5));
}

// Remainder of the centre in tenths of an element, truncating toward zero.
int centreFraction(int centre) {
    return centre % 10;
}

// Distance of entry k from the aperture centre in tenths of an element.
int64_t tenthsFromCentre(int k, int halfAperture, int fraction) {
    // E.g. halfAperture 4, fraction 0: entry 3 is at 0, entries 0 and 7 at −30 and +40; with
    // fraction 5 they run from −35 to +35.
    return 10 * (static_cast<int64_t>(k) - halfAperture + 1) - fraction;
}

// Centre of the aperture counted in elements from entry 0.
double phasedCentre(int centre, int halfAperture) {
    // (2 × halfAperture − 1) / 2 is integer division, so the centre is entry halfAperture − 1 plus
    // the tenths; e.g. halfAperture 4, centre 125 gives 3.5.
    return 0.1 * centreFraction(centre) + (2 * halfAperture - 1) / 2;
}

// The focal point of a line steered by angle millidegrees at distance
// microns, across and along the probe's axis.
struct FocalPoint {
    double lateral;
    double depth;
};

FocalPoint focalPoint(int distance, int angle) {
    const double theta = angle * kRadiansPerMillidegree;
    const double d = distance;
    // Angle 0 puts the focus straight ahead: lateral 0, depth equal to distance.
    return {d * std::sin(theta), d * std::cos(theta)};
}

}  // namespace

TimeDelays::TimeDelays(const QelProbe* probe) : m_probe(probe) {}

TimeDelays::~TimeDelays() {
    release();
}

bool TimeDelays::allocate(int halfAperture) {
    // A negative half aperture describes no aperture: it is treated as 0.
    m_halfAperture = std::max(halfAperture, 0);
    m_delays.clear();
    // With no entries getDelays returns nullptr and the bounds keep their old values.
    if (m_halfAperture < 1) {
        return false;
    }
    try {
        m_delays.assign(2 * static_cast<size_t>(m_halfAperture), 0);
    } catch (const std::bad_alloc&) {
        m_delays.clear();
        return false;
    }
    return true;
}

int TimeDelays::create(int centre, int distance, int angle, int halfAperture, int soundSpeed,
                       int osr, const int* customDelays, int zeroPairs) {
    if (m_probe == nullptr) {
        return 0;
    }
    // An empty aperture returns 0 before any estimate or dump.
    if (!allocate(halfAperture)) {
        return 0;
    }
    const int n = m_halfAperture;
    // Without a sound speed (the blank line's record) the delays mean
    // nothing; the table stays 0 rather than dividing by it.
    if (soundSpeed != 0) {
        switch (m_probe->type) {
            case PROBE_CURVED:
                estimateTimeDelays_ConvexArray(centre, distance, angle, n, osr, soundSpeed);
                break;
            case PROBE_LINEAR:
                estimateTimeDelays_LinearArray(centre, distance, angle, n, osr, soundSpeed);
                break;
            case PROBE_PHASED:
                // Phased probes without an apex offset use the linear formula; unknown probe types
                // keep a zero table.
                if (m_probe->apexOffset != 0) {
                    estimateTimeDelays_PhasedArray1(centre, distance, angle, n, osr, soundSpeed);
                } else {
                    estimateTimeDelays_LinearArray(centre, distance, angle, n, osr, soundSpeed);
                }
                break;
            default:
                break;
        }
    }
    // Clears the innermost pairs, entries n − 1 − j and n + j; e.g. n = 4, zeroPairs 2 clears
    // entries 2 to 5, and counts beyond n clear all.
    const int zeroed = std::clamp(zeroPairs, 0, n);
    for (int j = 0; j < zeroed; ++j) {
        m_delays[static_cast<size_t>(n - 1 - j)] = 0;
        m_delays[static_cast<size_t>(n + j)] = 0;
    }
    if (customDelays != nullptr) {
        // Custom delays replace every entry, computed or zeroed, and must hold 2 × n values.
        std::copy(customDelays, customDelays + 2 * static_cast<size_t>(n), m_delays.begin());
    }
    calculateBoundingDelays();
    if (m_tdFileStorage != nullptr) {
        writeDump(centre, distance, angle, osr);
    }
    return 1;
}

int TimeDelays::createTx(int centre, int distance, int angle, int halfAperture, int soundSpeed,
                         int osr) {
    if (m_probe == nullptr) {
        return 0;
    }
    // Uses the first phased formula whatever the probe type, and returns 1 even for an empty
    // aperture.
    if (allocate(halfAperture) && soundSpeed != 0) {
        estimateTimeDelays_PhasedArray1(centre, distance, angle, m_halfAperture, osr, soundSpeed);
    }
    calculateBoundingDelays();
    return 1;
}

int TimeDelays::createRx(int centre, int distance, int angle, int halfAperture, int soundSpeed,
                         int osr) {
    return createTx(centre, distance, angle, halfAperture, soundSpeed, osr);
}

const int* TimeDelays::getDelays() const {
    return m_delays.empty() ? nullptr : m_delays.data();
}

int TimeDelays::getTableSize(int halfAperture) {
    return saturateToInt(8 * static_cast<int64_t>(halfAperture));
}

int TimeDelays::getTimeTillCenterAperture() const {
    if (m_halfAperture < 1 || m_delays.empty()) {
        return 0;
    }
    const int64_t n = m_halfAperture;
    // Mean of the two central entries, in 64 bits, from the lower bound; e.g. entries 10 and 14
    // with bound 0 give 12.
    const int64_t centre = (static_cast<int64_t>(m_delays[static_cast<size_t>(n - 1)]) +
                            m_delays[static_cast<size_t>(n)]) /
                           2;
    return saturateToInt(centre - m_minDelay);
}

void TimeDelays::zeroBase(int v) {
    for (int& delay : m_delays) {
        delay = saturateToInt(static_cast<int64_t>(delay) - v);
    }
}

void TimeDelays::offsetDelays(int v) {
    zeroBase(v);
    // Passing the lower bound as v leaves the smallest delay at 1 and the lower bound at 0.
    m_minDelay = saturateToInt(static_cast<int64_t>(m_minDelay) - v);
    m_maxDelay = saturateToInt(static_cast<int64_t>(m_maxDelay) - v);
}

void TimeDelays::release() {
    m_delays.clear();
    m_delays.shrink_to_fit();
}

void TimeDelays::calculateBoundingDelays() {
    if (m_halfAperture < 1 || m_delays.empty()) {
        return;
    }
    const auto [smallest, largest] = std::minmax_element(m_delays.begin(), m_delays.end());
    // E.g. delays −3, 0 and 5 give bounds −4 and 6.
    m_minDelay = saturateToInt(static_cast<int64_t>(*smallest) - 1);
    m_maxDelay = saturateToInt(static_cast<int64_t>(*largest) + 1);
}

void TimeDelays::writeDump(int centre, int distance, int angle, int osr) const {
    std::fprintf(m_tdFileStorage, "el:%d dist:%d ang:%d apt:%d osr:%d\n", centre, distance, angle,
                 2 * m_halfAperture, osr);
    for (int delay : m_delays) {
        std::fprintf(m_tdFileStorage, "%d ", delay);
    }
    std::fprintf(m_tdFileStorage, "\n");
}

void TimeDelays::estimateTimeDelays_LinearArray(int centre, int distance, int angle,
                                                int halfAperture, int osr, int soundSpeed) {
    const auto [lateral, depth] = focalPoint(distance, angle);
    const double speed = soundSpeed * 1e6;
    const double fs = tickRate(osr);
    const int fraction = centreFraction(centre);
    const double r0 = std::sqrt(depth * depth + lateral * lateral);
    for (int k = 0; k < 2 * halfAperture; ++k) {
        const double x =
            static_cast<double>(tenthsFromCentre(k, halfAperture, fraction) * m_probe->pitch) * 0.1;
        const double r = std::sqrt((x + lateral) * (x + lateral) + depth * depth);
        // Each delay is (r0 − r) / speed × fs, so entries farther from the focus than r0 go below
        // 0; at angle 0 with a whole-element centre, entry halfAperture − 1 gets 0 and the others
        // 0 or less.
        m_delays[static_cast<size_t>(k)] = truncateToInt(-(r / speed) * fs - (-(r0 / speed) * fs));
    }
}

void TimeDelays::estimateTimeDelays_ConvexArray(int centre, int distance, int angle,
                                                int halfAperture, int osr, int soundSpeed) {
    const double radius = m_probe->radius;
    const int elements = m_probe->elements;
    // Without a radius or elements there is no arc to place the elements on.
    if (m_probe->radius == 0 || elements == 0) {
        return;
    }
    const double aperture = static_cast<double>(static_cast<int64_t>(m_probe->pitch) * elements);
    // elements cancels: alpha is the arc angle of one pitch on the radius in millidegrees, which
    // phi turns back into radians.
    const double alpha = (aperture * 180000) / (radius * kPi) / elements;
    const auto [lateral, depth] = focalPoint(distance, angle);
    const double speed = soundSpeed * 1e6;
    const double fs = tickRate(osr);
    const int fraction = centreFraction(centre);
    // Uses 40000 in place of tickRate; with a 40 MHz sample clock this equals −(r0 / speed) × fs,
    // giving the same (r0 − r) / speed × fs form as the linear array.
    const double reference = std::sqrt(depth * depth + lateral * lateral) * osr * (-40000) /
                             (static_cast<double>(soundSpeed) * 1000);
    for (int k = 0; k < 2 * halfAperture; ++k) {
        const double phi = static_cast<double>(tenthsFromCentre(k, halfAperture, fraction)) *
                           alpha * 0.1 * kRadiansPerMillidegree;
        const double dx = radius * std::sin(phi) + lateral;
        // Entry k sits at (R sin φ, R (cos φ − 1)), on an arc through the centre at (0, 0).
        const double dz = radius * (std::cos(phi) - 1) - depth;
        const double r = std::sqrt(dx * dx + dz * dz);
        m_delays[static_cast<size_t>(k)] = truncateToInt(-(r / speed) * fs - reference);
    }
}

void TimeDelays::estimateTimeDelays_PhasedArray1(int centre, int distance, int angle,
                                                 int halfAperture, int osr, int soundSpeed) {
    // The formula is written relative to the distance; a focus on the face
    // itself has no defined delays and leaves the table at 0.
    if (distance == 0) {
        return;
    }
    const double a0 = phasedCentre(centre, halfAperture);
    const double s = std::sin(-(angle * kRadiansPerMillidegree));
    const double d = distance;
    const double pitch = m_probe->pitch;
    const double fs = tickRate(osr);
    const double time = d / (soundSpeed * 1e6);
    const double u = pitch * a0 / d;
    // firstDistance is entry 0's distance to the focus over d, so delays are measured from entry
    // 0, which comes out at 0.
    const double firstDistance = std::sqrt(1 + 2 * s * u + u * u);
    for (int k = 0; k < 2 * halfAperture; ++k) {
        // v is entry k's offset from the centre over d; the square root below is its distance to
        // the focus over d.
        const double v = (k - a0) * pitch / d;
        m_delays[static_cast<size_t>(k)] =
            nearestTick(fs * time * (firstDistance - std::sqrt(1 + v * v - 2 * v * s)));
    }
}

void TimeDelays::estimateTimeDelays_PhasedArray2(int, int distance, int angle, int halfAperture,
                                                 int osr, int soundSpeed) {
    const double theta = -(angle * kRadiansPerMillidegree);
    const double tangent = std::tan(theta);
    // Distance 0 or angle 0 (tangent 0) would divide by zero in q, so the table stays 0.
    if (distance == 0 || tangent == 0) {
        return;
    }
    const double pitch = m_probe->pitch * 1e-6;
    const double d = distance * 1e-6;
    const double c = soundSpeed;
    const double fs = tickRate(osr);
    const double u2 = pitch * std::sin(theta) / c;
    // Pitch and distance are scaled by 1e-6; each delay is a steering step k × u2 plus a term that
    // is 0 at entries 0 and last.
    const double q = c * u2 * u2 / (2 * d * tangent * tangent);
    const int last = 2 * halfAperture - 1;
    for (int k = 0; k <= last; ++k) {
        m_delays[static_cast<size_t>(k)] =
            nearestTick(fs * (k * u2 + q * k * static_cast<double>(last - k)));
    }
}

void TimeDelays::estimateTimeDelays_PhasedArray3(int centre, int distance, int angle,
                                                 int halfAperture, int osr, int soundSpeed) {
    if (distance == 0) {
        return;
    }
    const double theta = angle * kRadiansPerMillidegree;
    const double a0 = phasedCentre(centre, halfAperture);
    const double pitch = m_probe->pitch * 1e-6;
    const double d = distance * 1e-6;
    const double c = soundSpeed;
    const double fs = tickRate(osr);
    const double cosine = std::cos(theta);
    for (int k = 0; k < 2 * halfAperture; ++k) {
        const double x = (k - a0) * pitch;
        // A steering term plus a focusing term growing with x² and weakened by cos²θ.
        m_delays[static_cast<size_t>(k)] =
            nearestTick(fs * (x * std::sin(-theta) / c - x * x * cosine * cosine / (2 * c * d)));
    }
}

void TimeDelays::estimateTimeDelays_PhasedArray4(int centre, int, int angle, int halfAperture,
                                                 int osr, int soundSpeed) {
    const double a0 = phasedCentre(centre, halfAperture);
    const double pitch = m_probe->pitch * 1e-6;
    const double steering = std::sin(-(angle * kRadiansPerMillidegree));
    const double fs = tickRate(osr);
    // Only the first half is computed; entry 2h − 1 − k gets entry k's negated delay, and distance
    // is ignored.
    for (int k = 0; k < halfAperture; ++k) {
        const int delay = nearestTick(fs * (k - a0) * pitch * steering / soundSpeed);
        m_delays[static_cast<size_t>(k)] = delay;
        m_delays[static_cast<size_t>(2 * halfAperture - 1 - k)] =
            saturateToInt(-static_cast<int64_t>(delay));
    }
}

void TimeDelays::estimateTimeDelays_PhasedArray5(int centre, int, int angle, int halfAperture,
                                                 int osr, int soundSpeed) {
    const double a0 = phasedCentre(centre, halfAperture);
    const double pitch = m_probe->pitch * 1e-6;
    const double steering = std::sin(-(angle * kRadiansPerMillidegree));
    const double fs = tickRate(osr);
    for (int k = 0; k < 2 * halfAperture; ++k) {
        // Steering only: delays grow linearly with the offset from a0, and distance is ignored.
        m_delays[static_cast<size_t>(k)] =
            nearestTick(fs * (k - a0) * pitch * steering / soundSpeed);
    }
}
