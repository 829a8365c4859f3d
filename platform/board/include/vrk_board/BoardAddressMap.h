#pragma once

#include <cstdint>

namespace vrk::board {

// Local addresses of the board behind the bridge's local address space 0.
inline constexpr uint32_t kControlWordAddress = 0x0000000;
inline constexpr uint32_t kSelectWordAddress = 0x0800000;
inline constexpr uint32_t kConfigDataAddress = 0x1000000;
inline constexpr uint32_t kWindowAddress = 0x2000000;

// Select words (active low) naming what answers in the window.
inline constexpr uint32_t kSelectNone = 0xFFFFFFFF;
inline constexpr uint32_t kSelectRegisters = 0xFFFFFF7F;
inline constexpr uint32_t kSelectCoefficients = 0xFFFFFFEF;
inline constexpr uint32_t kSelectShoot = 0xFFFFFFFB;
inline constexpr uint32_t kSelectFocus = 0xFFFFFFDF;
inline constexpr uint32_t kSelectRayline = 0xFFFFFFFE;
inline constexpr uint32_t kSelectDataPath = 0xFFFFFFFD;
inline constexpr uint32_t kSelectL2L = 0xFFFFFFBF;

// Local configuration registers of the PCI bridge.
inline constexpr uint32_t kLas0rr = 0x00;
inline constexpr uint32_t kLas0ba = 0x04;
inline constexpr uint32_t kIntcsr = 0x68;
inline constexpr uint32_t kCntrl = 0x6C;
inline constexpr uint32_t kDmaMode0 = 0x80;
inline constexpr uint32_t kDmaDpr0 = 0x90;
inline constexpr uint32_t kDmaCsr0 = 0xA8;

}  // namespace vrk::board
