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

// The envelope (compression) memory: one entry per envelope value, behind
// the FPGA memory port's 14-bit address.
inline constexpr int kEnvelopeEntries = 0x4000;

}  // namespace vrk::driver
