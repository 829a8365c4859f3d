#pragma once

#include <dolvik/dolvikTypes.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "ConsoleProtocol.h"

namespace vrk::console {

// One event for the client callback. `index` is the encoder index or the key
// number; TGC events carry the slider values of their round instead.
struct ConsoleEvent {
    dolvikEventType type;
    int index;
    int value;
};

// What one successful poll means for the client.
struct DecodedRound {
    // Events in the order they are raised; the encoder events come first.
    std::vector<ConsoleEvent> events;
    size_t encoderEventCount = 0;
    // The encoders drifted towards the end of their range: recentre them
    // (after raising the encoder events).
    bool recentre = false;
    // The link's slider values are to be replaced by `sliders`.
    bool slidersChanged = false;
    std::array<uint8_t, kSliderCount> sliders{};
};

// Turns the successive poll replies of one reader into events: encoder
// moves against the last known counts, slider changes, and keys with their
// auto-repeat (first 500 ms after the key's event, then every 50 ms while
// the console keeps reporting the held key with the same stamp).
class EventDecoder {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kRepeatDelay{500};
    static constexpr std::chrono::milliseconds kRepeatPeriod{50};

    EventDecoder();

    // Decodes the reply of a poll made at `now`. The result stays valid until
    // the next call.
    const DecodedRound& decode(const PollReply& reply, Clock::time_point now);

  private:
    void decodeEncoders(const PollReply& reply);
    void decodeSliders(const PollReply& reply);
    void decodeKeys(const PollReply& reply, Clock::time_point now);
    void addKeyEvent(uint8_t code);

    DecodedRound m_round;
    bool m_firstPoll = true;
    uint8_t m_encoderStamp = 0;
    uint8_t m_tgcStamp = 0;
    uint8_t m_keyStamp = 0;
    // The last known count of each encoder; the console starts them centred.
    std::array<uint8_t, kEncoderCount> m_encoders;
    // The held key that repeats, and when it next may: a one-shot timer that
    // stays fired until armed again. 0xAA is no key code the console sends
    // with the pressed bit.
    uint8_t m_repeatCode = 0xAA;
    std::optional<Clock::time_point> m_repeatAt;
};

}  // namespace vrk::console
