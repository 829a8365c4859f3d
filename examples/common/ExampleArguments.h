#pragma once

// What every example program does with its command line: --help prints the
// usage line and succeeds; a wrong argument prints it and fails. Counts are
// whole decimal numbers within their range, nothing after them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vrk::example {

inline bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

// Prints "usage: <line>" (on standard output when asked for, else on
// standard error after the reason) and gives the exit status.
inline int usage(const char* line, const char* reason = nullptr) {
    if (reason == nullptr) {
        std::printf("usage: %s\n", line);
        return 0;
    }
    std::fprintf(stderr, "%s\nusage: %s\n", reason, line);
    return 2;
}

// A whole number from minimum to maximum, else false.
inline bool parseCount(const char* text, long minimum, long maximum, int& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (*end != '\0' || parsed < minimum || parsed > maximum) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// The board generation to ask for: the simulated board's when
// VRK_SIMULATED_BOARD names one (2 or 3), else 3; unset, it is set to 3 so
// that the example runs on the simulated board of the third generation.
inline int boardGeneration() {
    setenv("VRK_SIMULATED_BOARD", "3", 0);
    const char* variable = std::getenv("VRK_SIMULATED_BOARD");
    return variable != nullptr && std::strcmp(variable, "2") == 0 ? 2 : 3;
}

}  // namespace vrk::example
