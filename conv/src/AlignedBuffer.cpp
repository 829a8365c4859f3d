/*
 * Hands out blocks aligned to 32 bytes and keeps up to twelve returned plane blocks for reuse. A
 * take is served only by a kept block of exactly the asked byte size, newest first, and otherwise
 * by a new allocation. A return adds the block to the kept list, evicting the oldest when the list
 * is full. All kept blocks are freed when the library's statics are destroyed, and from then on
 * takes and returns bypass the list.
 */
#include "AlignedBuffer.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kAlignment = 32;

struct KeptBlock {
    void* block;
    size_t bytes;
};

// At most one convolution's planes and staged or prepared input, oldest
// first.
constexpr int32_t kKeptBlocks = 12;

// Set when the kept blocks are released with the library's statics (unload,
// exit); constant-initialised, so it may be read at any time. Blocks that
// come back after that are released at once.
std::atomic<bool> g_keptClosed{false};

struct KeptPlanes {
    KeptPlanes() = default;
    KeptPlanes(const KeptPlanes&) = delete;
    KeptPlanes& operator=(const KeptPlanes&) = delete;
    // The flag is set before freeing, so that any return after this point frees its block directly
    // instead of touching the destroyed list.
    ~KeptPlanes() {
        g_keptClosed = true;
        for (int32_t i = 0; i < count; ++i) {
            Conv_aligned_free(blocks[i].block);
        }
    }

    std::mutex mutex;
    KeptBlock blocks[kKeptBlocks] = {};
    int32_t count = 0;
};

KeptPlanes& keptPlanes() {
    static KeptPlanes kept;
    return kept;
}

}  // namespace

void* Conv_aligned_alloc(size_t size) {
    // Zero is refused, and so is any size whose rounding up below would wrap past SIZE_MAX.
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

namespace vrk::conv {

template <typename T>
AlignedPtr<T> allocateZeroed(size_t count) {
    // Refuses a count whose byte size would overflow size_t.
    if (count > SIZE_MAX / sizeof(T)) {
        return nullptr;
    }
    void* block = Conv_aligned_alloc(count * sizeof(T));
    if (block != nullptr) {
        std::memset(block, 0, count * sizeof(T));
    }
    return AlignedPtr<T>(static_cast<T*>(block));
}

// Explicit instantiations, because the template's definition lives only in this file.
template AlignedPtr<float> allocateZeroed<float>(size_t);
template AlignedPtr<int16_t> allocateZeroed<int16_t>(size_t);
template AlignedPtr<unsigned char> allocateZeroed<unsigned char>(size_t);

void* takePlaneBlock(size_t bytes) {
    if (g_keptClosed) {
        return Conv_aligned_alloc(bytes);
    }
    KeptPlanes& kept = keptPlanes();
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        // Searches from the newest block. The shift after a match keeps the list oldest-first with
        // no gaps.
        for (int32_t i = kept.count - 1; i >= 0; --i) {
            if (kept.blocks[i].bytes == bytes) {
                void* block = kept.blocks[i].block;
                for (int32_t j = i; j + 1 < kept.count; ++j) {
                    kept.blocks[j] = kept.blocks[j + 1];
                }
                --kept.count;
                return block;
            }
        }
    }
    return Conv_aligned_alloc(bytes);
}

void returnPlaneBlock(void* block, size_t bytes) {
    if (block == nullptr) {
        return;
    }
    if (g_keptClosed) {
        Conv_aligned_free(block);
        return;
    }
    KeptPlanes& kept = keptPlanes();
    void* released = nullptr;
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        // When the list is full, the oldest block is dropped to make room. It is freed after the
        // lock is released; freeing null does nothing when nothing was dropped.
        if (kept.count == kKeptBlocks) {
            released = kept.blocks[0].block;
            for (int32_t j = 0; j + 1 < kept.count; ++j) {
                kept.blocks[j] = kept.blocks[j + 1];
            }
            --kept.count;
        }
        kept.blocks[kept.count++] = {block, bytes};
    }
    Conv_aligned_free(released);
}

void releaseKeptPlanes() {
    // After the statics are destroyed, the list is already empty.
    if (g_keptClosed) {
        return;
    }
    KeptPlanes& kept = keptPlanes();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    for (int32_t i = 0; i < kept.count; ++i) {
        Conv_aligned_free(kept.blocks[i].block);
    }
    kept.count = 0;
}

}  // namespace vrk::conv
