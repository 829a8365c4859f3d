#pragma once

// A ravo client on the simulated board: the fixture installs a board of the
// third generation and a sleep that costs no time, and holds one ravo
// handle; helpers describe the sequences the tests run.

#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <ravo/ravo.h>
#include <vrk_board/BoardInstall.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_utils/SleepClock.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vrk::sdk::test {

inline void noSleep(int) {}

// Acquisition depth of 1000 samples at 40 MHz and 1540 m/s.
inline constexpr int kThousandSamples = 19250;

inline ravoTransmitParams transmitFor(int line) {
    ravoTransmitParams transmit;
    transmit.centerElement = line * 10;
    transmit.aperture = 32;
    transmit.focusDistance = 20000;
    transmit.frequency = 5000000;
    std::strcpy(transmit.pulseCode, "+-");
    transmit.soundSpeed = 1540;
    transmit.shootIndex = -1;
    return transmit;
}

inline ravoReceiveParams receiveFor(int line, int depth) {
    ravoReceiveParams receive;
    receive.centerElement = line * 10;
    receive.aperture = 32;
    receive.curveDepth = depth;
    receive.acquisitionDepth = depth;
    receive.soundSpeed = 1540;
    receive.channelMaskLow = -1;
    receive.channelMaskHigh = -1;
    receive.useApertureCurve = true;
    receive.focusIndex = -1;
    return receive;
}

// Describes and loads a sequence of `lines` B lines through a client of the
// engine (a ravo handle or the engine itself): its frame size, or -1.
template <typename Client>
int describeLines(Client& client, int lines, int depth = kThousandSamples) {
    if (!client.beginSequence()) {
        return -1;
    }
    for (int line = 0; line < lines; ++line) {
        if (client.addLine(ravoBData, transmitFor(line), receiveFor(line, depth)) < 0) {
            return -1;
        }
    }
    return client.endSequence();
}

// Generous: CI may run the threaded tests on two cores under ThreadSanitizer.
inline constexpr std::chrono::milliseconds kThreadDeadline{30000};

// Waits until the condition holds; false once the limit has passed.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = kThreadDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Every takedown frees the memories and every bring-up makes them again:
// kept by the allocator, they cost no fresh pages each time.
inline void keepMemoriesAllocated() {
    constexpr int kKeptAllocation = 128 << 20;
    mallopt(M_MMAP_THRESHOLD, kKeptAllocation);
    mallopt(M_TRIM_THRESHOLD, 2 * kKeptAllocation);
}

// Lets a board that makes frames only when stepped make `frames` more.
inline void stepBoard(vrk::board::DmaEngine& dma, int frames) {
    while (frames > 0) {
        const int made = dma.step(frames);
        ASSERT_GT(made, 0) << "the board stopped making frames";
        frames -= made;
    }
}

class RavoTest : public ::testing::Test {
  protected:
    static std::string settings() { return RAVO_SETTINGS_DIR; }

    void SetUp() override {
        m_previousSleep = vrk::setSleepFunction(&noSleep);
        install();
        scanner.emplace();
    }

    void TearDown() override {
        scanner.reset();
        vrk::board::uninstallSimulatedBoard();
        vrk::setSleepFunction(m_previousSleep);
    }

    void install() { m_installed = vrk::board::installSimulatedBoard(config); }
    vrk::board::SimulatedBoard& board() { return m_installed.first(); }
    vrk::pci::KernelDevice& kernel() { return *m_installed.kernel; }

    bool init(int cineMegabytes = 16) {
        return scanner->init(settings().c_str(), 3, 3, 0, 1, 1, 0, cineMegabytes);
    }

    // Initialised, with the probe of connector 0 selected and one TGC entry.
    bool ready() { return init() && scanner->activateProbeConnector(0) && scanner->addTGC(0.5); }

    // A sequence of B lines of the given depth; the frame size or -1.
    int sequence(int lines, int depth) { return describeLines(*scanner, lines, depth); }

    vrk::board::BoardConfig config;
    std::optional<ravo> scanner;

  private:
    vrk::board::InstalledBoards m_installed;
    vrk::SleepFunction m_previousSleep = nullptr;
};

// A ravo on a board that makes frames only when the test steps it.
class SteppedRavoTest : public RavoTest {
  protected:
    void SetUp() override {
        config.stepFrames = true;
        RavoTest::SetUp();
    }

    vrk::board::DmaEngine& dma() { return board().area<vrk::board::DmaEngine>(); }

    // Lets the board make `frames` more frames.
    void step(int frames) { stepBoard(dma(), frames); }
};

// A board that makes frames only when the test steps it, installed with a
// sleep that costs no time, for tests that drive the engine itself; both go
// with it.
class SteppedBoard {
  public:
    SteppedBoard() : m_previousSleep(vrk::setSleepFunction(&noSleep)) {
        vrk::board::BoardConfig config;
        config.stepFrames = true;
        m_installed = vrk::board::installSimulatedBoard(config);
    }
    ~SteppedBoard() {
        vrk::board::uninstallSimulatedBoard();
        vrk::setSleepFunction(m_previousSleep);
    }
    SteppedBoard(const SteppedBoard&) = delete;
    SteppedBoard& operator=(const SteppedBoard&) = delete;

    vrk::board::SimulatedBoard& board() { return m_installed.first(); }
    vrk::board::DmaEngine& dma() { return board().area<vrk::board::DmaEngine>(); }

  private:
    vrk::SleepFunction m_previousSleep;
    vrk::board::InstalledBoards m_installed;
};

// Ends the process with a message when a case has not finished in time: a
// deadlocked case cannot be left behind, since its threads hold the system.
class Watchdog {
  public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : m_what(std::move(what)), m_limit(limit), m_thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    void watch() {
        std::unique_lock lock(m_mutex);
        if (!m_finished.wait_for(lock, m_limit, [this] { return m_done; })) {
            std::fprintf(stderr, "deadlock: %s did not finish within %lld s\n", m_what.c_str(),
                         static_cast<long long>(m_limit.count()));
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }

    std::string m_what;
    std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::thread m_thread;
};

// Threads of the process.
inline int threadCount() {
    int threads = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            threads += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(tasks);
    }
    return threads;
}

// What a call printed on the standard error stream.
template <typename Call>
std::string stderrOf(Call call) {
    ::testing::internal::CaptureStderr();
    call();
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace vrk::sdk::test
