/*
 * Pure helpers for the frame format: LED state translation, frame building, reply checking and
 * taking a poll payload apart.
 */
#include "ConsoleProtocol.h"

#include <algorithm>

namespace vrk::console {

std::optional<uint8_t> ledOutputCode(int state) {
    // The console numbers its LED outputs differently from the LED states.
    static constexpr uint8_t kCodes[] = {0, 2, 3, 1};
    // State 1 maps to output 2, state 2 to 3, state 3 to 1, and 0 stays 0.
    if (state < 0 || state > 3) {
        return std::nullopt;
    }
    return kCodes[state];
}

std::vector<uint8_t> buildFrame(uint8_t sequence, uint8_t code, const uint8_t* payload,
                                uint8_t length) {
    // For example, sequence 7 with kSetOutput and payload {4} gives 0x18, 7, 0x70, 1, 4, 0x68,
    // which is the payload length plus kFrameOverhead bytes.
    std::vector<uint8_t> frame;
    frame.reserve(length + kFrameOverhead);
    frame.push_back(kFrameStart);
    frame.push_back(sequence);
    frame.push_back(code);
    frame.push_back(length);
    if (length > 0) {
        frame.insert(frame.end(), payload, payload + length);
    }
    frame.push_back(kFrameEnd);
    return frame;
}

bool replyMatches(const uint8_t* frame, size_t size, uint8_t sequence, uint8_t replyCode,
                  uint8_t length) {
    // Checking the size first keeps frame[4 + length] within the bytes read.
    if (size != length + kFrameOverhead) {
        return false;
    }
    return frame[0] == kFrameStart && frame[1] == sequence && frame[2] == replyCode &&
           frame[3] == length && frame[4 + length] == kFrameEnd;
}

PollReply decodePollReply(const uint8_t* payload) {
    PollReply reply;
    reply.encoderStamp = payload[0];
    std::copy_n(payload + 1, kEncoderCount, reply.encoders.begin());
    reply.tgcStamp = payload[1 + kEncoderCount];
    std::copy_n(payload + 2 + kEncoderCount, kSliderCount, reply.sliders.begin());
    reply.keyStamp = payload[kFirstKeyOffset];
    reply.firstKeyCode = payload[kFirstKeyOffset + 1];
    // The byte count is halved into two-byte entries and capped at kMaxKeyEntries, which is 1
    // here. A count byte of 4 still yields one entry, read from bytes 21 and 22.
    reply.keyCount = std::min<size_t>(payload[kKeyCountOffset] / 2, kMaxKeyEntries);
    for (size_t i = 0; i < reply.keyCount; ++i) {
        reply.keys[i] = {payload[kFirstKeyOffset + 2 * i], payload[kFirstKeyOffset + 2 * i + 1]};
    }
    return reply;
}

}  // namespace vrk::console
