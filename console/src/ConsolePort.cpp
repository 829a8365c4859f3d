/*
 * Carries out the console protocol over a SerialPort. Each command is a buildFrame frame with a
 * fresh sequence number, sent after the input is drained. Its reply is awaited and checked by
 * replyMatches against that same number. The named commands pass through exchange, which only
 * waits for a reply once the whole frame was written.
 */
#include "ConsolePort.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "ConsoleProtocol.h"
#include "SerialDevicePath.h"

namespace vrk::console {

// When already open, this retries the device recorded by the previous attempt instead of resolving
// portNumber. An unresolvable port number records an empty path and fails without touching the
// serial port.
bool ConsolePort::open(int portNumber) {
    if (isOpen()) {
        return m_serial.open(m_devicePath);
    }
    const auto path = serialDevicePath(portNumber);
    m_devicePath = path.value_or("");
    return path && m_serial.open(*path);
}

bool ConsolePort::close() {
    return m_serial.close();
}

bool ConsolePort::sendFrame(uint8_t command, const uint8_t* payload, uint8_t length) {
    if (!isOpen()) {
        return false;
    }
    // The counter wraps from 255 to 0, and the reply must echo the incremented value.
    ++m_sequence;
    const std::vector<uint8_t> frame = buildFrame(m_sequence, command, payload, length);
    // Whatever waits now answers an earlier command (or none) and would be
    // taken for this command's reply.
    m_serial.drainInput();
    return m_serial.write(frame.data(), frame.size(), std::chrono::milliseconds(kWriteTimeoutMs)) ==
           frame.size();
}

bool ConsolePort::receiveReply(uint8_t replyCode, uint8_t* destination, uint8_t length,
                               int timeoutMs) {
    const size_t frameLength = length + kFrameOverhead;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_serial.bytesWaiting() < frameLength && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Sized for the largest payload, 255 bytes plus 5 of overhead. At most frameLength bytes are
    // read, so any surplus waits for the next drain.
    uint8_t frame[UINT8_MAX + kFrameOverhead] = {};
    const size_t read = m_serial.readAvailable(frame, frameLength);
    if (!replyMatches(frame, read, m_sequence, replyCode, length)) {
        return false;
    }
    // A matched reply with no payload still reports false, so recentreEncoders and connectCommand
    // discard the result.
    if (length == 0 || destination == nullptr) {
        return false;
    }
    std::memcpy(destination, frame + 4, length);
    return true;
}

bool ConsolePort::exchange(uint8_t command, const uint8_t* payload, uint8_t payloadLength,
                           uint8_t* reply, uint8_t replyLength, int timeoutMs) {
    // For example, kStatusQuery 0x27 awaits reply code 0xD8.
    return sendFrame(command, payload, payloadLength) &&
           receiveReply(replyCodeOf(command), reply, replyLength, timeoutMs);
}

uint8_t ConsolePort::queryStatus() {
    // A failed exchange leaves the destination untouched, so this initial value is returned.
    uint8_t status = kStatusNoAnswer;
    exchange(kStatusQuery, nullptr, 0, &status, 1, kStatusTimeoutMs);
    return status;
}

bool ConsolePort::sendStart() {
    return sendFrame(kStartConsole, nullptr, 0);
}

bool ConsolePort::readinessQuery() {
    uint8_t ready = 0;
    return exchange(kReadinessQuery, nullptr, 0, &ready, 1, kCommandTimeoutMs) && ready == 1;
}

bool ConsolePort::setOutput(uint8_t code) {
    uint8_t done = 0;
    return exchange(kSetOutput, &code, 1, &done, 1, kCommandTimeoutMs) && done == 1;
}

void ConsolePort::recentreEncoders() {
    const uint8_t knobs = kRecentreAllEncoders;
    // The console's acknowledgement carries nothing worth checking.
    exchange(kKnobControl, &knobs, 1, nullptr, 0, kCommandTimeoutMs);
}

void ConsolePort::connectCommand() {
    exchange(kConnectCommand, nullptr, 0, nullptr, 0, kCommandTimeoutMs);
}

bool ConsolePort::poll(uint8_t* reply) {
    return exchange(kPollInput, nullptr, 0, reply, kPollReplyLength, kCommandTimeoutMs);
}

}  // namespace vrk::console
