/*
 * Turns a frame's raw line bytes into samples and back out again. readLineData unpacks
 * little-endian samples, whose width sampleBytes gives for a data kind, and records the largest
 * one. writeLinePgm and eightBitLines both scale against that largest value, so they expect a
 * LineData filled by readLineData.
 */
#include "LineData.h"

#include <cstdio>

namespace vrk::example {

int sampleBytes(ravoDataFormat format) {
    switch (format) {
        case ravoMData:
            return 1;
        case ravoColorData:
            return 4;
        case ravoBData:
        case ravoDopplerData:
        case ravoRFData:
            break;
    }
    // B, Doppler and RF samples, and any data kind not listed above, take two bytes.
    return 2;
}

LineData readLineData(const unsigned char* frameLines, int lines, int lineBytes,
                      int bytesPerSample) {
    LineData data;
    // Non-positive sizes give an empty LineData: zero lines and largest 0.
    if (lines <= 0 || lineBytes <= 0 || bytesPerSample <= 0) {
        return data;
    }
    data.lines = lines;
    // A remainder smaller than one sample is skipped: 9-byte lines of 2-byte samples give 4
    // samples.
    data.samplesPerLine = lineBytes / bytesPerSample;
    data.samples.reserve(static_cast<size_t>(lines) * static_cast<size_t>(data.samplesPerLine));
    for (int line = 0; line < lines; ++line) {
        const unsigned char* bytes = frameLines + static_cast<size_t>(line) * lineBytes;
        for (int sample = 0; sample < data.samplesPerLine; ++sample) {
            uint32_t value = 0;
            for (int b = 0; b < bytesPerSample; ++b) {
                // Byte b lands at bit 8b, so the bytes 0x34, 0x12 make 0x1234.
                value |= uint32_t{bytes[sample * bytesPerSample + b]} << (8 * b);
            }
            data.samples.push_back(value);
            data.largest = value > data.largest ? value : data.largest;
        }
    }
    return data;
}

bool writeLinePgm(const std::string& path, const LineData& data) {
    // A PGM maxval cannot exceed 65535, so the function fails before any file is opened.
    if (data.largest > 65535) {
        return false;
    }
    // An all-zero frame still needs a positive maxval, so white becomes 1.
    const uint32_t white = data.largest > 0 ? data.largest : 1;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // The width is the line count and the height is the samples per line, so the rows below run
    // sample by sample across all lines.
    std::fprintf(file, "P5\n%d %d\n%u\n", data.lines, data.samplesPerLine, white);
    // Samples above 255 take two bytes, the high byte first.
    const bool wide = white > 255;
    std::vector<unsigned char> row;
    row.reserve(static_cast<size_t>(data.lines) * 2);
    bool written = true;
    // Each pass writes one image row, holding this depth's sample from every line. The loop stops
    // after the first short write.
    for (int sample = 0; sample < data.samplesPerLine && written; ++sample) {
        row.clear();
        for (int line = 0; line < data.lines; ++line) {
            const uint32_t value =
                data.samples[static_cast<size_t>(line) * data.samplesPerLine + sample];
            if (wide) {
                row.push_back(static_cast<unsigned char>(value >> 8));
            }
            row.push_back(static_cast<unsigned char>(value));
        }
        written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    // The file is closed even after a failed write, and either failure returns false.
    return std::fclose(file) == 0 && written;
}

std::vector<unsigned char> eightBitLines(const LineData& data) {
    std::vector<unsigned char> bytes(data.samples.size(), 0);
    // A largest value of zero would divide by zero, so every byte stays 0.
    if (data.largest == 0) {
        return bytes;
    }
    const uint64_t largest = data.largest;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The 64-bit product cannot overflow. Rounding to nearest: with largest 0xFFFF, 0x1234
        // gives (4660*255+32767)/65535 = 18.
        bytes[i] =
            static_cast<unsigned char>((data.samples[i] * uint64_t{255} + largest / 2) / largest);
    }
    return bytes;
}

}  // namespace vrk::example
