/*
 * Checks that a driver run streams frames from the simulated board's DMA engine into a ring of
 * descriptors over locked memory, and that a stop ends it. Each test opens a board and driver of
 * one generation through openWithSequence, builds a DescriptorRing, passes its first descriptor to
 * run, then advances the engine by a fixed number of frames or lets it keep the sequence's rate.
 * The expected bytes come from composeFrame on the engine's plan. Descriptors that point outside
 * locked memory must show up as board anomalies.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "BoardRunSupport.h"

using namespace vrk::test;
using vrk::board::DmaEngine;
using vrk::board::FrameGenerator;

namespace {

// A sequence of lines of `words` words, the first carrying the frame tag.
RaylineWords sequence(int generation, int lines, int words) {
    RaylineWords table(generation);
    for (int line = 0; line < lines; ++line) {
        table.add({200, words, line == 0}, line == lines - 1);
    }
    return table;
}

// The frame the board sends with a given number.
std::vector<uint8_t> expectedFrame(const vrk::board::FramePlan& plan, uint32_t number) {
    std::vector<uint8_t> frame;
    std::vector<size_t> tags;
    // composeFrame also fills the tag offsets, which are not needed here.
    FrameGenerator::composeFrame(plan, number, frame, tags);
    return frame;
}

class DmaStreamTest : public SimulatedBoardTest {
  protected:
    // Installs a board of the generation (making frames only when stepped,
    // unless they are to come at the sequence's rate), opens a driver of
    // that generation and loads a sequence of `lines` lines of `words` words.
    void openWithSequence(int generation, int lines, int words, bool stepped = true) {
        config.generation = generation;
        // A stepped board writes a frame only when engine().step is called, so a test can count
        // frames exactly.
        config.stepFrames = stepped;
        install();
        m_driver.reset(QelDriverFactory::newDriver(generation));
        ASSERT_TRUE(m_driver->init(true));
        // The driver is enabled before the rayline table is loaded.
        m_driver->disableDriver(false);
        RaylineWords table = sequence(generation, lines, words);
        ASSERT_TRUE(m_driver->loadRaylineInfoTable(table.table.data(), table.lines,
                                                   static_cast<int>(table.table.size())));
    }

    QelDriver& driver() { return *m_driver; }
    DmaEngine& engine() { return board().area<DmaEngine>(); }

  private:
    std::unique_ptr<QelDriver> m_driver;
};

TEST_F(DmaStreamTest, RingOfDescriptorsReceivesNumberedFramesUntilStopped) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        ASSERT_NO_FATAL_FAILURE(openWithSequence(generation, 128, 32));
        QelDriver* driver = &this->driver();

        // A frame is a 4-byte tag plus 128 lines of 32 words of 4 bytes: 4 + 128 × 128 = 16388
        // bytes per slot.
        const size_t frameBytes = 4 + 128 * 128;
        const int slots = 6;
        DescriptorRing ring(driver->getWinDriverHandle(), frameBytes, slots);
        ASSERT_TRUE(ring.ok);
        ASSERT_GT(ring.descriptorCount(), static_cast<size_t>(slots));  // slots cross page runs

        ASSERT_TRUE(driver->run(ring.firstDescriptor, false, false));
        EXPECT_TRUE(driver->isRunning());
        const auto plan = engine().plan();
        ASSERT_EQ(plan.frameBytes(), frameBytes);
        // The tick count is the sum over the lines of the 200 ticks each that sequence gives them.
        EXPECT_EQ(plan.ticks, 128u * 200u);

        // More frames than the ring holds: the last `slots` frames remain.
        const int frames = 15;
        EXPECT_EQ(engine().step(frames), frames);
        for (int s = 0; s < slots; ++s) {
            // Frames are numbered from 0 and slot s receives frames s, s + 6, s + 12 and so on.
            // With 15 frames, slot 0 keeps 0 + 6 × (14 / 6) = 12 and slot 3 keeps 3 + 6 × (11 / 6)
            // = 9, so the slots hold frames 9 to 14.
            const uint32_t number = s + slots * ((frames - 1 - s) / slots);
            SCOPED_TRACE(s);
            EXPECT_EQ(ring.tag(s), number);
            const auto expected = expectedFrame(plan, number);
            EXPECT_EQ(std::memcmp(ring.slot(s), expected.data(), frameBytes), 0);
        }

        ASSERT_TRUE(driver->stop());
        EXPECT_FALSE(driver->isRunning());
        EXPECT_FALSE(engine().active());
        // The ring is filled with a pattern after the stop; an unchanged pattern after step(3)
        // shows that a stopped channel writes nothing.
        std::fill(ring.base, ring.base + frameBytes * slots, 0xEE);
        EXPECT_EQ(engine().step(3), 0);
        for (size_t i = 0; i < frameBytes * slots; ++i) {
            ASSERT_EQ(ring.base[i], 0xEE) << i;
        }
        EXPECT_TRUE(board().anomalies().empty());
    }
}

TEST_F(DmaStreamTest, FrameNumbersWrapAfter16000AndRestartWithEachRun) {
    ASSERT_NO_FATAL_FAILURE(openWithSequence(3, 2, 1));
    QelDriver& driver = this->driver();
    // One slot of 12 bytes, a tag plus two lines of one 4-byte word, so every frame overwrites the
    // same tag.
    DescriptorRing ring(driver.getWinDriverHandle(), 4 + 8, 1);
    ASSERT_TRUE(ring.ok);
    ASSERT_TRUE(driver.run(ring.firstDescriptor, false, false));
    // Frames 0 to 16000 are written, so the 16001st frame carries 16000 and the next one wraps to
    // 0.
    EXPECT_EQ(engine().step(16001), 16001);
    EXPECT_EQ(ring.tag(0), 16000u);
    EXPECT_EQ(engine().step(1), 1);
    EXPECT_EQ(ring.tag(0), 0u);
    EXPECT_EQ(engine().step(1), 1);
    EXPECT_EQ(ring.tag(0), 1u);
    ASSERT_TRUE(driver.stop());

    // A new run restarts the numbering at 0 rather than going on from the stopped run.
    ASSERT_TRUE(driver.run(ring.firstDescriptor, false, false));
    EXPECT_EQ(engine().step(1), 1);
    EXPECT_EQ(ring.tag(0), 0u);
    ASSERT_TRUE(driver.stop());
}

TEST_F(DmaStreamTest, FramesComeAtTheSequenceRateWithoutStepping) {
    // 16 lines of 25 us: a frame every 400 us.
    ASSERT_NO_FATAL_FAILURE(openWithSequence(3, 16, 8, false));
    QelDriver& driver = this->driver();
    // Slots hold 4 + 16 lines × 8 words × 4 bytes = 516 bytes.
    DescriptorRing ring(driver.getWinDriverHandle(), 4 + 16 * 32, 2);
    ASSERT_TRUE(ring.ok);
    // With all-ones bytes, a tag that was never written cannot pass for a frame number.
    std::fill(ring.base, ring.base + ring.frameBytes * 2, 0xFF);
    ASSERT_TRUE(driver.run(ring.firstDescriptor, false, false));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The unstepped engine writes while the test reads, so tags are read through an acquire load.
    auto tagOf = [&](int s) {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(ring.slot(s)))
            .load(std::memory_order_acquire);
    };
    // The wait is polled every millisecond and bounded by the 30-second deadline, so a stalled
    // engine fails the test instead of hanging it.
    while (engine().framesWritten() < 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(driver.stop());
    const uint64_t written = engine().framesWritten();
    EXPECT_GE(written, 5u);
    // The two slots hold the last two frames.
    EXPECT_EQ(tagOf(static_cast<int>((written - 1) % 2)), written - 1);
    EXPECT_EQ(tagOf(static_cast<int>(written % 2)), written - 2);
    // A frame count that is unchanged 5 ms after the stop shows the engine stopped with the
    // driver.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(engine().framesWritten(), written);
}

TEST_F(DmaStreamTest, ChainOutsideLockedMemoryIsRecordedAndStopsTheChannel) {
    ASSERT_NO_FATAL_FAILURE(openWithSequence(3, 4, 4));
    QelDriver& driver = this->driver();
    // A descriptor address nobody locked: the channel never starts, and the
    // run says so.
    EXPECT_FALSE(driver.run(0x7FFF0001, false, false));
    EXPECT_FALSE(driver.isRunning());
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(engine().starts(), 0);
    ASSERT_EQ(board().anomalies().size(), 1u);
    EXPECT_NE(board().anomalies()[0].find("outside memory locked for DMA"), std::string::npos);
    EXPECT_EQ(driver.getLastError(), "QelDriver::startDMA - DMA channel did not start");

    // A descriptor in locked memory whose target is not.
    DescriptorRing ring(driver.getWinDriverHandle(), 4 + 64, 1);
    ASSERT_TRUE(ring.ok);
    // The descriptor itself lies in locked memory, so the channel starts, but its first word now
    // names an unlocked target. The fault only appears when the first frame is written, as a
    // second anomaly.
    ring.descriptors()[0] = 0x7FFF0000;
    ASSERT_TRUE(driver.run(ring.firstDescriptor, false, false));
    EXPECT_EQ(engine().step(1), 0);
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(board().anomalies().size(), 2u);
    ASSERT_TRUE(driver.stop());
}

TEST_F(DmaStreamTest, ChainWithoutLoopEndsTheTransfer) {
    ASSERT_NO_FATAL_FAILURE(openWithSequence(3, 2, 2));
    QelDriver& driver = this->driver();
    DescriptorRing ring(driver.getWinDriverHandle(), 4 + 16, 3);
    ASSERT_TRUE(ring.ok);
    ASSERT_EQ(ring.descriptorCount(), 3u);
    // Descriptors are four words each, so index 4 × 2 + 3 is the last word of the third
    // descriptor.
    ring.descriptors()[4 * 2 + 3] = 9 | 2;  // end of chain after the third frame
    ASSERT_TRUE(driver.run(ring.firstDescriptor, false, false));
    // Five frames are asked for, but only the three slots up to the end of chain are written
    // before the engine goes idle.
    EXPECT_EQ(engine().step(5), 3);
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(ring.tag(2), 2u);
    ASSERT_TRUE(driver.stop());
}

}  // namespace
