// An entry's image depends on its set and the image alone, never on what ran
// before it: every sample set, and band records that leave the convolution
// path in different states, give the same images run in one order and then
// in the opposite one.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ObjectTestSupport.h"

namespace {

using vrk::qz::testing::kFilterDir;

constexpr int16_t kSide = 64;

// The sample band record with orientation, averaging and enhancement at
// work (on the packed integer path) and the averaging filter named as
// given.
fusebandPars workingBand(const char* preFilter) {
    fusebandPars band{};
    EXPECT_EQ(QZ_ReadParametersFastEnh((kFilterDir + "/fastenh_identity.txt").c_str(), &band), 0);
    std::memset(band.preFilter, 0, sizeof band.preFilter);
    std::strncpy(band.preFilter, preFilter, sizeof band.preFilter - 1);
    for (char* algo : {band.oriAlgo, band.preAlgo, band.enhAlgo}) {
        std::strcpy(algo, "std");
    }
    band.enhPar[0] = 2.0f;
    return band;
}

struct EntryRun {
    IEObject* object;
    int32_t index;
    std::string name;
};

class EntryOrderTest : public vrk::qz::testing::ObjectTest {
  protected:
    void TearDown() override {
        for (IEObject*& object : m_objects) {
            QZ_IEObjectDestroy(&object);
        }
        ObjectTest::TearDown();
    }

    void addRuns(IEObject* object, const std::string& name) {
        m_objects.push_back(object);
        int32_t count = 0;
        ASSERT_EQ(QZ_IEObjectGetParameterCount(object, &count), 0);
        for (int32_t i = 0; i < count; ++i) {
            m_runs.push_back({object, i, name + " entry " + std::to_string(i)});
        }
    }

    std::vector<IEObject*> m_objects;
    std::vector<EntryRun> m_runs;
};

TEST_F(EntryOrderTest, EverySetGivesTheSameImageWhateverRanBefore) {
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::directory_iterator(kFilterDir)) {
        if (item.path().extension() == ".txt" && item.path().filename() != "CMakeLists.txt") {
            files.push_back(item.path());
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file : files) {
        IEObject* object = nullptr;
        ASSERT_EQ(QZ_IEObjectCreate(&object), 0);
        int32_t count = 0;
        ASSERT_EQ(QZ_IEObjectReadParameterFile(object, file.c_str(), &count), 0) << file;
        addRuns(object, file.filename().string());
    }
    // Letter C asks for the integer path without its prescaled variant, which
    // the record without it switches on.
    IEObject* bands = nullptr;
    ASSERT_EQ(QZ_IEObjectCreate(&bands), 0);
    for (const char* preFilter : {"aver3:C", "aver3"}) {
        const fusebandPars band = workingBand(preFilter);
        ASSERT_EQ(QZ_IEObjectAddParameter(bands, 8, &band), 0);
    }
    addRuns(bands, "bands aver3:C, aver3,");

    std::mt19937 random(63u);
    std::vector<uint8_t> image(static_cast<size_t>(kSide) * kSide);
    for (uint8_t& pixel : image) {
        pixel = static_cast<uint8_t>(random());
    }
    auto runAll = [&](const std::vector<size_t>& order) {
        std::vector<std::vector<uint8_t>> results(m_runs.size());
        for (const size_t r : order) {
            const EntryRun& run = m_runs[r];
            results[r].assign(image.size(), 0);
            EXPECT_EQ(QZ_IEObjectEnhance(run.object, image.data(), results[r].data(), 0, kSide,
                                         kSide, 0, 0, 0, run.index),
                      0)
                << run.name;
        }
        return results;
    };
    std::vector<size_t> order(m_runs.size());
    for (size_t r = 0; r < order.size(); ++r) {
        order[r] = r;
    }
    const std::vector<std::vector<uint8_t>> first = runAll(order);
    std::reverse(order.begin(), order.end());
    const std::vector<std::vector<uint8_t>> second = runAll(order);
    for (size_t r = 0; r < m_runs.size(); ++r) {
        const auto differing = std::mismatch(first[r].begin(), first[r].end(), second[r].begin());
        EXPECT_TRUE(differing.first == first[r].end())
            << m_runs[r].name << ": first difference at pixel "
            << (differing.first - first[r].begin());
    }
}

}  // namespace
