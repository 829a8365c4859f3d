/*
 * Emulates the console end of a framed serial protocol. receive buffers host bytes, cuts out each
 * complete frame and hands its code and payload to answer. frame then wraps any reply under the
 * same sequence number and the complemented code. The user-action methods change encoder, slider
 * and key state and bump a stamp byte per group, which pollReply sends ahead of that group.
 * Commands that change the console leave notes until takeNotes drains them.
 */
#include "ConsoleSimulator.h"

#include <algorithm>
#include <utility>

namespace vrk::consolesim {
namespace {

constexpr uint8_t kRecentreAll = 0x8A;
constexpr uint8_t kPressed = 0x40;
constexpr uint8_t kKeyMask = 0x3F;
constexpr uint8_t kEncoderRest = 128;
// No command carries more than one byte of payload; a length of more than a
// few bytes means that the start byte began no frame, and waiting for that
// many bytes would only leave the host's next commands unanswered.
constexpr size_t kLongestPayload = 8;

// LED state of output codes 0 to 3.
constexpr int kLedStateOfOutput[] = {0, 3, 1, 2};

// Lays out start byte, sequence, code, one length byte, payload, end byte. The poll reply is the
// longest at 23 bytes, well within one length byte.
std::vector<uint8_t> frame(uint8_t sequence, uint8_t code, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes{ConsoleSimulator::kStartByte, sequence, code,
                               static_cast<uint8_t>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(ConsoleSimulator::kEndByte);
    return bytes;
}

}  // namespace

ConsoleSimulator::ConsoleSimulator(bool running)
    : m_status(running ? kStatusRunning : kStatusStopped) {
    m_encoders.fill(kEncoderRest);
}

std::vector<uint8_t> ConsoleSimulator::receive(const uint8_t* bytes, size_t count) {
    m_input.insert(m_input.end(), bytes, bytes + count);
    std::vector<uint8_t> replies;
    for (;;) {
        // Drops everything before the next start byte, so stray bytes between frames are never
        // read as a header.
        const auto start = std::find(m_input.begin(), m_input.end(), kStartByte);
        m_input.erase(m_input.begin(), start);
        // Five bytes is the smallest frame: four header bytes plus the end byte, with an empty
        // payload.
        if (m_input.size() < 5) {
            break;
        }
        const size_t length = m_input[3];
        // A plausible length with too few bytes means the frame is split across reads, so the
        // bytes wait in m_input for the next call.
        if (length <= kLongestPayload && m_input.size() < length + 5) {
            break;
        }
        // Example: in 18 00 99 18 09 27 the length byte is 0x18, which is 24 and above the limit.
        // Only the first start byte is dropped, and the search resumes at the real frame behind
        // it.
        if (length > kLongestPayload || m_input[4 + length] != kEndByte) {
            // Not a frame: look for the next start byte.
            m_input.erase(m_input.begin());
            continue;
        }
        const uint8_t sequence = m_input[1];
        const uint8_t code = m_input[2];
        const std::vector<uint8_t> payload(m_input.begin() + 4, m_input.begin() + 4 + length);
        m_input.erase(m_input.begin(), m_input.begin() + 5 + length);
        bool answered = false;
        const std::vector<uint8_t> reply = answer(code, payload, answered);
        if (answered) {
            const std::vector<uint8_t> bytesOut =
                frame(sequence, static_cast<uint8_t>(~code), reply);
            replies.insert(replies.end(), bytesOut.begin(), bytesOut.end());
        }
    }
    return replies;
}

// Returns the reply payload and sets replies to say whether a frame goes back. An empty payload
// with replies true still yields a bare frame, as for connect and knob control.
std::vector<uint8_t> ConsoleSimulator::answer(uint8_t code, const std::vector<uint8_t>& payload,
                                              bool& replies) {
    replies = true;
    switch (code) {
        case kQueryStatus:
            return {m_status};
        case kStart:
            // The console starts at once; the start command is never answered.
            if (m_status != kStatusRunning) {
                m_notes.push_back("started");
            }
            m_status = kStatusRunning;
            replies = false;
            return {};
        case kConnect:
            m_notes.push_back("host connected");
            return {};
        case kPoll:
            ++m_polls;
            return pollReply();
        case kReadiness:
            return {static_cast<uint8_t>(m_status == kStatusRunning ? 1 : 0)};
        case kSetOutput: {
            // A payload of any length other than one counts as no output and is answered with 0.
            const int output = payload.size() == 1 ? payload[0] : -1;
            if (output >= 0 && output <= 3) {
                m_ledState = kLedStateOfOutput[output];
                m_notes.push_back("LEDs in state " + std::to_string(m_ledState));
            } else if (output == 4 || output == 5) {
                m_backlight = output == 4;
                m_notes.push_back(m_backlight ? "backlight on" : "backlight off");
            } else {
                return {0};
            }
            return {1};
        }
        case kKnobControl:
            // Any other knob payload is acknowledged but changes nothing. The stamp bump lets the
            // next poll show the reset.
            if (payload.size() == 1 && payload[0] == kRecentreAll) {
                m_encoders.fill(kEncoderRest);
                ++m_encoderStamp;
            }
            return {};
        default:
            replies = false;
            return {};
    }
}

// Layout: encoder stamp, ten encoder bytes, slider stamp, eight slider bytes, then a count byte of
// 2 with the key stamp and key code, 23 bytes in all.
std::vector<uint8_t> ConsoleSimulator::pollReply() const {
    std::vector<uint8_t> reply;
    reply.push_back(m_encoderStamp);
    reply.insert(reply.end(), m_encoders.begin(), m_encoders.end());
    reply.push_back(m_sliderStamp);
    reply.insert(reply.end(), m_sliders.begin(), m_sliders.end());
    reply.push_back(2);  // one key entry
    reply.push_back(m_keyStamp);
    reply.push_back(m_keyCode);
    return reply;
}

// Only the last key event is kept. After two events between polls the host sees just the second,
// with the stamp moved by two.
void ConsoleSimulator::keyEntry(uint8_t code) {
    ++m_keyStamp;
    m_keyCode = code;
}

void ConsoleSimulator::pressKey(int key) {
    // The key keeps its low six bits and gets the pressed flag, so key 17 pressed gives 0x51.
    keyEntry(static_cast<uint8_t>((key & kKeyMask) | kPressed));
}

void ConsoleSimulator::releaseKey(int key) {
    keyEntry(static_cast<uint8_t>(key & kKeyMask));
}

void ConsoleSimulator::turnEncoder(int index, int steps) {
    if (index < 0 || index >= kEncoders) {
        return;
    }
    // The count wraps modulo 256: 128 turned by -2 is 126, and 250 turned by 10 is 4.
    m_encoders[index] = static_cast<uint8_t>(m_encoders[index] + steps);
    ++m_encoderStamp;
}

void ConsoleSimulator::moveSlider(int index, uint8_t value) {
    if (index < 0 || index >= kSliders) {
        return;
    }
    m_sliders[index] = value;
    ++m_sliderStamp;
}

std::vector<std::string> ConsoleSimulator::takeNotes() {
    return std::exchange(m_notes, {});
}

}  // namespace vrk::consolesim
