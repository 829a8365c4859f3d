// Filter example: enhances an 8-bit gray image (PGM or PNG; a colour PNG is
// turned into gray) with a parameter file through kelda and writes a PNG.
//
//   filter_example PARAMETERS INPUT OUTPUT.png [ENTRY | speed=SPEED]
//
// ENTRY is an entry of the parameter file (0 by default; the entry count
// writes the image unchanged); speed=SPEED picks the entry by a speed from
// 0 to 101, which needs a file of FUSE sets.
#include <kelda/kelda.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "GrayImageFiles.h"

namespace {

bool parseNumber(const std::string& text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed < 0 || parsed > 1'000'000) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: filter_example PARAMETERS INPUT OUTPUT.png [ENTRY | speed=SPEED]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        return usage();
    }
    int index = 0;
    bool useIndex = true;
    if (argc == 5) {
        std::string choice = argv[4];
        const std::string speedPrefix = "speed=";
        if (choice.rfind(speedPrefix, 0) == 0) {
            useIndex = false;
            choice.erase(0, speedPrefix.size());
        }
        if (!parseNumber(choice, index)) {
            return usage();
        }
    }

    vrk::example::GrayImage image;
    std::string error;
    if (!vrk::example::readGrayImage(argv[2], image, error)) {
        std::fprintf(stderr, "filter_example: %s\n", error.c_str());
        return 1;
    }

    kelda filter;
    if (!filter.init(argv[1])) {
        std::fprintf(stderr, "filter_example: cannot read parameter file %s\n", argv[1]);
        filter.destroy();
        return 1;
    }
    // In place: the image is its own output.
    const bool applied = filter.apply(image.pixels.data(), image.pixels.data(), image.width,
                                      image.height, index, useIndex);
    filter.destroy();
    if (!applied) {
        std::fprintf(stderr, "filter_example: filtering with %s %d failed\n",
                     useIndex ? "entry" : "speed", index);
        return 1;
    }
    if (!vrk::example::writeGrayPng(argv[3], image, error)) {
        std::fprintf(stderr, "filter_example: %s\n", error.c_str());
        return 1;
    }
    std::printf("filter_example: %d x %d image filtered with %s %d into %s\n", image.width,
                image.height, useIndex ? "entry" : "speed", index, argv[3]);
    return 0;
}
