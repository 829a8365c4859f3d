#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The console's serial protocol: frame layout, command and reply codes,
// payload sizes and time-outs, and the layout of the poll reply. Pure: no
// port, no state.
namespace vrk::console {

// Frame: start byte, sequence number, code, payload length n, n payload
// bytes, end byte.
inline constexpr uint8_t kFrameStart = 0x18;
inline constexpr uint8_t kFrameEnd = 0x68;
inline constexpr size_t kFrameOverhead = 5;

// Command codes. The console answers a command with the complement of its code.
inline constexpr uint8_t kStatusQuery = 0x27;
inline constexpr uint8_t kStartConsole = 0x35;
inline constexpr uint8_t kConnectCommand = 0x23;
inline constexpr uint8_t kPollInput = 0x24;
inline constexpr uint8_t kReadinessQuery = 0x2C;
inline constexpr uint8_t kSetOutput = 0x70;
inline constexpr uint8_t kKnobControl = 0x71;

constexpr uint8_t replyCodeOf(uint8_t command) {
    return static_cast<uint8_t>(~command);
}

// Payload of the knob control command that recentres all encoders (0x80 | 10).
inline constexpr uint8_t kRecentreAllEncoders = 0x8A;

// Console status bytes.
inline constexpr uint8_t kStatusRunning = 0xB1;
inline constexpr uint8_t kStatusStopped = 0xB0;
inline constexpr uint8_t kStatusStarting = 0x4F;
// What a status query yields when it gets no valid answer.
inline constexpr uint8_t kStatusNoAnswer = 0xFF;

// Output codes of the set-output command beyond the four LED states.
inline constexpr uint8_t kOutputBacklightOn = 4;
inline constexpr uint8_t kOutputBacklightOff = 5;

// Reply time-outs and the bound on writing one frame, in milliseconds.
inline constexpr int kStatusTimeoutMs = 200;
inline constexpr int kCommandTimeoutMs = 50;
inline constexpr int kWriteTimeoutMs = 5000;

// The start sequence polls the status at this interval up to this limit.
inline constexpr int kStartPollIntervalMs = 2000;
inline constexpr int kStartTimeLimitMs = 17000;

// Reply to the poll command.
inline constexpr size_t kEncoderCount = 10;
inline constexpr size_t kSliderCount = 8;
inline constexpr uint8_t kPollReplyLength = 23;
inline constexpr size_t kKeyCountOffset = 20;
inline constexpr size_t kFirstKeyOffset = 21;
inline constexpr size_t kMaxKeyEntries = (kPollReplyLength - kFirstKeyOffset) / 2;

// Bits of a key code.
inline constexpr uint8_t kKeyNumberMask = 0x3F;
inline constexpr uint8_t kKeyPressedBit = 0x40;

// Encoder counts sit at this value after a recentre.
inline constexpr uint8_t kEncoderCentre = 128;

// The output code that puts all LEDs in the given state (0-3), or nothing
// for a value outside that range.
std::optional<uint8_t> ledOutputCode(int state);

// The whole frame of a command or reply.
std::vector<uint8_t> buildFrame(uint8_t sequence, uint8_t code, const uint8_t* payload,
                                uint8_t length);

// Whether `size` bytes at `frame` are exactly the reply with this sequence
// number, reply code and payload length.
bool replyMatches(const uint8_t* frame, size_t size, uint8_t sequence, uint8_t replyCode,
                  uint8_t length);

struct KeyEntry {
    uint8_t stamp;
    uint8_t code;
};

// The poll reply taken apart.
struct PollReply {
    uint8_t encoderStamp = 0;
    std::array<uint8_t, kEncoderCount> encoders{};
    uint8_t tgcStamp = 0;
    std::array<uint8_t, kSliderCount> sliders{};
    // Stamp and code of the first key entry slot, present in every reply.
    uint8_t keyStamp = 0;
    uint8_t firstKeyCode = 0;
    // The key entries the reply announces, never more than fit in it.
    size_t keyCount = 0;
    std::array<KeyEntry, kMaxKeyEntries> keys{};
};

// Takes apart the kPollReplyLength payload bytes of a poll reply. The key
// byte count comes from the console; entries beyond the reply are not read.
PollReply decodePollReply(const uint8_t* payload);

}  // namespace vrk::console
