// Filter example: enhances an 8-bit gray image (PGM or PNG; a colour PNG is
// turned into gray) with a parameter file through kelda and writes a PNG.
//
//   filter_example PARAMETERS INPUT OUTPUT.png [ENTRY | speed=SPEED]
//
// ENTRY is an entry of the parameter file (0 by default; the entry count
// writes the image unchanged); speed=SPEED picks the entry by a speed from
// 0 to 101, which needs a file of FUSE sets.
#include <kelda/kelda.h>
#include <qzie/QzieObjects.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExampleArguments.h"
#include "GrayImageFiles.h"

namespace {

constexpr const char* kUsage = "filter_example PARAMETERS INPUT OUTPUT.png [ENTRY | speed=SPEED]";

// The entries of a parameter file, or -1 when it cannot be read (kelda
// then says why).
int entryCount(const char* path) {
    IEObject* object = nullptr;
    if (QZIE_IEObjectCreate(&object) != 0) {
        return -1;
    }
    int count = -1;
    if (QZIE_IEObjectReadParameterFile(object, path, &count) != 0) {
        count = -1;
    }
    QZIE_IEObjectDestroy(&object);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (vrk::example::asksForHelp(argc, argv)) {
        return vrk::example::usage(kUsage);
    }
    if (argc < 4 || argc > 5) {
        return vrk::example::usage(kUsage, argc < 4 ? "filter_example: a parameter file, an input "
                                                      "image and an output file are needed"
                                                    : "filter_example: too many arguments");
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
        const bool parsed = useIndex ? vrk::example::parseCount(choice.c_str(), 0, 1'000'000, index)
                                     : vrk::example::parseCount(choice.c_str(), 0, 101, index);
        if (!parsed) {
            const std::string reason =
                std::string("filter_example: \"") + argv[4] +
                "\" is neither an entry number nor speed=SPEED with SPEED from 0 to 101";
            return vrk::example::usage(kUsage, reason.c_str());
        }
    }

    kelda filter;
    // kelda has said which file it could not read and why.
    if (!filter.init(argv[1])) {
        filter.destroy();
        return 1;
    }
    // The entry count itself is the copy; beyond it there is nothing.
    if (const int count = entryCount(argv[1]); useIndex && index > count) {
        std::fprintf(stderr,
                     "filter_example: entry %d is beyond %s, which holds %d entries (0 to %d; %d "
                     "copies the image)\n",
                     index, argv[1], count, count - 1, count);
        filter.destroy();
        return 1;
    }
    vrk::example::GrayImage image;
    std::string error;
    if (!vrk::example::readGrayImage(argv[2], image, error)) {
        std::fprintf(stderr, "filter_example: %s\n", error.c_str());
        filter.destroy();
        return 1;
    }

    // In place: the image is its own output.
    const bool applied = filter.apply(image.pixels.data(), image.pixels.data(), image.width,
                                      image.height, index, useIndex);
    filter.destroy();
    // kelda has said why the image could not be filtered.
    if (!applied) {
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
