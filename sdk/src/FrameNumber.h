#pragma once

#include <cstdint>
#include <cstring>

namespace vrk::sdk {

// Frame numbers count 0 to 16000 and then start again at 0.
inline constexpr int32_t kFrameNumberCount = 16001;

inline int32_t nextFrameNumber(int32_t number) {
    return number + 1 >= kFrameNumberCount ? 0 : number + 1;
}

// (to - from) counted forward on the circle of frame numbers.
inline int32_t frameNumberDistance(int32_t from, int32_t to) {
    const int32_t d = (to - from) % kFrameNumberCount;
    return d < 0 ? d + kFrameNumberCount : d;
}

// The 16-bit little-endian frame number at the start of a frame. The board
// (and the collector, for the cine ring) writes a frame's body before its
// number, so a number read with acquire ordering vouches for the body.
// Frames of the custom sequencer are whole 32-bit words, so the word is
// aligned; an unaligned one is read as plain bytes.
inline uint16_t loadFrameNumber(const unsigned char* frame) {
    if (reinterpret_cast<uintptr_t>(frame) % alignof(uint16_t) == 0) {
        return __atomic_load_n(reinterpret_cast<const uint16_t*>(frame), __ATOMIC_ACQUIRE);
    }
    return static_cast<uint16_t>(frame[0] | (frame[1] << 8));
}

// Copies one frame of `size` bytes (at least the number) body first and the
// number last, with release ordering, so that readers of the destination's
// number see a complete frame.
inline void copyFrame(unsigned char* to, const unsigned char* from, size_t size) {
    std::memcpy(to + sizeof(uint16_t), from + sizeof(uint16_t), size - sizeof(uint16_t));
    uint16_t number;
    std::memcpy(&number, from, sizeof number);
    if (reinterpret_cast<uintptr_t>(to) % alignof(uint16_t) == 0) {
        __atomic_store_n(reinterpret_cast<uint16_t*>(to), number, __ATOMIC_RELEASE);
    } else {
        std::memcpy(to, &number, sizeof number);
    }
}

}  // namespace vrk::sdk
