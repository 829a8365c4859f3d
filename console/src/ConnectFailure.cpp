/*
 * Builds the one-line message that a failed connect() writes to stderr, from the port number, the
 * device path found for it, the step that failed and the open error. Every message starts with
 * "connect(): " and ends with a newline.
 */
#include "ConnectFailure.h"

#include <cerrno>
#include <cstring>

#include "SerialDevicePath.h"

namespace vrk::console {
namespace {

// Groups the errno values that have the same meaning for the user; any other value falls back to
// strerror's text.
std::string openFailure(int openError) {
    switch (openError) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return "no such device";
        case EBUSY:
            return "in use by another program";
        case EACCES:
        case EPERM:
            return "permission denied";
        case ENOTTY:
            return "not a serial device";
        default:
            return std::strerror(openError);
    }
}

}  // namespace

std::string connectFailureText(int portNumber, const std::string& device, ConnectStep step,
                               int openError) {
    const std::string head = "connect(): ";
    // An empty device means no path was found for the port. Example: port 0 gives "connect(): no
    // serial port 0: ports count from 1\n", while a port of 1 or above blames the pattern
    // variable.
    if (device.empty()) {
        if (portNumber < 1) {
            return head + "no serial port " + std::to_string(portNumber) + ": ports count from 1\n";
        }
        return head + "no device for serial port " + std::to_string(portNumber) + ": " +
               kSerialPatternVariable + " must hold one %d and no other %\n";
    }
    std::string why;
    switch (step) {
        case ConnectStep::Open:
            // EALREADY at the open step gets its own message, without the ": why" form below.
            if (openError == EALREADY) {
                return head + "already connected to " + device + "\n";
            }
            why = openFailure(openError);
            break;
        case ConnectStep::NoAnswer:
            why = "no console answers";
            break;
        case ConnectStep::NotStarted:
            why = "the console did not start";
            break;
        case ConnectStep::NotReady:
            why = "the console is not ready for polling";
            break;
    }
    // Example: a console that stays silent gives "connect(): " + device + ": no console
    // answers\n".
    return head + device + ": " + why + "\n";
}

}  // namespace vrk::console
