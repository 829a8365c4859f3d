#pragma once

#include <ravo/ravo.h>

namespace vrk::example {

// The data kind of every line of the sequence; it sets the sample width.
constexpr ravoDataFormat kSequenceFormat = ravoBData;
// Every second sample is plenty for an image of this size: 40 MHz halved
// once.
constexpr int kSequenceDecimation = 1;
constexpr int kSequenceSamplingFrequency = 40000000 >> kSequenceDecimation;

// One line per element of a linear or curved array: transmit focused at half
// of depth (microns), receive with an aperture that grows with depth. On
// success lineBytes holds the bytes of a line after the first (the first also
// carries the frame tag).
bool describeSequence(ravo& scanner, int lines, int depth, int frequency, int* lineBytes);

}  // namespace vrk::example
