/*
 * Relays each round's host bytes through the console and its replies back, then advances the
 * script by at most one step.
 */
#include "SimulatorSession.h"

#include "ConsoleScript.h"

namespace vrk::consolesim {

SimulatorSession::SimulatorSession(std::chrono::milliseconds stepInterval)
    : m_stepInterval(stepInterval), m_dueAt(std::chrono::steady_clock::now() + stepInterval) {}

bool SimulatorSession::scriptPlayed() const {
    return m_nextStep >= consoleScript().size();
}

std::vector<std::string> SimulatorSession::round(int waitMs) {
    uint8_t bytes[256];
    // At most 256 bytes are taken per round; the rest wait in the terminal for the next round.
    const size_t count = m_terminal.read(bytes, sizeof bytes, waitMs);
    if (count > 0) {
        const std::vector<uint8_t> replies = m_console.receive(bytes, count);
        m_terminal.write(replies.data(), replies.size());
    }
    std::vector<std::string> lines = m_console.takeNotes();
    // The host's first poll only sets the state it starts from, so the
    // script begins after it.
    const auto now = std::chrono::steady_clock::now();
    // Both gates must pass. With m_dueAtPoll starting at 2, the first step plays after the second
    // poll, and each later step two polls after the one before.
    if (!scriptPlayed() && m_console.polls() >= m_dueAtPoll && now >= m_dueAt) {
        lines.push_back(play(consoleScript()[m_nextStep++], m_console));
        m_dueAtPoll = m_console.polls() + 2;
        m_dueAt = now + m_stepInterval;
    }
    return lines;
}

}  // namespace vrk::consolesim
