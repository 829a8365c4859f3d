#pragma once

#include <cstdint>

class DynamicReceptionFunction;

// One receive as a sequencer describes it; FocusTable::add turns it into a
// focus table entry. FocusTable::initInfo prepares it.
struct focusInfo {
    int32_t key;                // FocusTable::createIndex form
    int32_t centerElement;      // aperture centre in tenths of an element, without the pin offset
    int32_t focusDistance;      // microns
    int32_t angle;              // millidegrees
    int32_t aperture;           // half aperture in elements
    int32_t halfApertureShift;  // MUX-only entries: shift of the two channel halves
    int32_t soundSpeed;         // m/s
    int32_t reuseAddress;       // the entry shares the table rows of the entry before it
    int32_t channels;           // receive channels of the board, 32 or 64
    DynamicReceptionFunction*
        apertureCurve;      // half aperture per 100 microns; null = fixed aperture
    int32_t* customDelays;  // receive delays in; CW entries write their delays out here
};
