#include <gtest/gtest.h>
#include <vrk_board/FrameGenerator.h>

#include <algorithm>
#include <vector>

namespace {

using vrk::board::FrameGenerator;
using vrk::board::FramePlan;

// Ticks after the shot of a depth in microns, at 1540 m/s.
uint32_t ticksOf(uint32_t microns) {
    return static_cast<uint32_t>(uint64_t{microns} * 100 / 1925);
}

TEST(FrameGeneratorTest, EchoSceneFallsOffWithDepthAndShowsItsReflectors) {
    const uint32_t lines = 128;
    uint64_t top = 0;
    uint64_t bottom = 0;
    for (uint32_t line = 0; line < lines; ++line) {
        for (uint32_t t = 0; t < 200; ++t) {
            top += FrameGenerator::echoSample(line, lines, 100 + t);
            bottom += FrameGenerator::echoSample(line, lines, ticksOf(38000) + t);
        }
    }
    EXPECT_GT(top, 2 * bottom);
    // Every reflector stands out at its own depth in millimetres, whatever
    // the image's depth, and not half a millimetre away.
    for (const FrameGenerator::Reflector& r : FrameGenerator::reflectors()) {
        SCOPED_TRACE(r.depthMicrons);
        const uint32_t line = (r.across * lines) / 1024;
        EXPECT_GE(FrameGenerator::echoSample(line, lines, ticksOf(r.depthMicrons)), 215);
        EXPECT_LT(FrameGenerator::echoSample(line, lines, ticksOf(r.depthMicrons + 600)), 215);
    }
}

FramePlan::Line lineOf(FramePlan::Kind kind, uint32_t bytes, bool tagged, uint32_t start = 0,
                       uint32_t ticksPerSample = 2) {
    FramePlan::Line line;
    line.dataBytes = bytes;
    line.tagged = tagged;
    line.kind = kind;
    line.receiveStartTicks = start;
    line.ticksPerSample = ticksPerSample;
    return line;
}

// The B image of a frame holds the whole scene whatever else the frame
// holds: Doppler lines between its lines carry their pattern and take no
// share of the scene, the focal zones of one line make one line, and an RF
// image (in 40 MHz samples) shows the same scene as the B image.
TEST(FrameGeneratorTest, EachImageOfAFrameShowsTheWholeScene) {
    using Kind = FramePlan::Kind;
    constexpr uint32_t kLines = 8;
    constexpr uint32_t kSamples = 1024;  // 39.4 mm at 20 MHz
    FramePlan plan;
    for (uint32_t b = 0; b < kLines; ++b) {
        // Two zones: samples 0 to 399, then 400 to 1023.
        plan.lines.push_back(lineOf(Kind::Echo, 400, b == 0, 0));
        plan.lines.push_back(lineOf(Kind::Echo, kSamples - 400, false, 800));
        plan.lines.push_back(lineOf(Kind::Doppler, 16, b == 0));
    }
    for (uint32_t b = 0; b < kLines; ++b) {
        plan.lines.push_back(lineOf(Kind::Rf, 2 * 2 * kSamples, b == 0, 0, 1));
        plan.lines.back().sampleBytes = 2;
    }
    std::vector<uint8_t> frame;
    std::vector<size_t> tags;
    FrameGenerator::composeFrame(plan, 3, frame, tags);
    ASSERT_EQ(frame.size(), plan.frameBytes());

    // The frame's B lines, the Doppler lines and the RF lines apart.
    std::vector<uint8_t> bImage;
    std::vector<uint8_t> doppler;
    std::vector<uint8_t> rf;
    size_t at = 0;
    for (const FramePlan::Line& line : plan.lines) {
        at += line.tagged ? FrameGenerator::kTagBytes : 0;
        std::vector<uint8_t>& to = line.kind == Kind::Echo ? bImage
                                   : line.kind == Kind::Rf ? rf
                                                           : doppler;
        for (uint32_t i = 0; i < line.dataBytes; i += line.sampleBytes) {
            to.push_back(frame[at + i]);
        }
        at += line.dataBytes;
    }
    ASSERT_EQ(bImage.size(), kLines * kSamples);
    ASSERT_EQ(rf.size(), kLines * 2 * kSamples);
    EXPECT_EQ(doppler,
              std::vector<uint8_t>(doppler.size(), FrameGenerator::patternOf(Kind::Doppler)));
    for (uint32_t line = 0; line < kLines; ++line) {
        for (uint32_t s = 0; s < kSamples; ++s) {
            const uint8_t expected = FrameGenerator::echoSample(line, kLines, 2 * s);
            ASSERT_EQ(bImage[line * kSamples + s], expected) << line << " " << s;
            ASSERT_EQ(rf[line * 2 * kSamples + 2 * s], expected) << line << " " << s;
        }
    }
}

TEST(FrameGeneratorTest, EveryTaggedImageOfAFrameShowsTheWholeScene) {
    // Three sweeps of four lines, each sweep tagged: three whole images.
    FramePlan plan;
    for (uint32_t sweep = 0; sweep < 3; ++sweep) {
        for (uint32_t b = 0; b < 4; ++b) {
            plan.lines.push_back(lineOf(FramePlan::Kind::Echo, 64, b == 0));
        }
    }
    std::vector<uint8_t> frame;
    std::vector<size_t> tags;
    FrameGenerator::composeFrame(plan, 1, frame, tags);
    const size_t sweepBytes = FrameGenerator::kTagBytes + 4 * 64;
    ASSERT_EQ(frame.size(), 3 * sweepBytes);
    for (uint32_t sweep = 1; sweep < 3; ++sweep) {
        EXPECT_TRUE(std::equal(frame.begin() + FrameGenerator::kTagBytes,
                               frame.begin() + sweepBytes,
                               frame.begin() + sweep * sweepBytes + FrameGenerator::kTagBytes))
            << sweep;
    }
    EXPECT_EQ(frame[FrameGenerator::kTagBytes + 3 * 64 + 10], FrameGenerator::echoSample(3, 4, 20));
}

TEST(FrameGeneratorTest, TaggedLinesBeginWithTheFrameNumber) {
    FramePlan plan;
    plan.lines = {{8, true}, {8, false}, {0, false}, {4, true}};
    std::vector<uint8_t> frame;
    std::vector<size_t> tags;
    FrameGenerator::composeFrame(plan, 0x1234, frame, tags);
    ASSERT_EQ(frame.size(), plan.frameBytes());
    EXPECT_EQ(frame.size(), 4u + 8 + 8 + 4 + 4);
    EXPECT_EQ(tags, (std::vector<size_t>{0, 20}));
    for (size_t tag : tags) {
        EXPECT_EQ(frame[tag], 0x34);
        EXPECT_EQ(frame[tag + 1], 0x12);
        EXPECT_EQ(frame[tag + 2], 0);
        EXPECT_EQ(frame[tag + 3], 0);
    }
}

// Writes a field into a record as the sequencer's rayline table does: byte b
// of the record in the low eight bits of word words - 1 - b.
void setField(uint32_t* record, uint32_t words, uint32_t bit, uint32_t width, uint32_t value) {
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t at = bit + i;
        uint32_t& word = record[words - 1 - at / 8];
        word = (word & ~(1u << (at % 8))) | (((value >> i) & 1u) << (at % 8));
    }
}

TEST(FrameGeneratorTest, LinesTakeTheSampleWidthOfTheirDataFormat) {
    struct Case {
        uint32_t dataFormat;
        uint32_t sampleBytes;
    };
    // A custom line's format is its line type (B 0, colour 1, M 2, Doppler
    // 3); B mode writes 2 for 8-bit and 3 for 16-bit data.
    const Case cases[] = {{0, 2}, {1, 4}, {2, 1}, {3, 2}};
    struct Layout {
        int generation;
        uint32_t dataFormatBit;
    };
    for (const Layout layout : {Layout{2, 24 + 279}, Layout{3, 24 + 284}}) {
        const uint32_t words = FrameGenerator::recordWords(layout.generation);
        std::vector<uint32_t> memory(words * 4, 0);
        for (uint32_t n = 0; n < 4; ++n) {
            uint32_t* record = memory.data() + n * words;
            setField(record, words, 0, 16, 100);
            setField(record, words, layout.dataFormatBit, 2, cases[n].dataFormat);
        }
        setField(memory.data() + 3 * words, words, 16, 8, 3);
        const FramePlan plan = FrameGenerator::readPlan(layout.generation, memory);
        ASSERT_EQ(plan.lines.size(), 4u);
        for (uint32_t n = 0; n < 4; ++n) {
            EXPECT_EQ(plan.lines[n].sampleBytes, cases[n].sampleBytes)
                << "generation " << layout.generation << ", format " << cases[n].dataFormat;
        }
    }
}

TEST(FrameGeneratorTest, WideSamplesCarryTheEchoInEveryByte) {
    for (uint32_t width : {1u, 2u, 4u}) {
        FramePlan plan;
        plan.lines = {{64, true, width}};
        std::vector<uint8_t> frame;
        std::vector<size_t> tags;
        FrameGenerator::composeFrame(plan, 7, frame, tags);
        ASSERT_EQ(frame.size(), 4u + 64);
        const uint32_t samples = 64 / width;
        for (uint32_t s = 0; s < samples; ++s) {
            const uint8_t echo = FrameGenerator::echoSample(0, 1, s * 2);
            for (uint32_t b = 0; b < width; ++b) {
                ASSERT_EQ(frame[4 + s * width + b], echo) << "width " << width << ", sample " << s;
            }
        }
    }
}

TEST(FrameGeneratorTest, PlanEndsAtTheLastLineOfTheSequence) {
    for (int generation : {2, 3}) {
        const uint32_t words = FrameGenerator::recordWords(generation);
        std::vector<uint32_t> memory(words * 10, 0);
        // Record n: duration field n + 100 (ticks - 4), line control 3 on record 2.
        for (uint32_t n = 0; n < 4; ++n) {
            uint32_t* record = memory.data() + n * words;
            record[words - 1] = (n + 100) & 0xFF;  // byte 0: bits 0-7
            record[words - 3] = n == 2 ? 3 : 0;    // byte 2: line control
        }
        const FramePlan plan = FrameGenerator::readPlan(generation, memory);
        ASSERT_EQ(plan.lines.size(), 3u) << generation;
        EXPECT_EQ(plan.ticks, 104u + 105u + 106u);
        EXPECT_EQ(FrameGenerator::recordField(memory.data() + words, words, 0, 16), 101u);
    }
}

}  // namespace
