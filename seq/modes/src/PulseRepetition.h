#pragma once

#include <vrk_seq/shootInfo.h>

#include <cstddef>
#include <string>

namespace vrk::seq {

// A pulse code repeated `count` times, keeping only the whole repetitions
// that fit a transmit record's code field: a cut code would transmit a
// pulse nobody asked for.
inline std::string repeatPulseCode(const std::string& code, int count) {
    constexpr std::size_t kRoom = sizeof(shootInfo::pulseCode) - 1;
    std::string text;
    for (int k = 0; k < count && !code.empty() && text.size() + code.size() <= kRoom; ++k) {
        text += code;
    }
    return text;
}

}  // namespace vrk::seq
