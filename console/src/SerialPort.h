#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vrk::console {

// A serial device opened for this process alone, in raw mode at 38400 baud,
// 8 data bits, no parity, one stop bit, without flow control, echo or any
// translation of the bytes. Reads never wait; writes wait at most their
// time-out. Not safe for use from two threads at once.
class SerialPort {
  public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing device. Fails when this port is already open, the
    // device is missing, another user holds it, or it refuses the settings.
    bool open(const std::string& path);
    // Why the last open failed, as an errno value (EBUSY: another user holds
    // the device); 0 after a successful open.
    int openError() const { return m_openError; }
    // False when the port was not open.
    bool close();
    bool isOpen() const { return m_fd >= 0; }

    // Writes all `size` bytes unless `timeout` runs out or the device fails;
    // returns the count written.
    size_t write(const uint8_t* data, size_t size, std::chrono::milliseconds timeout);
    // Bytes received and not yet read; 0 when closed or on error.
    size_t bytesWaiting() const;
    // Reads what is waiting, up to `maximum` bytes, without waiting; returns
    // the count read.
    size_t readAvailable(uint8_t* buffer, size_t maximum);
    // Reads and discards everything waiting.
    void drainInput();

  private:
    int m_fd = -1;
    int m_openError = 0;
};

}  // namespace vrk::console
