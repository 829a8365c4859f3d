/*
 * Owns one zero-filled heap buffer whose usable start is aligned to 16 bytes. m_allocation keeps
 * the pointer from malloc so it can be freed, while m_data is the aligned start. Copies duplicate
 * the bytes into a fresh allocation after releasing the old one.
 */
#include <vrk_utils/MemoryBlock.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kAlignment = 16;

}  // namespace

MemoryBlock::MemoryBlock(const MemoryBlock& other) {
    copyFrom(other);
}

MemoryBlock& MemoryBlock::operator=(const MemoryBlock& other) {
    if (this != &other)
        copyFrom(other);
    return *this;
}

MemoryBlock::~MemoryBlock() {
    Free();
}

void MemoryBlock::copyFrom(const MemoryBlock& other) {
    Free();
    if (other.m_data == nullptr || other.m_size < 1)
        return;
    if (Alloc(other.m_size) != nullptr)
        std::memcpy(m_data, other.m_data, m_size);
}

void* MemoryBlock::Alloc(int size) {
    Free();
    if (size < 1)
        return nullptr;
    // size_t arithmetic: the alignment slack must not wrap a large int size.
    void* allocation = std::malloc(static_cast<size_t>(size) + kAlignment);
    if (allocation == nullptr)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(allocation);
    // Bytes to skip up to the next multiple of 16: an allocation at an address ending in 8 skips
    // 8, and one already aligned skips 0. The 16 extra bytes allocated always cover the skip.
    const size_t slack = (kAlignment - start % kAlignment) % kAlignment;
    m_allocation = allocation;
    m_data = static_cast<unsigned char*>(allocation) + slack;
    m_size = size;
    std::memset(m_data, 0, static_cast<size_t>(size));
    return m_data;
}

void MemoryBlock::Free() {
    std::free(m_allocation);
    Initialize();
}

bool MemoryBlock::Clear(int fill) {
    if (m_size == 0 || m_data == nullptr)
        return false;
    std::memset(m_data, static_cast<unsigned char>(fill), static_cast<size_t>(m_size));
    return true;
}

void MemoryBlock::Initialize() {
    m_size = 0;
    m_data = nullptr;
    m_allocation = nullptr;
}

// Forgets the buffer without freeing it, so this object no longer releases that memory.
void MemoryBlock::Null() {
    Initialize();
}
