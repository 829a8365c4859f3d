#pragma once

#include <cstdint>

// The options of one line of a custom sequence, passed by value to
// SequencerCustom::AddCustomLine beside the line's transmit and receive.
struct customSequenceInfo {
    int32_t shootIndex;        // shoot table entry of the line; -1 = create one from the shootInfo
    int32_t focusIndex;        // focus table entry of the line; -1 = create one from the focusInfo
    int32_t curveDepth;        // microns over which the receive aperture grows (useApertureCurve)
    int32_t acquisitionDepth;  // microns acquired by the line
    int32_t extraDepth;        // microns of listening time after the acquisition, without samples
    int32_t lateralGain;       // lateral TGC value of the line
    int32_t channelMaskLow;    // channels 0-31 in use (bit set = used)
    int32_t channelMaskHigh;   // channels 32-63 in use
    bool useApertureCurve;     // focused receive with a growing aperture; false = unfocused
    int32_t decimation;        // the sampling frequency (40 MHz) and the line's byte count
                               // are halved this many times
    int32_t soundSpeed;        // m/s, for the depth-to-time conversions
    int32_t lineDuration;      // ns; 0 = computed from the depths
    int32_t tgcIndex;          // gain table entry, in the order of the AddTGC calls
    bool extendedTransmit;     // the line only transmits (no samples); needs a lineDuration
};
