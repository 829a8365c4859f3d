// Scan conversion example: converts one synthetic frame of 128 lines x 1024
// samples into an image 640 pixels wide, with square pixels, for a linear, a
// curved and a sector probe, and writes each as a PNG file into the output
// folder (the build folder unless given).
//
//   scanconv_example [output-folder]
#include <wensa/wensa.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "ExampleArguments.h"
#include "GrayImageFiles.h"

namespace {

constexpr int kLines = 128;
constexpr int kSamples = 1024;
constexpr int kWidth = 640;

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

// A probe and how the frame was sampled (lengths microns, angles
// millidegrees). A sector probe sweeps its lines over sectorAngle from the
// array's face.
struct Probe {
    const char* name;
    int elements;
    int pitch;
    int radius;
    int sectorAngle;
    int maxSteerAngle;
    int samplingFrequency;
};

const Probe kProbes[] = {
    // 128 elements of 300 um at 40 MHz: 38.1 mm wide, 19.7 mm deep.
    {"linear", 128, 300, 0, 0, 0, 40000000},
    // 40 mm radius, 128 elements of 500 um (91 degrees) at 20 MHz: 39.4 mm deep.
    {"curved", 128, 500, 40000, 0, 0, 20000000},
    // 64 elements of 200 um sweeping 90 degrees at 20 MHz: 39.4 mm deep.
    {"sector", 64, 200, 0, 90000, 45000, 20000000},
};

// Rows and columns left black around the scanned field.
constexpr int kMargin = 4;

// The output image of a probe: kWidth columns, square pixels just large
// enough for the field to fit, and as many rows as its depth needs.
struct Layout {
    int height;
    int pixel;  // microns, in x and in y
    int originRow;
};

Layout layoutOf(const Probe& probe) {
    const double depth = kSamples * 1.54e9 / (2.0 * probe.samplingFrequency);
    const double span = (probe.elements - 1.0) * probe.pitch;
    double halfWidth = span / 2.0;
    double top = 0.0;
    double bottom = depth;
    if (probe.radius != 0) {
        const double halfArc = span / (2.0 * probe.radius);
        halfWidth = (probe.radius + depth) * std::sin(halfArc);
        top = probe.radius * std::cos(halfArc);
        bottom = probe.radius + depth;
    } else if (probe.sectorAngle != 0) {
        const double halfSector = probe.sectorAngle / 2.0 * std::numbers::pi / 180000.0;
        halfWidth += depth * std::sin(halfSector);
    }
    Layout layout;
    layout.pixel = static_cast<int>(std::ceil(2.0 * halfWidth / (kWidth - 2 * kMargin)));
    // A curved array's apex lies above the image, the arc's top edge near the first row.
    layout.originRow = kMargin - static_cast<int>(top / layout.pixel);
    layout.height = static_cast<int>(std::ceil((bottom - top) / layout.pixel)) + 2 * kMargin;
    return layout;
}

bool convert(const Probe& probe, std::vector<unsigned char>& frame,
             vrk::example::GrayImage& image) {
    const Layout layout = layoutOf(probe);
    image.width = kWidth;
    image.height = layout.height;
    image.pixels.assign(static_cast<size_t>(kWidth) * static_cast<size_t>(layout.height), 0);
    wensa converter;
    // init arguments: image, frame, rectangle (top, bottom, left, right),
    // sampling frequency, acquired lines, steering, sector, origin, pixel
    // size, elements, pitch, radius, maximum steering angle, apex offset.
    return converter.init(kWidth, layout.height, kSamples, kLines, 0, kSamples - 1, 0, kLines - 1,
                          probe.samplingFrequency, kLines, 0, probe.sectorAngle, kWidth / 2,
                          layout.originRow, layout.pixel, layout.pixel, probe.elements, probe.pitch,
                          probe.radius, probe.maxSteerAngle, 0) &&
           converter.scanConvert(frame.data(), image.pixels.data());
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage = "scanconv_example [output-folder]";
    if (vrk::example::asksForHelp(argc, argv))
        return vrk::example::usage(kUsage);
    if (argc > 2)
        return vrk::example::usage(kUsage, "scanconv_example: too many arguments");
    std::string folder = argc > 1 ? argv[1] : SCANCONV_OUTPUT_DIR;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::error_code ignored;
    if (!std::filesystem::is_directory(folder, ignored)) {
        std::fprintf(stderr, "scanconv_example: %s: no such folder\n", folder.c_str());
        return 1;
    }
    std::vector<unsigned char> frame = syntheticFrame();
    int failures = 0;
    for (const Probe& probe : kProbes) {
        vrk::example::GrayImage image;
        if (!convert(probe, frame, image)) {
            std::fprintf(stderr, "%s: conversion failed\n", probe.name);
            ++failures;
            continue;
        }
        const std::string path = folder + "scanconv_" + probe.name + ".png";
        std::string error;
        if (!vrk::example::writeGrayPng(path, image, error)) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", probe.name, path.c_str(),
                         error.c_str());
            ++failures;
            continue;
        }
        std::printf("%s probe: %s (%d x %d, %d um pixels)\n", probe.name, path.c_str(), image.width,
                    image.height, layoutOf(probe).pixel);
    }
    return failures == 0 ? 0 : 1;
}
