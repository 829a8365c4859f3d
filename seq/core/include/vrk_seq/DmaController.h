#pragma once

#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <memory>
#include <vector>

class PhysicalAddressList;

// One image space's area in the frame memory.
struct dmaBlock {
    int32_t kind;         // image space kind; 0 for the custom sequence
    int32_t frameStride;  // bytes from one frame of the block to the next
    int32_t startOffset;  // byte offset of the block's area in the frame memory
};

// One contiguous piece of a frame, as it lies in frame 0.
struct dmaPreTransfer {
    int32_t offset;  // byte offset in the frame memory
    int32_t size;    // bytes
    uint8_t block;   // index into the blocks; kNoBlock = none
};

// One scatter-gather descriptor of the bridge's DMA channel, as the board
// reads it from host memory.
struct DmaDescriptor {
    uint32_t pciAddress;    // bus address of the bytes
    uint32_t localAddress;  // the board's data window
    uint32_t byteCount;
    uint32_t next;  // bits 4-31 the next descriptor's bus address; bits 0-3 the flags below
};
static_assert(sizeof(DmaDescriptor) == 16);

// Turns a sequence's description of its frames (blocks and pre-transfers)
// into the descriptor chain the board walks, locks the chain itself and
// links it into a ring for a run.
class VRK_SEQ_EXPORT DmaController {
  public:
    static constexpr uint8_t kNoBlock = 0xFF;
    static constexpr uint32_t kLocalAddress = 0x2000000;
    // Descriptor flag bits.
    static constexpr uint32_t kInHostMemory = 0x1;
    static constexpr uint32_t kEndOfChain = 0x2;
    static constexpr uint32_t kInterrupt = 0x4;
    static constexpr uint32_t kToHost = 0x8;

    DmaController();
    DmaController(const DmaController&) = delete;
    DmaController& operator=(const DmaController&) = delete;
    virtual ~DmaController();

    // Binds the page list of the frame memory; false without a handle.
    bool create(PhysicalAddressList* pages, void* handle, unsigned char* base, int size);

    bool addBlock(int kind, int frameStride, int startOffset);
    // Adds size bytes to the frame description of the block of that kind
    // (the match chosen by setSpecificBlockIndex). Consecutive pieces of a
    // block merge.
    bool addPreTransfer(int size, int kind, bool tagged, int extra);
    void setUserTransfer(bool on, int pciAddress, int byteCount);
    void setFrameCount(int frames);
    int getNumFrames() const;
    void setSpecificBlockIndex(int index);
    // Refuses every later addPreTransfer until deleteAll.
    void cancelRemainingTransfers();
    // A copy of the list; the records stay the controller's.
    std::vector<dmaPreTransfer*> getPreTransfers() const;

    // Builds the descriptor chain for every frame anew. False, with no chain
    // left, when there is nothing to describe or a piece does not lie inside
    // the frame memory.
    bool finishDMA();
    // Appends the descriptors of size bytes at offset of the frame memory.
    bool addTransfer(int offset, int localAddress, int size, bool interruptAtEnd, int flags,
                     bool advanceLocal);
    // Locks the chain, links its descriptors and either closes it into a
    // ring (loop) or ends it. An empty chain is not locked, and its first
    // DMA address stays 0.
    void setupforTransfer(bool loop);
    // Unlocks the chain; called after the board has stopped.
    void release();
    // Forgets the chain and the whole frame description.
    void deleteAll();

    // Bus address of the first descriptor with bit 0 set; 0 without a
    // chain set up for transfer.
    int getFirstDMAAddr() const;
    int getDescriptorCount() const { return static_cast<int>(m_descriptors.size()); }
    const DmaDescriptor* getDescriptors() const { return m_descriptors.data(); }

  private:
    // Finds the block of that kind chosen by the specific block index.
    int findBlock(int kind) const;
    bool addFrameTransfers();

    std::unique_ptr<PhysicalAddressList> m_arrayPages;  // lock of the descriptor array
    std::vector<DmaDescriptor> m_descriptors;
    PhysicalAddressList* m_pages = nullptr;  // of the frame memory; lent
    int32_t m_firstDmaAddress = 0;
    void* m_handle = nullptr;
    std::vector<std::unique_ptr<dmaPreTransfer>> m_preTransfers;
    std::vector<std::unique_ptr<dmaBlock>> m_blocks;
    unsigned char* m_base = nullptr;
    int32_t m_size = 0;
    int32_t m_specificBlockIndex = 0;
    bool m_cancel = false;
    int32_t m_frameCount = 0;
    bool m_userTransfer = false;
    int32_t m_userPciAddress = 0;
    int32_t m_userByteCount = 0;
};
