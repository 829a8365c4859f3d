#pragma once

#include <vrk_seq/RaylineParameterSet.h>

namespace vrk::seq {

// What one rayline record of the custom sequencer holds, gathered from the
// shoot, focus, gain, filter and FIR tables.
struct RaylineFields {
    int duration = 0;  // line duration in 25 ns ticks
    int shootEndTime = 0;
    int compoundAddress = 0;
    int compoundSize = 0;
    int tgcAddress = 0;
    int tgcSize = 0;
    int lateralGain = 0;
    int focusAddress = 0;
    int focusRows = 0;
    int fifoLoadTime = 0;
    // Banks A to C of the FIR filters; bank D is unused.
    int firAddress[3] = {};
    int firLength[3] = {};
    int firShift[3] = {};
    int firDecimation[3] = {};
    int decimation = 0;
    int extraTicks = 0;  // the line's extra depth, in ticks
    int lineType = 0;
    int lineBytes = 0;
    bool tagFirst = false;
    bool wide = false;  // the third board generation's wide record
};

// Writes the record of `line` (its fixed and table fields, in parts 0 to 2)
// from the fields alone.
void packRayline(RaylineParameterSet& table, int line, const RaylineFields& f);

}  // namespace vrk::seq
