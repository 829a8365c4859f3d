// Acquisitions from end to end: the simulated board makes frames only when a
// test steps it, the collector moves them into the cine ring, and the
// client's callback receives them on the collector's thread.
#include <vrk_board/DmaEngine.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_pci/KernelDevice.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "RavoTestSupport.h"

namespace vrk::sdk::test {
namespace {

using namespace std::chrono_literals;

// Generous: CI may run this on two cores under ThreadSanitizer.
constexpr auto kDeadline = 30s;

// What the callbacks delivered.
class Deliveries {
  public:
    static bool record(void* user, unsigned char* frame, int number) {
        auto* self = static_cast<Deliveries*>(user);
        std::lock_guard lock(self->m_mutex);
        if (frame == nullptr) {
            self->m_triggers.push_back(number);
        } else {
            self->m_numbers.push_back(number);
            self->m_frames.emplace_back(frame, frame + self->frameSize);
        }
        self->m_changed.notify_all();
        return true;
    }

    // Waits until the last delivered frame carries `number`.
    bool waitForFrame(int number) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline,
                                  [&] { return !m_numbers.empty() && m_numbers.back() == number; });
    }
    bool waitForTriggers(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_triggers.size() >= count; });
    }

    std::vector<int> numbers() {
        std::lock_guard lock(m_mutex);
        return m_numbers;
    }
    std::vector<std::vector<unsigned char>> frames() {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::vector<int> triggers() {
        std::lock_guard lock(m_mutex);
        return m_triggers;
    }

    size_t frameSize = 0;

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_numbers;
    std::vector<std::vector<unsigned char>> m_frames;
    std::vector<int> m_triggers;
};

class RavoAcquisitionTest : public SteppedRavoTest {
  protected:
    // Initialised, probe selected, a sequence of `lines` B lines loaded and
    // the callback set.
    void prepare(int lines, int depth) {
        ASSERT_TRUE(ready());
        const int frameSize = sequence(lines, depth);
        ASSERT_GT(frameSize, 0);
        deliveries.frameSize = static_cast<size_t>(frameSize);
        scanner->setCallback(&Deliveries::record, &deliveries);
    }

    Deliveries deliveries;
};

TEST_F(RavoAcquisitionTest, FramesArriveNumberedOneOnwardWithTheDataTheBoardWrote) {
    prepare(8, kThousandSamples);
    ASSERT_TRUE(scanner->runImage(false));
    EXPECT_TRUE(scanner->isImaging());

    // Frame k is complete once frame k + 1 is: frame 0 is never announced,
    // frame 1 once frame 2 has been written.
    step(3);
    ASSERT_TRUE(deliveries.waitForFrame(1));
    for (int number = 2; number <= 6; ++number) {
        step(1);
        ASSERT_TRUE(deliveries.waitForFrame(number));
    }
    ASSERT_TRUE(scanner->stopImage());
    EXPECT_FALSE(scanner->isImaging());

    EXPECT_EQ(deliveries.numbers(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    const vrk::board::FramePlan plan = dma().plan();
    ASSERT_EQ(plan.frameBytes(), deliveries.frameSize);
    for (const vrk::board::FramePlan::Line& line : plan.lines) {
        EXPECT_EQ(line.sampleBytes, 2u) << "B data of a custom sequence are 16-bit samples";
    }
    const auto frames = deliveries.frames();
    std::vector<uint8_t> written;
    std::vector<size_t> tagOffsets;
    for (size_t i = 0; i < frames.size(); ++i) {
        vrk::board::FrameGenerator::composeFrame(plan, static_cast<uint32_t>(i + 1), written,
                                                 tagOffsets);
        EXPECT_TRUE(frames[i] == written) << "frame " << i + 1;
    }
    // Frames 0 to 6 are in the cine ring, frame 0 first: six follow it.
    EXPECT_EQ(scanner->getCollectedFrameCount(), 6);
    vrk::board::FrameGenerator::composeFrame(plan, 0, written, tagOffsets);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), scanner->getCineStart()));
}

// The board opens a line's receive window 20 ticks after its transmit, and
// a custom line's receive delay is 0: its sample 0 lies 0.385 mm deep, so
// the phantom's 8 mm target is centred there counting from that depth, not
// from the skin (7.6 mm).
TEST_F(RavoAcquisitionTest, ACustomLinesFirstSampleLiesBelowTheSkin) {
    constexpr int kLines = 8;
    prepare(kLines, kThousandSamples);
    ASSERT_TRUE(scanner->runImage(false));
    step(3);
    ASSERT_TRUE(deliveries.waitForFrame(1));
    ASSERT_TRUE(scanner->stopImage());

    // The target lies across the middle of the image; its echo, 242 in
    // every byte of a 16-bit sample, is brighter than any speckle.
    const std::vector<unsigned char> frame = deliveries.frames().front();
    const size_t lineBytes = (frame.size() - 4) / kLines;
    const unsigned char* line = frame.data() + 4 + (kLines / 2) * lineBytes;
    std::vector<size_t> target;
    for (size_t sample = 0; sample < lineBytes / 2; ++sample) {
        if (line[2 * sample] == 242 && line[2 * sample + 1] == 242) {
            target.push_back(sample);
        }
    }
    ASSERT_FALSE(target.empty()) << "the 8 mm target is not on the middle line";
    constexpr double kFirstSampleMicrons = 385.0;
    constexpr double kSampleMicrons = 19.25;
    const double centre = kFirstSampleMicrons +
                          kSampleMicrons * static_cast<double>(target.front() + target.back()) / 2;
    EXPECT_NEAR(centre, 8000.0, kSampleMicrons);
}

// A transmit-only line first: the frame's tag goes with the first line
// that carries bytes, and the frames are announced by their numbers.
TEST_F(RavoAcquisitionTest, AFrameOpeningWithATransmitOnlyLineArrivesNumbered) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    ravoTransmitParams push = transmitFor(0);
    push.extendedTransmit = true;
    ravoReceiveParams pushReceive = receiveFor(0, kThousandSamples);
    pushReceive.lineDuration = 100000;
    EXPECT_EQ(scanner->addLine(ravoBData, push, pushReceive), 0);
    for (int line = 1; line <= 4; ++line) {
        EXPECT_EQ(
            scanner->addLine(ravoBData, transmitFor(line), receiveFor(line, kThousandSamples)),
            line == 1 ? 2004 : 2000);
    }
    ASSERT_EQ(scanner->endSequence(), 8004);
    deliveries.frameSize = 8004;
    scanner->setCallback(&Deliveries::record, &deliveries);

    ASSERT_TRUE(scanner->runImage(false));
    ASSERT_EQ(dma().plan().frameBytes(), 8004u);
    step(3);
    ASSERT_TRUE(deliveries.waitForFrame(1));
    step(1);
    ASSERT_TRUE(deliveries.waitForFrame(2));
    ASSERT_TRUE(scanner->stopImage());
    EXPECT_EQ(deliveries.numbers(), (std::vector<int>{1, 2}));
    const auto frames = deliveries.frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        uint32_t tag = 0;
        std::memcpy(&tag, frames[i].data(), sizeof tag);
        EXPECT_EQ(tag, i + 1);
    }
}

TEST_F(RavoAcquisitionTest, FrameNumbersWrapFrom16000ToZero) {
    // One short line a frame, so that a lap of the numbers is quick to make.
    prepare(1, kThousandSamples / 10);
    ASSERT_TRUE(scanner->runImage(false));
    step(16000);  // frames 0 to 15999
    ASSERT_TRUE(deliveries.waitForFrame(15998));
    // Frame 16000 completes frame 15999; the slot after it has never been
    // written and reads as number 0, the number that follows 16000, so frame
    // 16000 (complete, since its number is written last) is taken at once.
    step(1);
    ASSERT_TRUE(deliveries.waitForFrame(16000));
    step(2);  // frames 0 and 1 of the next lap
    ASSERT_TRUE(deliveries.waitForFrame(0));
    step(1);
    ASSERT_TRUE(deliveries.waitForFrame(1));
    ASSERT_TRUE(scanner->stopImage());
    const std::vector<int> numbers = deliveries.numbers();
    ASSERT_GE(numbers.size(), 3u);
    EXPECT_EQ(std::vector<int>(numbers.end() - 3, numbers.end()), (std::vector<int>{16000, 0, 1}));
    // Announcements may merge while the callback runs, but never go back.
    for (size_t i = 1; i + 2 < numbers.size(); ++i) {
        EXPECT_LT(numbers[i - 1], numbers[i]);
    }
}

TEST_F(RavoAcquisitionTest, ImagingRefusesWhatWouldDisturbTheRun) {
    prepare(4, kThousandSamples);
    ASSERT_TRUE(scanner->runImage(false));
    struct Case {
        std::function<bool()> refused;
        const char* message;
    };
    const Case cases[] = {
        {[&] { return !scanner->runImage(false); }, "runImage(): pipeline already running\n"},
        {[&] { return !scanner->setSyncSignals(1, 1, 0); },
         "setSyncSignals(): imaging must first be stopped\n"},
        {[&] { return !scanner->beginSequence(); },
         "beginSequence(): imaging must first be stopped\n"},
        {[&] { return scanner->addLine(ravoBData, transmitFor(0), receiveFor(0, 1000)) == -1; },
         "addLine(): imaging must first be stopped\n"},
        {[&] { return !scanner->addTransmit(transmitFor(0)); },
         "addTransmit(): imaging must first be stopped\n"},
        {[&] { return !scanner->addReceive(receiveFor(0, 1000)); },
         "addReceive(): imaging must first be stopped\n"},
        {[&] { return scanner->endSequence() == -1; },
         "endSequence(): imaging must first be stopped\n"},
    };
    for (const Case& c : cases) {
        bool refused = false;
        EXPECT_EQ(stderrOf([&] { refused = c.refused(); }), c.message);
        EXPECT_TRUE(refused) << c.message;
    }
    // The run goes on undisturbed.
    step(3);
    EXPECT_TRUE(deliveries.waitForFrame(1));
    EXPECT_TRUE(scanner->stopImage());
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->stopImage()); }),
              "stopImage(): pipeline is not running\n");

    // The accepted sequence runs again; after shutdown nothing runs.
    EXPECT_TRUE(scanner->runImage(false));
    EXPECT_TRUE(scanner->shutdown());
    EXPECT_FALSE(scanner->isImaging());
    EXPECT_FALSE(dma().active());
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->runImage(false)); }),
              "runImage(): electronics not initialized\n");
}

TEST_F(RavoAcquisitionTest, ImagingDoesNotStartWithoutADescriptorChain) {
    prepare(4, kThousandSamples);
    const auto device = vrk::pci::currentKernelDevice();
    ASSERT_NE(device, nullptr);
    const int locks = device->lockCount();
    device->setLockFails(true);
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->runImage(false)); }),
              "runImage(): no DMA chain to run\n");
    device->setLockFails(false);
    EXPECT_FALSE(scanner->isImaging());
    EXPECT_FALSE(dma().active());
    EXPECT_EQ(device->lockCount(), locks);
    EXPECT_TRUE(board().anomalies().empty());

    // Once the chain can be locked again the same sequence runs.
    ASSERT_TRUE(scanner->runImage(false));
    step(3);
    EXPECT_TRUE(deliveries.waitForFrame(1));
    EXPECT_TRUE(scanner->stopImage());
}

TEST_F(RavoAcquisitionTest, NoCallbackComesOnceImagingHasStopped) {
    prepare(4, kThousandSamples);
    ASSERT_TRUE(scanner->runImage(false));
    step(3);
    ASSERT_TRUE(deliveries.waitForFrame(1));
    ASSERT_TRUE(scanner->stopImage());
    const size_t delivered = deliveries.numbers().size();
    // The board has stopped; nothing it left behind is announced.
    EXPECT_EQ(dma().step(2), 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(deliveries.numbers().size(), delivered);
}

bool waitFor(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!flag && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return flag;
}

// A callback that stops imaging on its first frame (which returns at once
// there) and goes on reading that frame while the controlling thread starts
// the next run; on the first frame of that run it stops and starts imaging
// itself.
struct Restarter {
    ravo* scanner = nullptr;
    Deliveries* deliveries = nullptr;
    std::atomic<bool> stopped{false};
    std::atomic<bool> restarting{false};
    std::atomic<bool> unchanged{false};
    std::atomic<bool> restartedItself{false};
    std::atomic<int> calls{0};

    static bool call(void* user, unsigned char* frame, int number) {
        auto* self = static_cast<Restarter*>(user);
        const int call = self->calls++;
        if (call == 0) {
            self->holdWhileRestarted(frame);
        } else if (call == 1) {
            self->restartedItself = self->scanner->stopImage() && self->scanner->runImage(false);
        }
        return Deliveries::record(self->deliveries, frame, number);
    }

    void holdWhileRestarted(const unsigned char* frame) {
        const std::vector<unsigned char> held(frame, frame + deliveries->frameSize);
        stopped = scanner->stopImage();
        waitFor(restarting);
        // Time for a restart that did not wait to reach the frame.
        std::this_thread::sleep_for(50ms);
        unchanged = std::equal(held.begin(), held.end(), frame);
    }
};

TEST_F(RavoAcquisitionTest, ACallbackThatStopsImagingKeepsItsFrameUntilItReturns) {
    prepare(4, kThousandSamples);
    Restarter restarter;
    restarter.scanner = &*scanner;
    restarter.deliveries = &deliveries;
    scanner->setCallback(&Restarter::call, &restarter);
    ASSERT_TRUE(scanner->runImage(false));
    step(3);
    ASSERT_TRUE(waitFor(restarter.stopped));
    EXPECT_FALSE(scanner->isImaging());

    restarter.restarting = true;
    ASSERT_TRUE(scanner->runImage(false));
    EXPECT_TRUE(restarter.unchanged) << "the frame stays as it was until the callback returns";

    // From within the callback, a restart does not wait for it.
    step(3);
    ASSERT_TRUE(waitFor(restarter.restartedItself));
    step(4);
    ASSERT_TRUE(deliveries.waitForFrame(2));
    EXPECT_EQ(deliveries.numbers(), (std::vector<int>{1, 1, 1, 2})) << "each run from its frame 1";
    EXPECT_TRUE(scanner->stopImage());
}

TEST_F(RavoAcquisitionTest, DestroyingTheHandleWhileImagingShutsTheSystemDown) {
    prepare(4, kThousandSamples);
    ASSERT_TRUE(scanner->enableSyncNotify(true));
    ASSERT_TRUE(scanner->runImage(false));
    step(3);
    ASSERT_TRUE(deliveries.waitForFrame(1));
    scanner.reset();
    EXPECT_FALSE(dma().active());
}

}  // namespace
}  // namespace vrk::sdk::test
