/*
 * Checks the pure protocol helpers on fixed bytes: building frames, deriving reply codes, matching
 * a reply against the awaited one, mapping LED states to output codes and decoding a poll reply
 * into its fields. A frame is the start byte 0x18, sequence, code, payload length, payload and end
 * byte 0x68.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ConsoleProtocol.h"

using namespace vrk::console;

namespace {

TEST(ConsoleProtocol, FramesCarrySequenceCodeLengthAndEndByte) {
    const uint8_t code = 0x03;
    // With payload {0x03} the length byte is 1 and the payload sits between it and the end byte.
    EXPECT_EQ(buildFrame(1, kSetOutput, &code, 1),
              (std::vector<uint8_t>{0x18, 0x01, 0x70, 0x01, 0x03, 0x68}));
    // A null payload of length 0 gives the five-byte minimum frame.
    EXPECT_EQ(buildFrame(0, kPollInput, nullptr, 0),
              (std::vector<uint8_t>{0x18, 0x00, 0x24, 0x00, 0x68}));
}

TEST(ConsoleProtocol, ReplyCodesAreTheComplementOfTheirCommand) {
    const std::pair<uint8_t, uint8_t> pairs[] = {{kStatusQuery, 0xD8}, {kConnectCommand, 0xDC},
                                                 {kPollInput, 0xDB},   {kReadinessQuery, 0xD3},
                                                 {kSetOutput, 0x8F},   {kKnobControl, 0x8E}};
    for (const auto& [command, reply] : pairs) {
        // Each reply code is the bitwise complement of its command: 0x27, 0010 0111, becomes 1101
        // 1000, which is 0xD8.
        EXPECT_EQ(replyCodeOf(command), reply) << int(command);
    }
}

TEST(ConsoleProtocol, ReplyMatchesOnlyTheAwaitedFrame) {
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        bool matches;
    };
    const Case cases[] = {
        {"intact", {0x18, 0xC8, 0xD8, 0x01, 0xB1, 0x68}, true},
        {"start byte", {0x19, 0xC8, 0xD8, 0x01, 0xB1, 0x68}, false},
        {"sequence", {0x18, 0xC9, 0xD8, 0x01, 0xB1, 0x68}, false},
        {"code", {0x18, 0xC8, 0x27, 0x01, 0xB1, 0x68}, false},
        {"length byte", {0x18, 0xC8, 0xD8, 0x02, 0xB1, 0x68}, false},
        {"end byte", {0x18, 0xC8, 0xD8, 0x01, 0xB1, 0x69}, false},
        {"short", {0x18, 0xC8, 0xD8, 0x01, 0xB1}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        // The awaited sequence is 0xC8, code 0xD8 and length 1; changing any single byte, or
        // cutting the frame short or empty, must fail the match.
        EXPECT_EQ(replyMatches(c.frame.data(), c.frame.size(), 0xC8, 0xD8, 1), c.matches) << c.what;
    }
    const uint8_t empty[] = {0x18, 0x00, 0xDC, 0x00, 0x68};
    // A zero-length reply matches when length 0 is awaited, so replies without payload are
    // accepted too.
    EXPECT_TRUE(replyMatches(empty, sizeof empty, 0x00, 0xDC, 0));
}

TEST(ConsoleProtocol, LedStatesMapToTheConsoleOutputCodes) {
    EXPECT_EQ(ledOutputCode(0), 0);
    EXPECT_EQ(ledOutputCode(1), 2);
    EXPECT_EQ(ledOutputCode(2), 3);
    EXPECT_EQ(ledOutputCode(3), 1);
    // A state outside 0 to 3 yields no output code at all.
    EXPECT_FALSE(ledOutputCode(-1));
    EXPECT_FALSE(ledOutputCode(4));
}

std::array<uint8_t, kPollReplyLength> stateReply() {
    std::array<uint8_t, kPollReplyLength> payload{};
    for (size_t i = 0; i < payload.size(); ++i) {
        // Distinct bytes 100, 101, 102 and so on let each decoded field be traced back to its
        // offset.
        payload[i] = uint8_t(100 + i);
    }
    return payload;
}

TEST(ConsoleProtocol, PollReplyFieldsSitAtTheirOffsets) {
    auto payload = stateReply();
    // The count byte would otherwise hold 120; set to 2 it yields one key entry.
    payload[kKeyCountOffset] = 2;
    const PollReply reply = decodePollReply(payload.data());
    EXPECT_EQ(reply.encoderStamp, 100);
    EXPECT_EQ(reply.encoders.front(), 101);
    EXPECT_EQ(reply.encoders.back(), 110);
    EXPECT_EQ(reply.tgcStamp, 111);
    EXPECT_EQ(reply.sliders.front(), 112);
    EXPECT_EQ(reply.sliders.back(), 119);
    EXPECT_EQ(reply.keyStamp, 121);
    EXPECT_EQ(reply.firstKeyCode, 122);
    ASSERT_EQ(reply.keyCount, 1u);
    EXPECT_EQ(reply.keys[0].stamp, 121);
    EXPECT_EQ(reply.keys[0].code, 122);
}

TEST(ConsoleProtocol, KeyCountFromTheWireNeverReachesBeyondTheReply) {
    const std::pair<uint8_t, size_t> counts[] = {{0, 0}, {1, 0},   {2, 1},
                                                 {4, 1}, {254, 1}, {255, 1}};
    for (const auto& [wire, entries] : counts) {
        auto payload = stateReply();
        payload[kKeyCountOffset] = wire;
        // The results fit a count given in bytes, two per entry, capped at the one entry the reply
        // has room for: 1 gives 0, while 2, 4 and 255 give 1.
        EXPECT_EQ(decodePollReply(payload.data()).keyCount, entries) << int(wire);
    }
}

}  // namespace
