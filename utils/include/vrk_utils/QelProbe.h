#pragma once

#include <cstddef>
#include <cstdint>

// One transducer probe: name, id, array geometry, frequencies, limits and
// motor figures. The whole acquisition chain shares this record; the probe
// information file holds its first kProbeInfoRecordSize bytes.
struct QelProbe {
    char name[80];     // NUL-terminated
    int32_t id;        // -1: no probe selected
    int32_t type;      // 0 curved, 1 linear, 2 phased array
    int32_t elements;  // element count
    int32_t pitch;     // microns
    int32_t radius;    // radius of curvature, microns
    int32_t centerFrequency;
    int32_t bandwidth;
    int32_t apexOffset;        // phased arrays
    int32_t maxSteerAngle;     // millidegrees
    int32_t maxFocusDistance;  // microns
    int32_t minLineDuration;
    int32_t minFocusDistDoppler;  // microns
    int32_t pinOffset;            // 0..255, added to element numbers to reach connector pins
    int32_t motorFov;
    int32_t reserved[4];
    int32_t motorSteps;
    int32_t motorRadius;
    int32_t motorTbp;
    int32_t motorHome;
    int32_t reserved2;
    int32_t muxBankCount;    // receive MUX banks; 0: the focus table's fallback applies
    int32_t txChannelCount;  // transmit channels elements wrap over; 0: the shoot table's fallback
};

enum QelProbeType : int32_t { PROBE_CURVED = 0, PROBE_LINEAR = 1, PROBE_PHASED = 2 };

// Bytes of a probe record stored in the probe information file.
inline constexpr size_t kProbeInfoRecordSize = 164;

static_assert(sizeof(QelProbe) == 180);
static_assert(offsetof(QelProbe, id) == 80);
static_assert(offsetof(QelProbe, pinOffset) == 128);
static_assert(offsetof(QelProbe, reserved) == 136);
static_assert(offsetof(QelProbe, motorTbp) == 160);
static_assert(offsetof(QelProbe, motorHome) == kProbeInfoRecordSize);
static_assert(offsetof(QelProbe, txChannelCount) == 176);
