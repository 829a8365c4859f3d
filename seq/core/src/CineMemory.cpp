/*
 * Allocates the acquisition buffer through a MemoryBlock and, when a driver handle is given,
 * builds a physical page list and a DMA controller over it. The controller refers to the page
 * list, so it is always released and destroyed first. destroy releases the buffer but keeps the
 * DMA objects; dropDmaParts deletes them.
 */
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/PhysicalAddressList.h>
#include <vrk_utils/MemoryBlock.h>

#include <cstring>

CineMemory::CineMemory() : m_memory(std::make_unique<MemoryBlock>()) {}

CineMemory::~CineMemory() {
    destroy();
    dropDmaParts();
}

void CineMemory::dropDmaParts() {
    // The controller's chain refers to the page list: it goes first.
    m_dmaController.reset();
    m_pages.reset();
}

bool CineMemory::create(int size) {
    return create(size, nullptr);
}

// Without a handle only the memory is allocated. If the page list or controller cannot be created,
// the buffer is freed again and false is returned.
bool CineMemory::create(int size, void* handle) {
    // No lock may outlive the buffer it covers.
    destroy();
    dropDmaParts();
    if (!m_memory) {
        return false;
    }
    m_base = static_cast<unsigned char*>(m_memory->Alloc(size));
    if (m_base == nullptr) {
        return false;
    }
    m_size = size;
    if (handle == nullptr) {
        return true;
    }
    auto pages = std::make_unique<PhysicalAddressList>();
    auto controller = std::make_unique<DmaController>();
    if (!pages->create(m_base, m_size, handle) ||
        !controller->create(pages.get(), handle, m_base, m_size)) {
        // The local pointers are destroyed in reverse order, so the controller still goes before
        // the pages.
        destroy();
        return false;
    }
    m_pages = std::move(pages);
    m_dmaController = std::move(controller);
    return true;
}

// Counts up on every call, even when nothing was allocated.
void CineMemory::destroy() {
    if (m_dmaController) {
        m_dmaController->release();
    }
    if (m_pages) {
        m_pages->release();
    }
    if (m_memory) {
        m_memory->Free();
    }
    m_base = nullptr;
    m_size = 0;
    ++m_generation;
}

void CineMemory::erase() {
    if (m_base != nullptr && m_size > 0) {
        std::memset(m_base, 0, static_cast<size_t>(m_size));
    }
}
