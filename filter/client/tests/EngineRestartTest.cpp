// After an engine restart every path works on the switches its start-up
// chose: for each forced processor type, every entry that runs the W stage
// and a Std restore give, after a session that changed the convolution
// library's switches and a QZ_ImageRestoreDLLExit, the image a fresh
// process forcing the same type gives. Each image comes from a process of
// its own (the helper RestartImages.cpp): a start-up before which nothing
// ran can be had only there.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "RestartImages.h"

namespace {

using vrk::filter::testing::kRestartEntries;
using vrk::filter::testing::kRestartHgh;
using vrk::filter::testing::kRestartWid;

struct EntryImage {
    bool ran = false;  // the helper ended normally and printed an image
    int32_t status = -1;
    std::vector<uint8_t> pixels;
    std::string output;  // everything it printed, for the failure message
};

int hexDigit(char c) {
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

EntryImage runHelper(int32_t type, const std::string& way, const std::string& entry) {
    const std::string command = std::string("'") + RESTART_IMAGES_PROGRAM + "' '" +
                                KELDA_EXAMPLES_FILTER_DIR + "' " + std::to_string(type) + " " +
                                way + " " + entry + " 2>&1";
    EntryImage image;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return image;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        image.output.append(buffer, got);
    }
    // A sanitizer's report ends the helper with a status of its own.
    const bool exited = pclose(pipe) == 0;
    const size_t line = image.output.find("\nimage ");
    if (!exited || line == std::string::npos) {
        return image;
    }
    const size_t statusAt = line + 7;
    const size_t hexAt = image.output.find(' ', statusAt) + 1;
    image.status = std::atoi(image.output.c_str() + statusAt);
    const size_t count = static_cast<size_t>(kRestartHgh) * kRestartWid;
    if (hexAt + 2 * count > image.output.size()) {
        return image;
    }
    image.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
        image.pixels[i] = static_cast<uint8_t>(hexDigit(image.output[hexAt + 2 * i]) * 16 +
                                               hexDigit(image.output[hexAt + 2 * i + 1]));
    }
    image.ran = true;
    return image;
}

// "n of N pixels differ, by up to d", or empty when the images are equal.
std::string difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected) {
    size_t differing = 0;
    int largest = 0;
    for (size_t i = 0; i < got.size(); ++i) {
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

class EngineRestart : public ::testing::TestWithParam<std::tuple<int32_t, std::string>> {};

TEST_P(EngineRestart, GivesTheImageOfAFreshProcessForcingTheSameType) {
    const auto [type, entry] = GetParam();
    const EntryImage fresh = runHelper(type, "fresh", entry);
    ASSERT_TRUE(fresh.ran) << fresh.output;
    ASSERT_EQ(fresh.status, 0) << fresh.output;
    for (const char* way : {"forced-first", "forced-running"}) {
        SCOPED_TRACE(way);
        const EntryImage restarted = runHelper(type, way, entry);
        ASSERT_TRUE(restarted.ran) << restarted.output;
        EXPECT_EQ(restarted.status, 0) << restarted.output;
        EXPECT_EQ(difference(restarted.pixels, fresh.pixels), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    TypesAndEntries, EngineRestart,
    ::testing::Combine(::testing::Values(2, 3, 4),
                       ::testing::ValuesIn(std::vector<std::string>(std::begin(kRestartEntries),
                                                                    std::end(kRestartEntries)))),
    [](const ::testing::TestParamInfo<EngineRestart::ParamType>& info) {
        return "Type" + std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
    });

}  // namespace
