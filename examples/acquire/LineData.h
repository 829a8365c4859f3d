#pragma once

#include <ravo/ravo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vrk::example {

// The samples of a frame's lines, line after line, as the board sent them.
struct LineData {
    int lines = 0;
    int samplesPerLine = 0;
    std::vector<uint32_t> samples;
    uint32_t largest = 0;
};

// Bytes of one sample in a line of the given data kind.
int sampleBytes(ravoDataFormat format);

// Reads `lines` lines of `lineBytes` bytes each from a frame (after its tag),
// every sample `bytesPerSample` bytes, little-endian.
LineData readLineData(const unsigned char* frameLines, int lines, int lineBytes,
                      int bytesPerSample);

// Writes the samples unchanged as a PGM, one column per line and depth down
// the image; the largest sample is the PGM's white, so that any viewer shows
// the frame at full contrast. Samples above 65535 cannot be written.
bool writeLinePgm(const std::string& path, const LineData& data);

// The samples scaled to 8 bits (the largest to 255), line after line, as the
// scan converter takes them.
std::vector<unsigned char> eightBitLines(const LineData& data);

}  // namespace vrk::example
