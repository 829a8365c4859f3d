/*
 * Opens a serial device for this process alone, puts it in raw mode at 38400 baud and moves bytes
 * without blocking. open takes an flock, then sets TIOCEXCL, then calls configureRaw. close clears
 * TIOCEXCL before closing. The descriptor is non-blocking, so write loops on poll until its
 * deadline. Reads take only what FIONREAD reports as waiting, and drainInput is built on
 * bytesWaiting and readAvailable.
 */
#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vrk::console {

namespace {

bool configureRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    // VMIN and VTIME of 0 make a read return at once with whatever is there, even nothing.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, B38400) != 0 || cfsetospeed(&settings, B38400) != 0) {
        return false;
    }
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::open(const std::string& path) {
    if (isOpen()) {
        m_openError = EALREADY;
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_openError = errno;
        return false;
    }
    // Not shared: the advisory lock keeps out every other user of the link,
    // the terminal's exclusive mode every other opener that is not root.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another descriptor holds the lock; it is reported as EBUSY, the code
        // callers check for a held device.
        m_openError = errno == EWOULDBLOCK ? EBUSY : errno;
    } else if (ioctl(fd, TIOCEXCL) != 0 || !configureRaw(fd)) {
        m_openError = errno;
    } else {
        m_fd = fd;
        m_openError = 0;
        return true;
    }
    ::close(fd);
    return false;
}

bool SerialPort::close() {
    if (!isOpen()) {
        return false;
    }
    // Leave the device free for the next opener, which may be this link again.
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
    return true;
}

size_t SerialPort::write(const uint8_t* data, size_t size, std::chrono::milliseconds timeout) {
    if (!isOpen()) {
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t written = 0;
    while (written < size) {
        const ssize_t result = ::write(m_fd, data + written, size - written);
        if (result > 0) {
            written += size_t(result);
            continue;
        }
        // A zero return, EAGAIN or EINTR falls through to wait for room; any other error ends the
        // write with the partial count.
        if (result < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd ready{m_fd, POLLOUT, 0};
        // poll waits at most for the time left, and the loop then rechecks the deadline. For
        // example, with a 100 ms time-out and 40 ms already spent, poll waits up to 60 ms.
        if (::poll(&ready, 1, int(left.count())) < 0 && errno != EINTR) {
            break;
        }
    }
    return written;
}

size_t SerialPort::bytesWaiting() const {
    int count = 0;
    if (!isOpen() || ioctl(m_fd, FIONREAD, &count) != 0 || count < 0) {
        return 0;
    }
    return size_t(count);
}

size_t SerialPort::readAvailable(uint8_t* buffer, size_t maximum) {
    // Asking for no more than FIONREAD reports keeps read from meeting an empty buffer. For
    // example, 300 bytes waiting and a maximum of 256 reads 256.
    const size_t wanted = std::min(bytesWaiting(), maximum);
    if (wanted == 0) {
        return 0;
    }
    const ssize_t result = ::read(m_fd, buffer, wanted);
    return result > 0 ? size_t(result) : 0;
}

void SerialPort::drainInput() {
    // Bounded by what waits now, so that a chattering device cannot hold us.
    uint8_t discard[256];
    size_t left = bytesWaiting();
    while (left > 0) {
        const size_t read = readAvailable(discard, std::min(left, sizeof discard));
        if (read == 0) {
            break;
        }
        // For example, 600 bytes waiting drain in reads of 256, 256 and 88; bytes that arrive
        // during the loop stay waiting.
        left -= std::min(left, read);
    }
}

}  // namespace vrk::console
