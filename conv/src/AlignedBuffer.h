#pragma once

#include <cstddef>
#include <memory>

// 32-byte aligned blocks for staged images, result planes and prepared input,
// so that the SIMD loops may use aligned loads and stores.

// Null when memory is exhausted (or size is 0).
void* Conv_aligned_alloc(size_t size);
// Null is ignored.
void Conv_aligned_free(void* block);

namespace qzconv {

struct AlignedFree {
    void operator()(void* block) const { Conv_aligned_free(block); }
};

template <typename T>
using AlignedPtr = std::unique_ptr<T, AlignedFree>;

// A zeroed aligned block of count values of T, or null.
template <typename T>
AlignedPtr<T> allocateZeroed(size_t count);

}  // namespace qzconv
