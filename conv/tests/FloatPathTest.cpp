// The float path's kernel layout and row computation: every version against
// the NumPy reference, and the edge cases of the layout.
#include <vrk_utils/ProcessorFeatures.h>

#include <cstring>
#include <vector>

#include "AlignedBuffer.h"
#include "ConvState.h"
#include "ConvTestSupport.h"
#include "FloatKernel.h"
#include "FloatWorker.h"
#include "InputStaging.h"
#include "ReferenceData.h"

namespace {

using FloatPathTest = ConvLibraryTest;

// A staged image and its row pitch in floats; the buffer comes from Conv_stage_input and is held
// by an AlignedPtr.
struct Staged {
    vrk::conv::AlignedPtr<float> buffer;
    int32_t pitch = 0;
};

// Stages signed or unsigned samples as floats; the pitch is the column count plus 16, as the
// constant-image test also assumes with 28 for 12 columns.
Staged stageImage(const ReferenceImage& image) {
    float* staged = nullptr;
    const int32_t format = image.isSigned ? kStageFormatS16 : kStageFormatU16;
    EXPECT_EQ(Conv_stage_input(image.samples.data(), &staged, image.cols, image.rows, 17, format),
              0);
    return {vrk::conv::AlignedPtr<float>(staged), image.cols + 16};
}

// Runs one row function over each image row and returns the bit pattern of every result, so
// versions must agree exactly rather than within a tolerance; offset moves each row's read start
// by that many floats.
std::vector<uint32_t> runRows(vrk::conv::FloatRowFunction row, const Staged& staged, int32_t w,
                              int32_t h, const float* layout, int32_t side, int32_t offset) {
    std::vector<float> results(w);
    std::vector<uint32_t> bits;
    alignas(32) float centred[15 * 15];
    vrk::conv::centredKernelFromLayout(layout, centred);
    vrk::conv::FloatRowArgs args{layout,       centred, side,   staged.buffer.get(), 0,
                                 staged.pitch, w,       128.0f, results.data()};
    for (int32_t y = 0; y < h; ++y) {
        // Image row y is staged row y + 1, so the read starts one pitch further on than y alone
        // would give.
        args.firstRead = static_cast<ptrdiff_t>(y + 1) * staged.pitch + offset;
        row(args);
        for (float v : results) {
            uint32_t b;
            std::memcpy(&b, &v, 4);
            bits.push_back(b);
        }
    }
    return bits;
}

// Scalar and SSE always run; the AVX2 and AVX-512 versions join only where the processor reports
// them.
TEST_F(FloatPathTest, EveryRowVersionGivesTheReferenceBits) {
    std::vector<std::pair<const char*, vrk::conv::FloatRowFunction>> versions = {
        {"scalar", vrk::conv::floatRowScalar}, {"sse", vrk::conv::floatRowSse}};
    if (vrk::processorHasAvx2()) {
        versions.push_back({"avx2", vrk::conv::floatRowAvx2});
    }
    if (vrk::processorHasAvx512()) {
        versions.push_back({"avx512", vrk::conv::floatRowAvx512});
    }
    int32_t cases = 0;
    for (const ReferenceCase& c : referenceData().cases) {
        // Only float-path cases are checked here.
        if (c.integerPath) {
            continue;
        }
        const ReferenceImage& image = referenceData().images.at(c.image);
        const ReferenceKernel& kernel = referenceData().kernels.at(c.kernel);
        const Staged staged = stageImage(image);
        alignas(32) float layout[kExpandedKernelFloats];
        int32_t expanded = 0;
        ASSERT_EQ(Conv_expand_kernel(kernel.coefficients.data(), kernel.side, &expanded, layout),
                  0);
        // The expansion reports 15 for every side; the kernel's own side is passed to the row
        // function separately.
        EXPECT_EQ(expanded, 15);
        for (const auto& [name, row] : versions) {
            EXPECT_EQ(
                runRows(row, staged, image.cols, image.rows, layout, kernel.side, c.parameter),
                c.expected)
                << name << " " << c.image << " " << c.kernel << " offset " << c.parameter;
        }
        ++cases;
    }
    // More than 20 float cases must run, so reference data that filters down to nothing fails
    // instead of passing silently.
    EXPECT_GT(cases, 20);
}

// Every row in pairs from row 0 on, an odd last row by the single-row
// version of the same instruction set.
void expectPairsGiveTheReferenceBits(vrk::conv::FloatRowPairFunction pair,
                                     vrk::conv::FloatRowFunction single) {
    int32_t cases = 0;
    for (const ReferenceCase& c : referenceData().cases) {
        if (c.integerPath) {
            continue;
        }
        const ReferenceImage& image = referenceData().images.at(c.image);
        const ReferenceKernel& kernel = referenceData().kernels.at(c.kernel);
        const Staged staged = stageImage(image);
        alignas(32) float layout[kExpandedKernelFloats];
        int32_t expanded = 0;
        ASSERT_EQ(Conv_expand_kernel(kernel.coefficients.data(), kernel.side, &expanded, layout),
                  0);
        alignas(32) float centred[15 * 15];
        vrk::conv::centredKernelFromLayout(layout, centred);
        const int32_t w = image.cols;
        std::vector<float> results(static_cast<size_t>(w) * image.rows);
        vrk::conv::FloatRowArgs args{
            layout, centred, kernel.side, staged.buffer.get(), 0, staged.pitch, w, 128.0f, nullptr};
        // The pair function writes row y to args.results and row y + 1 to its second argument, one
        // output row of w floats later.
        for (int32_t y = 0; y < image.rows; y += 2) {
            args.firstRead = static_cast<ptrdiff_t>(y + 1) * staged.pitch + c.parameter;
            args.results = results.data() + static_cast<ptrdiff_t>(y) * w;
            if (y + 1 < image.rows) {
                pair(args, args.results + w);
            } else {
                single(args);
            }
        }
        // The whole image's results are compared at once, as bit patterns, against the row-major
        // expected bits.
        std::vector<uint32_t> bits(results.size());
        std::memcpy(bits.data(), results.data(), results.size() * 4);
        EXPECT_EQ(bits, c.expected) << c.image << " " << c.kernel << " offset " << c.parameter;
        ++cases;
    }
    EXPECT_GT(cases, 20);
}

// Skipped rather than failed on processors without AVX2, so the suite still passes there.
TEST_F(FloatPathTest, RowPairsGiveTheReferenceBits) {
    if (!vrk::processorHasAvx2()) {
        GTEST_SKIP() << "the pair version needs AVX2";
    }
    expectPairsGiveTheReferenceBits(vrk::conv::floatRowPairAvx2, vrk::conv::floatRowAvx2);
}

TEST_F(FloatPathTest, Avx512RowPairsGiveTheReferenceBits) {
    if (!vrk::processorHasAvx512()) {
        GTEST_SKIP() << "this processor (or its operating system) lacks AVX-512";
    }
    expectPairsGiveTheReferenceBits(vrk::conv::floatRowPairAvx512, vrk::conv::floatRowAvx512);
}

// The reference images are 20 and 32 columns wide; the AVX-512 versions'
// last group of a row may also hold 8 or 12 pixels (masked lanes), at every
// kernel side. Against the portable twin, on pseudo-random samples.
TEST_F(FloatPathTest, Avx512ShortLastGroupsGiveThePortableBits) {
    if (!vrk::processorHasAvx512()) {
        GTEST_SKIP() << "this processor (or its operating system) lacks AVX-512";
    }
    // A fixed-seed linear congruential generator makes the samples repeatable; each value is the
    // top 16 bits of the state, read as a signed sample.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int16_t>(seed >> 16);
    };
    // Each width leaves 4, 8 or 12 pixels after its whole groups of 16; 44, for example, is two
    // groups and 12 pixels.
    for (const int32_t w : {4, 8, 12, 24, 28, 44}) {
        ReferenceImage image;
        image.rows = 3;
        image.cols = w;
        image.isSigned = true;
        for (int32_t i = 0; i < image.rows * w; ++i) {
            image.samples.push_back(next());
        }
        const Staged staged = stageImage(image);
        for (int32_t side = 3; side <= 15; side += 2) {
            std::vector<int16_t> coefficients;
            for (int32_t i = 0; i < side * side; ++i) {
                // Dividing by 64 keeps the coefficients within -512 to 511.
                coefficients.push_back(static_cast<int16_t>(next() / 64));
            }
            alignas(32) float layout[kExpandedKernelFloats];
            int32_t expanded = 0;
            ASSERT_EQ(Conv_expand_kernel(coefficients.data(), side, &expanded, layout), 0);
            // The scalar version's bits are the expected result for both AVX-512 functions.
            const std::vector<uint32_t> expected =
                runRows(vrk::conv::floatRowScalar, staged, w, image.rows, layout, side, 0);
            EXPECT_EQ(runRows(vrk::conv::floatRowAvx512, staged, w, image.rows, layout, side, 0),
                      expected)
                << "width " << w << " side " << side;
            alignas(32) float centred[15 * 15];
            vrk::conv::centredKernelFromLayout(layout, centred);
            std::vector<float> pairResults(static_cast<size_t>(w) * 2);
            // A firstRead of one pitch starts at image row 0, so the pair must match the first two
            // rows of the scalar result.
            vrk::conv::FloatRowArgs args{
                layout,       centred, side,   staged.buffer.get(), staged.pitch,
                staged.pitch, w,       128.0f, pairResults.data()};
            vrk::conv::floatRowPairAvx512(args, pairResults.data() + w);
            std::vector<uint32_t> pairBits(pairResults.size());
            std::memcpy(pairBits.data(), pairResults.data(), pairResults.size() * 4);
            EXPECT_EQ(pairBits, std::vector<uint32_t>(expected.begin(), expected.begin() + 2 * w))
                << "pair, width " << w << " side " << side;
        }
    }
}

TEST_F(FloatPathTest, KernelLayoutPlacesEachCoefficientByPhase) {
    int16_t kernel[9];
    // Each coefficient is 1000 times its position plus one, so every value in the layout
    // identifies the kernel entry it came from, divided by 32768.
    for (int32_t i = 0; i < 9; ++i) {
        kernel[i] = static_cast<int16_t>(1000 * (i + 1));
    }
    alignas(32) float layout[kExpandedKernelFloats];
    int32_t side = 0;
    ASSERT_EQ(Conv_expand_kernel(kernel, 3, &side, layout), 0);
    // Kernel row 0 is centred row 6, its column 0 centred column 6: T[6][q][j]
    // holds it for j = 7 + q, that is group 1, lane 3 + q (q = 0) or group 2.
    auto at = [&](int32_t r, int32_t g, int32_t q, int32_t lane) {
        // The layout is indexed by centred row r, group g of four columns, phase q and lane; the
        // column is j = 4g + lane.
        return layout[((r * 5 + g) * 4 + q) * 4 + lane];
    };
    EXPECT_EQ(at(6, 1, 0, 3), 1000.0f / 32768.0f);
    EXPECT_EQ(at(6, 2, 1, 0), 1000.0f / 32768.0f);
    // Kernel entry (2, 2), value 9000, is centred row 8; at phase 0 it sits at j = 7 + 2 = 9,
    // which is group 2, lane 1.
    EXPECT_EQ(at(8, 2, 0, 1), 9000.0f / 32768.0f);
    // Centred row 5 lies above the three rows 6 to 8 that a side-3 kernel fills, so it holds only
    // zeros.
    EXPECT_EQ(at(5, 2, 0, 0), 0.0f);
    // Each unsupported side returns -1 and must leave both the layout and the reported side
    // untouched.
    for (int32_t bad : {17, 4, 1, 0, -3}) {
        layout[0] = 42.0f;
        side = 0;
        EXPECT_EQ(Conv_expand_kernel(kernel, bad, &side, layout), -1) << bad;
        EXPECT_EQ(layout[0], 42.0f);
        EXPECT_EQ(side, 0);
    }
}

TEST_F(FloatPathTest, EmbeddedKernelAndConstantImageBehaveAsTheInterior) {
    const ReferenceImage& image = referenceData().images.at("u16a");
    const Staged staged = stageImage(image);
    const ReferenceKernel& k3 = referenceData().kernels.at("random3");
    // A 3 by 3 kernel set into the middle of a 5 by 5 of zeros must give the same bits despite the
    // wider reach.
    int16_t k5[25] = {};
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            k5[(r + 1) * 5 + c + 1] = k3.coefficients[r * 3 + c];
        }
    }
    alignas(32) float layout3[kExpandedKernelFloats], layout5[kExpandedKernelFloats];
    int32_t side = 0;
    Conv_expand_kernel(k3.coefficients.data(), 3, &side, layout3);
    Conv_expand_kernel(k5, 5, &side, layout5);
    EXPECT_EQ(runRows(vrk::conv::floatRowSse, staged, image.cols, image.rows, layout3, 3, 0),
              runRows(vrk::conv::floatRowSse, staged, image.cols, image.rows, layout5, 5, 0));

    // A constant image: the replicated border makes every pixel alike.
    std::vector<int16_t> flat(8 * 12, 1000);
    float* stagedFlat = nullptr;
    ASSERT_EQ(Conv_stage_input(flat.data(), &stagedFlat, 12, 8, 17, kStageFormatS16), 0);
    vrk::conv::AlignedPtr<float> owner(stagedFlat);
    const ReferenceKernel& aver = referenceData().kernels.at("aver5_0");
    // The kernel's weight is the sum of its coefficients over 32768, so each output should be 1000
    // times that weight times the 128 scale.
    double weight = 0;
    for (int16_t c : aver.coefficients) {
        weight += c / 32768.0;
    }
    alignas(32) float layout[kExpandedKernelFloats];
    Conv_expand_kernel(aver.coefficients.data(), 5, &side, layout);
    std::vector<float> results(12);
    alignas(32) float centred[15 * 15];
    vrk::conv::centredKernelFromLayout(layout, centred);
    for (int32_t y = 0; y < 8; ++y) {
        vrk::conv::FloatRowArgs args{layout, centred, 5,      stagedFlat,    (y + 1) * 28,
                                     28,     12,      128.0f, results.data()};
        vrk::conv::floatRowSse(args);
        for (float v : results) {
            EXPECT_NEAR(v, 1000.0 * weight * 128.0, 1000.0 * weight * 128.0 * 1e-6);
            // Beyond the relative 1e-6 bound, every pixel must have exactly the bits of the row's
            // first pixel, edges included.
            EXPECT_EQ(v, results[0]);
        }
    }
}

TEST_F(FloatPathTest, WorkerRefusesUnsupportedSidesAndTruncatesIntegerPlanes) {
    std::vector<int16_t> image = {1, -1, 3, -3, 100, -100, 7, -7};  // 2 rows of 4
    float* staged = nullptr;
    ASSERT_EQ(Conv_stage_input(image.data(), &staged, 4, 2, 17, kStageFormatS16), 0);
    vrk::conv::AlignedPtr<float> owner(staged);
    std::vector<int32_t> plane(2 * 20, 77);
    const int16_t identity[9] = {0, 0, 0, 0, 32767, 0, 0, 0, 0};
    ConvWorkDescriptor d;
    d.stagedInput = staged;
    d.output = plane.data();
    d.kernel = identity;
    d.side = 4;
    d.rows = 2;
    d.rowLength = 4;
    d.delivery = kDeliverPlane;
    testing::internal::CaptureStdout();
    // A refused side returns -1 after printing its size and writes nothing: the plane keeps its
    // fill of 77.
    EXPECT_EQ(Conv_float_worker(d, 128.0f), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ILLEGAL SIZE = 4\n");
    EXPECT_EQ(plane, std::vector<int32_t>(40, 77));

    // Integer planes: 128 x 32767 / 32768 x v truncated toward zero between
    // zero margins.
    convState().session.current.float_planes = false;
    d.side = 3;
    EXPECT_EQ(Conv_float_worker(d, 128.0f), 0);
    // For v = 1, 128 x 32767 / 32768 = 127.996, truncated to 127; for -3, -383.99 becomes -383,
    // not -384.
    const int32_t expected[] = {127, -127, 383, -383, 12799, -12799, 895, -895};
    // Each plane row is 20 ints: 8 zeros, the 4 results, then 8 zeros.
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(plane[y * 20 + i], 0);
            EXPECT_EQ(plane[y * 20 + 12 + i], 0);
        }
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(plane[y * 20 + 8 + x], expected[y * 4 + x]);
        }
    }
}

TEST_F(FloatPathTest, SharedAreaLayouts) {
    std::vector<int16_t> image(2 * 32);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<int16_t>(i + 1);
    }
    float* staged = nullptr;
    ASSERT_EQ(Conv_stage_input(image.data(), &staged, 32, 2, 17, kStageFormatS16), 0);
    vrk::conv::AlignedPtr<float> owner(staged);
    const int16_t identity[9] = {0, 0, 0, 0, 32767, 0, 0, 0, 0};
    // The identity kernel's centre of 32767, scaled by 128, gives each sample's multiplier.
    const float unit = 128.0f * (32767.0f / 32768.0f);
    for (bool tiled : {false, true}) {
        // Two filters share one area of 96 floats per row; -1 marks any entry that neither filter
        // writes.
        std::vector<float> area(2 * 2 * 48, -1.0f);
        // Each filter writes its own share of the area, chosen by filterIndex out of filterCount.
        for (int32_t f = 0; f < 2; ++f) {
            ConvWorkDescriptor d;
            d.stagedInput = staged;
            d.kernel = identity;
            d.side = 3;
            d.rows = 2;
            d.rowLength = 32;
            d.filterIndex = f;
            d.filterCount = 2;
            d.area = area.data();
            d.tiled = tiled;
            d.delivery = kDeliverArea;
            ASSERT_EQ(Conv_float_worker(d, 128.0f), 0);
        }
        for (int32_t y = 0; y < 2; ++y) {
            const float* row = area.data() + y * 96;
            // 16 zero floats pad each end of a row, leaving 64 for 32 pixels of two filters.
            for (int32_t i = 0; i < 16; ++i) {
                EXPECT_EQ(row[i], 0.0f);
                EXPECT_EQ(row[80 + i], 0.0f);
            }
            for (int32_t x = 0; x < 32; ++x) {
                const float v = float(y * 32 + x + 1) * unit;
                for (int32_t f = 0; f < 2; ++f) {
                    const int32_t at =
                        tiled ? 16 + (x - x % 16) * 2 + 16 * f + x % 16 : 2 * (8 + x) + f;
                    EXPECT_EQ(row[at], v) << tiled << " " << x;
                }
            }
        }
    }
}

}  // namespace
