/*
 * Feeds EventDecoder hand-built PollReply states at chosen times and compares the events it
 * raises. poll copies the current key stamp and code into the first key entry, decodes at the
 * fixture's epoch plus an offset and reduces the events to comparable triples. turn and press
 * change a field and bump its stamp, since the decoder reads a group only when its stamp moves.
 * The first decode of each test only sets the baseline.
 */
#include <gtest/gtest.h>

#include "EventDecoder.h"

using namespace vrk::console;
using namespace std::chrono_literals;

namespace {

// An event reduced to type, index and value, so whole event lists compare with ==.
struct Seen {
    dolvikEventType type;
    int index;
    int value;
    bool operator==(const Seen&) const = default;
};

// Lets gtest print Seen values in its failure messages.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{" << seen.type << ", " << seen.index << ", " << seen.value << "}";
}

// Feeds a decoder console states as the poll replies would carry them.
class EventDecoderTest : public ::testing::Test {
  protected:
    EventDecoderTest() {
        // Encoders start at the centre count, so changes are measured from it; keyCount 1 makes
        // the reply carry its one key entry.
        m_state.encoders.fill(kEncoderCentre);
        m_state.keyCount = 1;
    }

    std::vector<Seen> poll(EventDecoder::Clock::duration at = 0ms) {
        // Mirrors a decoded reply, whose first key entry repeats the key stamp and code.
        m_state.keys[0] = {m_state.keyStamp, m_state.firstKeyCode};
        // Times are offsets from a fixed epoch, so the repeat tests do not depend on real time.
        m_last = m_decoder.decode(m_state, m_epoch + at);
        std::vector<Seen> seen;
        for (const ConsoleEvent& event : m_last.events) {
            seen.push_back({event.type, event.index, event.value});
        }
        return seen;
    }

    void turn(size_t encoder, uint8_t count) {
        m_state.encoders[encoder] = count;
        ++m_state.encoderStamp;
    }

    void press(uint8_t code) {
        m_state.firstKeyCode = code;
        ++m_state.keyStamp;
    }

    PollReply m_state;
    EventDecoder m_decoder;
    DecodedRound m_last;
    const EventDecoder::Clock::time_point m_epoch = EventDecoder::Clock::now();
};

TEST_F(EventDecoderTest, FirstPollRaisesNothingWhateverItHolds) {
    m_state.encoderStamp = 7;
    m_state.encoders[2] = 190;
    m_state.tgcStamp = 3;
    m_state.sliders = {1, 2, 3, 4, 5, 6, 7, 8};
    m_state.keyStamp = 9;
    m_state.firstKeyCode = 0x45;
    // The first decode only records a baseline, so stamps and counts already present raise no
    // events.
    EXPECT_TRUE(poll().empty());
    EXPECT_TRUE(m_last.slidersChanged) << "the link starts from the console's sliders";
    EXPECT_EQ(m_last.sliders, m_state.sliders);
    // One second later is well past the repeat delay.
    EXPECT_TRUE(poll(1s).empty()) << "a key held at connection does not repeat";
}

TEST_F(EventDecoderTest, EncoderEventsCarryTheSignedChange) {
    poll();
    turn(3, 131);
    turn(0, 120);
    // Events come in encoder order, each carrying the count minus the previous one: 120 - 128 = -8
    // and 131 - 128 = 3.
    EXPECT_EQ(poll(), (std::vector<Seen>{{dolvikEventEncoder, 0, -8}, {dolvikEventEncoder, 3, 3}}));
    EXPECT_FALSE(m_last.recentre);
    EXPECT_TRUE(poll().empty()) << "same stamp, no news";

    m_state.encoders[3] = 140;
    EXPECT_TRUE(poll().empty()) << "counts are read only when the stamp moves";
}

TEST_F(EventDecoderTest, EncodersNearTheEndOfTheirRangeAreRecentred) {
    poll();
    turn(5, 200);
    // 200 - 128 = 72 raises no recentre yet while 201 does, so the upper threshold lies between
    // the two.
    EXPECT_EQ(poll(), (std::vector<Seen>{{dolvikEventEncoder, 5, 72}}));
    EXPECT_FALSE(m_last.recentre);

    turn(5, 201);
    EXPECT_EQ(poll(), (std::vector<Seen>{{dolvikEventEncoder, 5, 1}}));
    EXPECT_TRUE(m_last.recentre);
    EXPECT_EQ(m_last.encoderEventCount, 1u);

    // The console recentred its counts too; the next turn counts from 128.
    m_state.encoders.fill(kEncoderCentre);
    // After recentring the decoder's baseline is 128 again, so 129 gives +1 rather than 129 - 201.
    turn(5, 129);
    EXPECT_EQ(poll(), (std::vector<Seen>{{dolvikEventEncoder, 5, 1}}));

    turn(1, 49);
    // 49 - 128 = -79, and a count this low also asks for recentring.
    EXPECT_EQ(poll(), (std::vector<Seen>{{dolvikEventEncoder, 1, -79}}));
    EXPECT_TRUE(m_last.recentre);
}

TEST_F(EventDecoderTest, SliderMovesReplaceTheLinkValuesAndRaiseOneEvent) {
    poll();
    m_state.sliders = {10, 20, 30, 40, 50, 60, 70, 80};
    EXPECT_TRUE(poll().empty()) << "sliders are read only when the stamp moves";
    ++m_state.tgcStamp;
    // One TGC event with index and value 0 stands for any number of moved sliders; their values
    // travel in m_last.sliders.
    EXPECT_EQ(poll(), (std::vector<Seen>{{dolvikEventTgc, 0, 0}}));
    EXPECT_TRUE(m_last.slidersChanged);
    EXPECT_EQ(m_last.sliders, m_state.sliders);
}

TEST_F(EventDecoderTest, KeyEventsCarryTheKeyNumberAndWhetherItIsPressed) {
    poll();
    // The low six bits give the key number and bit 6 marks a press: 0x45 is key 5 pressed, 0x05
    // key 5 released, 0x7F key 63 pressed.
    const std::pair<uint8_t, Seen> keys[] = {{0x45, {dolvikEventKey, 5, 1}},
                                             {0x05, {dolvikEventKey, 5, 0}},
                                             {0x7F, {dolvikEventKey, 63, 1}},
                                             {0x00, {dolvikEventKey, 0, 0}}};
    for (const auto& [code, seen] : keys) {
        press(code);
        EXPECT_EQ(poll(), std::vector<Seen>{seen}) << int(code);
    }
}

TEST_F(EventDecoderTest, HeldKeyRepeatsAfterItsDelayThenAtItsPeriod) {
    poll();
    press(0x45);
    const Seen key{dolvikEventKey, 5, 1};
    EXPECT_EQ(poll(0ms), std::vector<Seen>{key});
    EXPECT_TRUE(poll(499ms).empty());
    // A held key repeats once 500 ms have passed since the press.
    EXPECT_EQ(poll(500ms), std::vector<Seen>{key});
    EXPECT_TRUE(poll(549ms).empty());
    // The period is 50 ms: due at 550, so 549 is early and 553 fires; the next one is due at 603,
    // counted from this repeat.
    EXPECT_EQ(poll(553ms), std::vector<Seen>{key});
    EXPECT_TRUE(poll(600ms).empty()) << "the period counts from the last repeat";
    EXPECT_EQ(poll(603ms), std::vector<Seen>{key});

    press(0x46);
    EXPECT_EQ(poll(610ms), (std::vector<Seen>{{dolvikEventKey, 6, 1}}));
    // The new key came at 610, so its delay ends at 1110 and 1100 is too early.
    EXPECT_TRUE(poll(1100ms).empty()) << "a new key restarts the delay";
    EXPECT_EQ(poll(1110ms), (std::vector<Seen>{{dolvikEventKey, 6, 1}}));

    press(0x06);
    EXPECT_EQ(poll(1120ms), (std::vector<Seen>{{dolvikEventKey, 6, 0}}));
    EXPECT_TRUE(poll(5s).empty()) << "a released key does not repeat";
}

TEST_F(EventDecoderTest, ReplyWithoutKeyEntriesRaisesNoKeyEvent) {
    poll();
    m_state.keyCount = 0;
    m_state.firstKeyCode = 0x45;
    ++m_state.keyStamp;
    // decode is called directly so that poll() does not fill keys[0]; with keyCount 0 the bumped
    // key stamp must be ignored.
    m_last = m_decoder.decode(m_state, m_epoch);
    EXPECT_TRUE(m_last.events.empty());
}

}  // namespace
