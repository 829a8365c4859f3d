#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "BoardRing.h"
#include "FrameMover.h"

using vrk::sdk::FrameMover;

namespace {

// A ring with its mover, turned by hand as the poll thread would.
struct Collection {
    Collection(int collectionFrames, int cineFrames)
        : ring(collectionFrames, cineFrames), mover(&ring.block) {}

    // One poll turn; the announced frame number, if any.
    std::optional<int> turn() {
        mover.moveFrames();
        if (!mover.announce(&announcements)) {
            return std::nullopt;
        }
        EXPECT_TRUE(ring.holds(ring.block.GetCurFrameToProcess(false),
                               static_cast<uint16_t>(ring.block.GetCurFrameID())))
            << "the announced frame is a whole copy of the frame it claims to be";
        return ring.block.GetCurFrameID();
    }

    BoardRing ring;
    FrameMover mover;
    uint64_t announcements = 0;
};

TEST(FrameMover, FrameZeroIsCopiedAndFrameOneAnnouncedFirst) {
    Collection c(4, 4);
    c.ring.writeRun(0, 1);
    EXPECT_EQ(c.turn(), std::nullopt);
    EXPECT_TRUE(c.ring.holds(c.ring.cineSlot(0), 0));
    EXPECT_EQ(c.ring.block.GetCurFrameToProcess(false), c.ring.cineSlot(0));
    EXPECT_EQ(c.ring.block.GetReadBuffer(false), nullptr);

    c.ring.write(2);
    EXPECT_EQ(c.turn(), 1);
    EXPECT_TRUE(c.ring.holds(c.ring.cineSlot(1), 1));
    EXPECT_EQ(c.ring.block.GetCurFrameToProcess(false), c.ring.cineSlot(1));
    EXPECT_EQ(c.ring.block.GetReadBuffer(false), c.ring.cineSlot(2));
    EXPECT_EQ(c.ring.block.m_nextFrameNumber, 3);
    EXPECT_EQ(c.announcements, 1u);
}

TEST(FrameMover, FramesFollowEachOtherAcrossBothRings) {
    // A collection ring of three frames wraps every third frame, the cine
    // ring of five every fifth; slots ahead of the board read as erased in
    // the first lap and as the previous lap after it.
    Collection c(3, 5);
    c.ring.write(0);
    for (uint64_t k = 1; k <= 40; ++k) {
        c.ring.write(k);
        const std::optional<int> announced = c.turn();
        if (k == 1) {
            EXPECT_EQ(announced, std::nullopt);
            continue;
        }
        ASSERT_EQ(announced, static_cast<int>(k - 1));
        EXPECT_TRUE(c.ring.holds(c.ring.cineSlot((k - 1) % 5), static_cast<uint16_t>(k - 1)));
        EXPECT_EQ(c.turn(), std::nullopt) << "nothing more until the board goes on";
    }
    EXPECT_EQ(c.ring.block.m_nextFrameNumber, 41);
    EXPECT_EQ(c.ring.block.GetReadBuffer(true),
              c.ring.block.GetBegin(true) + (41 % 3) * c.ring.frameBytes());
}

// The k-th frame of the run lies in cine slot k mod slots also once the
// numbers have wrapped, where the number mod slots names another slot.
TEST(FrameMover, FrameNumbersWrapAfter16000) {
    Collection c(5, 7);
    c.ring.writeRun(0, 1);
    c.turn();
    int previous = 0;
    for (uint64_t k = 2; k <= 16004; ++k) {
        c.ring.write(k);
        const std::optional<int> announced = c.turn();
        ASSERT_TRUE(announced.has_value()) << "frame " << k - 1;
        ASSERT_EQ(*announced, previous == 16000 ? 0 : previous + 1);
        ASSERT_EQ(c.ring.block.GetCurFrameToProcess(false), c.ring.cineSlot((k - 1) % 7))
            << "frame " << k - 1;
        previous = *announced;
    }
    EXPECT_EQ(previous, 2);
    EXPECT_EQ(c.ring.block.m_nextFrameNumber, 4);
}

TEST(FrameMover, StaleRingIsNotTakenUp) {
    // Numbers that do not run on around the ring were not written by one
    // lapping run: an earlier run's frames over erased slots, or a ring
    // erased but for frame 0.
    const std::vector<std::vector<uint16_t>> rings = {{4, 5, 6, 0}, {0, 0, 0, 0}, {7, 9, 10, 11}};
    for (const std::vector<uint16_t>& numbers : rings) {
        Collection c(4, 4);
        for (size_t slot = 0; slot < numbers.size(); ++slot) {
            c.ring.stamp(slot, numbers[slot]);
        }
        for (int turn = 0; turn < 3; ++turn) {
            EXPECT_EQ(c.turn(), std::nullopt);
        }
        EXPECT_EQ(c.ring.block.GetCurFrameToProcess(true), nullptr);
        EXPECT_FALSE(c.ring.holds(c.ring.cineSlot(0), numbers[0]));
    }
}

TEST(FrameMover, RunFirstSeenAfterTheBoardLappedTheRingIsTakenUpAtItsNewestWholeFrame) {
    struct Case {
        int collectionFrames;
        uint64_t firstWritten;
        uint64_t lastWritten;
    };
    // The board has come round the ring before the first look: frame 1 is
    // gone from slot 1, or (when the board has just written slot 0 again)
    // frame 0 from slot 0. The last case laps across the number wrap.
    const Case cases[] = {{4, 0, 9}, {3, 0, 5}, {8, 0, 9}, {3, 0, 3}, {4, 15996, 16003}};
    for (const Case& run : cases) {
        SCOPED_TRACE(testing::Message()
                     << run.collectionFrames << " slots, frames to " << run.lastWritten);
        Collection c(run.collectionFrames, 8);
        c.ring.writeRun(run.firstWritten, run.lastWritten);
        EXPECT_EQ(c.turn(), std::nullopt) << "the turn that finds the run";
        ASSERT_NE(c.ring.block.GetCurFrameToProcess(true), nullptr);
        EXPECT_EQ(c.turn(), BoardRing::numberOf(run.lastWritten - 1))
            << "the newest whole frame comes first";
        EXPECT_TRUE(c.ring.holds(c.ring.cineSlot(0), BoardRing::numberOf(run.lastWritten - 1)));
        EXPECT_EQ(c.turn(), std::nullopt);
        c.ring.write(run.lastWritten + 1);
        EXPECT_EQ(c.turn(), BoardRing::numberOf(run.lastWritten));
        c.ring.write(run.lastWritten + 2);
        EXPECT_EQ(c.turn(), BoardRing::numberOf(run.lastWritten + 1));
    }
}

TEST(FrameMover, BoardLappingTheCollectionRingIsFollowedToItsNewestFrame) {
    Collection c(4, 16);
    c.ring.writeRun(0, 1);
    EXPECT_EQ(c.turn(), std::nullopt);
    c.ring.write(2);
    EXPECT_EQ(c.turn(), 1);
    // The collector falls behind by two laps: frames 2 to 8 are overwritten
    // before it looks again, and slot 2 (where it waits for frame 2) holds 10.
    c.ring.writeRun(3, 10);
    EXPECT_EQ(c.turn(), 9) << "resumes at the newest whole frame, announced by its own number";
    EXPECT_TRUE(c.ring.holds(c.ring.cineSlot(2), 9)) << "frame 9 follows frame 1 in the cine ring";
    EXPECT_EQ(c.turn(), std::nullopt);
    c.ring.write(11);
    EXPECT_EQ(c.turn(), 10);
    c.ring.write(12);
    EXPECT_EQ(c.turn(), 11);
}

TEST(FrameMover, FrameWhoseSlotTheBoardWroteAgainIsPassedOver) {
    // The mover waits to copy frame k, with frame k + 1 still at its read
    // pointer; the board has come round once to frame k's slot (frame k + n
    // is there) but not yet to the read pointer's. Whatever follows, the
    // frames come out in rising numbers, each once and whole.
    struct Case {
        int collectionFrames;
        uint64_t waitingFor;
    };
    const Case cases[] = {{3, 2}, {5, 2}, {3, 15999}};
    for (const Case& lap : cases) {
        SCOPED_TRACE(testing::Message()
                     << lap.collectionFrames << " slots, frame " << lap.waitingFor);
        Collection c(lap.collectionFrames, 8);
        c.ring.writeRun(0, 1);
        c.turn();
        for (uint64_t k = 2; k <= lap.waitingFor; ++k) {
            c.ring.write(k);
            c.turn();
        }
        ASSERT_EQ(c.ring.block.GetCurFrameID(), BoardRing::numberOf(lap.waitingFor - 1));
        const uint64_t lapped = lap.waitingFor + lap.collectionFrames;
        std::vector<uint64_t> announced;
        auto drain = [&] {
            while (std::optional<int> number = c.turn()) {
                uint64_t frame = lap.waitingFor - 1;
                while (BoardRing::numberOf(frame) != *number) {
                    ++frame;
                }
                announced.push_back(frame);
            }
        };
        c.ring.writeRun(lap.waitingFor + 1, lapped);
        drain();
        c.ring.write(lapped + 1);
        drain();
        ASSERT_FALSE(announced.empty());
        EXPECT_GT(announced.front(), lap.waitingFor) << "frame " << lap.waitingFor << " is gone";
        EXPECT_EQ(announced.back(), lapped);
        for (size_t i = 1; i < announced.size(); ++i) {
            EXPECT_GT(announced[i], announced[i - 1]) << "announcement " << i;
        }
    }
}

TEST(FrameMover, LapAcrossTheNumberWrapIsRecognised) {
    Collection c(4, 16);
    c.ring.writeRun(0, 1);
    c.turn();
    for (uint64_t k = 2; k <= 15999; ++k) {
        c.ring.write(k);
        c.turn();
    }
    EXPECT_EQ(c.ring.block.GetCurFrameID(), 15998);
    c.ring.writeRun(16000, 16010);  // numbers 16000, 0, 1, ..., 9
    EXPECT_EQ(c.turn(), 8);
    c.ring.write(16011);
    EXPECT_EQ(c.turn(), 9);
}

TEST(FrameMover, AnnouncerStepsThroughABacklogThatFitsTheCineRing) {
    Collection c(16, 8);
    c.ring.writeRun(0, 4);
    EXPECT_EQ(c.turn(), std::nullopt) << "the turn that finds the run copies frame 0 only";
    EXPECT_EQ(c.turn(), 1) << "one announcement per turn";
    EXPECT_EQ(c.turn(), 2);
    EXPECT_EQ(c.turn(), 3);
    EXPECT_EQ(c.turn(), std::nullopt);
}

TEST(FrameMover, AnnouncerLappedByTheCineRingJumpsToTheNewestCopy) {
    Collection c(16, 3);
    c.ring.writeRun(0, 12);
    c.turn();  // finds the run
    // Frames 1 to 11 are copied in one turn: the cine ring of three has
    // overwritten frames 1 to 8 before any was announced.
    EXPECT_EQ(c.turn(), 11);
    EXPECT_EQ(c.ring.block.GetCurFrameToProcess(false), c.ring.cineSlot(11 % 3));
    EXPECT_EQ(c.turn(), std::nullopt);
    c.ring.write(13);
    EXPECT_EQ(c.turn(), 12);
    EXPECT_EQ(c.ring.block.GetCurFrameToProcess(false), c.ring.cineSlot(12 % 3));
}

// The frames announced after the poll thread was held up while the board
// made `held` whole frames (2 to held + 1) and began the next: how many of
// them are missing.
uint64_t framesLostWhileHeld(int collectionFrames, int cineFrames, uint64_t held) {
    Collection c(collectionFrames, cineFrames);
    c.ring.writeRun(0, 2);
    c.turn();
    c.turn();
    c.ring.writeRun(3, held + 2);
    uint64_t announced = 0;
    while (c.turn()) {
        ++announced;
    }
    return held - announced;
}

// No frame is lost while the frames made while the poll thread is held up
// fit the shorter of the two rings: the cine ring's slots, the collection
// ring's less the one being written. Past that the oldest are overwritten.
TEST(FrameMover, FramesMadeWhileHeldUpAreKeptWhileTheyFitTheShorterRing) {
    struct Row {
        int collectionFrames;
        int cineFrames;
        uint64_t held;
        bool everyFrame;
    };
    const Row rows[] = {
        {32, 8, 7, true}, {32, 8, 8, true},  {32, 8, 9, false}, {8, 32, 6, true},
        {8, 32, 7, true}, {8, 32, 8, false}, {8, 8, 7, true},   {8, 8, 8, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(framesLostWhileHeld(row.collectionFrames, row.cineFrames, row.held) == 0,
                  row.everyFrame)
            << row.collectionFrames << " collection slots, " << row.cineFrames << " cine slots, "
            << row.held << " frames made while held up";
    }
    // Held up longer, never fewer frames lost.
    for (const auto& [collectionFrames, cineFrames] : {std::pair{32, 8}, std::pair{8, 32}}) {
        for (uint64_t held = 1; held < 48; ++held) {
            EXPECT_LE(framesLostWhileHeld(collectionFrames, cineFrames, held),
                      framesLostWhileHeld(collectionFrames, cineFrames, held + 1))
                << collectionFrames << " collection slots, " << cineFrames << " cine slots, "
                << held << " frames";
        }
    }
}

TEST(FrameMover, AreasTooSmallToCollectAreLeftAlone) {
    struct Size {
        int collectionFrames;
        int cineFrames;
    };
    for (const Size size : {Size{2, 4}, Size{4, 1}, Size{0, 0}}) {
        Collection c(size.collectionFrames, size.cineFrames);
        EXPECT_FALSE(c.mover.collectable());
        if (size.collectionFrames > 0) {
            c.ring.writeRun(0, 3);
        }
        EXPECT_EQ(c.turn(), std::nullopt);
        EXPECT_EQ(c.ring.block.GetCurFrameToProcess(true), nullptr);
    }
}

}  // namespace
