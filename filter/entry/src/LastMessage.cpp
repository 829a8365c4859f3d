/*
 * Holds the failure text in one zero-initialised 512-byte buffer, so it reads empty until
 * something is recorded.
 */
#include "LastMessage.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::array<char, 512> g_lastMessage{};

}  // namespace

void QZIE_SetLastMessage(const char* text) {
    if (text == nullptr) {
        g_lastMessage[0] = '\0';
        return;
    }
    // Capped at 511 so the terminating zero always fits; vsnprintf below keeps the same limit.
    const std::size_t length = strnlen(text, g_lastMessage.size() - 1);
    std::memcpy(g_lastMessage.data(), text, length);
    g_lastMessage[length] = '\0';
}

const char* QZIE_LastMessage() {
    return g_lastMessage.data();
}

namespace vrk::qzie {

void setLastMessagef(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(g_lastMessage.data(), g_lastMessage.size(), format, arguments);
    va_end(arguments);
}

}  // namespace vrk::qzie
