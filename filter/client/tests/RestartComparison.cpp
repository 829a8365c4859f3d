/*
 * Checks that a restarted engine matches a fresh process by running the helper program once with
 * the way "fresh" and again for each way under test. It compares the images those runs print.
 * runHelper runs the helper through a shell pipe, keeps everything it printed for failure
 * messages, and parses each printed "image <status> <hex pixels>" line into a status and a pixel
 * vector. expectFreshImages takes the fresh run's single image as the reference, then checks each
 * way's image count and every image's status and pixels against it. difference turns a pixel
 * mismatch into a short summary.
 */
#include "RestartComparison.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdint>
#include <cstdlib>

#include "RestartImages.h"

namespace vrk::filter::testing {

namespace {

// -1 until a status is parsed from the helper's line.
struct EntryImage {
    int32_t status = -1;
    std::vector<uint8_t> pixels;
};

// The images of one helper run, in their order; ran is false unless it
// ended normally and printed every image whole.
struct HelperRun {
    bool ran = false;
    std::vector<EntryImage> images;
    std::string output;  // everything it printed, for the failure message
};

// Handles only digits and lowercase letters: 'c' gives 12.
int hexDigit(char c) {
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

HelperRun runHelper(int type, const std::string& refused, const std::string& way,
                    const std::string& entry) {
    // The paths are quoted so that spaces stay inside one argument. Stderr is merged into the
    // pipe, so the helper's own messages appear in a failure's output.
    const std::string command = std::string("'") + RESTART_IMAGES_PROGRAM + "' '" +
                                KELDA_EXAMPLES_FILTER_DIR + "' " + std::to_string(type) + " " +
                                refused + " " + way + " " + entry + " 2>&1";
    HelperRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, got);
    }
    // A sanitizer's report ends the helper with a status of its own.
    if (pclose(pipe) != 0) {
        return run;
    }
    // The pixel count of one image; each pixel is printed as two hex digits.
    const size_t count = static_cast<size_t>(kRestartHgh) * kRestartWid;
    for (size_t line = run.output.find("\nimage "); line != std::string::npos;
         line = run.output.find("\nimage ", line + 1)) {
        // Seven characters is the length of "\nimage ", so the status starts here and the pixels
        // start after the next space.
        const size_t statusAt = line + 7;
        const size_t hexAt = run.output.find(' ', statusAt) + 1;
        // A truncated image ends parsing with ran still false, so no partial run is ever compared.
        if (hexAt + 2 * count > run.output.size()) {
            return run;
        }
        EntryImage image;
        image.status = std::atoi(run.output.c_str() + statusAt);
        image.pixels.resize(count);
        for (size_t i = 0; i < count; ++i) {
            // The digits "3f" give 3 * 16 + 15 = 63.
            image.pixels[i] = static_cast<uint8_t>(hexDigit(run.output[hexAt + 2 * i]) * 16 +
                                                   hexDigit(run.output[hexAt + 2 * i + 1]));
        }
        run.images.push_back(image);
    }
    // A run that exited cleanly but printed no image still counts as not run.
    run.ran = !run.images.empty();
    return run;
}

// "n of N pixels differ, by up to d", or empty when the images are equal.
std::string difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected) {
    size_t differing = 0;
    int largest = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // Both images hold count pixels from parsing, so indexing expected by got's size stays in
        // range. For example, got 10 and expected 13 give d = 3.
        const int d = std::abs(static_cast<int>(got[i]) - static_cast<int>(expected[i]));
        differing += d != 0 ? 1 : 0;
        largest = d > largest ? d : largest;
    }
    if (differing == 0) {
        return {};
    }
    return std::to_string(differing) + " of " + std::to_string(got.size()) +
           " pixels differ, by up to " + std::to_string(largest);
}

}  // namespace

void expectFreshImages(int type, const std::string& refused, const std::string& entry,
                       const std::vector<std::string>& ways, size_t imagesPerWay) {
    // The fresh run must print exactly one image; every way's images are compared with it.
    const HelperRun fresh = runHelper(type, refused, "fresh", entry);
    ASSERT_TRUE(fresh.ran) << fresh.output;
    ASSERT_EQ(fresh.images.size(), 1u) << fresh.output;
    const EntryImage& expected = fresh.images[0];
    for (const std::string& way : ways) {
        SCOPED_TRACE(way);
        const HelperRun other = runHelper(type, refused, way, entry);
        ASSERT_TRUE(other.ran) << other.output;
        ASSERT_EQ(other.images.size(), imagesPerWay) << other.output;
        for (size_t i = 0; i < other.images.size(); ++i) {
            SCOPED_TRACE("image " + std::to_string(i));
            EXPECT_EQ(other.images[i].status, expected.status);
            // An empty string means equal pixels; otherwise the failure shows the summary rather
            // than both images.
            EXPECT_EQ(difference(other.images[i].pixels, expected.pixels), "");
        }
    }
}

}  // namespace vrk::filter::testing
