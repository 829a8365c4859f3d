#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vrk::console::testing {

// A scanner console on the master side of a pseudo-terminal. It answers
// every command as the console does (same sequence number, complemented
// code), keeps the state that the poll reply reports, logs every command it
// receives, and can be told to misbehave for the next commands of a kind.
// The link reaches it as serial port portNumber() under kPortPattern.
class SimulatedConsole {
  public:
    static constexpr const char* kPortPattern = "/dev/pts/%d";

    enum class Fault {
        Silent,         // no reply at all
        WrongSequence,  // the sequence number of another frame
        WrongCode,      // a code that is not the complement of the command
        WrongLength,    // a well-formed frame with one payload byte too many
        WrongEnd,       // the end byte is wrong
        GarbageBefore,  // stray bytes, then the reply
        Split,          // the reply in two parts, the second a little later
        Late,           // the reply after the command's time-out
        HangUp,         // the console goes away instead of answering
    };

    struct Command {
        uint8_t sequence;
        uint8_t code;
        std::vector<uint8_t> payload;
    };

    // Returns once the console listens.
    SimulatedConsole();
    ~SimulatedConsole();
    SimulatedConsole(const SimulatedConsole&) = delete;
    SimulatedConsole& operator=(const SimulatedConsole&) = delete;

    // False when no pseudo-terminal could be had.
    bool ready() const { return m_master >= 0; }
    int portNumber() const { return m_portNumber; }

    // The status answered before a start command; the console counts as not
    // started again.
    void setStatus(uint8_t status);
    // The statuses answered in turn after a start command; the last repeats.
    // None: the console answers no status query after a start.
    void setStatusAfterStart(std::vector<uint8_t> statuses);
    void setReadiness(uint8_t answer);
    void setOutputAnswer(uint8_t answer);
    // The next `count` commands with this code meet the fault.
    void injectFault(uint8_t command, Fault fault, int count = 1);

    // Console state as the poll reply reports it; each change moves its stamp.
    void turnEncoder(int index, uint8_t count);
    void moveSliders(const std::array<uint8_t, 8>& sliders);
    void pressKey(uint8_t code);
    void setKeyByteCount(uint8_t count);
    std::array<uint8_t, 10> encoders() const;

    std::vector<Command> commands() const;
    size_t countOf(uint8_t code) const;
    void clearLog();
    // Waits until `done` holds for the log, or the deadline passes.
    bool waitForLog(const std::function<bool(const std::vector<Command>&)>& done,
                    std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Waits until every command received so far has been answered, late
    // replies included.
    void waitUntilIdle();
    // Waits until idle and then a little longer, so that the last reply has
    // reached the other end of the pseudo-terminal.
    void waitUntilQuiet();
    // The console goes away: the link sees a hung-up port.
    void hangUp();
    // Switched off, the console answers nothing (it still logs what it
    // receives); switched on again, it answers as before.
    void switchOn(bool on);

  private:
    void run();
    void handleInput();
    void handleFrame(const Command& command);
    std::vector<uint8_t> answer(const Command& command, bool& answered);
    std::vector<uint8_t> pollReply();
    void send(const std::vector<uint8_t>& bytes);
    void closeDevice();

    int m_master = -1;
    int m_slaveHold = -1;
    int m_portNumber = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hangUpRequested{false};
    std::vector<uint8_t> m_input;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Command> m_log;
    uint64_t m_idleRounds = 0;
    std::chrono::steady_clock::time_point m_lastSent;
    bool m_hungUp = false;
    uint8_t m_status = 0xB1;
    std::vector<uint8_t> m_statusAfterStart{0xB1};
    size_t m_statusIndex = 0;
    bool m_started = false;
    bool m_switchedOn = true;
    uint8_t m_readiness = 1;
    uint8_t m_outputAnswer = 1;
    std::map<uint8_t, std::deque<Fault>> m_faults;
    uint8_t m_encoderStamp = 0;
    std::array<uint8_t, 10> m_encoders;
    uint8_t m_tgcStamp = 0;
    std::array<uint8_t, 8> m_sliders{};
    uint8_t m_keyByteCount = 2;
    uint8_t m_keyStamp = 0;
    uint8_t m_keyCode = 0;
};

}  // namespace vrk::console::testing
