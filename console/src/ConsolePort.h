#pragma once

#include <cstdint>
#include <string>

#include "SerialPort.h"

namespace vrk::console {

// The console's end of the link, one command exchange at a time: the serial
// port, the sequence counter, and each command of the protocol with its
// reply. An exchange is a send and its receive; exchanges must not
// interleave, which the owner ensures (ConsoleLink holds its link mutex
// around each). Nothing here waits longer than one reply time-out.
class ConsolePort {
  public:
    // Opens the device of serial port `portNumber` and configures it; the
    // console is not asked anything yet. Fails when already open.
    bool open(int portNumber);
    // The device of the last open attempt (empty when the port number or
    // the path pattern named none), and why that attempt failed as an errno
    // value (EALREADY: this port was open already; 0 when it succeeded).
    const std::string& devicePath() const { return m_devicePath; }
    int openError() const { return m_serial.openError(); }
    bool close();
    bool isOpen() const { return m_serial.isOpen(); }

    // Sends a frame with the next sequence number after discarding whatever
    // waits in the input; true when all of it was written.
    bool sendFrame(uint8_t command, const uint8_t* payload, uint8_t length);
    // Waits up to `timeoutMs` for the reply to the last frame sent. True when
    // it arrived intact with a non-empty payload, which is then copied to
    // `destination`; otherwise the destination is left alone.
    bool receiveReply(uint8_t replyCode, uint8_t* destination, uint8_t length, int timeoutMs);
    void drainInput() { m_serial.drainInput(); }

    // The console status, or kStatusNoAnswer.
    uint8_t queryStatus();
    // Asks the console to start; its reply is never awaited.
    bool sendStart();
    // True only when the console declares itself ready for polling.
    bool readinessQuery();
    // True only when the console confirms the output.
    bool setOutput(uint8_t code);
    void recentreEncoders();
    void connectCommand();
    // Fills the kPollReplyLength bytes at `reply` with the console's state.
    bool poll(uint8_t* reply);

    // The sequence number of the last frame sent (0 before the first).
    uint8_t sequence() const { return m_sequence; }

  private:
    bool exchange(uint8_t command, const uint8_t* payload, uint8_t payloadLength, uint8_t* reply,
                  uint8_t replyLength, int timeoutMs);

    SerialPort m_serial;
    std::string m_devicePath;
    uint8_t m_sequence = 0;
};

}  // namespace vrk::console
