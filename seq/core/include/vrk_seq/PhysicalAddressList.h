#pragma once

#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vrk::driver {
class DmaBufferLock;
}

// The physical page runs of a buffer locked for bus-master DMA, in memory
// order: per run its size, its bus address and the offset at which it ends.
// A list made by create holds the lock until release; a sub-block made by
// createSubBlock only describes part of another list and locks nothing.
class VRK_SEQ_EXPORT PhysicalAddressList {
  public:
    PhysicalAddressList();
    PhysicalAddressList(const PhysicalAddressList&) = delete;
    PhysicalAddressList& operator=(const PhysicalAddressList&) = delete;
    virtual ~PhysicalAddressList();

    // Locks size bytes at buffer through the kernel-driver handle of the open
    // card and records the runs the kernel device gives back. An earlier lock
    // is released first. False, with an empty list, when the lock is refused.
    bool create(void* buffer, int size, void* handle);
    // Releases the lock, when there is one; the runs stay readable.
    void release();

    // The bytes [offset, offset + size) of the source as runs. False, with an
    // empty list, when that range does not lie inside the source.
    bool createSubBlock(const PhysicalAddressList* source, int offset, int size);

    // Bus address of the byte at offset; a negative offset is returned as it
    // is, an offset past the end gives -1.
    int getPhysicalAddress(int offset) const;
    // Steps offsetInRun forward by step bytes, moving on to later runs as
    // the steps cross their ends, and returns the bus address reached; -1
    // (with run at the run count) when the steps leave the list.
    int getNextIncrementalPhysicalAddress(int* run, int* offsetInRun, int step) const;

    // Size or bus address of run i; 0 for an index that holds no run.
    int getPageSize(int i) const;
    int getPageAddress(int i) const;
    // Number of runs, and of run end offsets (the same).
    int getAddrIndex() const;
    int getOffetIndex() const;

  private:
    // Index of the run that holds the offset; -1 when none does.
    int findRun(int offset) const;
    void append(int address, int size);
    void clearRuns();

    std::vector<int32_t> m_sizes;
    std::vector<int32_t> m_addresses;
    std::vector<int32_t> m_endOffsets;
    std::unique_ptr<vrk::driver::DmaBufferLock> m_lock;  // none when nothing is locked
};
