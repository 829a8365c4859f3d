#pragma once

#include <vrk_utils/QelProbe.h>

#include <cstdio>

namespace modestest {

// The probes of the sample settings (examples/settings/probes.xml), as the
// acquisition engine fills their records: a linear, a curved, a phased and a
// motorised curved array. Tests change single fields where a case needs it.

inline QelProbe makeProbe(const char* name, int id, int type, int elements, int pitch, int radius,
                          int centerFrequency, int maxFocusDistance, int maxSteerAngle) {
    QelProbe probe{};
    std::snprintf(probe.name, sizeof probe.name, "%s", name);
    probe.id = id;
    probe.type = type;
    probe.elements = elements;
    probe.pitch = pitch;
    probe.radius = radius;
    probe.centerFrequency = centerFrequency;
    probe.bandwidth = 60;
    probe.maxFocusDistance = maxFocusDistance;
    probe.maxSteerAngle = maxSteerAngle;
    probe.minFocusDistDoppler = 10000;
    return probe;
}

inline QelProbe linearProbe() {
    QelProbe probe = makeProbe("linear-128", 1, PROBE_LINEAR, 128, 300, 0, 7500000, 60000, 20000);
    probe.bandwidth = 70;
    probe.minFocusDistDoppler = 5000;
    return probe;
}

inline QelProbe curvedProbe() {
    return makeProbe("curved-128", 2, PROBE_CURVED, 128, 475, 60000, 3500000, 200000, 0);
}

inline QelProbe phasedProbe() {
    return makeProbe("phased-64", 3, PROBE_PHASED, 64, 300, 0, 2500000, 240000, 45000);
}

inline QelProbe motorProbe() {
    QelProbe probe = makeProbe("motor-curved-128", 4, PROBE_CURVED, 128, 300, 40000, 5000000, 150000, 0);
    probe.motorFov = 60000;
    probe.motorRadius = 25000;
    probe.motorSteps = 512;
    probe.motorHome = 256;
    probe.motorTbp = 2000;
    return probe;
}

// The record of an empty connector: id -1.
inline QelProbe noProbe() {
    QelProbe probe{};
    probe.id = -1;
    return probe;
}

}  // namespace modestest
