#include <gtest/gtest.h>
#include <vrk_board/FrameGenerator.h>

namespace {

using vrk::board::FrameGenerator;
using vrk::board::FramePlan;

TEST(FrameGeneratorTest, EchoSceneFallsOffWithDepthAndShowsItsReflectors) {
    const uint32_t lines = 128;
    const uint32_t samples = 512;
    uint64_t top = 0;
    uint64_t bottom = 0;
    for (uint32_t line = 0; line < lines; ++line) {
        for (uint32_t s = 0; s < samples / 8; ++s) {
            top += FrameGenerator::echoSample(line, lines, s, samples);
            bottom += FrameGenerator::echoSample(line, lines, samples - 1 - s, samples);
        }
    }
    EXPECT_GT(top, 2 * bottom);
    // The reflector on the centre line at a fifth of the depth stands out
    // from the speckle around it.
    const uint32_t depth = samples / 5;
    EXPECT_GE(FrameGenerator::echoSample(lines / 2, lines, depth, samples), 230);
    EXPECT_LT(FrameGenerator::echoSample(lines / 2, lines, depth + 40, samples), 230);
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
            const uint8_t echo = FrameGenerator::echoSample(0, 1, s, samples);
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
