#pragma once

#include <cstddef>
#include <memory>

// 32-byte aligned blocks for staged images, result planes and prepared input,
// so that the SIMD loops may use aligned loads and stores.

// Null when memory is exhausted (or size is 0).
void* Conv_aligned_alloc(size_t size);
// Null is ignored.
void Conv_aligned_free(void* block);

namespace vrk::conv {

struct AlignedFree {
    void operator()(void* block) const { Conv_aligned_free(block); }
};

template <typename T>
using AlignedPtr = std::unique_ptr<T, AlignedFree>;

// A zeroed aligned block of count values of T, or null.
template <typename T>
AlignedPtr<T> allocateZeroed(size_t count);

// Result planes (and the staged or prepared input) released by one
// convolution are kept (a few, by size) for the next: a fresh block of a megabyte is faulted in and
// cleared page by page, which costs more than convolving it with a small kernel. takePlaneBlock
// hands out a kept block of exactly that size (contents left over) or a new
// one; returnPlaneBlock keeps the block or releases it; releaseKeptPlanes
// releases them all, as does the unloading of the library.
void* takePlaneBlock(size_t bytes);
void returnPlaneBlock(void* block, size_t bytes);
void releaseKeptPlanes();

}  // namespace vrk::conv
