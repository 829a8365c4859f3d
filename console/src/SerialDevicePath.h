#pragma once

#include <optional>
#include <string>

namespace vrk::console {

// The environment variable that says where serial port n lives, and its
// default: port n is the pattern with its one %d replaced by n - 1, so port 1
// is /dev/ttyS0.
inline constexpr const char* kSerialPatternVariable = "DOLVIK_SERIAL_PATTERN";
inline constexpr const char* kDefaultSerialPattern = "/dev/ttyS%d";

// The device path of serial port `portNumber` (1 or more) by `pattern`. A
// pattern is refused unless it holds exactly one %d and no other %.
std::optional<std::string> serialDevicePath(int portNumber, const char* pattern);

// The same by the pattern in the environment, or the default when unset.
std::optional<std::string> serialDevicePath(int portNumber);

}  // namespace vrk::console
