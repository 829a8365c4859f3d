/*
 * Tests the 8-bit conversion forms against each other and against the bilinear definition. It also
 * tests buildConversionPlan's output order and its refusals, the threshold conversion, and the
 * engine's shape check for that conversion. Hand-written tables use entry() and list frame words
 * from the last down to the first, with kEndMark on each word's last entry and kEmptyWordEntry for
 * a word with none. run fills the output with a marker first, so pixels no entry names show up
 * unchanged. The random cases use fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "ConversionForms.h"
#include "ConversionKernels.h"
#include "ConversionPlan.h"
#include "LookupTableBuilder.h"
#include "ScanConverterEngine.h"
#include "WeightTable.h"

namespace {

using namespace vrk::scanconv;

// A frame allocated to its exact size, so that AddressSanitizer sees any
// read past its end.
struct Frame {
    Frame(int samplesPerLine, int lines)
        : samplesPerLine(samplesPerLine),
          lines(lines),
          bytes(std::make_unique<uint8_t[]>(static_cast<size_t>(samplesPerLine) * lines)) {}
    // Row-major, as the kernels index the frame: line L, sample s is byte L x samplesPerLine + s.
    uint8_t& at(int line, int sample) {
        return bytes[static_cast<size_t>(line) * samplesPerLine + sample];
    }
    int samplesPerLine;
    int lines;
    std::unique_ptr<uint8_t[]> bytes;
};

// The form's result is checked, so a plan the form cannot build fails the test rather than leaving
// only fill bytes to compare.
std::vector<uint8_t> run(ConversionForm form, const std::vector<uint32_t>& table, Frame& frame,
                         size_t pixels, const WeightTable& weights, uint8_t fill) {
    auto output = std::make_unique<uint8_t[]>(pixels);
    std::fill_n(output.get(), pixels, fill);
    EXPECT_TRUE(form({table.data(), table.size(), frame.samplesPerLine, frame.lines,
                      frame.bytes.get(), output.get(), &weights},
                     static_cast<int64_t>(pixels)));
    return {output.get(), output.get() + pixels};
}

// Lane goes in the top two bits, pixel from bit 8 and the weight index in the low byte: entry(1,
// 1, 0x22) is 0x40000122.
uint32_t entry(uint32_t lane, uint32_t pixel, uint32_t weightIndex) {
    return (lane << 30) + (pixel << 8) + weightIndex;
}

// The bilinear value by its definition, from the line and sample fractions.
int bilinear(int a, int b, int c, int d, uint32_t weightIndex) {
    // For 0x22, lf = sf = 2, so the four weights are 196, 28, 28 and 4, summing to 256.
    const int lf = static_cast<int>(weightIndex >> 4);
    const int sf = static_cast<int>(weightIndex & 15);
    return (a * (16 - lf) * (16 - sf) + b * lf * (16 - sf) + c * (16 - lf) * sf + d * lf * sf) >> 8;
}

WeightTable productWeights() {
    WeightTable weights;
    buildWeightTable(&weights, false);
    return weights;
}

TEST(ConversionKernels, WalkTheWordsFromTheTopAndSkipEmptyWords) {
    // Three lines of 8 samples: words 0 and 1 on line 0, 2 and 3 on line 1.
    Frame frame(8, 3);
    for (int i = 0; i < 24; ++i)
        frame.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(11 * i + 3);
    // Word w holds bytes 4w to 4w + 3 and the lane adds to that, so word 3 lane 1 is byte 13. Its
    // neighbours are bytes 13 and 14 with 21 and 22 one line below.
    const std::vector<uint32_t> table = {
        entry(1, 1, 0x22) | kEndMark,  // word 3: line 1, sample 5
        kEmptyWordEntry,               // word 2
        entry(0, 2, 0x5A),             // word 1: line 0, sample 4
        entry(2, 3, 0xD7) | kEndMark,  //         line 0, sample 6
        entry(3, 4, 0x2F) | kEndMark,  // word 0: line 0, sample 3, right-hand neighbours in word 1
    };
    const auto& f = frame.bytes;
    const std::vector<uint8_t> expected = {
        0xEE,  // pixel 0: the empty word's entry writes nothing
        static_cast<uint8_t>(bilinear(f[13], f[21], f[14], f[22], 0x22)),
        static_cast<uint8_t>(bilinear(f[4], f[12], f[5], f[13], 0x5A)),
        static_cast<uint8_t>(bilinear(f[6], f[14], f[7], f[15], 0xD7)),
        static_cast<uint8_t>(bilinear(f[3], f[11], f[4], f[12], 0x2F)),
    };
    // Checks bilinear itself against the 0x22 product weights written out, so an error in the
    // definition cannot hide behind every form agreeing.
    EXPECT_EQ(expected[1], (196 * f[13] + 28 * f[21] + 28 * f[14] + 4 * f[22]) >> 8);
    for (ConversionForm form : conversionForms()) {
        EXPECT_EQ(run(form, table, frame, 5, productWeights(), 0xEE), expected);
    }
}

TEST(ConversionKernels, UniformFrameGivesItsValueForEveryWeight) {
    // Each index's product weights sum to 256, so v x 256 >> 8 returns v, and any mishandled
    // weight moves the result away from v.
    for (uint8_t value : {0, 1, 128, 255}) {
        Frame frame(256, 3);
        std::fill_n(frame.bytes.get(), 256 * 3, value);
        // Every weight a pixel entry can have, all on the first word (the
        // last of line 1, whose lane 3 has no right-hand neighbour), then the
        // remaining 127 words empty.
        std::vector<uint32_t> table;
        for (uint32_t w = kFirstPixelWeightIndex; w < 256; ++w) {
            // w % 3 picks only lanes 0 to 2. The pixel w - kFirstPixelWeightIndex numbers the
            // pixels from 0 in weight order.
            table.push_back(entry(w % 3, w - kFirstPixelWeightIndex, w));
        }
        table.back() |= kEndMark;
        // 256 samples over two paired lines make 128 words; the first takes every entry and these
        // fill the other 127.
        table.insert(table.end(), 127, kEmptyWordEntry);
        for (ConversionForm form : conversionForms()) {
            EXPECT_EQ(run(form, table, frame, 224, productWeights(), 0x33),
                      std::vector<uint8_t>(224, value));
        }
    }
}

// Random but well-formed tables: any lane whose right-hand neighbour stays on
// its line, any weight index (those below 0x20 write nothing), up to six
// entries a word, empty words between, each pixel named once among more
// pixels than entries, so that the runs of written pixels take every length.
std::vector<uint32_t> randomTable(std::mt19937& random, int samplesPerLine, int lines,
                                  uint32_t& pixels) {
    // Integer division drops the bytes of a partial last word, so no entry names them.
    const int64_t words = (int64_t{lines} - 1) * samplesPerLine / 4;
    std::vector<uint32_t> table;
    for (int64_t w = words - 1; w >= 0; --w) {
        // From 0 to 6 entries; a word drawing none gets the single empty-word entry.
        const int count = static_cast<int>(random() % 7);
        if (count == 0) {
            table.push_back(kEmptyWordEntry);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            uint32_t lane = random() % 4;
            while ((4 * w + lane) % samplesPerLine == samplesPerLine - 1) lane = random() % 4;
            // The pixel is left at 0 so the shuffled pixel can be ORed in below.
            table.push_back(entry(lane, 0, random() % 256));
        }
        table.back() |= kEndMark;
    }
    // Between size + 1 and 2 x size pixels, always more than the entries, so some pixels stay
    // unwritten and the written ones break into runs.
    pixels = static_cast<uint32_t>(table.size() + 1 + random() % table.size());
    std::vector<uint32_t> order(pixels);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), random);
    // Entry i takes order[i]. The permutation keeps every named pixel distinct, and empty-word
    // entries keep no pixel.
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] != kEmptyWordEntry)
            table[i] |= order[i] << kPixelShift;
    }
    return table;
}

TEST(ConversionKernels, OutputOrderKernelsMatchTheScalarForm) {
    // With the fixed seed every run draws the same 40 frame shapes, from 5 x 2 up to 304 x 41.
    std::mt19937 random(20261214);
    const WeightTable weights = productWeights();
    for (int round = 0; round < 40; ++round) {
        const int samplesPerLine = 5 + static_cast<int>(random() % 300);
        const int lines = 2 + static_cast<int>(random() % 40);
        Frame frame(samplesPerLine, lines);
        for (int i = 0; i < samplesPerLine * lines; ++i)
            frame.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(random());
        uint32_t pixels = 0;
        const std::vector<uint32_t> table = randomTable(random, samplesPerLine, lines, pixels);
        // The scalar form is also one of the listed forms, so this run sets the reference every
        // form is held to.
        const std::vector<uint8_t> reference =
            run(&convertScalar, table, frame, pixels, weights, 0x77);
        for (ConversionForm form : conversionForms()) {
            EXPECT_EQ(run(form, table, frame, pixels, weights, 0x77), reference) << round;
        }
    }
}

// The scanner's own geometries at the image sizes it is used with: 128 lines
// of 1024 samples into a linear, a curved and a sector image.
TEST(ConversionKernels, OutputOrderKernelsMatchTheScalarFormOnScannerGeometries) {
    struct Case {
        const char* what;
        int args[21];
    };
    // Each row is the 21 makeScanParameters arguments in order. The rows differ in output size and
    // in the elements, pitch, radius and sectorAngle that select a linear, curved or sector
    // geometry.
    const Case cases[] = {
        {"linear 640x480", {640, 480, 1024, 128, 0,  1023, 0,   127, 40000000, 128, 0,
                            0,   320, 4,    62,  41, 128,  300, 0,   0,        0}},
        {"linear 1024x768", {1024, 768, 1024, 128, 0,  1023, 0,   127, 40000000, 128, 0,
                             0,    512, 4,    39,  26, 128,  300, 0,   0,        0}},
        {"curved 640x480", {640, 480, 1024, 128, 0,   1023, 0,   127,   20000000, 128, 0,
                            0,   320, -241, 181, 112, 128,  500, 40000, 0,        0}},
        {"curved 1024x768", {1024, 768, 1024, 128, 0,  1023, 0,   127,   20000000, 128, 0,
                             0,    512, -385, 113, 70, 128,  500, 40000, 0,        0}},
        {"sector 640x480", {640,   480, 1024, 128, 0,  1023, 0,   127, 20000000, 128, 0,
                            90000, 320, 2,    93,  85, 64,   200, 0,   45000,    0}},
        {"sector 1024x768", {1024,  768, 1024, 128, 0,  1023, 0,   127, 20000000, 128, 0,
                             90000, 512, 2,    58,  53, 64,   200, 0,   45000,    0}},
    };
    std::mt19937 random(1214);
    const WeightTable weights = productWeights();
    for (const Case& c : cases) {
        const int* a = c.args;
        const ScanParameters p = makeScanParameters(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                                    a[8], a[9], a[10], a[11], a[12], a[13], a[14],
                                                    a[15], a[16], a[17], a[18], a[19], a[20]);
        std::vector<uint32_t> table;
        // Without a table the comparisons below would have nothing to check.
        ASSERT_TRUE(buildLookupTable(p, table)) << c.what;
        Frame frame(p.samplesPerLine, p.lines);
        for (int64_t i = 0; i < p.frameSize(); ++i)
            frame.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(random());
        const auto pixels = static_cast<size_t>(p.outputWidth) * p.outputHeight;
        const std::vector<uint8_t> reference =
            run(&convertScalar, table, frame, pixels, weights, 0x77);
        for (ConversionForm form : conversionForms()) {
            EXPECT_EQ(run(form, table, frame, pixels, weights, 0x77), reference) << c.what;
        }
    }
}

TEST(ConversionPlan, ListsTheWrittenPixelsInOutputOrderAsRuns) {
    // Three lines of 8 samples, as in WalkTheWordsFromTheTopAndSkipEmptyWords.
    const std::vector<uint32_t> table = {
        entry(1, 4, 0x22) | kEndMark,  // word 3: byte 13
        kEmptyWordEntry,               // word 2
        entry(0, 6, 0x5A),             // word 1: byte 4
        entry(2, 0, 0xD7) | kEndMark,  //         byte 6
        entry(3, 5, 0x2F),             // word 0: byte 3
        entry(1, 1, 0x10) | kEndMark,  //         writes nothing
    };
    ConversionPlan plan;
    ASSERT_TRUE(buildConversionPlan(table, 8, 3, 9, plan));
    // Plan entries follow pixel order 0, 4, 5, 6, each holding its frame byte shifted above the
    // weight index byte. Pixel 1's entry writes nothing, so the spans are pixel 0 alone and pixels
    // 4 to 6.
    std::vector<uint32_t> expected = {(6u << 8) | 0xD7, (13u << 8) | 0x22, (3u << 8) | 0x2F,
                                      (4u << 8) | 0x5A};
    // Zero entries follow for the kernels' last groups, which read past a span's end.
    expected.insert(expected.end(), kPlanPadding, 0);
    EXPECT_EQ(plan.entries, expected);
    ASSERT_EQ(plan.spans.size(), 2u);
    EXPECT_EQ(plan.spans[0].pixel, 0u);
    EXPECT_EQ(plan.spans[0].count, 1u);
    EXPECT_EQ(plan.spans[1].pixel, 4u);
    EXPECT_EQ(plan.spans[1].count, 3u);
}

TEST(ConversionPlan, RefusesTablesThatNameAPixelTwiceOrBeyondTheImage) {
    // twice names pixel 2 in two entries. beyond names pixel 9 in a 9-pixel image, whose last
    // pixel is 8.
    const std::vector<uint32_t> twice = {entry(0, 2, 0x22), entry(1, 2, 0x22) | kEndMark,
                                         kEmptyWordEntry, kEmptyWordEntry, kEmptyWordEntry};
    const std::vector<uint32_t> beyond = {entry(0, 9, 0x22) | kEndMark, kEmptyWordEntry,
                                          kEmptyWordEntry, kEmptyWordEntry};
    for (const auto* table : {&twice, &beyond}) {
        ConversionPlan plan;
        // A stale span is set first, to check that a refusal empties the plan it was given.
        plan.spans.push_back({0, 1});
        EXPECT_FALSE(buildConversionPlan(*table, 8, 3, 9, plan));
        EXPECT_TRUE(plan.entries.empty());
        EXPECT_TRUE(plan.spans.empty());
    }
}

struct ThresholdCase {
    int a, b, c, d;
    uint32_t weightIndex;
    int threshold;
    int expected;
};

TEST(ConversionKernels, ThresholdConversion) {
    const ThresholdCase cases[] = {
        // along line L: (8*10 + 8*100) >> 4 = 55, +128 since c > a + t: 183;
        // line L+1: 25; across: (12*183 + 4*25) >> 4 = 143, +64 since P > Q + t
        {10, 20, 100, 30, 0x48, 50, 207},
        // no neighbour beyond the threshold: the separable mean
        {10, 20, 100, 30, 0x48, 255, (12 * 55 + 4 * 25) >> 4},
        // across only: (3*200) >> 4 = 37, +208
        {200, 0, 200, 0, 0xD0, 10, 245},
        // the sum passes 255 and only its low byte is kept:
        // P = (14*100 + 2*255) >> 4 + 224 = 343; (14*343) >> 4 + 32 = 332
        {100, 0, 255, 0, 0x22, 0, 332 & 0xFF},
    };
    WeightTable separable;
    buildWeightTable(&separable, true);
    for (const ThresholdCase& t : cases) {
        // The frame's bytes start at 0, so only the four neighbours set below are nonzero.
        Frame frame(8, 3);
        frame.at(1, 5) = static_cast<uint8_t>(t.a);
        frame.at(2, 5) = static_cast<uint8_t>(t.b);
        frame.at(1, 6) = static_cast<uint8_t>(t.c);
        frame.at(2, 6) = static_cast<uint8_t>(t.d);
        const std::vector<uint32_t> table = {entry(1, 1, t.weightIndex) | kEndMark, kEmptyWordEntry,
                                             kEmptyWordEntry, kEmptyWordEntry};
        uint8_t output[2] = {0xEE, 0xEE};
        convertFrameThreshold(
            {table.data(), table.size(), 8, 3, frame.bytes.get(), output, &separable},
            static_cast<uint8_t>(t.threshold));
        // No entry names pixel 0, so it must keep its marker.
        EXPECT_EQ(output[0], 0xEE);
        EXPECT_EQ(output[1], t.expected) << t.a << " " << t.c << " " << t.weightIndex;
    }
}

TEST(ScanConverterEngine, ThresholdConversionNeedsAReadyTableOfTheFramesShape) {
    ScanConverterEngine engine;
    Frame frame(64, 17);
    std::fill_n(frame.bytes.get(), 64 * 17, 90);
    std::vector<uint8_t> output(300 * 60, 0);
    // Before any build the engine is not ready.
    EXPECT_FALSE(engine.convertWithThreshold(frame.bytes.get(), output.data(), 64, 17, 10));
    // Radius 0 and no sector angle: this build takes the direct linear mapping, not the sub-line
    // table.
    ASSERT_TRUE(engine.build(makeScanParameters(300, 60, 64, 17, 0, 63, 0, 16, 38500000, 17, 0, 0,
                                                128, 0, 10, 25, 17, 160, 0, 0, 0)));
    EXPECT_FALSE(engine.convertWithThreshold(frame.bytes.get(), output.data(), 64, 16, 10));
    // This shape has the same byte count as 64 x 17 (1088) and is still refused, because each
    // dimension is compared.
    EXPECT_FALSE(engine.convertWithThreshold(frame.bytes.get(), output.data(), 32, 34, 10));
    ASSERT_TRUE(engine.convertWithThreshold(frame.bytes.get(), output.data(), 64, 17, 10));
    // A uniform frame stays uniform wherever the table writes.
    EXPECT_EQ(output[5 * 300 + 40], 90);
    EXPECT_EQ(output[5 * 300 + 10], 0);  // line 0: no entry
}

}  // namespace
