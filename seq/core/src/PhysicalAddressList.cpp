/*
 * Locks a DMA buffer and keeps the bus-address runs of its pages, so a byte offset into the buffer
 * maps to the address the board sees. Three parallel vectors hold each run's size, its address and
 * its cumulative end offset. create holds the lock until release, the next create or destruction.
 * createSubBlock copies the runs that cover a slice of another list and takes no lock. findRun's
 * binary search over the end offsets serves both lookup and slicing.
 */
#include <vrk_driver/DmaBufferLock.h>
#include <vrk_seq/PhysicalAddressList.h>

#include <algorithm>

PhysicalAddressList::PhysicalAddressList() = default;

PhysicalAddressList::~PhysicalAddressList() {
    release();
}

void PhysicalAddressList::clearRuns() {
    m_sizes.clear();
    m_addresses.clear();
    m_endOffsets.clear();
}

void PhysicalAddressList::append(int address, int size) {
    const int64_t end = m_endOffsets.empty() ? 0 : m_endOffsets.back();
    m_sizes.push_back(size);
    m_addresses.push_back(address);
    m_endOffsets.push_back(static_cast<int32_t>(end + size));
}

bool PhysicalAddressList::create(void* buffer, int size, void* handle) {
    // The old lock is dropped and the runs emptied first, so a failed create leaves an empty list.
    release();
    clearRuns();
    if (buffer == nullptr || size < 1) {
        return false;
    }
    auto lock = vrk::driver::DmaBufferLock::lock(handle, buffer, static_cast<uint32_t>(size));
    if (!lock) {
        return false;
    }
    for (const vrk::driver::DmaBufferLock::PageRun& run : lock->pages()) {
        append(static_cast<int>(run.busAddress), static_cast<int>(run.byteCount));
    }
    m_lock = std::move(lock);
    return true;
}

void PhysicalAddressList::release() {
    m_lock.reset();
}

int PhysicalAddressList::findRun(int offset) const {
    // An offset at or past the last end, or any offset on an empty list, has no run.
    if (offset < 0 || m_endOffsets.empty() || offset >= m_endOffsets.back()) {
        return -1;
    }
    // Run i covers [end(i - 1), end(i)): the first end beyond the offset.
    const auto found = std::upper_bound(m_endOffsets.begin(), m_endOffsets.end(), offset);
    return static_cast<int>(found - m_endOffsets.begin());
}

bool PhysicalAddressList::createSubBlock(const PhysicalAddressList* source, int offset, int size) {
    clearRuns();
    if (source == nullptr || size < 1 || offset < 0) {
        return false;
    }
    const int64_t stop = int64_t{offset} + size;
    if (source->m_endOffsets.empty() || stop > source->m_endOffsets.back()) {
        return false;
    }
    int run = source->findRun(offset);
    const int runStart = run == 0 ? 0 : source->m_endOffsets[static_cast<size_t>(run) - 1];
    int64_t covered = offset;
    // Only the first run is entered part-way, and each later one is taken from its start. With
    // source ends 4096 and 12288, offset 4000 and size 200 give two runs: 96 bytes at address[0] +
    // 4000, then 104 bytes at address[1].
    int skip = offset - runStart;
    while (covered < stop) {
        const int available = source->m_sizes[static_cast<size_t>(run)] - skip;
        const int take = static_cast<int>(std::min<int64_t>(available, stop - covered));
        append(source->m_addresses[static_cast<size_t>(run)] + skip, take);
        covered += take;
        skip = 0;
        ++run;
    }
    return true;
}

int PhysicalAddressList::getPhysicalAddress(int offset) const {
    if (offset < 0) {
        // A negative offset comes back unchanged rather than as -1.
        return offset;
    }
    const int run = findRun(offset);
    if (run < 0) {
        return -1;
    }
    const int runStart = run == 0 ? 0 : m_endOffsets[static_cast<size_t>(run) - 1];
    // With ends 4096 and 12288, offset 5000 falls in run 1 and maps to that run's address plus
    // 904.
    return m_addresses[static_cast<size_t>(run)] + (offset - runStart);
}

int PhysicalAddressList::getNextIncrementalPhysicalAddress(int* run, int* offsetInRun,
                                                           int step) const {
    if (run == nullptr || offsetInRun == nullptr) {
        return -1;
    }
    const int count = getAddrIndex();
    // The step is added in 64 bits and carried through as many whole runs as it spans; a negative
    // run index restarts at run 0.
    int64_t inRun = int64_t{*offsetInRun} + step;
    int r = std::max(*run, 0);
    while (r < count && inRun >= m_sizes[static_cast<size_t>(r)]) {
        inRun -= m_sizes[static_cast<size_t>(r)];
        ++r;
    }
    *run = r;
    *offsetInRun = static_cast<int>(inRun);
    // Past the last run the cursor is still stored, pointing beyond the list, and -1 is returned.
    if (r >= count) {
        return -1;
    }
    return m_addresses[static_cast<size_t>(r)] + static_cast<int>(inRun);
}

int PhysicalAddressList::getPageSize(int i) const {
    // Out-of-range indices give 0, not -1.
    return i >= 0 && i < getAddrIndex() ? m_sizes[static_cast<size_t>(i)] : 0;
}

int PhysicalAddressList::getPageAddress(int i) const {
    return i >= 0 && i < getAddrIndex() ? m_addresses[static_cast<size_t>(i)] : 0;
}

int PhysicalAddressList::getAddrIndex() const {
    return static_cast<int>(m_addresses.size());
}

int PhysicalAddressList::getOffetIndex() const {
    return static_cast<int>(m_endOffsets.size());
}
