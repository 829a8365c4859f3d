/*
 * Maps a probe code to its element count, pitch and radius, and scan-converts line data with the
 * wensa converter. scanConvert derives a square pixel size, the image height and, for a curved
 * array, a negative origin row from the lines' depth and the probe geometry. It then scales the
 * samples to 8 bits and passes the geometry and both buffers to the converter.
 */
#include "ScanConversion.h"

#include <wensa/wensa.h>

#include <cmath>

namespace vrk::example {

bool probeGeometry(int probeCode, ProbeGeometry& geometry) {
    // Only codes 1 and 2 fill geometry; any other code leaves it unchanged.
    if (probeCode == 1) {
        geometry = {128, 300, 0};  // "linear-128"
        return true;
    }
    if (probeCode == 2) {
        geometry = {128, 475, 60000};  // "curved-128"
        return true;
    }
    return false;
}

bool scanConvert(const ProbeGeometry& probe, const LineData& data, int samplingFrequency, int width,
                 GrayImage& image) {
    if (data.lines < 2 || data.samplesPerLine < 2 || samplingFrequency <= 0 || width < 2 ||
        probe.elements < 2 || probe.pitch <= 0 || probe.radius < 0) {
        return false;
    }
    // The round trip is halved: 1040 samples at 20 MHz give 1040*1.54e9/4e7 = 40040 microns.
    const double depth = data.samplesPerLine * 1.54e9 / (2.0 * samplingFrequency);  // microns
    // The same size in x and y, so that distances in the image are true.
    int pixel = 0;
    int originRow = 0;
    int height = 0;
    if (probe.radius == 0) {
        const double fieldWidth = (probe.elements - 1.0) * probe.pitch;
        // For 128 elements of 300 microns over 512 columns: 38100/511 rounds up to 75, and the
        // height is 40040/75+1 = 534.
        pixel = static_cast<int>(std::ceil(fieldWidth / (width - 1)));
        height = static_cast<int>(depth / pixel) + 1;
    } else {
        // The apex lies above the image: the arc's top edge is the first row.
        const double halfArc = (probe.elements - 1.0) * probe.pitch / (2.0 * probe.radius);
        const double top = probe.radius * std::cos(halfArc);
        const double farthest = probe.radius + depth;
        // The chord at the farthest depth is the widest row, so it sets the pixel size.
        pixel = static_cast<int>(std::ceil(2.0 * farthest * std::sin(halfArc) / (width - 1)));
        // This places the apex top/pixel rows above the first image row.
        originRow = -static_cast<int>(top / pixel);
        height = static_cast<int>((farthest - top) / pixel) + 1;
    }
    std::vector<unsigned char> lines = eightBitLines(data);
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    wensa converter;
    // scanConvert runs only if init succeeds. The image keeps its zeroed size either way.
    return converter.init(width, height, data.samplesPerLine, data.lines, 0,
                          data.samplesPerLine - 1, 0, data.lines - 1, samplingFrequency, data.lines,
                          0, 0, width / 2, originRow, pixel, pixel, probe.elements, probe.pitch,
                          probe.radius, 0, 0) &&
           converter.scanConvert(lines.data(), image.pixels.data());
}

}  // namespace vrk::example
