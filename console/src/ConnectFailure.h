#pragma once

#include <string>

namespace vrk::console {

// Where a connection attempt stopped.
enum class ConnectStep {
    Open,        // the device could not be opened
    NoAnswer,    // it opened, but no console answered with a status it knows
    NotStarted,  // the console did not start, or stopped
    NotReady,    // the console did not declare itself ready for polling
};

// The one line connect prints when it fails, naming the device it tried and
// why: "connect(): /dev/ttyS0: no such device\n". `device` is empty when the
// port number or the path pattern named none; `openError` is the errno value
// of a failed open.
std::string connectFailureText(int portNumber, const std::string& device, ConnectStep step,
                               int openError);

}  // namespace vrk::console
