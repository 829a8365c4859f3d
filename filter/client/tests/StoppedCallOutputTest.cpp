// The entry layer and the filter client stopped at each progress report of
// every example entry in turn: the call is refused and the caller's output
// holds what it held before, whether it is an image of its own or the input
// itself.
#include <gtest/gtest.h>
#include <kelda/kelda.h>
#include <qzie/QzieObjects.h>
#include <qzrestore/qzrestore.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "OutputTestImages.h"

namespace {

using kelda_test::kBytes;
using kelda_test::kSide;
using kelda_test::patternImage;

const std::string kFilterDir = KELDA_EXAMPLES_FILTER_DIR;
const std::string kContainer = kFilterDir + "/container.txt";

// One call that reports progress; true when it enhanced the image.
struct ReportingCall {
    std::string name;
    std::function<bool(const unsigned char* in, unsigned char* out)> enhanced;
};

// Counts the reports and asks to stop at the chosen one (0: never).
struct StopAt {
    int32_t reports = 0;
    int32_t stopAt = 0;
};
StopAt g_stop;

int32_t stopAtChosenReport(int32_t, int32_t) {
    return ++g_stop.reports == g_stop.stopAt ? 1 : 0;
}

std::vector<unsigned char> sourceImage() {
    std::vector<unsigned char> image(kBytes);
    for (std::size_t i = 0; i < image.size(); ++i) {
        const std::size_t row = i / kSide;
        image[i] = static_cast<unsigned char>(40 + (i % kSide) + (row % 13) * 9 +
                                              ((row / 8 + i % kSide / 8) % 2) * 60);
    }
    return image;
}

// Each call is counted once; then each report in turn asks it to stop, on a
// pattern of its own and in place.
void expectStopsKeepTheOutput(const std::vector<ReportingCall>& calls) {
    const std::vector<unsigned char> source = sourceImage();
    QZ_SetupProgressCallback(stopAtChosenReport);
    for (const ReportingCall& c : calls) {
        SCOPED_TRACE(c.name);
        g_stop = StopAt{};
        std::vector<unsigned char> output = patternImage();
        ASSERT_TRUE(c.enhanced(source.data(), output.data()));
        const int32_t reports = g_stop.reports;
        ASSERT_GT(reports, 0);
        for (int32_t stop = 1; stop <= reports; ++stop) {
            SCOPED_TRACE("stop at report " + std::to_string(stop) + " of " +
                         std::to_string(reports));
            g_stop = StopAt{0, stop};
            output = patternImage();
            EXPECT_FALSE(c.enhanced(source.data(), output.data())) << "out of place";
            EXPECT_EQ(output, patternImage()) << "out of place";
            g_stop = StopAt{0, stop};
            std::vector<unsigned char> image = source;
            EXPECT_FALSE(c.enhanced(image.data(), image.data())) << "in place";
            EXPECT_EQ(image, source) << "in place";
        }
    }
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), stopAtChosenReport);
}

TEST(StoppedCallOutputTest, EntryLayerKeepsTheOutput) {
    IEObject* object = nullptr;
    ASSERT_EQ(QZIE_IEObjectCreate(&object), 0);
    int count = 0;
    ASSERT_EQ(QZIE_IEObjectReadParameterFile(object, kContainer.c_str(), &count), 0);
    // A multi-band set, a coarse band of half the size filtered by W and the
    // full-size band by W and then Std, and a FUSE set besides.
    QZ_StdPar std{};
    QZ_WPar w{};
    fusebandPars band{};
    ASSERT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &std), 0);
    ASSERT_EQ(QZ_ReadParametersW((kFilterDir + "/w.txt").c_str(), &w), 0);
    ASSERT_EQ(QZ_ReadParametersFastEnh((kFilterDir + "/fastenh_identity.txt").c_str(), &band), 0);
    QZ_MBEnhPar multiBand{};
    multiBand.id = 6;
    multiBand.resolution = 0.2;
    multiBand.bandCount = 2;
    multiBand.bands[0] = QZ_MBEnhBand{1, 1.5, 1.0, 0.1, w, std};
    multiBand.bands[1] = QZ_MBEnhBand{3, 1.0, 1.0, 1.0, w, std};
    ASSERT_EQ(QZ_IEObjectAddParameter(object, 6, &multiBand), 0);
    QZ_FUSEPar fuse{7, 3, 0, 0.0f, 0.8f, 2.0f, 0.0625f, 0.33f, 2.0f, band, band};
    ASSERT_EQ(QZ_IEObjectAddParameter(object, 7, &fuse), 0);
    count += 2;
    std::vector<unsigned char> mask(static_cast<std::size_t>(kSide) * kSide, 0);
    for (int r = 12; r < 52; ++r) {
        std::fill_n(mask.begin() + r * kSide + 8, 44, 1);
    }
    std::vector<ReportingCall> calls;
    for (int index = 0; index < count; ++index) {
        const auto enhance = [object, index](int flags) {
            return [=](const unsigned char* in, unsigned char* out) {
                return QZIE_IEObjectEnhance(object, in, out, flags, kSide, kSide, 0, 0, index,
                                            QZIE_MODE_INDEX) == 0;
            };
        };
        const std::string entry = "entry " + std::to_string(index);
        calls.push_back({entry, enhance(QZIE_DATA_GRAY8)});
        calls.push_back({entry + ", colour", enhance(QZIE_DATA_RGB24)});
        calls.push_back(
            {entry + " under a mask", [&, index](const unsigned char* in, unsigned char* out) {
                 EXPECT_EQ(QZIE_IEObjectCreateMask(object, mask.data(), kSide, kSide), 0);
                 const short status = QZIE_IEObjectEnhance(object, in, out, QZIE_DATA_GRAY8, kSide,
                                                           kSide, 0, 0, index, QZIE_MODE_INDEX);
                 QZIE_IEObjectDestroyMask(object);
                 return status == 0;
             }});
    }
    expectStopsKeepTheOutput(calls);
    EXPECT_EQ(QZIE_IEObjectDestroy(&object), 0);
}

TEST(StoppedCallOutputTest, FilterClientKeepsTheOutput) {
    kelda client;
    ASSERT_TRUE(client.init(kContainer.c_str()));
    std::vector<ReportingCall> calls;
    for (int index = 0; index < 3; ++index) {
        calls.push_back({"entry " + std::to_string(index),
                         [&client, index](const unsigned char* in, unsigned char* out) {
                             return client.apply(in, out, kSide, kSide, index, true);
                         }});
    }
    expectStopsKeepTheOutput(calls);
}

}  // namespace
