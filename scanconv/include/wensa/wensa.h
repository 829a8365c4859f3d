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

    // Builds the lookup table.
    //   outputWidth x outputHeight: the image in pixels.
    //   samplesPerLine, lines: the frame as it is passed to scanConvert, one
    //     byte a sample, line after line.
    //   firstSample..lastSample, firstLine..lastLine: the acquired samples and
    //     lines the frame holds. Frame line 0 is acquired line firstLine and
    //     sample 0 of each line acquired sample firstSample (at depth
    //     firstSample x c / (2 f)): a frame of the right half of a 128-line
    //     scan has firstLine 64 and is drawn right of the origin. Pixels are
    //     drawn only between frame lines 1 and lastLine - firstLine - 1 and
    //     between samples 0 and lastSample - firstSample - 1: the first line,
    //     and the last two lines and samples of the ranges, are never
    //     converted. lastLine - firstLine may not exceed lines, nor
    //     lastSample - firstSample samplesPerLine, and neither range may be
    //     reversed.
    //   samplingFrequency: Hz, the rate the samples were taken at; with
    //     1540 m/s it sets the depth of each sample (c / (2 f) per sample).
    //     For ravo's lines it is 40 MHz halved receive.decimation times: a
    //     wrong value gives a plausible image at the wrong depth scale.
    //   acquiredLines: how many lines the scan has across the whole array,
    //     evenly spaced from one outer element to the other (line 0 on the
    //     left; for a curved or sector scan the elements apexOffset leaves
    //     out are not counted), which may be more than the `lines` the frame
    //     holds when only part of the field was acquired.
    //   steeringAngle, sectorAngle, maxSteerAngle: millidegrees.
    //   originColumn, originRow: the pixel at which the probe's origin lies;
    //     it may be outside the image. For a flat array (linear or sector) it
    //     is the middle of the array face, from which the lines start (a
    //     sector's fan out from points along the face). For a curved array it
    //     is the centre of curvature: the face lies radius microns below it
    //     (above it for a negative radius), and depths count from that arc.
    //   pixelWidth, pixelHeight: microns a pixel covers across and down.
    //   elements, pitch (microns), radius (microns; 0 is a flat array): the
    //     probe. A flat array with a sectorAngle of 0 is a linear scan.
    //   apexOffset: elements left out at each end of the array for curved
    //     and sector scans.
    // Returns false, leaving no usable table, when the arguments do not
    // describe a convertible geometry; one line on standard error names the
    // argument at fault.
    bool init(int outputWidth, int outputHeight, int samplesPerLine, int lines, int firstSample,
              int lastSample, int firstLine, int lastLine, int samplingFrequency, int acquiredLines,
              int steeringAngle, int sectorAngle, int originColumn, int originRow, int pixelWidth,
              int pixelHeight, int elements, int pitch, int radius, int maxSteerAngle,
              int apexOffset);

    // Converts one frame of samplesPerLine x lines bytes into the image of
    // outputWidth x outputHeight bytes, row after row. Pixels outside the
    // scanned region keep their values. False, with one line on standard
    // error, before a successful init or without a frame or an image.
    bool scanConvert(unsigned char* input, unsigned char* output);
};
