#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "PauseClock.h"
#include "SerialDevicePath.h"
#include "SimulatedConsole.h"

namespace vrk::console::testing {

// Skips the link's deliberate pauses and records them; its clock runs
// ahead of the real one by what it skipped. A skipped pause still lets the
// console answer what it was sent, as it would during a real pause.
class SkippingClock final : public PauseClock {
  public:
    explicit SkippingClock(SimulatedConsole& console) : m_console(console) {}

    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(m_skipped.load());
    }
    void pause(std::chrono::milliseconds duration) override {
        m_console.waitUntilQuiet();
        m_skipped += duration.count();
        std::lock_guard lock(m_mutex);
        m_pauses.push_back(int(duration.count()));
    }
    std::vector<int> pauses() {
        std::lock_guard lock(m_mutex);
        return m_pauses;
    }
    void forgetPauses() {
        std::lock_guard lock(m_mutex);
        m_pauses.clear();
    }

  private:
    SimulatedConsole& m_console;
    std::atomic<int64_t> m_skipped{0};
    std::mutex m_mutex;
    std::vector<int> m_pauses;
};

// A simulated console that the link reaches by its port number.
class ConsoleFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv(kSerialPatternVariable, SimulatedConsole::kPortPattern, 1);
        ASSERT_TRUE(m_console.ready()) << "no pseudo-terminal";
    }

    int port() const { return m_console.portNumber(); }

    SimulatedConsole m_console;
};

// Tries `attempt` again until it succeeds, for a generous while: on a busy
// machine the console may miss a reply's time-out now and then, and a
// failed exchange, or connect, leaves the next to start afresh.
inline bool succeedsWithin(const std::function<bool()>& attempt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!attempt()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
    return true;
}

// Commands as code and payload, for comparing command sequences.
inline std::vector<std::vector<uint8_t>> codesAndPayloads(
    const std::vector<SimulatedConsole::Command>& log) {
    std::vector<std::vector<uint8_t>> result;
    for (const auto& command : log) {
        std::vector<uint8_t> entry{command.code};
        entry.insert(entry.end(), command.payload.begin(), command.payload.end());
        result.push_back(entry);
    }
    return result;
}

}  // namespace vrk::console::testing
