#pragma once

#include <cstdint>

namespace vrk {

// The frame number runs from the board through DMA and the cine ring to the
// client. The board writes it at the start of every frame as a tag of
// kFrameTagBytes bytes, little-endian; numbers count 0 to 16000 and then
// start again at 0, so they fit the tag's first 16 bits.
inline constexpr int32_t kFrameNumberCount = 16001;
inline constexpr int32_t kFrameTagBytes = 4;
inline constexpr int32_t kFrameNumberBytes = 2;

// The number after number; 0 after 16000 and after anything larger.
inline int32_t nextFrameNumber(int32_t number) {
    return number >= kFrameNumberCount - 1 ? 0 : number + 1;
}

// (to - from) counted forward on the circle of frame numbers, 0 to 16000
// for any two ints: the difference is taken in 64 bits.
inline int32_t frameNumberDistance(int32_t from, int32_t to) {
    const int64_t d = (int64_t{to} - from) % kFrameNumberCount;
    return static_cast<int32_t>(d < 0 ? d + kFrameNumberCount : d);
}

// The number at the start of a frame, which must have its two bytes. A
// frame's body is written before its number (by the board, and by the
// collector for the cine ring), so a number read with acquire ordering
// vouches for the body. Frames of the custom sequencer are whole 32-bit
// words, so the number is aligned; an unaligned one is read as plain bytes.
inline uint16_t loadFrameNumber(const unsigned char* frame) {
    if (reinterpret_cast<uintptr_t>(frame) % alignof(uint16_t) == 0) {
        const uint16_t raw =
            __atomic_load_n(reinterpret_cast<const uint16_t*>(frame), __ATOMIC_ACQUIRE);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&raw);
        return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    return static_cast<uint16_t>(frame[0] | (frame[1] << 8));
}

// Writes the number at the start of a frame whose body is already in place,
// with release ordering, so that a reader of the number sees the whole frame.
inline void storeFrameNumber(unsigned char* frame, uint16_t number) {
    uint16_t raw;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&raw);
    bytes[0] = static_cast<unsigned char>(number);
    bytes[1] = static_cast<unsigned char>(number >> 8);
    if (reinterpret_cast<uintptr_t>(frame) % alignof(uint16_t) == 0) {
        __atomic_store_n(reinterpret_cast<uint16_t*>(frame), raw, __ATOMIC_RELEASE);
    } else {
        frame[0] = bytes[0];
        frame[1] = bytes[1];
    }
}

}  // namespace vrk
