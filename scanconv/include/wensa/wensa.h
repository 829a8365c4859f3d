#pragma once

#include <wensa/wensa_export.h>

// Scan converter: turns a frame of 8-bit line data (line after line) into a
// Cartesian 8-bit image through a lookup table with bilinear weights.
//
// Every instance is a handle to the one converter of the process. The first
// destructor that runs ends conversion for all instances; constructing or
// destroying instances must not overlap with init or scanConvert on other
// threads. init and scanConvert themselves may run on any threads: a
// conversion waits for a table being rebuilt.
class WENSA_EXPORT wensa {
  public:
    // Creates the process-wide converter, replacing the one a previous
    // instance created.
    wensa();
    // Shares the process-wide converter; creates none.
    wensa(const wensa& other);
    wensa& operator=(const wensa& other);
    // Destroys the process-wide converter.
    virtual ~wensa();

    // Builds the lookup table. The frame holds `lines` lines of
    // `samplesPerLine` samples: acquired lines firstLine..lastLine and samples
    // firstSample..lastSample. Angles are millidegrees, lengths microns.
    // radius 0 means a flat array; a flat array with a sectorAngle of 0 is
    // a linear scan. apexOffset: elements left out at each end of the array
    // for curved and sector scans. Returns false, leaving no usable table,
    // when the arguments do not describe a convertible geometry.
    bool init(int outputWidth, int outputHeight, int samplesPerLine, int lines, int firstSample,
              int lastSample, int firstLine, int lastLine, int samplingFrequency, int acquiredLines,
              int steeringAngle, int sectorAngle, int originColumn, int originRow, int pixelWidth,
              int pixelHeight, int elements, int pitch, int radius, int maxSteerAngle,
              int apexOffset);

    // Converts one frame of samplesPerLine x lines bytes into the image of
    // outputWidth x outputHeight bytes, row after row. Pixels outside the
    // scanned region keep their values. False before a successful init.
    bool scanConvert(unsigned char* input, unsigned char* output);
};
