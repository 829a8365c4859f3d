#pragma once

#include <vrk_utils/vrk_utils_export.h>

#include <cstdint>

// An owned byte buffer whose data starts on a 16-byte boundary.
class VRK_UTILS_EXPORT MemoryBlock {
  public:
    MemoryBlock() = default;
    // A copy holds a buffer of its own with the source's bytes.
    MemoryBlock(const MemoryBlock& other);
    MemoryBlock& operator=(const MemoryBlock& other);
    virtual ~MemoryBlock();

    // Releases what the block held, then allocates size zeroed bytes. Null,
    // and an empty block, for a size below 1 or when memory runs out.
    void* Alloc(int size);
    void Free();
    // Sets every byte to fill; false for an empty block.
    bool Clear(int fill);
    // Forget the buffer without releasing it: its new owner took it over.
    void Initialize();
    void Null();

    int GetSize() const { return m_size; }
    unsigned char* Ptr() const { return m_data; }

  private:
    void copyFrom(const MemoryBlock& other);

    int32_t m_size = 0;
    unsigned char* m_data = nullptr;  // m_allocation rounded up to 16 bytes
    void* m_allocation = nullptr;
};
