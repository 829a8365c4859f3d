// Connects to the scanner console and prints its key, knob and TGC events.
//
//   console_events [port] [seconds]
//
// Port 1 is /dev/ttyS0 unless DOLVIK_SERIAL_PATTERN (for example
// "/dev/ttyUSB%d") says otherwise.
#include <dolvik/dolvik.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ExampleArguments.h"

namespace {

void printEvent(dolvikEventType type, void* data, int size, int value, void*) {
    switch (type) {
        case dolvikEventTgc: {
            const auto* sliders = static_cast<const unsigned char*>(data);
            std::printf("TGC:");
            for (int i = 0; i < size; ++i) {
                std::printf(" %3d", sliders[i]);
            }
            std::printf("\n");
            break;
        }
        case dolvikEventEncoder:
            std::printf("encoder %d turned by %+d\n", *static_cast<int*>(data), value);
            break;
        case dolvikEventKey:
            std::printf("key %d %s\n", *static_cast<int*>(data), value ? "pressed" : "released");
            break;
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage = "console_events [port (1 or more)] [seconds (1 or more)]";
    if (vrk::example::asksForHelp(argc, argv)) {
        return vrk::example::usage(kUsage);
    }
    if (argc > 3) {
        return vrk::example::usage(kUsage, "console_events: too many arguments");
    }
    int port = 1;
    int seconds = 30;
    if (argc > 1 && !vrk::example::parseCount(argv[1], 1, 256, port)) {
        const std::string reason =
            std::string("console_events: the port must be a number from 1 to 256, not \"") +
            argv[1] + "\"";
        return vrk::example::usage(kUsage, reason.c_str());
    }
    if (argc > 2 && !vrk::example::parseCount(argv[2], 1, 86'400, seconds)) {
        const std::string reason =
            std::string("console_events: the seconds must be a number from 1 to 86400, not \"") +
            argv[2] + "\"";
        return vrk::example::usage(kUsage, reason.c_str());
    }

    dolvik console;
    console.setCallback(&printEvent, nullptr);
    // connect() has already said which device it tried and why it failed.
    if (!console.connect(port)) {
        return 1;
    }
    std::printf("Connected to the console on port %d for %d s\n", port, seconds);
    console.setAllLEDs(dolvikLEDState1);
    // The link can go mid-session (cable pulled, console switched off):
    // say so rather than wait out the time in silence.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (!console.isConnected()) {
            std::fflush(stdout);
            std::fprintf(stderr,
                         "console_events: the console link on port %d was lost after %.1f s\n",
                         port, std::chrono::duration<double>(Clock::now() - start).count());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}
