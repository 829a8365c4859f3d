#pragma once

#include <cstdint>

// Which multiply-add blocks of a kernel row can hold a non-zero coefficient,
// by the number p of zero columns around a kernel centred in 15 x 15: the
// first and last block of C0 and of C1, shared by the SSE2 and AVX2 loops.
namespace vrk::conv {

constexpr int32_t firstC0(int32_t p) {
    return p / 2;
}
constexpr int32_t lastC0(int32_t p) {
    return (14 - p) / 2;
}
constexpr int32_t firstC1(int32_t p) {
    return (p + 1) / 2;
}
constexpr int32_t lastC1(int32_t p) {
    return (15 - p) / 2;
}

}  // namespace vrk::conv
