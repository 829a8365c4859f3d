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
#include <thread>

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
    const int port = argc > 1 ? std::atoi(argv[1]) : 1;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;

    dolvik console;
    console.setCallback(&printEvent, nullptr);
    // connect() has already said which device it tried and why it failed.
    if (!console.connect(port)) {
        return 1;
    }
    std::printf("Connected to the console on port %d for %d s\n", port, seconds);
    console.setAllLEDs(dolvikLEDState1);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
