#pragma once

#include <vrk_seq/vrk_seq_export.h>

#include <memory>

class DmaController;
class MemoryBlock;
class PhysicalAddressList;

// A memory area for frames, split among the data blocks of a sequence.
// Created with the kernel-driver handle of the open card, it is locked for
// DMA and carries its page list and the DMA controller that describes its
// frames to the board.
class VRK_SEQ_EXPORT CineMemory {
  public:
    CineMemory();
    CineMemory(const CineMemory&) = delete;
    CineMemory& operator=(const CineMemory&) = delete;
    virtual ~CineMemory();

    // A plain memory of size bytes; an earlier memory, its lock and its DMA
    // parts go first.
    bool create(int size);
    // The same, locked for DMA through the handle when one is given. False,
    // with no memory, when the lock is refused. Without a handle (a closed
    // card's getWinDriverHandle gives none) the memory is plain: no frame
    // reaches it, getDmaController() is none, and a sequencer refuses to
    // bind or load it while the card is open.
    bool create(int size, void* handle);
    // Unlocks and frees the memory. A DMA controller stays, released, for
    // whoever was handed it, until the next create or the destructor.
    void destroy();
    // Fills the memory with zeros.
    void erase();

    int getSize() const { return m_size; }
    // Counts the memories this object has let go of: whoever split one of
    // them tells it from a memory made anew at the same address.
    unsigned getGeneration() const { return m_generation; }
    unsigned char* getBase() const { return m_base; }
    // None for a memory created without a handle (or whose lock was refused).
    DmaController* getDmaController() const { return m_dmaController.get(); }

  private:
    void dropDmaParts();

    std::unique_ptr<PhysicalAddressList> m_pages;
    std::unique_ptr<DmaController> m_dmaController;
    unsigned char* m_base = nullptr;
    int m_size = 0;
    unsigned m_generation = 0;
    std::unique_ptr<MemoryBlock> m_memory;
};
