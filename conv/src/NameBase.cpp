/*
 * Copies a name up to its first colon into a new buffer, so "kern5:x" gives "kern5" and "kern5"
 * stays whole.
 */
#include "NameBase.h"

#include <cstring>
#include <new>

std::unique_ptr<char[]> Conv_name_base(const char* name) {
    const char* text = name != nullptr ? name : "";
    const char* colon = std::strchr(text, ':');
    const size_t length = colon != nullptr ? static_cast<size_t>(colon - text) : std::strlen(text);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (copy) {
        std::memcpy(copy.get(), text, length);
        copy[length] = '\0';
    }
    return copy;
}
