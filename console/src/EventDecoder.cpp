/*
 * Compares each poll reply with state kept from the previous one. Encoders, sliders and keys are
 * examined only when their stamp byte differs. Events collect in one reused DecodedRound in the
 * order encoders, TGC, keys. The first reply only sets the baseline and the sliders.
 */
#include "EventDecoder.h"

#include <algorithm>

namespace vrk::console {

namespace {

// Encoder counts outside this band are brought back to the centre so that a
// knob never runs into the end of its byte.
constexpr uint8_t kEncoderLowLimit = 50;
constexpr uint8_t kEncoderHighLimit = 200;

}  // namespace

EventDecoder::EventDecoder() {
    m_encoders.fill(kEncoderCentre);
    // Room for all ten encoders, one TGC event, the key entries and one repeat, so rounds do not
    // reallocate.
    m_round.events.reserve(kEncoderCount + 1 + kMaxKeyEntries + 1);
}

const DecodedRound& EventDecoder::decode(const PollReply& reply, Clock::time_point now) {
    m_round.events.clear();
    m_round.encoderEventCount = 0;
    m_round.recentre = false;
    m_round.slidersChanged = false;

    if (m_firstPoll) {
        // What the console shows at connection is the starting point, not news.
        m_firstPoll = false;
        m_encoderStamp = reply.encoderStamp;
        m_tgcStamp = reply.tgcStamp;
        m_keyStamp = reply.keyStamp;
        m_round.slidersChanged = true;
        m_round.sliders = reply.sliders;
        return m_round;
    }

    decodeEncoders(reply);
    decodeSliders(reply);
    decodeKeys(reply, now);
    return m_round;
}

void EventDecoder::decodeEncoders(const PollReply& reply) {
    if (reply.encoderStamp == m_encoderStamp) {
        return;
    }
    m_encoderStamp = reply.encoderStamp;
    for (size_t i = 0; i < kEncoderCount; ++i) {
        if (reply.encoders[i] != m_encoders[i]) {
            // Bytes compared as ints: going from 128 to 131 raises +3, and from 130 to 125 raises
            // -5.
            const int change = int(reply.encoders[i]) - int(m_encoders[i]);
            m_round.events.push_back({dolvikEventEncoder, int(i), change});
            m_encoders[i] = reply.encoders[i];
        }
    }
    m_round.encoderEventCount = m_round.events.size();

    // A single count outside 50 to 200, such as 201, recentres all. m_encoders returns to
    // kEncoderCentre to match what the console reports after the recentre is sent.
    const bool nearEnd = std::any_of(m_encoders.begin(), m_encoders.end(), [](uint8_t count) {
        return count < kEncoderLowLimit || count > kEncoderHighLimit;
    });
    if (nearEnd) {
        m_round.recentre = true;
        m_encoders.fill(kEncoderCentre);
    }
}

void EventDecoder::decodeSliders(const PollReply& reply) {
    if (reply.tgcStamp == m_tgcStamp) {
        return;
    }
    m_tgcStamp = reply.tgcStamp;
    m_round.slidersChanged = true;
    m_round.sliders = reply.sliders;
    m_round.events.push_back({dolvikEventTgc, 0, 0});
}

void EventDecoder::decodeKeys(const PollReply& reply, Clock::time_point now) {
    if (reply.keyStamp != m_keyStamp) {
        m_keyStamp = reply.keyStamp;
        for (size_t i = 0; i < reply.keyCount; ++i) {
            const KeyEntry& entry = reply.keys[i];
            // The stamp ends as the last entry's stamp. Only a pressed last entry becomes the
            // repeat code, but the timer is armed at now + 500 ms either way.
            m_keyStamp = entry.stamp;
            addKeyEvent(entry.code);
            if (i + 1 == reply.keyCount && (entry.code & kKeyPressedBit) != 0) {
                m_repeatCode = entry.code;
            }
        }
        m_repeatAt = now + kRepeatDelay;
        return;
    }

    // With the same stamp, firstKeyCode is the held key. It repeats only while pressed, equal to
    // the repeat code and past the timer. For example, a press at 0 repeats at 500, 550 and 600 ms
    // as polls reach those times.
    const uint8_t held = reply.firstKeyCode;
    const bool timerFired = m_repeatAt && now >= *m_repeatAt;
    if ((held & kKeyPressedBit) != 0 && held == m_repeatCode && timerFired) {
        addKeyEvent(held);
        m_repeatAt = now + kRepeatPeriod;
    }
}

void EventDecoder::addKeyEvent(uint8_t code) {
    // Any code above 63, which includes every code with kKeyPressedBit, gives value 1. The key
    // number is the low six bits.
    m_round.events.push_back({dolvikEventKey, code & kKeyNumberMask, code > 63 ? 1 : 0});
}

}  // namespace vrk::console
