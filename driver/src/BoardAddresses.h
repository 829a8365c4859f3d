#pragma once

#include <cstdint>

// The board as the driver addresses it: local addresses behind the bridge's
// local address space 0, the select words, and the bridge's own registers.
namespace vrk::driver {

inline constexpr uint32_t kControlWordAddress = 0x0000000;
inline constexpr uint32_t kSelectWordAddress = 0x0800000;
inline constexpr uint32_t kConfigDataAddress = 0x1000000;
inline constexpr uint32_t kWindowAddress = 0x2000000;

inline constexpr int kSelectNone = static_cast<int>(0xFFFFFFFF);
inline constexpr int kSelectRegisters = static_cast<int>(0xFFFFFF7F);
inline constexpr int kSelectCoefficients = static_cast<int>(0xFFFFFFEF);
inline constexpr int kSelectShoot = static_cast<int>(0xFFFFFFFB);
inline constexpr int kSelectFocus = static_cast<int>(0xFFFFFFDF);
inline constexpr int kSelectRayline = static_cast<int>(0xFFFFFFFE);
inline constexpr int kSelectDataPath = static_cast<int>(0xFFFFFFFD);
inline constexpr int kSelectL2L = static_cast<int>(0xFFFFFFBF);

// High byte of an FPGA memory address: the memories behind the FPGA memory
// port have a 14-bit address, for reads as for writes (the envelope memory
// holds 16384 words).
inline constexpr int kFpgaMemoryHighAddressMask = 0x3F;

inline constexpr uint32_t kLas0rr = 0x00;
inline constexpr uint32_t kLas0ba = 0x04;
inline constexpr uint32_t kIntcsr = 0x68;
inline constexpr uint32_t kCntrl = 0x6C;
inline constexpr uint32_t kDmaMode0 = 0x80;
inline constexpr uint32_t kDmaDpr0 = 0x90;
inline constexpr uint32_t kDmaCsr0 = 0xA8;

}  // namespace vrk::driver
