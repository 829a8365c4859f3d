/*
 * Opens a pseudo-terminal pair and sets the slave side raw. It also offers timed reads and
 * complete writes on the master for the simulator session.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace vrk::consolesim {

PseudoTerminal::PseudoTerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        return;
    }
    const char* name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        ::close(master);
        return;
    }
    m_path = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        ::close(master);
        m_path.clear();
        return;
    }
    // Raw until the host sets its own mode: no echo of its commands back
    // to it, no translation of the bytes.
    termios settings{};
    if (tcgetattr(m_slave, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(m_slave, TCSANOW, &settings);
    }
    // The master is stored only after every earlier step succeeded, so ready() stays false after
    // any failure. A failed raw setting is ignored.
    m_master = master;
}

PseudoTerminal::~PseudoTerminal() {
    if (m_slave >= 0) {
        ::close(m_slave);
    }
    if (m_master >= 0) {
        ::close(m_master);
    }
}

size_t PseudoTerminal::read(uint8_t* buffer, size_t maximum, int timeoutMs) {
    if (!ready()) {
        return 0;
    }
    pollfd waiting{m_master, POLLIN, 0};
    // A time-out, a poll error or an event other than readable all count as nothing read.
    if (::poll(&waiting, 1, timeoutMs) <= 0 || (waiting.revents & POLLIN) == 0) {
        return 0;
    }
    const ssize_t count = ::read(m_master, buffer, maximum);
    // End of file and read errors both return 0, the same as a time-out.
    return count > 0 ? static_cast<size_t>(count) : 0;
}

void PseudoTerminal::write(const uint8_t* bytes, size_t count) {
    size_t written = 0;
    // Keeps writing until every byte is out, retrying after EINTR or EAGAIN and stopping silently
    // on other errors or once the terminal is not ready.
    while (ready() && written < count) {
        const ssize_t result = ::write(m_master, bytes + written, count - written);
        if (result > 0) {
            written += static_cast<size_t>(result);
        } else if (result < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
    }
}

}  // namespace vrk::consolesim
