#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "ConsoleSimulator.h"
#include "PseudoTerminal.h"

namespace vrk::consolesim {

// A simulated console on a pseudo-terminal: it answers the host's commands
// and, once the host polls, plays the console script one step per interval.
// A step also waits for two more polls of the host, so that however busy
// the machine, the host sees every step in a poll of its own.
class SimulatorSession {
  public:
    explicit SimulatorSession(std::chrono::milliseconds stepInterval);

    bool ready() const { return m_terminal.ready(); }
    const std::string& path() const { return m_terminal.path(); }
    const ConsoleSimulator& console() const { return m_console; }
    // Every step of the script has been played.
    bool scriptPlayed() const;

    // One round: waits up to `waitMs` for the host's bytes, answers them and
    // plays the next step when it is due. Returns what happened, a line each.
    std::vector<std::string> round(int waitMs);

  private:
    PseudoTerminal m_terminal;
    ConsoleSimulator m_console;
    std::chrono::milliseconds m_stepInterval;
    size_t m_nextStep = 0;
    int m_dueAtPoll = 2;
    std::chrono::steady_clock::time_point m_dueAt;
};

}  // namespace vrk::consolesim
