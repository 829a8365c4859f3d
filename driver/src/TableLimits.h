#pragma once

// Where the tables lie in the board's memories and how much each may hold.
// A window position n is the local address 0x2000000 + 4 n.
namespace vrk::driver {

inline constexpr int kGainWindow = 0;
inline constexpr int kCompoundWindow = 0x10000;
// The gain and filter-compound tables share one memory (0x20000 words, or
// 0x40000 on the third generation): the gain table must stop where the
// compound table begins, and the compound table at the memory's end.
inline constexpr int kGainMaxWords = kCompoundWindow - kGainWindow;
inline constexpr int compoundMaxWords(int moduleVersion) {
    return (moduleVersion == 3 ? 0x40000 : 0x20000) - kCompoundWindow;
}

inline constexpr int kRaylineChunkWords = 0x20000;

// Each memory behind the FPGA memory port: its address has 14 bits. The
// envelope (compression) memory holds one entry per envelope value.
inline constexpr int kFpgaMemoryWords = 0x4000;
inline constexpr int kEnvelopeEntries = kFpgaMemoryWords;

// The motor controller's memory: its address has 16 bits.
inline constexpr int kMotorMemoryWords = 0x10000;

}  // namespace vrk::driver
