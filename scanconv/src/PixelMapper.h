#pragma once

#include <cstdint>
#include <vector>

#include "ScanParameters.h"

namespace vrk::scanconv {

// One sub-line: the ray of an acquired line, or of one of the 15 rays
// interpolated between two adjacent lines. Lengths in microns; x grows to
// the right, y downward, relative to the origin pixel.
struct SubLine {
    double x;  // origin point of the ray
    double y;
    double slope;         // dy/dx of the ray
    double intercept;     // y at x = 0
    double inverseSlope;  // 1 / slope
};

// Where an output pixel falls in the frame: a line and a sample relative to
// the frame's rectangle, each with a fraction in sixteenths.
struct PixelPosition {
    bool inside = false;  // false: outside the scanned region; line -1, the rest 0
    int64_t line = -1;
    int32_t lineFraction = 0;
    int64_t sample = 0;
    int32_t sampleFraction = 0;
};

// Builds the sub-line table of a curved array or a sector scan. The
// parameters must have passed parametersAreValid.
std::vector<SubLine> buildSubLineTable(const ScanParameters& parameters);

// Maps output pixels to frame positions. Construction resolves all
// trigonometry; map() is a pure function of the pixel.
class PixelMapper {
  public:
    explicit PixelMapper(const ScanParameters& parameters);

    PixelPosition map(int32_t column, int32_t row) const;

    const std::vector<SubLine>& subLines() const { return m_subLines; }

  private:
    PixelPosition mapThroughSubLines(double x, double y, int32_t row) const;
    PixelPosition mapDirectly(double x, double y) const;
    double lateralOffset(int64_t subLine, double x, double y) const;

    ScanParameters m_parameters;
    double m_sixteenthSample;  // microns of 1/16 sample at 1540 m/s
    std::vector<SubLine> m_subLines;
    // Direct mapping.
    double m_subLineSpacing = 0.0;
    double m_x0 = 0.0;
    double m_y0 = 0.0;
    double m_steerSine = 0.0;
    double m_steerCosine = 1.0;
};

}  // namespace vrk::scanconv
