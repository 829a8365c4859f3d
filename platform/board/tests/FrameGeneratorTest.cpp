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
