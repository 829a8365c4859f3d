// The scan converter over the linear, curved and sector geometries of the
// scan conversion benchmark, at two output sizes.
#include <wensa/wensa.h>

#include <string>
#include <vector>

#include "OutputHash.h"

namespace vrk::hashes {

namespace {

constexpr int kLines = 128;
constexpr int kSamples = 1024;

struct Geometry {
    const char* name;
    // The converter's 21 init arguments for an output of width x height.
    std::vector<int> (*arguments)(int width, int height);
};

// 128 elements of 300 um, 40 MHz.
std::vector<int> linear(int width, int height) {
    return {width,
            height,
            kSamples,
            kLines,
            0,
            kSamples - 1,
            0,
            kLines - 1,
            40000000,
            kLines,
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

// 40 mm radius, 128 elements of 500 um, 20 MHz.
std::vector<int> curved(int width, int height) {
    const int pixelHeight = 54000 / height;
    return {width,
            height,
            kSamples,
            kLines,
            0,
            kSamples - 1,
            0,
            kLines - 1,
            20000000,
            kLines,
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

// 64 elements of 200 um, a 90 degree sector, 20 MHz.
std::vector<int> sector(int width, int height) {
    return {width,         height,         kSamples, kLines, 0,     kSamples - 1, 0,
            kLines - 1,    20000000,       kLines,   0,      90000, width / 2,    2,
            60000 / width, 41000 / height, 64,       200,    0,     45000,        0};
}

}  // namespace

void scanConversionHashes() {
    std::vector<uint8_t> frame(kLines * kSamples);
    for (int line = 0; line < kLines; ++line) {
        for (int sample = 0; sample < kSamples; ++sample) {
            frame[line * kSamples + sample] = static_cast<uint8_t>((line * 7) ^ (sample * 3));
        }
    }
    const Geometry geometries[] = {{"linear", linear}, {"curved", curved}, {"sector", sector}};
    const int sizes[][2] = {{640, 480}, {1024, 768}, {333, 211}};
    for (const Geometry& geometry : geometries) {
        for (const auto& size : sizes) {
            const std::vector<int> a = geometry.arguments(size[0], size[1]);
            wensa converter;
            std::vector<uint8_t> image(static_cast<size_t>(size[0]) * size[1], 0);
            const bool done = converter.init(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                                             a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16],
                                             a[17], a[18], a[19], a[20]) &&
                              converter.scanConvert(frame.data(), image.data());
            report(std::string("scan conversion ") + geometry.name + " " + std::to_string(size[0]) +
                       "x" + std::to_string(size[1]),
                   done ? 0 : 1, fnv(image.data(), image.size()));
        }
    }
}

}  // namespace vrk::hashes
