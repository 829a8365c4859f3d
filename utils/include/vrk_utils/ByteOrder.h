/*
 * Reads and writes 16- and 32-bit unsigned values byte by byte in little-endian order, so the
 * result is the same on any host and the pointer needs no alignment.
 */
#pragma once

#include <cstdint>

namespace vrk {

// The system's byte layouts are little-endian whatever the host does.

inline uint16_t readLE16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t readLE32(const unsigned char* p) {
    // Each byte is widened to uint32_t before shifting, because a byte of 0x80 or above shifted
    // left by 24 as an int would overflow.
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline void writeLE16(unsigned char* p, uint16_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void writeLE32(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace vrk
