#pragma once

#include <cstddef>
#include <cstdint>

// The records through which a client describes a custom sequence. They cross
// the library boundary by value, so their byte layout is part of the
// interface: 32-bit little-endian integers on 32-bit boundaries and each bool
// one byte. Bools that follow each other share a 32-bit word (the receive
// record's useApertureCurve and useCustomDelays are bytes 36 and 37); the
// bytes up to the next integer are padding. The offsets checked at the end
// of this header are the layout. Units are those of the sequencer records
// that receive them. Default construction zeroes every field.

// Apertures are taken as aperture / 2 elements either side of the centre
// element (centerElement / 10): those from the centre - aperture / 2 + 1 up
// to the centre + aperture / 2. An odd aperture loses one element (3 acts
// as 2), and a transmit aperture beyond 64 elements (128 with transmit
// master firmware 3 or 4) is cut to it.

// One transmit event.
struct ravoTransmitParams {
    int32_t centerElement = 0;  // aperture centre, tenths of an element
    int32_t aperture = 0;       // transmit aperture, elements (see above)
    int32_t focusDistance = 0;  // microns
    int32_t angle = 0;          // steering angle, millidegrees
    int32_t frequency = 0;      // Hz
    char pulseCode[96] = {};    // NUL-terminated within the field
    int32_t soundSpeed = 0;     // m/s, 300 to 12000 (read where it makes an entry)
    bool useCustomDelays = false;
    int32_t customDelays[128] = {};  // per-element delays, used with useCustomDelays
    int32_t shootIndex = 0;          // shoot entry to reuse; -1 creates one from this record
    bool useElementMask = false;
    int32_t elementMask[128] = {};  // per-element enables (0 = off), used with useElementMask
    bool extendedTransmit = false;  // the line only transmits
};

// One receive event.
struct ravoReceiveParams {
    int32_t centerElement = 0;     // aperture centre, tenths of an element
    int32_t aperture = 0;          // receive aperture, elements (see above)
    int32_t angle = 0;             // steering angle, millidegrees
    int32_t curveDepth = 0;        // microns over which the aperture grows
    int32_t acquisitionDepth = 0;  // microns acquired by the line
    int32_t extraDepth = 0;        // microns of listening time after the acquisition
    int32_t soundSpeed = 0;        // m/s, 300 to 12000
    int32_t channelMaskLow = 0;    // enables of channels 0 to 31
    int32_t channelMaskHigh = 0;   // enables of channels 32 to 63
    bool useApertureCurve = false;
    bool useCustomDelays = false;
    // Per-element delays, used with useCustomDelays. The board's focus FIFO
    // holds start delays spread over at most 1999 steps (latest less
    // earliest): a receive whose delays, custom or from the aperture's
    // geometry, spread further is refused.
    int32_t customDelays[64] = {};
    int32_t lineDuration = 0;  // ns; 0 = computed from the depths
    int32_t lateralGain = 0;
    int32_t tgcIndex = 0;    // gain entry, in the order of the addTGC calls
    int32_t focusIndex = 0;  // focus entry to reuse; -1 creates one from this record
    // The sampling frequency (40 MHz) and the line's byte count are halved
    // this many times: 0: 40 MHz, 1: 20, 2: 10, 3: 5, 4: 2.5, 5: 1.25,
    // 6: 0.625 MHz. B and RF data take 0 to 3, the other formats 0 to 6.
    int32_t decimation = 0;
};

// Data kind of a line; it decides the sample width of the line's data.
// Samples are little-endian and taken at 40 MHz / 2^receive.decimation
// (see ravo::addLine). B and M samples are the compression table's
// 8-bit output (0 to 255): a B sample carries it in a 16-bit field. The
// simulated board writes one 8-bit echo value into every byte of a sample
// of any kind (a B sample of echo e reads e x 257), so the low byte of each
// sample holds the echo there.
enum ravoDataFormat : int32_t {
    ravoBData = 0,        // 16-bit samples
    ravoMData = 1,        // 8-bit samples
    ravoDopplerData = 2,  // 16-bit samples
    ravoColorData = 3,    // 32-bit samples
    ravoRFData = 4,       // 16-bit samples
};
// Clients pass these as numbers: they never change.
static_assert(ravoBData == 0 && ravoMData == 1 && ravoDopplerData == 2 && ravoColorData == 3 &&
              ravoRFData == 4);

// Gain curve in percent, laid out as VRK_CURVE.
struct TGC_CURVE {
    int32_t top = 0;
    int32_t middle = 0;
    int32_t bottom = 0;
    int32_t middlePosition = 0;  // percent of the depth range
};

static_assert(sizeof(bool) == 1);
static_assert(sizeof(ravoTransmitParams) == 1160);
static_assert(offsetof(ravoTransmitParams, frequency) == 16);
static_assert(offsetof(ravoTransmitParams, pulseCode) == 20);
static_assert(offsetof(ravoTransmitParams, soundSpeed) == 116);
static_assert(offsetof(ravoTransmitParams, useCustomDelays) == 120);
static_assert(offsetof(ravoTransmitParams, customDelays) == 124);
static_assert(offsetof(ravoTransmitParams, shootIndex) == 636);
static_assert(offsetof(ravoTransmitParams, useElementMask) == 640);
static_assert(offsetof(ravoTransmitParams, elementMask) == 644);
static_assert(offsetof(ravoTransmitParams, extendedTransmit) == 1156);

static_assert(sizeof(ravoReceiveParams) == 316);
static_assert(offsetof(ravoReceiveParams, curveDepth) == 12);
static_assert(offsetof(ravoReceiveParams, soundSpeed) == 24);
static_assert(offsetof(ravoReceiveParams, channelMaskHigh) == 32);
static_assert(offsetof(ravoReceiveParams, useApertureCurve) == 36);
static_assert(offsetof(ravoReceiveParams, useCustomDelays) == 37);
static_assert(offsetof(ravoReceiveParams, customDelays) == 40);
static_assert(offsetof(ravoReceiveParams, lineDuration) == 296);
static_assert(offsetof(ravoReceiveParams, tgcIndex) == 304);
static_assert(offsetof(ravoReceiveParams, focusIndex) == 308);
static_assert(offsetof(ravoReceiveParams, decimation) == 312);

static_assert(sizeof(ravoDataFormat) == 4);
static_assert(sizeof(TGC_CURVE) == 16);
static_assert(offsetof(TGC_CURVE, middlePosition) == 12);
