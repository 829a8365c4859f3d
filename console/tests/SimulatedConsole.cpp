/*
 * Simulates the console on the master side of a pseudo-terminal, so the link under test can open
 * the matching /dev/pts device by port number. A background thread polls the master, rebuilds
 * frames between start and end bytes, logs each command and answers it from state that test
 * threads set under the shared mutex. Faults queued per command code change, delay, split or drop
 * the next reply, or hang up the device. The condition variable is notified when a command is
 * logged, an idle round passes or the device hangs up, and the waiting methods block on it.
 */
#include "SimulatedConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace vrk::console::testing {

namespace {

constexpr uint8_t kStart = 0x18;
constexpr uint8_t kEnd = 0x68;

// Same layout as the link's frames: start byte, sequence, code, payload length, payload, end byte.
std::vector<uint8_t> frame(uint8_t sequence, uint8_t code, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes(payload.size() + 5);
    bytes[0] = kStart;
    bytes[1] = sequence;
    bytes[2] = code;
    bytes[3] = uint8_t(payload.size());
    std::copy(payload.begin(), payload.end(), bytes.begin() + 4);
    bytes.back() = kEnd;
    return bytes;
}

// How long the link waits for the reply to a command.
std::chrono::milliseconds replyTimeout(uint8_t code) {
    return std::chrono::milliseconds(code == 0x27 ? 200 : 50);
}

}  // namespace

SimulatedConsole::SimulatedConsole() {
    // 128 is the centre count, the same value a recentre command restores.
    m_encoders.fill(128);
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[64] = {};
    // Any failing step closes whatever was opened and returns without starting the thread.
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
        ptsname_r(m_master, name, sizeof name) != 0 ||
        std::sscanf(name, "/dev/pts/%d", &m_portNumber) != 1) {
        closeDevice();
        return;
    }
    // For example /dev/pts/4 reads 4 and becomes port 5.
    ++m_portNumber;  // port n is /dev/pts/(n - 1)
    // Holding the slave side open keeps the master readable while the link
    // closes and reopens its port; raw, so that nothing is echoed back.
    m_slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (m_slaveHold < 0 || tcgetattr(m_slaveHold, &settings) != 0) {
        closeDevice();
        return;
    }
    cfmakeraw(&settings);
    tcsetattr(m_slaveHold, TCSANOW, &settings);
    // The thread starts only after both descriptors are valid.
    m_thread = std::thread(&SimulatedConsole::run, this);
    // On a busy machine a new thread may take longer to start than the link
    // waits for a reply: the console listens before anyone talks to it.
    waitUntilIdle();
}

SimulatedConsole::~SimulatedConsole() {
    // The thread checks m_stop on each poll round of at most 5 ms; the descriptors are closed only
    // after it has ended.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    closeDevice();
}

// Calling it again does nothing, since each descriptor is set to -1 once closed.
void SimulatedConsole::closeDevice() {
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    if (m_slaveHold >= 0) {
        ::close(m_slaveHold);
        m_slaveHold = -1;
    }
}

void SimulatedConsole::setStatus(uint8_t status) {
    std::lock_guard lock(m_mutex);
    m_status = status;
    // Clearing the started flag makes status queries answer m_status again instead of the
    // after-start list.
    m_started = false;
}

void SimulatedConsole::setStatusAfterStart(std::vector<uint8_t> statuses) {
    std::lock_guard lock(m_mutex);
    m_statusAfterStart = std::move(statuses);
    // The list is read from its start after the next start command.
    m_statusIndex = 0;
}

void SimulatedConsole::switchOn(bool on) {
    std::lock_guard lock(m_mutex);
    m_switchedOn = on;
}

void SimulatedConsole::setReadiness(uint8_t answer) {
    std::lock_guard lock(m_mutex);
    m_readiness = answer;
}

void SimulatedConsole::setOutputAnswer(uint8_t answer) {
    std::lock_guard lock(m_mutex);
    m_outputAnswer = answer;
}

void SimulatedConsole::injectFault(uint8_t command, Fault fault, int count) {
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < count; ++i) {
        // Queues count copies in order; each matching command takes one.
        m_faults[command].push_back(fault);
    }
}

void SimulatedConsole::turnEncoder(int index, uint8_t count) {
    std::lock_guard lock(m_mutex);
    // at() throws for an index outside the ten encoders.
    m_encoders.at(size_t(index)) = count;
    // Bumping the stamp is what makes a poll reader take the new counts.
    ++m_encoderStamp;
}

void SimulatedConsole::moveSliders(const std::array<uint8_t, 8>& sliders) {
    std::lock_guard lock(m_mutex);
    m_sliders = sliders;
    ++m_tgcStamp;
}

void SimulatedConsole::pressKey(uint8_t code) {
    std::lock_guard lock(m_mutex);
    m_keyCode = code;
    ++m_keyStamp;
}

void SimulatedConsole::setKeyByteCount(uint8_t count) {
    std::lock_guard lock(m_mutex);
    m_keyByteCount = count;
}

std::array<uint8_t, 10> SimulatedConsole::encoders() const {
    std::lock_guard lock(m_mutex);
    return m_encoders;
}

std::vector<SimulatedConsole::Command> SimulatedConsole::commands() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

size_t SimulatedConsole::countOf(uint8_t code) const {
    std::lock_guard lock(m_mutex);
    size_t count = 0;
    for (const Command& command : m_log) {
        count += command.code == code ? 1 : 0;
    }
    return count;
}

void SimulatedConsole::clearLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

bool SimulatedConsole::waitForLog(const std::function<bool(const std::vector<Command>&)>& done,
                                  std::chrono::milliseconds deadline) {
    std::unique_lock lock(m_mutex);
    // The predicate is checked under the lock against the live log, once at once and again on each
    // notification; false means the deadline passed first.
    return m_changed.wait_for(lock, deadline, [&] { return done(m_log); });
}

void SimulatedConsole::waitUntilIdle() {
    std::unique_lock lock(m_mutex);
    // Two more rounds, not one: a round already under way may have checked for input before the
    // caller's last write, so at least one whole round must start after the call.
    const uint64_t target = m_idleRounds + 2;
    // Hang-up also ends the wait, since no more rounds follow; otherwise it gives up after 10 s.
    m_changed.wait_for(lock, std::chrono::seconds(10),
                       [&] { return m_hungUp || m_idleRounds >= target; });
}

void SimulatedConsole::waitUntilQuiet() {
    waitUntilIdle();
    std::chrono::steady_clock::time_point lastSent;
    {
        std::lock_guard lock(m_mutex);
        lastSent = m_lastSent;
    }
    // Leaves 20 ms after the last reply was written for its bytes to reach the link's side.
    std::this_thread::sleep_until(lastSent + std::chrono::milliseconds(20));
}

void SimulatedConsole::hangUp() {
    // The flag is set before taking the lock; the thread closes the device at the top of its next
    // round and then notifies.
    m_hangUpRequested = true;
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_hungUp; });
}

void SimulatedConsole::run() {
    while (!m_stop) {
        if (m_hangUpRequested) {
            closeDevice();
            std::lock_guard lock(m_mutex);
            m_hungUp = true;
            m_changed.notify_all();
            return;
        }
        pollfd readable{m_master, POLLIN, 0};
        // The 5 ms poll time-out bounds how long stop and hang-up requests wait.
        if (::poll(&readable, 1, 5) > 0 && (readable.revents & POLLIN) != 0) {
            handleInput();
        }
        // Idle: everything received has been answered and nothing more waits.
        int waiting = 0;
        // FIONREAD counts bytes still queued on the master; a round is idle only with none queued
        // and no partial frame buffered.
        if (m_master >= 0 && m_input.empty() && ioctl(m_master, FIONREAD, &waiting) == 0 &&
            waiting == 0) {
            std::lock_guard lock(m_mutex);
            ++m_idleRounds;
            m_changed.notify_all();
        }
    }
}

void SimulatedConsole::handleInput() {
    uint8_t chunk[256];
    // One read of up to 256 bytes; anything beyond stays queued for the next round.
    const ssize_t count = ::read(m_master, chunk, sizeof chunk);
    if (count <= 0) {
        return;
    }
    m_input.insert(m_input.end(), chunk, chunk + count);
    for (;;) {
        // Resynchronise on the start byte; a frame is complete once its
        // length byte and end byte are in.
        while (!m_input.empty() && m_input.front() != kStart) {
            // Bytes before a start byte are dropped one at a time.
            m_input.erase(m_input.begin());
        }
        // Index 3 is the length byte, so at least 4 bytes are needed to read it; with length 1 the
        // frame needs 6 bytes before it is checked.
        if (m_input.size() < 4 || m_input.size() < size_t(m_input[3]) + 5) {
            return;
        }
        const size_t length = m_input[3];
        // A wrong end byte means this start byte did not begin a frame; only it is dropped before
        // searching again.
        if (m_input[4 + length] != kEnd) {
            m_input.erase(m_input.begin());
            continue;
        }
        Command command{
            m_input[1], m_input[2],
            std::vector<uint8_t>(m_input.begin() + 4, m_input.begin() + 4 + long(length))};
        // Only this frame's 5 + length bytes are removed, so bytes after it stay for the next
        // pass.
        m_input.erase(m_input.begin(), m_input.begin() + 5 + long(length));
        handleFrame(command);
        // After a hang-up m_master is -1, so reading on would fail.
        if (m_hangUpRequested || m_master < 0) {
            return;
        }
    }
}

void SimulatedConsole::handleFrame(const Command& command) {
    std::optional<Fault> fault;
    bool answered = true;
    std::vector<uint8_t> reply;
    {
        std::lock_guard lock(m_mutex);
        // Logged before any fault applies, so dropped or broken replies still show in the log.
        m_log.push_back(command);
        m_changed.notify_all();
        auto faults = m_faults.find(command.code);
        if (faults != m_faults.end() && !faults->second.empty()) {
            fault = faults->second.front();
            faults->second.pop_front();
        }
        // answer runs under the lock because it reads and changes state the test threads set.
        reply = answer(command, answered);
    }
    // An unanswered command still uses up its queued fault.
    if (!answered) {
        return;
    }
    if (!fault) {
        send(reply);
        return;
    }
    switch (*fault) {
        case Fault::Silent:
            return;
        case Fault::WrongSequence:
            // Each fault changes one field the link checks: here the sequence, in the next case
            // the code by flipping its low bit.
            reply[1] = uint8_t(reply[1] + 1);
            break;
        case Fault::WrongCode:
            reply[2] ^= 0x01;
            break;
        case Fault::WrongLength:
            // A zero byte goes in before the end byte and the length rises to match, so the frame
            // is well formed but one byte longer than awaited.
            reply.insert(reply.end() - 1, uint8_t(0));
            ++reply[3];
            break;
        case Fault::WrongEnd:
            // Only the end byte differs from the expected 0x68.
            reply.back() = 0x69;
            break;
        case Fault::GarbageBefore:
            // Junk holding a stray start byte comes first, so the link must skip a false start
            // before the real frame.
            reply.insert(reply.begin(), {0x00, kStart, 0x55});
            break;
        case Fault::Split: {
            // The first half goes now and the rest after 3 ms, both well within the link's
            // time-out.
            const std::vector<uint8_t> first(reply.begin(), reply.begin() + long(reply.size() / 2));
            send(first);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            reply.erase(reply.begin(), reply.begin() + long(first.size()));
            break;
        }
        case Fault::Late:
            // 250 ms past the link's time-out, so the link has given up before the reply arrives.
            std::this_thread::sleep_for(replyTimeout(command.code) +
                                        std::chrono::milliseconds(250));
            break;
        case Fault::HangUp:
            // The flag ends handleInput's loop; the next round of run then ends the thread.
            m_hangUpRequested = true;
            closeDevice();
            {
                std::lock_guard lock(m_mutex);
                m_hungUp = true;
                m_changed.notify_all();
            }
            return;
    }
    send(reply);
}

std::vector<uint8_t> SimulatedConsole::answer(const Command& command, bool& answered) {
    // The complement of the command code, for example 0x27 gives 0xD8.
    const uint8_t replyCode = uint8_t(~command.code);
    // A switched-off console answers nothing, so every exchange times out.
    if (!m_switchedOn) {
        answered = false;
        return {};
    }
    switch (command.code) {
        case 0x27: {
            uint8_t status = m_status;
            // After a start, status queries go unanswered unless an after-start list is set.
            if (m_started && m_statusAfterStart.empty()) {
                answered = false;
                return {};
            }
            if (m_started) {
                // Walks the list, then repeats its last entry: for {A, B} queries give A, B, B and
                // so on.
                status = m_statusAfterStart[std::min(m_statusIndex, m_statusAfterStart.size() - 1)];
                ++m_statusIndex;
            }
            return frame(command.sequence, replyCode, {status});
        }
        case 0x35:
            // The link never reads this acknowledgement; it is drained before
            // the next command.
            m_started = true;
            // Each start restarts the after-start list from its first entry.
            m_statusIndex = 0;
            return frame(command.sequence, replyCode, {});
        case 0x23:
            return frame(command.sequence, replyCode, {});
        case 0x24:
            return frame(command.sequence, replyCode, pollReply());
        case 0x2C:
            return frame(command.sequence, replyCode, {m_readiness});
        case 0x70:
            return frame(command.sequence, replyCode, {m_outputAnswer});
        case 0x71:
            // Only the payload 0x8A recentres the encoders; any other payload is acknowledged
            // without change.
            if (command.payload.size() == 1 && command.payload[0] == 0x8A) {
                m_encoders.fill(128);
            }
            return frame(command.sequence, replyCode, {});
        default:
            // Unknown codes get no reply, so the link sees a time-out.
            answered = false;
            return {};
    }
}

std::vector<uint8_t> SimulatedConsole::pollReply() {
    // Layout: encoder stamp, ten encoders, TGC stamp, eight sliders, key byte count, key stamp and
    // key code, 23 bytes in all.
    std::vector<uint8_t> state;
    state.push_back(m_encoderStamp);
    state.insert(state.end(), m_encoders.begin(), m_encoders.end());
    state.push_back(m_tgcStamp);
    state.insert(state.end(), m_sliders.begin(), m_sliders.end());
    state.push_back(m_keyByteCount);
    state.push_back(m_keyStamp);
    state.push_back(m_keyCode);
    return state;
}

void SimulatedConsole::send(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    // Partial writes are continued from where they stopped; the loop ends if the device has been
    // closed.
    while (sent < bytes.size() && m_master >= 0) {
        const ssize_t result = ::write(m_master, bytes.data() + sent, bytes.size() - sent);
        if (result <= 0) {
            // On a write error the time of the last send is left unchanged.
            return;
        }
        sent += size_t(result);
    }
    std::lock_guard lock(m_mutex);
    // waitUntilQuiet measures its 20 ms from this time.
    m_lastSent = std::chrono::steady_clock::now();
}

}  // namespace vrk::console::testing
