// The integer multiply-add path against the NumPy reference, its portable
// twin, and its edge cases. It runs in the caller's thread.
#include <qzqavconv/qzqavconv.h>
#include <vrk_utils/ProcessorFeatures.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AlignedBuffer.h"
#include "ConvState.h"
#include "ConvTestSupport.h"
#include "IntegerPath.h"
#include "ReferenceData.h"

namespace {

using IntegerPathTest = ConvLibraryTest;

// Checks that the 8 border floats on each side of every output row are zero. Callers start the
// plane at -1, so a zero proves the filter wrote them. Returns the raw bit patterns of the w
// interior values, which makes comparisons with the reference bit-exact rather than float
// equality.
std::vector<uint32_t> bitsOfPlane(const std::vector<float>& plane, int32_t w, int32_t h) {
    std::vector<uint32_t> bits;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(plane[y * (w + 16) + i], 0.0f);
            EXPECT_EQ(plane[y * (w + 16) + 8 + w + i], 0.0f);
        }
        for (int32_t x = 0; x < w; ++x) {
            uint32_t b;
            std::memcpy(&b, &plane[y * (w + 16) + 8 + x], 4);
            bits.push_back(b);
        }
    }
    return bits;
}

// Output of one filter run: simd comes from pmaddwd_filter, twin from the scalar loop, and status
// is the value left in the work descriptor.
struct Result {
    std::vector<float> simd;
    std::vector<float> twin;
    int32_t status = 0;
};

// Runs the descriptor-driven filter and the scalar twin over the same prepared input. The session
// is closed only after the twin, because the twin reads the padded input held in the session
// state.
Result runFilter(const std::vector<int16_t>& image, int32_t w, int32_t h, const int16_t* kernel,
                 int32_t side, int32_t control) {
    Result result;
    const int16_t* interleaved = nullptr;
    EXPECT_EQ(pmaddwd_prepare_input(image.data(), w, h, control, &interleaved), 0);
    result.simd.assign(h * (w + 16), -1.0f);
    ConvWorkDescriptor d;
    d.integerInput = interleaved;
    d.output = result.simd.data();
    d.kernel = kernel;
    d.side = side;
    d.rows = h;
    d.rowLength = w;
    // This sentinel lets the test see the status the filter writes rather than a leftover zero.
    d.status = 99;
    EXPECT_EQ(pmaddwd_filter(&d), 0);
    result.status = d.status;
    result.twin.assign(h * (w + 16), -1.0f);
    // For sides the path does not support, the twin is skipped and stays all -1.
    if (vrk::conv::isIntegerPathSide(side)) {
        vrk::conv::integerConvolveScalar(convState().session.pmaPaddedInput, result.twin.data(), w,
                                         h, kernel, side, control);
    }
    Conv_CloseConvSession();
    return result;
}

TEST_F(IntegerPathTest, MultiplyAddAndTwinGiveTheReferenceBits) {
    int32_t cases = 0;
    for (const ReferenceCase& c : referenceData().cases) {
        if (!c.integerPath) {
            continue;
        }
        const ReferenceImage& image = referenceData().images.at(c.image);
        const ReferenceKernel& kernel = referenceData().kernels.at(c.kernel);
        const Result r = runFilter(image.samples, image.cols, image.rows,
                                   kernel.coefficients.data(), kernel.side, c.parameter);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(bitsOfPlane(r.simd, image.cols, image.rows), c.expected)
            << c.image << " " << c.kernel << " control " << c.parameter;
        EXPECT_EQ(bitsOfPlane(r.twin, image.cols, image.rows), c.expected) << c.kernel;
        ++cases;
    }
    // Guards against a reference set with only a few integer-path cases passing almost vacuously.
    EXPECT_GT(cases, 15);
}

TEST_F(IntegerPathTest, EveryMultiplyAddLoopGivesTheReferenceBits) {
    using Loop = void (*)(const int16_t*, float*, int32_t, int32_t, int32_t, const int16_t*);
    // The SSE2 loop always runs, and the AVX2 loop runs only on processors that report AVX2.
    std::vector<std::pair<const char*, Loop>> loops = {{"sse2", vrk::conv::integerConvolveSse2}};
    if (vrk::processorHasAvx2()) {
        loops.push_back({"avx2", vrk::conv::integerConvolveAvx2});
    }
    for (const ReferenceCase& c : referenceData().cases) {
        if (!c.integerPath) {
            continue;
        }
        const ReferenceImage& image = referenceData().images.at(c.image);
        const ReferenceKernel& kernel = referenceData().kernels.at(c.kernel);
        // The loops take the kernel in this rearranged table form rather than as plain
        // coefficients, so one table serves every loop for this case.
        alignas(64) int16_t table[vrk::conv::kPmaddwdTableWords];
        pmaddwd_relayout_kernel(kernel.coefficients.data(), kernel.side, table, nullptr);
        const int16_t* interleaved = nullptr;
        ASSERT_EQ(pmaddwd_prepare_input(image.samples.data(), image.cols, image.rows, c.parameter,
                                        &interleaved),
                  0);
        for (const auto& [name, loop] : loops) {
            // Each loop gets a fresh plane at -1, so one loop cannot pass on another loop's
            // output.
            std::vector<float> plane(image.rows * (image.cols + 16), -1.0f);
            loop(interleaved, plane.data(), image.cols, image.rows, kernel.side, table);
            EXPECT_EQ(bitsOfPlane(plane, image.cols, image.rows), c.expected)
                << name << " " << c.image << " " << c.kernel << " control " << c.parameter;
        }
        Conv_CloseConvSession();
    }
}

TEST_F(IntegerPathTest, SessionRunsTheIntegerPathForSlots) {
    QZ_GetOverlap("PMA_CONV");
    for (const ReferenceCase& c : referenceData().cases) {
        if (!c.integerPath || c.parameter != kControlPlain) {
            continue;
        }
        const ReferenceImage& image = referenceData().images.at(c.image);
        const ReferenceKernel& kernel = referenceData().kernels.at(c.kernel);
        const int16_t* kernels[] = {kernel.coefficients.data()};
        const int32_t sides[] = {kernel.side};
        ASSERT_EQ(Conv_kernels_load(20, 0, kernels, sides, 1, 10), 0);
        ASSERT_EQ(Conv_ibuf_sized_load(1, image.samples.data(), image.rows, image.cols, 2), 0);
        std::vector<float> plane(image.rows * (image.cols + 16), -1.0f);
        void* out[] = {plane.data()};
        ASSERT_EQ(Conv_convolve(1, 128 + 40, 1, out, 0), 0);
        EXPECT_EQ(bitsOfPlane(plane, image.cols, image.rows), c.expected) << c.kernel;
        Conv_CloseConvSession();
    }
}

TEST_F(IntegerPathTest, InterleavingMatchesItsTwin) {
    const ReferenceImage& image = referenceData().images.at("s16b");
    for (int32_t control : {kControlPlain, kControlPrescaled, 0x100, 0x10F, 0x1FF}) {
        const int16_t* interleaved = nullptr;
        ASSERT_EQ(
            pmaddwd_prepare_input(image.samples.data(), 32, image.rows, control, &interleaved), 0);
        // The interleaved buffer holds h + 16 rows of w + 64 words; with 4 rows that would be 20 *
        // 96 = 1920 words.
        const size_t words = static_cast<size_t>(image.rows + 16) * (32 + 64);
        std::vector<int16_t> twin(words);
        vrk::conv::interleaveRowsScalar(convState().session.pmaPaddedInput, twin.data(), 32,
                                        image.rows, control);
        EXPECT_EQ(std::vector<int16_t>(interleaved, interleaved + words), twin) << control;
        Conv_CloseConvSession();
    }
}

TEST_F(IntegerPathTest, EveryInterleavingLoopMatchesTheTwin) {
    using Loop = void (*)(const int16_t*, int16_t*, int32_t, int32_t, int32_t);
    std::vector<std::pair<const char*, Loop>> loops = {{"sse2", vrk::conv::interleaveRowsSse2}};
    if (vrk::processorHasAvx2()) {
        loops.push_back({"avx2", vrk::conv::interleaveRowsAvx2});
    }
    const int32_t h = 3;
    // 32 and 96 give an odd number of groups of eight samples, 64 an even one.
    for (int32_t w : {32, 64, 96}) {
        // The padded input is w + 16 columns by h + 17 rows of a multiplicative pattern truncated
        // to 16 bits, so any misplaced sample shows up.
        std::vector<int16_t> padded(static_cast<size_t>(w + 16) * (h + 17));
        for (size_t i = 0; i < padded.size(); ++i) {
            padded[i] = static_cast<int16_t>(i * 7919 + 13);
        }
        const size_t words = static_cast<size_t>(h + 16) * (w + 64);
        for (int32_t control : {kControlPlain, kControlPrescaled, 0x10F}) {
            // Both outputs start zeroed, so any words a loop leaves unwritten must also match the
            // twin.
            std::vector<int16_t> twin(words, 0);
            vrk::conv::interleaveRowsScalar(padded.data(), twin.data(), w, h, control);
            for (const auto& [name, loop] : loops) {
                std::vector<int16_t> out(words, 0);
                loop(padded.data(), out.data(), w, h, control);
                EXPECT_EQ(out, twin) << name << " w " << w << " control " << control;
            }
        }
    }
}

TEST_F(IntegerPathTest, SideOneAndShiftedSamples) {
    const int32_t w = 32, h = 2;
    std::vector<int16_t> image(w * h);
    for (int32_t i = 0; i < w * h; ++i) {
        image[i] = static_cast<int16_t>((i % 7 - 3) * 4096 + i);
    }
    const int16_t one[1] = {-300};
    const int16_t three[9] = {0, 0, 0, 0, -300, 0, 0, 0, 0};
    const Result a = runFilter(image, w, h, one, 1, kControlPlain);
    const Result b = runFilter(image, w, h, three, 3, kControlPlain);
    // A side 1 kernel must act exactly like a side 3 kernel holding the same coefficient at its
    // centre.
    EXPECT_EQ(a.simd, b.simd);
    for (int32_t x = 0; x < w; ++x) {
        // Plain control reads each sample as unsigned and keeps its top 8 bits: image[0] = -3 *
        // 4096 = -12288 is 53248 unsigned, which is 208 after the shift, giving -62400.
        EXPECT_EQ(a.simd[8 + x], -300.0f * float(static_cast<uint16_t>(image[x]) >> 8));
    }
    // Plain control gives 0xFFFF >> 8 = 255, while prescaled keeps the sign: -1 stays -1 and 32767
    // becomes 511.
    EXPECT_EQ(vrk::conv::shiftSample(-1, kControlPlain), 255);
    EXPECT_EQ(vrk::conv::shiftSample(-1, kControlPrescaled), -1);
    EXPECT_EQ(vrk::conv::shiftSample(32767, kControlPrescaled), 511);
    EXPECT_EQ(vrk::conv::shiftSample(-32768, 0x100 | 40), -1);
}

TEST_F(IntegerPathTest, UnsupportedSidesWriteNothing) {
    std::vector<int16_t> image(32, 1000);
    const int16_t kernel[17 * 17] = {};
    // None of the sides 0, 4, 17 and -1 is on the integer path. The zero kernel has 17 * 17
    // entries, so side 17 still has coefficients to read.
    for (int32_t side : {0, 4, 17, -1}) {
        testing::internal::CaptureStdout();
        const Result r = runFilter(image, 32, 1, kernel, side, kControlPlain);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "SIZE NOT IMPLEMENTED..\n");
        // pmaddwd_filter still returned 0 inside runFilter. The failure shows only as status -1,
        // and the 48-float plane (one row of 32 + 16) keeps its -1 fill.
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.simd, std::vector<float>(48, -1.0f));
    }
}

TEST_F(IntegerPathTest, SessionRefusesWhatThePathCannotCarryOut) {
    QZ_GetOverlap("PMA_CONV");
    std::vector<int16_t> image(4 * 48, 500);
    const int16_t kernel[16] = {1};
    const int16_t* kernels[] = {kernel, kernel};
    const int32_t sides[] = {4, 3};
    Conv_kernels_load(0, 0, kernels, sides, 2, 10);
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), 4, 48, 1), 0);
    EXPECT_EQ(Conv_convolve(1, 66, 1, nullptr, 0), -1) << "row length not a multiple of 32";
    ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), 6, 32, 1), 0);
    testing::internal::CaptureStdout();
    // Asking for two kernels brings in the side 4 kernel, which is refused with the size message.
    EXPECT_EQ(Conv_convolve(1, 64, 2, nullptr, 0), -1) << "side 4";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SIZE NOT IMPLEMENTED..\n");
    EXPECT_EQ(Conv_convolve(1, 66, 1, nullptr, 0), 0);
}

}  // namespace
