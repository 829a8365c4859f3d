#pragma once

#include <vector>

#include "GrayImageFiles.h"
#include "LineData.h"

namespace vrk::example {

// What the scan converter needs to know of a probe (microns).
struct ProbeGeometry {
    int elements = 0;
    int pitch = 0;
    int radius = 0;  // 0 for a flat array
};

// The geometry of a probe of examples/settings/probes.xml by its code: the
// linear and the curved array, which a sequence of one line per element
// scans. False for any other probe.
bool probeGeometry(int probeCode, ProbeGeometry& geometry);

// Scan-converts the lines (one per element, samples at samplingFrequency)
// into an image `width` pixels wide with square pixels, the array's centre
// in the middle column and the nearest depth in the first row; the height
// follows from the depth of the lines.
bool scanConvert(const ProbeGeometry& probe, const LineData& data, int samplingFrequency, int width,
                 GrayImage& image);

}  // namespace vrk::example
