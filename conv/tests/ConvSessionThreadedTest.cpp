// The convolution session: float workers on their own threads, delivery
// modes, the count word and every failure path.
#include <qzqavconv/qzqavconv.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AlignedBuffer.h"
#include "ConvState.h"
#include "ConvTestSupport.h"
#include "FloatKernel.h"
#include "FloatWorker.h"
#include "InputStaging.h"
#include "ReferenceData.h"

namespace {

constexpr int32_t kFloatSlotsWord = 0x10;  // float planes for loaded slots

// Every session test starts from Conv_open with the slots group switched to float planes through
// code 21, so kernels loaded into slots run on the float path unless a test turns the integer path
// on with PMA_CONV.
class ConvSessionTest : public ConvLibraryTest {
  protected:
    void SetUp() override {
        ConvLibraryTest::SetUp();
        Conv_open(0, 0);
        int32_t word = kFloatSlotsWord;
        Conv_err_info(21, &word, nullptr);
    }
    // Loads reference kernels into consecutive slots from slot 0.
    void loadKernels(const std::vector<std::string>& names) {
        // Cleared first so both arrays hold only this call's kernels; Conv_kernels_load reads the
        // pointers and sides index by index, starting at slot 0.
        kernels_.clear();
        sides_.clear();
        for (const std::string& name : names) {
            const ReferenceKernel& k = referenceData().kernels.at(name);
            kernels_.push_back(k.coefficients.data());
            sides_.push_back(k.side);
        }
        ASSERT_EQ(Conv_kernels_load(0, 0, kernels_.data(), sides_.data(),
                                    static_cast<int32_t>(names.size()), 10),
                  0);
    }
    const ReferenceImage& registerImage(const char* name) {
        // Registers the image as inbuf 1, the only inbuf Conv_convolve takes; inbufs 0 and 2 are
        // refused in the failure test.
        const ReferenceImage& image = referenceData().images.at(name);
        EXPECT_EQ(Conv_ibuf_sized_load(1, image.samples.data(), image.rows, image.cols, 1), 0);
        return image;
    }
    // Plane of one filter through the allocated mode with caller pointers.
    std::vector<float> planeOf(int32_t kernelId, int32_t filter, int32_t count) {
        // The session knows the image's rows and row length from registration, so planes can be
        // sized before the call: each row has rowLength results plus 16 floats of margin.
        const ConvSession& session = convState().session;
        std::vector<std::vector<float>> planes(
            count, std::vector<float>(session.rows * (session.rowLength + 16)));
        std::vector<void*> out;
        for (auto& p : planes) {
            out.push_back(p.data());
        }
        // Closing right away ends the session before the next convolution; only the requested
        // filter's plane is returned.
        EXPECT_EQ(Conv_convolve(1, kernelId, count, out.data(), 0), 0);
        Conv_CloseConvSession();
        return planes[filter];
    }

    std::vector<const int16_t*> kernels_;
    std::vector<int32_t> sides_;
};

// Compares results as raw bits so a match with the reference is exact, signed zeros and NaNs
// included, which float equality would not tell apart; on the way it asserts that the 8 floats on
// each side of every row are zero. With w = 32, row y starts at y * 48, its results lie at 8 to 39
// and its margins at 0 to 7 and 40 to 47.
std::vector<uint32_t> resultBits(const std::vector<float>& plane, int32_t w, int32_t h) {
    std::vector<uint32_t> bits;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(plane[y * (w + 16) + i], 0.0f);
            EXPECT_EQ(plane[y * (w + 16) + w + 8 + i], 0.0f);
        }
        for (int32_t x = 0; x < w; ++x) {
            uint32_t b;
            std::memcpy(&b, &plane[y * (w + 16) + 8 + x], 4);
            bits.push_back(b);
        }
    }
    return bits;
}

TEST_F(ConvSessionTest, SingleFilterSplitIntoTwoHalvesGivesTheReferenceBits) {
    // Every float reference case runs twice, with SIMD (mode 0) and without (mode 2); Conv_open
    // applies the mode before the first case.
    for (bool simd : {true, false}) {
        int32_t mode = simd ? 0 : 2;
        Conv_err_info(25, &mode, nullptr);
        Conv_open(0, 0);
        for (const ReferenceCase& c : referenceData().cases) {
            if (c.integerPath) {
                continue;
            }
            const ReferenceImage& image = registerImage(c.image.c_str());
            // Pointer 2 is the state's column offset, and each case's parameter is written
            // straight into it. Kernel id 64 reads slot 0 with signed samples and 128 with
            // unsigned ones, chosen to match the image.
            loadKernels({c.kernel});
            *static_cast<int32_t*>(Conv_pointer_fetch(2)) = c.parameter;
            testing::internal::CaptureStdout();
            // 11 rows: the halves compute 5 and 6 rows of the one plane.
            const std::vector<float> plane = planeOf(image.isSigned ? 64 : 128, 0, 1);
            // The scalar path prints to stdout and the SIMD path prints nothing, so the capture is
            // empty exactly when simd is true.
            EXPECT_EQ(testing::internal::GetCapturedStdout().empty(), simd);
            EXPECT_EQ(resultBits(plane, image.cols, image.rows), c.expected)
                << c.image << " " << c.kernel << " simd " << simd;
        }
    }
}

TEST_F(ConvSessionTest, SeveralFiltersRunOnTheirOwnThreads) {
    // s16a has 11 rows of 20 samples, so each plane holds 11 rows of 36 floats; the 5.0 fill would
    // show any float the convolution did not write, margins included.
    const ReferenceImage& image = registerImage("s16a");
    const std::vector<std::string> names = {"random3", "random7", "identity3", "random15",
                                            "shift3"};
    loadKernels(names);
    std::vector<std::vector<float>> planes(5, std::vector<float>(11 * 36, 5.0f));
    void* out[5];
    for (int32_t i = 0; i < 5; ++i) {
        out[i] = planes[i].data();
    }
    ASSERT_EQ(Conv_convolve(1, 64, 5, out, 0), 0);
    for (int32_t i = 0; i < 5; ++i) {
        for (const ReferenceCase& c : referenceData().cases) {
            if (!c.integerPath && c.image == "s16a" && c.kernel == names[i] && c.parameter == 0) {
                EXPECT_EQ(resultBits(planes[i], image.cols, image.rows), c.expected) << names[i];
            }
        }
    }
    // Delivered into the pointers: nothing more to copy or release.
    alignas(32) float area[36];
    EXPECT_EQ(Conv_get_lines(area, 1), 0);
    EXPECT_EQ(Conv_get_convolved_lines(), 0);
    EXPECT_EQ(convState().session.outputCount, 0);
    // A close with no session open still answers 0.
    EXPECT_EQ(Conv_CloseConvSession(), 0);
    EXPECT_EQ(Conv_CloseConvSession(), 0);
}

// The count word's low byte is the number of planes and the next byte the number computed: 0x0304
// makes four planes and computes three, so plane 3 keeps its zeros while plane 2 matches the same
// filter from a full run.
TEST_F(ConvSessionTest, CountWordChoosesComputedFilters) {
    registerImage("u16a");
    loadKernels({"random3", "random5", "random7", "random9"});
    const std::vector<float> filter3 = planeOf(128, 3, 4);
    std::vector<std::vector<float>> planes(4, std::vector<float>(11 * 36, 0.0f));
    void* out[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    ASSERT_EQ(Conv_convolve(1, 128, 0x0304, out, 0), 0);
    EXPECT_EQ(planes[3], std::vector<float>(11 * 36, 0.0f)) << "a plane, no results";
    EXPECT_EQ(planes[2], planeOf(128, 2, 4));
    // The mask matters on the integer path only: the float path computes all.
    ASSERT_EQ(Conv_convolve(1, 128, static_cast<int32_t>(0x800D0404u), out, 0), 0);
    // With the mask ignored on the float path all four planes are computed, so plane 3 now holds
    // filter 3's results; 0x80000101 then makes one plane and computes it.
    EXPECT_EQ(planes[3], filter3);
    ASSERT_EQ(Conv_convolve(1, 128, static_cast<int32_t>(0x80000101u), out, 0), 0);
    EXPECT_EQ(planes[0], planeOf(128, 0, 4));
}

// Under PMA_CONV the mask in the third byte picks filters: 0x0D has bits 0, 2 and 3 set, so planes
// 0, 2 and 3 get results and plane 1 keeps its zeros. Rows of 32 samples give planes of 4 rows of
// 48 floats.
TEST_F(ConvSessionTest, MaskSelectsIntegerPathFilters) {
    std::vector<int16_t> image(4 * 32);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<int16_t>(i * 300);
    }
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), 4, 32, 2), 0);
    loadKernels({"random3", "random5", "random7", "random9"});
    QZ_GetOverlap("PMA_CONV");
    std::vector<std::vector<float>> planes(4, std::vector<float>(4 * 48, 0.0f));
    void* out[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    ASSERT_EQ(Conv_convolve(1, 128, static_cast<int32_t>(0x800D0404u), out, 0), 0);
    EXPECT_NE(planes[0], std::vector<float>(4 * 48, 0.0f));
    EXPECT_EQ(planes[1], std::vector<float>(4 * 48, 0.0f));
    EXPECT_NE(planes[2], std::vector<float>(4 * 48, 0.0f));
    EXPECT_NE(planes[3], std::vector<float>(4 * 48, 0.0f));
}

// With null out pointers the session owns the planes. A filter the mask leaves out must come back
// as zeros, not as the results of the full convolution just before it; Conv_close after each round
// makes round two start from new blocks, so both cases are tried.
TEST_F(ConvSessionTest, PlanesKeptFromAnEarlierConvolutionStartZeroedWhenNotComputed) {
    std::vector<int16_t> image(4 * 32);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<int16_t>(i * 300 + 7);
    }
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), 4, 32, 2), 0);
    loadKernels({"random3", "random5", "random7", "random9"});
    QZ_GetOverlap("PMA_CONV");
    const std::vector<float> none(4 * 48, 0.0f);
    for (int32_t round = 0; round < 2; ++round) {
        // Every plane computed and left to the session, then released.
        ASSERT_EQ(Conv_convolve(1, 128, 4, nullptr, 0), 0);
        ASSERT_EQ(Conv_CloseConvSession(), 0);
        // The same mask as in the test above: filters 0, 2 and 3 are computed, filter 1 is not.
        ASSERT_EQ(Conv_convolve(1, 128, static_cast<int32_t>(0x800D0404u), nullptr, 0), 0);
        const ConvSession& session = convState().session;
        ASSERT_EQ(session.outputCount, 4);
        const float* plane1 = static_cast<const float*>(session.outputs[1]);
        EXPECT_EQ(std::vector<float>(plane1, plane1 + 4 * 48), none) << "round " << round;
        const float* plane2 = static_cast<const float*>(session.outputs[2]);
        EXPECT_NE(std::vector<float>(plane2, plane2 + 4 * 48), none);
        ASSERT_EQ(Conv_CloseConvSession(), 0);
        Conv_close();  // the second round starts from new blocks
    }
}

// Delivery 3 writes the planes one after another into the area registered with
// Conv_spawn_convolution_request, 11 * 36 floats each; delivery 2 interleaves them, with filter f
// of row y, element e at (y * 36 + e) * n + f. The -9 fill shows that three slices leave the
// fourth alone, also after Conv_get_convolved_lines.
TEST_F(ConvSessionTest, SlicesAndInterleavedAreaModes) {
    registerImage("s16a");
    loadKernels({"random3", "random5", "random7", "random9"});
    std::vector<std::vector<float>> expected;
    for (int32_t i = 0; i < 4; ++i) {
        expected.push_back(planeOf(64, i, 4));
    }
    const size_t plane = 11 * 36;
    std::vector<float> area(4 * plane, -9.0f);
    Conv_spawn_convolution_request(area.data(), 11);
    ASSERT_EQ(Conv_convolve(1, 64, 3, nullptr, 3), 0);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::vector<float>(area.begin() + i * plane, area.begin() + (i + 1) * plane),
                  expected[i]);
    }
    EXPECT_EQ(area[3 * plane], -9.0f);
    EXPECT_EQ(Conv_get_convolved_lines(), 0);
    EXPECT_EQ(area[3 * plane], -9.0f);
    Conv_CloseConvSession();

    for (int32_t n : {2, 4}) {
        std::fill(area.begin(), area.end(), -9.0f);
        Conv_spawn_convolution_request(area.data(), 11);
        ASSERT_EQ(Conv_convolve(1, 64, n, nullptr, 2), 0);
        for (int32_t y = 0; y < 11; ++y) {
            for (int32_t e = 0; e < 36; ++e) {
                for (int32_t f = 0; f < n; ++f) {
                    EXPECT_EQ(area[(y * 36 + e) * n + f], expected[f][y * 36 + e])
                        << n << " " << y << " " << e << " " << f;
                }
            }
        }
        Conv_CloseConvSession();
    }

    // Tiles of 16 need a row length of a multiple of 16.
    int32_t tiled = 0x80 | 0x10;
    Conv_err_info(27, &tiled, nullptr);
    // s16a's rows are 20 samples long, so tiling the slots group makes this convolution fail.
    EXPECT_EQ(Conv_convolve(1, 64, 2, nullptr, 2), -1);
}

// After a delivery-0 convolution into session planes, Conv_get_lines copies the next rows of both
// planes into a 32-byte aligned block, interleaved by filter, and moves on; four calls of 16 cover
// all 64 rows. Rows of 8 samples give planes 24 floats wide, so row k, element e of filter f lands
// at (k * 24 + e) * 2 + f.
TEST_F(ConvSessionTest, LineBlocksDeliverTheWholeResultInOrder) {
    std::vector<int16_t> image(64 * 8);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<int16_t>((i * 7919) % 30000);
    }
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), 64, 8, 1), 0);
    loadKernels({"random5", "random3"});
    const std::vector<float> p0 = planeOf(64, 0, 2), p1 = planeOf(64, 1, 2);
    ASSERT_EQ(Conv_convolve(1, 64, 2, nullptr, 0), 0);
    alignas(32) float block[16 * 24 * 2];
    for (int32_t call = 0; call < 4; ++call) {
        if (call == 3) {
            // Copies the library refuses, with the last 16 rows left: more
            // rows than remain, and an area off its alignment. Each says so
            // and leaves the area alone.
            std::fill(std::begin(block), std::end(block), -9.0f);
            // Only 16 rows remain, so 20 is refused; 20 rows of 48 floats would also run past the
            // 768-float block.
            EXPECT_EQ(Conv_get_lines(block, 20), -1);
            testing::internal::CaptureStderr();
            EXPECT_EQ(Conv_get_lines(reinterpret_cast<unsigned char*>(block) + 2, 16), -1);
            EXPECT_NE(testing::internal::GetCapturedStderr().find("Not aligned"),
                      std::string::npos);
            // Neither refusal wrote to the block: every one of its 16 * 24 * 2 = 768 floats is
            // still -9.
            EXPECT_EQ(std::count(std::begin(block), std::end(block), -9.0f), 16 * 24 * 2);
        }
        ASSERT_EQ(Conv_get_lines(block, 16), 0);
        for (int32_t k = 0; k < 16; ++k) {
            for (int32_t e = 0; e < 24; ++e) {
                const int32_t row = call * 16 + k;
                ASSERT_EQ(block[(k * 24 + e) * 2], p0[row * 24 + e]);
                ASSERT_EQ(block[(k * 24 + e) * 2 + 1], p1[row * 24 + e]);
            }
        }
    }
    // All 64 rows have been read, so a request for one more finds none.
    Conv_spawn_convolution_request(block, 1);
    EXPECT_EQ(Conv_get_convolved_lines(), -1) << "no rows remain";
    EXPECT_EQ(Conv_CloseConvSession(), 0);
    EXPECT_EQ(Conv_CloseConvSession(), 0);
}

// The planes keep the rows and row length they were made with: after a 128 x 32 image is
// registered, a request for 64 rows still copies 64 rows of 24 floats per filter, and the float
// just past them keeps its -9.
TEST_F(ConvSessionTest, CopyOutKeepsTheGeometryThePlanesWereMadeWith) {
    std::vector<int16_t> image(64 * 8);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<int16_t>((i * 7919) % 30000);
    }
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), 64, 8, 1), 0);
    loadKernels({"random5", "random3"});
    const std::vector<float> p0 = planeOf(64, 0, 2), p1 = planeOf(64, 1, 2);
    ASSERT_EQ(Conv_convolve(1, 64, 2, nullptr, 0), 0);
    // A larger image registered after the convolution changes nothing of
    // how its planes are read.
    const std::vector<int16_t> larger(128 * 32);
    ASSERT_EQ(Conv_ibuf_sized_load(1, larger.data(), 128, 32, 1), 0);
    std::vector<float> block(128 * 48 * 2, -9.0f);
    ASSERT_EQ(Conv_get_lines(block.data(), 64), 0);
    for (int32_t i = 0; i < 64 * 24; ++i) {
        ASSERT_EQ(block[2 * i], p0[i]) << i;
        ASSERT_EQ(block[2 * i + 1], p1[i]) << i;
    }
    EXPECT_EQ(block[64 * 24 * 2], -9.0f);
    Conv_CloseConvSession();
}

// A kernel set-up has to drop the session's read position in the client's area, which may already
// be freed, as it is here: the later read must fail without writing anything into the new block.
TEST_F(ConvSessionTest, KernelSetUpForgetsReadPositionsInTheClientsArea) {
    registerImage("s16a");
    loadKernels({"random3", "random5"});
    auto area = std::make_unique<std::vector<float>>(2 * 11 * 36, 1.0f);
    Conv_spawn_convolution_request(area->data(), 11);
    ASSERT_EQ(Conv_convolve(1, 64, 2, nullptr, 2), 0);
    area.reset();  // the client is done with its area
    ASSERT_EQ(Conv_enh_setup("ori9_s03", "aver3", "enh2", 0), 0);
    std::vector<float> block(2 * 36, -9.0f);
    Conv_spawn_convolution_request(block.data(), 1);
    EXPECT_EQ(Conv_get_convolved_lines(), -1);
    EXPECT_EQ(block, std::vector<float>(2 * 36, -9.0f));
    Conv_CloseConvSession();
}

TEST_F(ConvSessionTest, KernelIdDecidesSlotsAndSampleType) {
    const std::vector<uint16_t> image(4 * 4, 0xFFFF);
    const int16_t identity[9] = {0, 0, 0, 0, 32767, 0, 0, 0, 0};
    const int16_t* kernels[] = {identity, identity};
    const int32_t sides[] = {3, 3};
    ASSERT_EQ(Conv_kernels_load(16, 0, kernels, sides, 2, 10), 0);
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), 4, 4, 1), 0);
    // Each identity result is the sample times 128 and the centre coefficient over 32768. Id 96
    // reads 0xFFFF as signed (-1), id 224 as unsigned (65535); index 8 is the first result of row
    // 0, after its 8-float margin.
    const float unit = 128.0f * (32767.0f / 32768.0f);
    EXPECT_EQ(planeOf(96, 1, 2)[8], -1.0f * unit);
    EXPECT_EQ(planeOf(224, 1, 2)[8], 65535.0f * unit);
}

TEST_F(ConvSessionTest, BuiltInSetsAndTheDebuggingCopy) {
    ASSERT_EQ(Conv_enh_setup("ori9_s03", "aver5", "enh2a_s09", 2), 0);
    int32_t word = 0x2A0017;
    Conv_err_info(21, &word, nullptr);
    const ReferenceImage& image = registerImage("u16a");
    std::vector<std::vector<float>> planes(8, std::vector<float>(11 * 36));
    std::vector<void*> out;
    for (auto& p : planes) {
        out.push_back(p.data());
    }
    // Kernel id 0 convolves the built-in orientation set with eight filters; plane 1 must match
    // the reference for ori9_s03's filter 1.
    ASSERT_EQ(Conv_convolve(1, 0, 8, out.data(), 0), 0);
    for (const ReferenceCase& c : referenceData().cases) {
        if (!c.integerPath && c.image == "u16a" && c.kernel == "ori9_s03_1" && c.parameter == 0) {
            EXPECT_EQ(resultBits(planes[1], image.cols, image.rows), c.expected);
        }
    }
    alignas(32) float layout[kExpandedKernelFloats];
    int32_t side = 0;
    // Conv_expand_kernel rebuilds cell 0's layout on its own; its first kPhaseLayoutFloats floats
    // must equal the expanded kernel that pointer 1 gives after the convolution.
    Conv_expand_kernel(convState().orientation.cells[0], 3, &side, layout);
    EXPECT_EQ(std::memcmp(Conv_pointer_fetch(1), layout, kPhaseLayoutFloats * 4), 0);

    EXPECT_EQ(Conv_convolve(1, 16, 2, out.data(), 0), 0) << "averaging: cell 1 repeats cell 0";
    EXPECT_EQ(planes[0], planes[1]);
    // Three averaging filters are refused where two pass.
    EXPECT_EQ(Conv_convolve(1, 16, 3, out.data(), 0), -1);
    EXPECT_EQ(Conv_convolve(1, 20, 5, out.data(), 0), -1);
    ASSERT_EQ(Conv_enh_setup("hpori_s03", "aver5", "enh2a_s09", 2), 0);
    // With the hp set at id 8, four filters pass and a fifth is refused.
    EXPECT_EQ(Conv_convolve(1, 8, 4, out.data(), 0), 0);
    EXPECT_EQ(Conv_convolve(1, 8, 5, out.data(), 0), -1) << "cells 4..7 belong to another set";
    // Eight places of which the four filled cells are computed, as the
    // orientation stage asks of an hp set; a fifth computed one is refused.
    EXPECT_EQ(Conv_convolve(1, 8, 8 + 4 * 256, out.data(), 0), 0);
    EXPECT_EQ(Conv_convolve(1, 8, 8 + 5 * 256, out.data(), 0), -1);
    EXPECT_EQ(Conv_convolve(1, 8, static_cast<int32_t>(0x80100808u), out.data(), 0), -1)
        << "the mask selects filter 4";
    ASSERT_EQ(Conv_enh_setup("hpori_3s03", "aver5", "enh2a_s09", 2), 0);
    // With hpori_3s03, eight places with three computed are accepted.
    EXPECT_EQ(Conv_convolve(1, 8, 8 + 3 * 256, out.data(), 0), 0);
}

TEST_F(ConvSessionTest, IntegerPathFillsAreasAndPrescaledAveragingKeepsTheScale) {
    std::vector<int16_t> image(6 * 32);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<int16_t>(i * 211);
    }
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), 6, 32, 1), 0);
    // Both area modes of the integer path must give the same floats as caller planes: interleaved
    // (delivery 2) and sliced (delivery 3), each plane 6 rows of 48 floats.
    loadKernels({"random3", "random5"});
    QZ_GetOverlap("PMA_CONV");
    const std::vector<float> p0 = planeOf(64, 0, 2), p1 = planeOf(64, 1, 2);
    std::vector<float> area(2 * 6 * 48, -9.0f);
    Conv_spawn_convolution_request(area.data(), 6);
    ASSERT_EQ(Conv_convolve(1, 64, 2, nullptr, 2), 0);
    for (int32_t e = 0; e < 6 * 48; ++e) {
        ASSERT_EQ(area[2 * e], p0[e]);
        ASSERT_EQ(area[2 * e + 1], p1[e]);
    }
    ASSERT_EQ(Conv_convolve(1, 64, 2, nullptr, 3), 0);
    EXPECT_EQ(std::vector<float>(area.begin(), area.begin() + 6 * 48), p0);
    EXPECT_EQ(std::vector<float>(area.begin() + 6 * 48, area.end()), p1);
    Conv_CloseConvSession();

    // Under PMA_PMK a single averaging filter uses the kernel divided by 4:
    // the integer path shifts samples by 6 instead of 8, which keeps the scale
    // of the undivided kernel; the float path's scales 0.25 x 4 cancel, so
    // its results stay on the divided kernel's scale.
    QZ_GetOverlap("PMA_PMK");
    ASSERT_EQ(Conv_enh_setup("orient1", "aver5", "enh2", 2), 0);
    int32_t word = 0x2A0017;
    Conv_err_info(21, &word, nullptr);
    const std::vector<float> integerPlane = planeOf(16, 0, 1);
    QZ_GetOverlap("PMA_OFF");
    QZ_GetOverlap("PMA_PMK");
    const std::vector<float> floatPlane = planeOf(16, 0, 1);
    // pmkCopy holds the divided kernel: loaded into slot 0 and convolved with id 64, it must give
    // the float plane exactly, which shows the float path stayed on the divided kernel's scale.
    const int16_t* divided[] = {convState().pmkCopy};
    const int32_t side[] = {5};
    Conv_kernels_load(0, 0, divided, side, 1, 10);
    EXPECT_EQ(floatPlane, planeOf(64, 0, 1));
    // The integer result must come within 3% of its own size plus 1000 of four times the float
    // one.
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            const float f = floatPlane[y * 48 + 8 + x], i = integerPlane[y * 48 + 8 + x];
            EXPECT_NEAR(i, 4.0f * f, std::fabs(i) * 0.03 + 1000.0) << y << " " << x;
        }
    }
}

TEST_F(ConvSessionTest, FailuresAreReportedAndReleaseEverything) {
    int32_t number = 0;
    const char* text = nullptr;
    const int16_t kernel[16] = {1};
    const int16_t* kernels[] = {kernel, kernel, kernel};
    // The second kernel has side 4; the load is not checked, and the failure only comes later from
    // the worker.
    const int32_t sides[] = {3, 4, 3};
    Conv_kernels_load(0, 0, kernels, sides, 3, 10);

    EXPECT_EQ(Conv_convolve(1, 64, 1, nullptr, 0), -1) << "no image registered";
    std::vector<int16_t> image(6 * 8, 3);
    // Inbuf 0 answers -2 and inbuf 2 answers -1, a different value for each refusal.
    EXPECT_EQ(Conv_ibuf_sized_load(0, image.data(), 6, 8, 1), -2);
    EXPECT_EQ(Conv_ibuf_sized_load(2, image.data(), 6, 8, 1), -1);
    EXPECT_EQ(Conv_ibuf_sized_load(1, image.data(), 6, 8, 1), 0);
    // A successful registration sets the current routine to 5, the id a later error number would
    // carry.
    EXPECT_EQ(convState().routineId, 5);
    testing::internal::CaptureStdout();
    // Conv_ibuf_load only refuses: it prints that it is not in use and returns -2.
    EXPECT_EQ(Conv_ibuf_load(1, 2, 3), -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Function not in use: Conv_ibuf_load() (for 256x256)\n");

    struct Case {
        int32_t inbuf, id, count, code;
    };
    const Case cases[] = {{0, 64, 1, 16}, {2, 64, 1, 18}, {1, 12, 1, 19}, {1, 63, 1, 19}};
    for (const Case& c : cases) {
        EXPECT_EQ(Conv_convolve(c.inbuf, c.id, c.count, nullptr, 0), -1);
        Conv_err_info(0, &number, &text);
        // Each refusal records its code times 256 plus 10, Conv_convolve's routine id (for example
        // 16 * 256 + 10 = 4106 for inbuf 0), and names Conv_convolve as the routine.
        EXPECT_EQ(number, c.code * 256 + 10);
        EXPECT_STREQ(convState().error.routine, "Conv_convolve");
    }
    // After the loop the text is that of the last case, kernel id 63.
    Conv_err_info(0, &number, &text);
    EXPECT_STREQ(text, "Illegal value: conv_kern_id (internal)");

    // Refusals outside what the slots, planes and filters hold.
    EXPECT_EQ(Conv_convolve(1, 64 + 62, 2, nullptr, 0), -1);
    EXPECT_EQ(Conv_convolve(1, 64 + 40, 1, nullptr, 0), -1) << "empty slot";
    EXPECT_EQ(Conv_convolve(1, 64, 9, nullptr, 0), -1);
    EXPECT_EQ(Conv_convolve(1, 64, 0, nullptr, 0), -1);
    EXPECT_EQ(Conv_convolve(1, 64, 1, nullptr, 2), -1) << "no area registered";
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), 8, 6, 1), 0);
    EXPECT_EQ(Conv_convolve(1, 64, 1, nullptr, 0), -1) << "row length not a multiple of 4";
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), 6, 8, 1), 0);

    // A worker that fails: every thread joined, planes released (ASan).
    testing::internal::CaptureStdout();
    // Three filters reach the side-4 kernel: its worker prints the illegal size and the whole
    // convolution fails, with every other worker joined and no plane kept, so nothing is left to
    // read.
    EXPECT_EQ(Conv_convolve(1, 64, 3, nullptr, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ILLEGAL SIZE = 4\n");
    EXPECT_EQ(convState().session.outputCount, 0);
    EXPECT_EQ(Conv_get_convolved_lines(), -1);

    // A convolution left unclosed is released by the next one.
    EXPECT_EQ(Conv_convolve(1, 64, 1, nullptr, 0), 0);
    EXPECT_EQ(Conv_convolve(1, 64, 1, nullptr, 0), 0);
    // A set-up clears the image-loaded flag; the close still releases.
    ASSERT_EQ(Conv_enh_setup("orient1", "aver5", "enh2", 2), 0);
    EXPECT_EQ(Conv_CloseConvSession(), 0);
}

// Images and kernel sets large enough that the pool's threads take part:
// the results must be those of one thread computing each filter whole.
class ConvPoolTest : public ConvSessionTest {
  protected:
    // Sizes large enough that the pool's threads take part; kPitch is one plane row, 128 results
    // plus 16 floats of margin.
    static constexpr int32_t kRows = 64;
    static constexpr int32_t kCols = 128;
    static constexpr int32_t kPitch = kCols + 16;
    static constexpr int32_t kFilters = 8;

    // Eight kernels of sides 3 to 15, with coefficients in -8000..8000 from a fixed seed, so every
    // run sees the same values; the fixture keeps the vectors so the slot pointers stay valid.
    void SetUp() override {
        ConvSessionTest::SetUp();
        std::mt19937 random(11);
        const int32_t sides[kFilters] = {15, 3, 7, 11, 5, 13, 9, 15};
        for (int32_t f = 0; f < kFilters; ++f) {
            coefficients_.emplace_back(sides[f] * sides[f]);
            for (int16_t& c : coefficients_.back()) {
                c = static_cast<int16_t>(static_cast<int32_t>(random() % 16001) - 8000);
            }
            pointers_.push_back(coefficients_.back().data());
            sides_.push_back(sides[f]);
        }
        ASSERT_EQ(Conv_kernels_load(0, 0, pointers_.data(), sides_.data(), kFilters, 10), 0);
    }

    // A fixed seed gives the same image on every run; each mt19937 value is cut to its low 16
    // bits.
    static std::vector<uint16_t> randomImage(uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<uint16_t> image(kRows * kCols);
        for (uint16_t& v : image) {
            v = static_cast<uint16_t>(random());
        }
        return image;
    }

    // Filter f's plane computed whole on this thread, from its own staging.
    std::vector<float> onOneThread(const std::vector<uint16_t>& image, int32_t f) {
        // Stages the image with Conv_stage_input and calls the float worker directly for one
        // filter delivered to a plane, with no session and no pool; the AlignedPtr frees the
        // staging when the function returns.
        float* staged = nullptr;
        EXPECT_EQ(Conv_stage_input(image.data(), &staged, kCols, kRows, 17, kStageFormatU16), 0);
        const vrk::conv::AlignedPtr<float> owner(staged);
        std::vector<float> plane(kRows * kPitch, -1.0f);
        ConvWorkDescriptor d;
        d.stagedInput = staged;
        d.output = plane.data();
        d.kernel = pointers_[f];
        d.side = sides_[f];
        d.rows = kRows;
        d.rowLength = kCols;
        d.filterCount = 1;
        d.delivery = kDeliverPlane;
        // Set so the worker sees float planes, as a session with this switch would give it.
        convState().session.current.float_planes = true;
        EXPECT_EQ(Conv_float_worker(d, 128.0f), 0);
        return plane;
    }

    std::vector<std::vector<int16_t>> coefficients_;
    std::vector<const int16_t*> pointers_;
};

// Every round checks, bit for bit against the one-thread planes, all eight filters into caller
// planes, one filter on its own, and all eight interleaved into the registered area.
TEST_F(ConvPoolTest, WorkSpreadOverThePoolGivesTheBitsOfOneThread) {
    const std::vector<uint16_t> image = randomImage(5);
    std::vector<std::vector<float>> expected;
    for (int32_t f = 0; f < kFilters; ++f) {
        expected.push_back(onOneThread(image, f));
    }
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), kRows, kCols, 2), 0);
    std::vector<std::vector<float>> planes(kFilters, std::vector<float>(kRows * kPitch));
    std::vector<void*> out;
    for (auto& p : planes) {
        out.push_back(p.data());
    }
    // Zeroed room for eight planes, registered for delivery 2 with 64 rows.
    auto area = vrk::conv::allocateZeroed<float>(kFilters * kRows * kPitch);
    Conv_spawn_convolution_request(area.get(), kRows);
    // Rounds in a row, as a restoration's tiles come: the pool's threads are
    // then woken while they still wait for work, or called off.
    for (int32_t round = 0; round < 12; ++round) {
        ASSERT_EQ(Conv_convolve(1, 128, kFilters, out.data(), 0), 0);
        for (int32_t f = 0; f < kFilters; ++f) {
            ASSERT_EQ(planes[f], expected[f]) << "round " << round << " filter " << f;
        }
        // A single filter, computed as two halves of its rows.
        const int32_t f = round % kFilters;
        std::vector<float> single(kRows * kPitch);
        void* singleOut[] = {single.data()};
        // Id 128 + 2 * f picks filter f alone from the consecutive slots.
        ASSERT_EQ(Conv_convolve(1, 128 + 2 * f, 1, singleOut, 0), 0);
        ASSERT_EQ(single, expected[f]) << "round " << round << " filter " << f;

        ASSERT_EQ(Conv_convolve(1, 128, kFilters, nullptr, 2), 0);
        for (int32_t e = 0; e < kRows * kPitch; ++e) {
            for (int32_t g = 0; g < kFilters; ++g) {
                ASSERT_EQ(area.get()[e * kFilters + g], expected[g][e]) << round << " " << e;
            }
        }
        Conv_CloseConvSession();
    }
}

TEST_F(ConvPoolTest, IntegerFiltersSpreadOverThePoolGiveTheBitsOfEachAlone) {
    const std::vector<uint16_t> image = randomImage(9);
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), kRows, kCols, 2), 0);
    QZ_GetOverlap("PMA_CONV");
    // Each filter alone (the mask selects it) is too little work for the
    // pool: its caller computes it.
    std::vector<std::vector<float>> expected(kFilters, std::vector<float>(kRows * kPitch));
    // Each filter is computed alone to give its expected plane; the whole set spread over the pool
    // must then match each one exactly.
    for (int32_t f = 0; f < kFilters; ++f) {
        std::vector<std::vector<float>> planes(kFilters, std::vector<float>(kRows * kPitch));
        std::vector<void*> out;
        for (auto& p : planes) {
            out.push_back(p.data());
        }
        // The high bit, filter f's bit in the mask byte and eight places with eight computed: only
        // plane f gets results.
        const uint32_t alone = 0x80000000u | ((1u << f) << 16) | 0x0808u;
        ASSERT_EQ(Conv_convolve(1, 128, static_cast<int32_t>(alone), out.data(), 0), 0);
        expected[f] = planes[f];
    }
    auto area = vrk::conv::allocateZeroed<float>(kFilters * kRows * kPitch);
    Conv_spawn_convolution_request(area.get(), kRows);
    for (int32_t round = 0; round < 6; ++round) {
        std::vector<std::vector<float>> planes(kFilters, std::vector<float>(kRows * kPitch));
        std::vector<void*> out;
        for (auto& p : planes) {
            out.push_back(p.data());
        }
        ASSERT_EQ(Conv_convolve(1, 128, kFilters, out.data(), 0), 0);
        for (int32_t f = 0; f < kFilters; ++f) {
            ASSERT_EQ(planes[f], expected[f]) << "round " << round << " filter " << f;
        }
        ASSERT_EQ(Conv_convolve(1, 128, kFilters, nullptr, 2), 0);
        for (int32_t e = 0; e < kRows * kPitch; ++e) {
            for (int32_t g = 0; g < kFilters; ++g) {
                ASSERT_EQ(area.get()[e * kFilters + g], expected[g][e]) << round << " " << e;
            }
        }
        Conv_CloseConvSession();
    }
    // Turns the integer path off again.
    QZ_GetOverlap("PMA_OFF");
}

// Three client threads take turns: each convolves its own image under one lock and reads its
// results back 16 rows at a time, while QZ_GetOverlap runs outside the lock on every thread at
// once.
TEST_F(ConvPoolTest, ClientThreadsTakingTurnsEachGetTheirOwnResults) {
    constexpr int32_t kClients = 3;
    std::vector<std::vector<uint16_t>> images;
    std::vector<std::vector<std::vector<float>>> expected(kClients);
    for (int32_t c = 0; c < kClients; ++c) {
        images.push_back(randomImage(100 + c));
        for (int32_t f = 0; f < kFilters; ++f) {
            expected[c].push_back(onOneThread(images[c], f));
        }
    }
    // As the engine's tile workers do: a session at a time under one lock,
    // name queries outside it.
    std::mutex sessionLock;
    auto client = [&](int32_t c) {
        // Static and thread_local, so each client has its own 32-byte aligned block of 16 * 144 *
        // 8 floats, 73728 bytes, kept off its stack.
        alignas(32) static thread_local float block[16 * kPitch * kFilters];
        for (int32_t round = 0; round < 6; ++round) {
            EXPECT_EQ(QZ_GetOverlap("ORI9_S05"), 2);
            const std::lock_guard<std::mutex> lock(sessionLock);
            ASSERT_EQ(Conv_ibuf_sized_load(1, images[c].data(), kRows, kCols, 2), 0);
            ASSERT_EQ(Conv_convolve(1, 128, kFilters, nullptr, 0), 0);
            for (int32_t first = 0; first < kRows; first += 16) {
                ASSERT_EQ(Conv_get_lines(block, 16), 0);
                for (int32_t e = 0; e < 16 * kPitch; ++e) {
                    for (int32_t f = 0; f < kFilters; ++f) {
                        ASSERT_EQ(block[e * kFilters + f], expected[c][f][first * kPitch + e])
                            << "client " << c << " round " << round;
                    }
                }
            }
            ASSERT_EQ(Conv_CloseConvSession(), 0);
        }
    };
    std::vector<std::thread> clients;
    for (int32_t c = 0; c < kClients; ++c) {
        clients.emplace_back(client, c);
    }
    for (std::thread& t : clients) {
        t.join();
    }
}

// The parent starts the pool with an eight-filter convolution first. EXPECT_EXIT runs the block in
// a child process, where the pool's threads do not exist; the child must convolve, match filter 3
// and exit with 0, which it can only do if it waits for those threads neither in the convolution
// nor at exit.
TEST_F(ConvPoolTest, ChildProcessConvolvesAloneAndExits) {
    const std::vector<uint16_t> image = randomImage(7);
    const std::vector<float> expected = onOneThread(image, 3);
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), kRows, kCols, 2), 0);
    ASSERT_EQ(Conv_convolve(1, 128, kFilters, nullptr, 0), 0);  // the pool is running
    Conv_CloseConvSession();
    // The pool's threads stay behind in the parent: the child must neither
    // wait for them in a convolution nor at its exit.
    EXPECT_EXIT(
        {
            std::vector<std::vector<float>> planes(kFilters, std::vector<float>(kRows * kPitch));
            void* out[kFilters];
            for (int32_t f = 0; f < kFilters; ++f) {
                out[f] = planes[f].data();
            }
            const bool ok = Conv_convolve(1, 128, kFilters, out, 0) == 0 && planes[3] == expected;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
