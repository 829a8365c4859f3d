#pragma once

#include <cstdint>

// One transmit event as a sequencer describes it; ShootTable::add turns it
// into a shoot table entry. ShootTable::initInfo clears it.
struct shootInfo {
    int32_t key;            // ShootTable::createIndex form
    int32_t centerElement;  // aperture centre in tenths of an element, without the pin offset
    int32_t focusDistance;  // microns
    int32_t angle;          // millidegrees
    int32_t aperture;       // half aperture in elements; the table caps it and writes it back
    int32_t soundSpeed;     // m/s
    int32_t frequency;      // Hz
    char pulseCode[96];     // '+' drive positive, '-' drive negative, else idle; NUL-terminated
    int32_t adjustedDelay;
    int32_t zeroDelayPairs;   // element pairs around the centre fired without delay
    int32_t* elementEnables;  // per element, 0 = off; null = all on
    int32_t* customDelays;    // two per half-aperture element; null = computed
};
