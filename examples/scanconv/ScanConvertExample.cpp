// Scan conversion example: converts one synthetic frame of 128 lines x 1024
// samples into a 640 x 480 image for a linear, a curved and a sector probe,
// and writes each as a PGM file.
//
//   scanconv_example [output directory]
#include <wensa/wensa.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 128;
constexpr int kSamples = 1024;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Target {
    int line;
    int sample;
};
constexpr Target kTargets[] = {{24, 400}, {100, 400}, {64, 700}};

// A small echo scene in line and sample coordinates: speckle fading with
// depth, two reflecting layers, a dark cyst and three point targets.
std::vector<unsigned char> syntheticFrame() {
    std::vector<unsigned char> frame(kLines * kSamples);
    uint32_t state = 12345;
    for (int line = 0; line < kLines; ++line) {
        for (int sample = 0; sample < kSamples; ++sample) {
            state = state * 1664525u + 1013904223u;
            double value = (state >> 24) * (0.55 - 0.3 * sample / kSamples);
            if (std::abs(sample - 250) < 6 || std::abs(sample - 820) < 4)
                value += 150.0;
            const double cystLine = (line - 64) / 12.0;
            const double cystSample = (sample - 520) / 90.0;
            if (cystLine * cystLine + cystSample * cystSample < 1.0)
                value *= 0.1;
            for (const Target& target : kTargets) {
                const double dl = line - target.line;
                const double ds = (sample - target.sample) / 6.0;
                value += 255.0 * std::exp(-(dl * dl + ds * ds) / 2.0);
            }
            frame[line * kSamples + sample] =
                static_cast<unsigned char>(value > 255.0 ? 255.0 : value);
        }
    }
    return frame;
}

struct Probe {
    const char* name;
    int args[21];
};

// init arguments: image, frame, rectangle (top, bottom, left, right),
// sampling frequency, acquired lines, steering, sector, origin, pixel size,
// elements, pitch, radius, maximum steering angle, apex offset.
const Probe kProbes[] = {
    // 128 elements of 300 um at 40 MHz: 38.1 mm wide, 19.7 mm deep.
    {"linear",
     {kWidth, kHeight,    kSamples, kLines, 0,  kSamples - 1, 0,   kLines - 1, 40000000, kLines, 0,
      0,      kWidth / 2, 4,        62,     41, 128,          300, 0,          0,        0}},
    // 40 mm radius, 128 elements of 500 um (91 degrees) at 20 MHz: 39.4 mm deep.
    {"curved",
     {kWidth, kHeight,    kSamples, kLines, 0,   kSamples - 1, 0,   kLines - 1, 20000000, kLines, 0,
      0,      kWidth / 2, -240,     181,    112, 128,          500, 40000,      0,        0}},
    // 64 elements of 200 um sweeping 90 degrees at 20 MHz: 39.4 mm deep.
    {"sector",
     {kWidth, kHeight,    kSamples, kLines, 0,  kSamples - 1, 0,   kLines - 1, 20000000, kLines, 0,
      90000,  kWidth / 2, 2,        93,     85, 64,           200, 0,          45000,    0}},
};

bool writePgm(const std::string& path, const std::vector<unsigned char>& image) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fprintf(file, "P5\n%d %d\n255\n", kWidth, kHeight);
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : ".";
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::vector<unsigned char> frame = syntheticFrame();
    int failures = 0;
    for (const Probe& probe : kProbes) {
        wensa converter;
        const int* a = probe.args;
        std::vector<unsigned char> image(kWidth * kHeight, 0);
        if (!converter.init(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                            a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20]) ||
            !converter.scanConvert(frame.data(), image.data())) {
            std::fprintf(stderr, "%s: conversion failed\n", probe.name);
            ++failures;
            continue;
        }
        const std::string path = folder + "scanconv_" + probe.name + ".pgm";
        if (!writePgm(path, image)) {
            std::fprintf(stderr, "%s: cannot write %s\n", probe.name, path.c_str());
            ++failures;
            continue;
        }
        std::printf("%s probe: %s\n", probe.name, path.c_str());
    }
    return failures == 0 ? 0 : 1;
}
