#include "SerialDevicePath.h"

#include <cstdlib>
#include <string_view>

namespace vrk::console {

std::optional<std::string> serialDevicePath(int portNumber, const char* pattern) {
    if (pattern == nullptr || portNumber < 1) {
        return std::nullopt;
    }
    // The pattern comes from outside the program: it is never handed to a
    // formatting function, only searched for its one placeholder.
    const std::string_view text(pattern);
    const size_t placeholder = text.find('%');
    if (placeholder == std::string_view::npos || text.substr(placeholder, 2) != "%d" ||
        text.find('%', placeholder + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string path(text.substr(0, placeholder));
    path += std::to_string(portNumber - 1);
    path += text.substr(placeholder + 2);
    return path;
}

std::optional<std::string> serialDevicePath(int portNumber) {
    const char* pattern = std::getenv(kSerialPatternVariable);
    return serialDevicePath(portNumber, pattern != nullptr ? pattern : kDefaultSerialPattern);
}

}  // namespace vrk::console
