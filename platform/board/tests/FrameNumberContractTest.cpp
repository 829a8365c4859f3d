#include <gtest/gtest.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_utils/FrameNumber.h>

#include <cstdint>
#include <vector>

namespace {

using vrk::board::FrameGenerator;
using vrk::board::FramePlan;

// The board writes frame numbers with its own writer, as the hardware does;
// what it writes must read back through the contract the libraries share.
static_assert(FrameGenerator::kTagBytes == vrk::kFrameTagBytes);
static_assert(FrameGenerator::kFrameNumbers == vrk::kFrameNumberCount);

TEST(FrameNumberContract, BoardTagsReadBackThroughTheSharedLoad) {
    FramePlan plan;
    plan.lines = {{8, true}, {8, false}, {4, true}};
    for (uint32_t number : {0u, 1u, 0x1234u, uint32_t{vrk::kFrameNumberCount - 1}}) {
        std::vector<uint8_t> frame;
        std::vector<size_t> tags;
        FrameGenerator::composeFrame(plan, number, frame, tags);
        ASSERT_EQ(tags.size(), 2u);
        for (size_t tag : tags) {
            EXPECT_EQ(vrk::loadFrameNumber(frame.data() + tag), number) << tag;
        }
    }
}

}  // namespace
