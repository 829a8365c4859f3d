#include "AlignedBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kAlignment = 32;
}  // namespace

void* Conv_aligned_alloc(size_t size) {
    if (size == 0 || size > SIZE_MAX - kAlignment) {
        return nullptr;
    }
    // aligned_alloc wants a multiple of the alignment.
    const size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    return std::aligned_alloc(kAlignment, rounded);
}

void Conv_aligned_free(void* block) {
    std::free(block);
}

namespace qzconv {

template <typename T>
AlignedPtr<T> allocateZeroed(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) {
        return nullptr;
    }
    void* block = Conv_aligned_alloc(count * sizeof(T));
    if (block != nullptr) {
        std::memset(block, 0, count * sizeof(T));
    }
    return AlignedPtr<T>(static_cast<T*>(block));
}

template AlignedPtr<float> allocateZeroed<float>(size_t);
template AlignedPtr<int16_t> allocateZeroed<int16_t>(size_t);
template AlignedPtr<unsigned char> allocateZeroed<unsigned char>(size_t);

}  // namespace qzconv
