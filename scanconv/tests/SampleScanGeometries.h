#pragma once

#include <cstdint>
#include <vector>

namespace vrk::scanconv {

// Three probes' geometries over one frame of 128 lines x 1024 samples, for
// outputs of any size: the scan conversion benchmark and the output-hash
// tool convert the same frames.
constexpr int kSampleLines = 128;
constexpr int kSampleSamples = 1024;

struct SampleGeometry {
    const char* name;
    // Builds the converter's 21 init arguments for an output of width x height.
    std::vector<int> (*arguments)(int width, int height);
};

// 128 elements of 300 um, 40 MHz: 38.1 mm wide, 19.7 mm deep.
inline std::vector<int> linearArguments(int width, int height) {
    return {width,
            height,
            kSampleSamples,
            kSampleLines,
            0,
            kSampleSamples - 1,
            0,
            kSampleLines - 1,
            40000000,
            kSampleLines,
            0,
            0,
            width / 2,
            4,
            40000 / width,
            20000 / height,
            128,
            300,
            0,
            0,
            0};
}

// 40 mm radius, 128 elements of 500 um (91 degrees), 20 MHz: 39.4 mm deep.
inline std::vector<int> curvedArguments(int width, int height) {
    const int pixelHeight = 54000 / height;
    return {width,
            height,
            kSampleSamples,
            kSampleLines,
            0,
            kSampleSamples - 1,
            0,
            kSampleLines - 1,
            20000000,
            kSampleLines,
            0,
            0,
            width / 2,
            -27000 / pixelHeight,
            116000 / width,
            pixelHeight,
            128,
            500,
            40000,
            0,
            0};
}

// 64 elements of 200 um, 90 degree sector, 20 MHz: 39.4 mm deep.
inline std::vector<int> sectorArguments(int width, int height) {
    return {width,
            height,
            kSampleSamples,
            kSampleLines,
            0,
            kSampleSamples - 1,
            0,
            kSampleLines - 1,
            20000000,
            kSampleLines,
            0,
            90000,
            width / 2,
            2,
            60000 / width,
            41000 / height,
            64,
            200,
            0,
            45000,
            0};
}

inline constexpr SampleGeometry kSampleGeometries[] = {
    {"linear", linearArguments}, {"curved", curvedArguments}, {"sector", sectorArguments}};

// A frame whose every sample differs from its neighbours along and across lines.
inline std::vector<uint8_t> sampleFrame() {
    std::vector<uint8_t> frame(kSampleLines * kSampleSamples);
    for (int line = 0; line < kSampleLines; ++line) {
        for (int sample = 0; sample < kSampleSamples; ++sample) {
            frame[line * kSampleSamples + sample] = static_cast<uint8_t>((line * 7) ^ (sample * 3));
        }
    }
    return frame;
}

}  // namespace vrk::scanconv
