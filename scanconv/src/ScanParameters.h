#pragma once

#include <vrk_utils/QelProbe.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdint>

namespace vrk::scanconv {

// Everything a lookup-table build needs: the output image, the input frame,
// the scan geometry and the probe. Filled from the arguments of wensa::init.
struct ScanParameters {
    int32_t outputWidth = 0;     // pixels
    int32_t outputHeight = 0;    // pixels
    int32_t samplesPerLine = 0;  // bytes of one line in the input frame
    int32_t lines = 0;           // lines in the input frame
    VRK_RECT frameRect;  // acquired lines (left..right) and samples (top..bottom) held in the frame
    int32_t samplingFrequency = 0;  // Hz
    int32_t acquiredLines = 0;      // lines across the aperture
    int32_t steeringAngle = 0;      // millidegrees
    int32_t sectorAngle = 0;        // millidegrees
    int32_t originColumn = 0;       // pixels
    int32_t originRow = 0;          // pixels
    int32_t pixelWidth = 0;         // microns
    int32_t pixelHeight = 0;        // microns
    QelProbe probe{};               // elements, pitch, radius, maxSteerAngle, apexOffset and type

    // Sub-lines: 16 per gap between adjacent acquired lines, plus the last line.
    int64_t subLineCount() const { return 16 * (int64_t{acquiredLines} - 1) + 1; }

    // Curved arrays and sector scans resolve pixels through the sub-line
    // table; a flat array without a sector angle maps pixels directly.
    bool usesSubLineTable() const { return probe.radius != 0 || sectorAngle != 0; }

    // Microns between the outermost elements a fan's sub-lines start from.
    // False when the product leaves the 64-bit range.
    bool fanSpan(int64_t& span) const {
        return !__builtin_mul_overflow(int64_t{probe.elements} - 2 * int64_t{probe.apexOffset} - 1,
                                       int64_t{probe.pitch}, &span);
    }

    // Bytes of one input frame.
    int64_t frameSize() const { return int64_t{samplesPerLine} * lines; }

    // Four-byte words of the frame that can hold an upper-left neighbour:
    // the last line is only ever the lower partner of an interpolation.
    int64_t inputWordCount() const { return (frameSize() - samplesPerLine) / 4; }
};

// Fills the parameters from the 21 arguments of wensa::init, in their order.
ScanParameters makeScanParameters(int outputWidth, int outputHeight, int samplesPerLine, int lines,
                                  int firstSample, int lastSample, int firstLine, int lastLine,
                                  int samplingFrequency, int acquiredLines, int steeringAngle,
                                  int sectorAngle, int originColumn, int originRow, int pixelWidth,
                                  int pixelHeight, int elements, int pitch, int radius,
                                  int maxSteerAngle, int apexOffset);

// Sub-line tables hold fewer records than this.
inline constexpr int64_t kMaxSubLines = 20480;

// Output pixels a lookup-table entry can address (its 20-bit pixel field).
inline constexpr int64_t kMaxOutputPixels = int64_t{1} << 20;

// True when a lookup table can be built from the parameters: nothing divides
// by zero, no interpolation reads outside the frame, and every output pixel
// fits the entry's pixel field.
bool parametersAreValid(const ScanParameters& parameters);

// Why no lookup table can be built from the parameters, in the terms of
// wensa::init's arguments; null when parametersAreValid holds.
const char* invalidParameterReason(const ScanParameters& parameters);

}  // namespace vrk::scanconv
