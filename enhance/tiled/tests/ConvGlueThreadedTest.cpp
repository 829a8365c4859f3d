// The convolution glue, through the convolver thread and on the caller's:
// results equal direct calls of the convolution library, and no failure leaves the lock held, the
// session open or a request outstanding.
#include <gtest/gtest.h>
#include <qzqavconv/qzqavconv.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ConvGlue.h"
#include "ConvolverThread.h"
#include "FreeDeleter.h"
#include "KernelLoading.h"
#include "WKernels.h"

namespace {

using vrk::qz::ConvSessionGuard;
using vrk::qz::ImageBufferHolder;

// 100 rows of 32 samples with their borders.
constexpr int32_t kRows = 100;
constexpr int32_t kRowLength = 32;
constexpr int32_t kPlanes = 2;
constexpr int32_t kRowValues = kRowLength + 16;
constexpr int32_t kBlockLines = 32;

using AlignedArea = std::unique_ptr<float[], vrk::qz::FreeDeleter>;

AlignedArea makeArea(int32_t lines) {
    const std::size_t bytes = sizeof(float) * lines * kRowValues * kPlanes;
    auto* area = static_cast<float*>(std::aligned_alloc(32, bytes));
    std::memset(area, 0, bytes);
    return AlignedArea(area);
}

class ConvGlueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        QZ_GetOverlap("PMA_OFF");
        int32_t word = 0x2A0017;
        Conv_err_info(21, &word, nullptr);
        ASSERT_EQ(
            QZ_AllocImageBuffer(kRows - 8, kRowLength - 8, 4, 4, QZ_IM_EL_SS, m_tile.get(), 0), 0);
        QZ_ImageBuffer& t = m_tile.get();
        for (int32_t r = t.minY; r <= t.maxY; ++r) {
            for (int32_t c = t.minX; c <= t.maxX; ++c) {
                t.ss[r][c] = static_cast<int16_t>((r * 37 + c * 11) % 2000 - 1000);
            }
        }
        ASSERT_EQ(QZ_LoadWKernels("w5", QZ_IM_EL_SS, m_set), 0);
        QZ_GetWFilterIds(m_ids, QZ_IM_EL_SS);
    }

    void initObject(QZ_FilterObject& object) {
        QZ_FilterObjectInit(object, &m_tile.get(), m_ids[0]);
        ASSERT_EQ(QZ_FilterObjectAdd(object, m_ids[1]), 0);
    }

    // Both W disc planes of the tile, fetched through the glue block by
    // block (32, 32, 32, 4 lines, areas A, B, A, B).
    std::vector<float> throughGlue() {
        QZ_FilterObject object{};
        initObject(object);
        AlignedArea a = makeArea(kBlockLines);
        AlignedArea b = makeArea(kBlockLines);
        std::vector<float> result;
        ConvSessionGuard session(object);
        EXPECT_EQ(session.open(0, 32), 0);
        QZ_SetupDB(object, a.get(), b.get(), kBlockLines, kBlockLines);
        int32_t block = 0;
        while (object.retrieved < kRows) {
            EXPECT_EQ(QZ_GetNextDB(object), 0);
            const int32_t lines = std::min(kBlockLines, kRows - block * kBlockLines);
            const float* done = block % 2 == 0 ? a.get() : b.get();
            result.insert(result.end(), done, done + lines * kRowValues * kPlanes);
            ++block;
        }
        EXPECT_EQ(block, 4);
        EXPECT_EQ(session.close(), 0);
        return result;
    }

    // The same planes by direct calls of the convolution library.
    std::vector<float> direct() {
        const QZ_ImageBuffer& t = m_tile.get();
        EXPECT_EQ(Conv_ibuf_sized_load(1, &t.ss[t.minY][t.minX], kRows, kRowLength, 1), 0);
        EXPECT_EQ(Conv_convolve(1, m_ids[0], kPlanes, nullptr, 0), 0);
        AlignedArea area = makeArea(kBlockLines);
        std::vector<float> result;
        for (int32_t done = 0; done < kRows; done += kBlockLines) {
            const int32_t lines = std::min(kBlockLines, kRows - done);
            EXPECT_EQ(Conv_spawn_convolution_request(area.get(), lines), 0);
            EXPECT_EQ(Conv_get_convolved_lines(), 0);
            result.insert(result.end(), area.get(), area.get() + lines * kRowValues * kPlanes);
        }
        Conv_CloseConvSession();
        return result;
    }

    ImageBufferHolder m_tile;
    QZ_WKernelSet m_set{};
    int32_t m_ids[2] = {};
};

TEST_F(ConvGlueTest, DoubleBufferedRetrievalEqualsDirectCalls) {
    const std::vector<float> glue = throughGlue();
    const std::vector<float> reference = direct();
    ASSERT_EQ(glue.size(), static_cast<std::size_t>(kRows) * kRowValues * kPlanes);
    EXPECT_EQ(std::memcmp(glue.data(), reference.data(), glue.size() * sizeof(float)), 0);
}

// A stage that takes the whole tile at once fetches it on its own thread.
TEST_F(ConvGlueTest, WholeTileFetchedHereEqualsDirectCalls) {
    QZ_FilterObject object{};
    initObject(object);
    AlignedArea area = makeArea(kRows);
    {
        ConvSessionGuard session(object);
        ASSERT_EQ(session.open(0, 32), 0);
        ASSERT_EQ(QZ_ConvFetchLines(object, area.get(), kRows), 0);
        EXPECT_EQ(object.retrieved, kRows);
        EXPECT_EQ(session.close(), 0);
    }
    const std::vector<float> reference = direct();
    const std::size_t values = static_cast<std::size_t>(kRows) * kRowValues * kPlanes;
    ASSERT_EQ(reference.size(), values);
    EXPECT_EQ(std::memcmp(area.get(), reference.data(), values * sizeof(float)), 0);
}

TEST_F(ConvGlueTest, SlicesLandInThisWorkersArea) {
    const std::size_t values = static_cast<std::size_t>(kRows) * kRowValues * kPlanes;
    AlignedArea mine = makeArea(kRows);
    // Another worker setting its own area does not redirect this session.
    AlignedArea theirs = makeArea(kRows);
    QZ_ConvSetOutput(mine.get(), kRows);
    std::thread([&theirs] { QZ_ConvSetOutput(theirs.get(), kRows); }).join();
    QZ_FilterObject object{};
    initObject(object);
    {
        ConvSessionGuard session(object);
        ASSERT_EQ(session.open(3, 32), 0);
    }
    AlignedArea reference = makeArea(kRows);
    const QZ_ImageBuffer& t = m_tile.get();
    ASSERT_EQ(Conv_ibuf_sized_load(1, &t.ss[t.minY][t.minX], kRows, kRowLength, 1), 0);
    ASSERT_EQ(Conv_spawn_convolution_request(reference.get(), kRows), 0);
    ASSERT_EQ(Conv_convolve(1, m_ids[0], kPlanes, nullptr, 3), 0);
    Conv_CloseConvSession();
    EXPECT_EQ(std::memcmp(mine.get(), reference.get(), values * sizeof(float)), 0);
    const std::vector<float> untouched(values, 0.0f);
    EXPECT_EQ(std::memcmp(theirs.get(), untouched.data(), values * sizeof(float)), 0);
}

// Each refused set-up leaves the engine usable: the next session runs and
// gives the right planes.
TEST_F(ConvGlueTest, RefusedSetupsReleaseEverything) {
    const std::vector<float> reference = direct();
    {
        QZ_FilterObject object{};
        QZ_FilterObjectInit(object, &m_tile.get(), 20);
        QZ_FilterObjectAdd(object, 21);
        QZ_FilterObjectAdd(object, 23);
        EXPECT_EQ(QZ_ConvSetup(object, 0, 32), vrk::qz::kInvalidFilter);
    }
    {
        ImageBufferHolder bytes;
        ASSERT_EQ(QZ_AllocImageBuffer(8, 8, 0, 0, QZ_IM_EL_UC, bytes.get(), 0), 0);
        QZ_FilterObject object{};
        QZ_FilterObjectInit(object, &bytes.get(), 160);
        EXPECT_EQ(QZ_ConvSetup(object, 0, 32), vrk::qz::kInvalidImageFormat);
    }
    {
        // A kernel side the library cannot convolve: the convolution fails.
        const std::vector<int16_t> kernel(16, 1);
        const int16_t* kernels[2] = {kernel.data(), kernel.data()};
        const int32_t sides[2] = {4, 4};
        ASSERT_EQ(Conv_kernels_load(32, 1, kernels, sides, 2, 10), 0);
        QZ_FilterObject object{};
        initObject(object);
        testing::internal::CaptureStdout();
        EXPECT_EQ(QZ_ConvSetup(object, 0, 32), vrk::qz::kConvolveFailed);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(QZ_LoadWKernels("w5", QZ_IM_EL_SS, m_set), 0);
    }
    const std::vector<float> glue = throughGlue();
    EXPECT_EQ(std::memcmp(glue.data(), reference.data(), glue.size() * sizeof(float)), 0);
}

TEST_F(ConvGlueTest, StageFailingMidRetrievalLeavesNothingHeld) {
    const std::vector<float> reference = direct();
    AlignedArea a = makeArea(kBlockLines);
    AlignedArea b = makeArea(kBlockLines);
    for (const int32_t blocksTaken : {0, 1, 2}) {
        QZ_FilterObject object{};
        initObject(object);
        ConvSessionGuard session(object);
        ASSERT_EQ(session.open(0, 32), 0);
        QZ_SetupDB(object, a.get(), b.get(), kBlockLines, kBlockLines);
        for (int32_t k = 0; k < blocksTaken; ++k) {
            ASSERT_EQ(QZ_GetNextDB(object), 0);
        }
        // The stage gives up here, with a block requested or not.
    }
    EXPECT_EQ(QZ_ConvBusy(), 0);
    // The next stage runs, also on another thread (the lock is free).
    std::vector<float> glue;
    std::thread([this, &glue] { glue = throughGlue(); }).join();
    EXPECT_EQ(std::memcmp(glue.data(), reference.data(), glue.size() * sizeof(float)), 0);
}

TEST_F(ConvGlueTest, RetrievalWithoutAreasIsRefused) {
    QZ_FilterObject object{};
    initObject(object);
    ConvSessionGuard session(object);
    ASSERT_EQ(session.open(0, 32), 0);
    EXPECT_EQ(QZ_GetNextDB(object), vrk::qz::kInvalidConvolutionParameters);
}

TEST_F(ConvGlueTest, FilterObjectHoldsAtMost32Ids) {
    QZ_FilterObject object{};
    QZ_FilterObjectInit(object, &m_tile.get(), 0);
    for (int32_t id = 1; id < 32; ++id) {
        ASSERT_EQ(QZ_FilterObjectAdd(object, id), 0);
    }
    EXPECT_EQ(QZ_FilterObjectAdd(object, 32), vrk::qz::kInvalidFilter);
    EXPECT_EQ(object.count, 32);
}

}  // namespace
