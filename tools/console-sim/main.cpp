// A scanner console on a pseudo-terminal, for trying the console link
// without the hardware:
//
//   console-sim [seconds]
//
// It prints the path of its terminal and the command that connects
// examples/console to it, answers the console commands of the host, and
// once the host polls, plays a few key, encoder and TGC events. It runs for
// the given seconds (until interrupted when none are given).
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SimulatorSession.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void requestStop(int) {
    g_stop = 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
    vrk::consolesim::SimulatorSession session(std::chrono::seconds(1));
    if (!session.ready()) {
        std::fprintf(stderr, "console-sim: no pseudo-terminal could be opened\n");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // dolvik names serial port n by a pattern with n - 1 in it.
    const std::string& path = session.path();
    const std::string prefix = "/dev/pts/";
    std::printf("console simulator on %s\n", path.c_str());
    if (path.compare(0, prefix.size(), prefix) == 0) {
        std::printf(
            "connect with: DOLVIK_SERIAL_PATTERN=/dev/pts/%%d build/examples/console/"
            "console_events %d\n",
            std::atoi(path.c_str() + prefix.size()) + 1);
    }
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (g_stop == 0 && (seconds <= 0 || std::chrono::steady_clock::now() < end)) {
        for (const std::string& line : session.round(10)) {
            std::printf("console: %s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
