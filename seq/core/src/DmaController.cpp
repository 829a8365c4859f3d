/*
 * Builds the descriptor chain that copies acquired frames from the board's local memory into the
 * host buffer. The expected order is: create with the page list and handle, addBlock for each line
 * kind, addPreTransfer for each piece of a frame, setFrameCount, then finishDMA to turn the pieces
 * into descriptors, and setupforTransfer to link them by physical address. getFirstDMAAddr then
 * gives the chain's start. deleteAll clears the layout; release unmaps only the descriptor array.
 */
#include <vrk_seq/DmaController.h>
#include <vrk_seq/PhysicalAddressList.h>
#include <vrk_utils/DataBlock.h>

namespace {

// The chain grows in steps of this many descriptors.
constexpr size_t kDescriptorStep = 1000;
constexpr int kDescriptorBytes = static_cast<int>(sizeof(DmaDescriptor));
constexpr int kBlankLine = 7;
constexpr int kColourLine = 1;

}  // namespace

DmaController::DmaController() = default;

DmaController::~DmaController() {
    deleteAll();
    release();
}

bool DmaController::create(PhysicalAddressList* pages, void* handle, unsigned char* base,
                           int size) {
    if (handle == nullptr) {
        return false;
    }
    release();
    m_pages = pages;
    m_handle = handle;
    m_base = base;
    m_size = size;
    m_descriptors.clear();
    m_descriptors.reserve(kDescriptorStep);
    m_frameCount = 0;
    return true;
}

bool DmaController::addBlock(int kind, int frameStride, int startOffset) {
    m_blocks.push_back(std::make_unique<dmaBlock>(dmaBlock{kind, frameStride, startOffset}));
    return true;
}

// Returns the m_specificBlockIndex-th block of that kind, counting from 0. For example, with block
// kinds [1, 2, 1] and index 1, kind 1 gives block 2; -1 is returned when there are not that many.
int DmaController::findBlock(int kind) const {
    int matches = 0;
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        if (m_blocks[b]->kind == kind) {
            if (matches == m_specificBlockIndex) {
                return static_cast<int>(b);
            }
            ++matches;
        }
    }
    return -1;
}

// Records where one piece of a line lands in a frame. It returns false for a zero size or after
// cancelRemainingTransfers. A blank line is accepted without recording anything.
bool DmaController::addPreTransfer(int size, int kind, bool tagged, int extra) {
    if (size == 0 || m_cancel) {
        return false;
    }
    const int tag = DataBlock::GetTagSize();
    const int b = findBlock(kind);
    if (b < 0 || b >= kNoBlock) {
        return kind == kBlankLine;
    }
    if (kind == kBlankLine) {
        return true;
    }
    const dmaBlock& block = *m_blocks[static_cast<size_t>(b)];
    int start = block.startOffset;
    if (kind == kColourLine) {
        // Colour pieces sit at a caller-given offset inside their block. Other pieces follow the
        // last piece recorded for the same block, or start at the block's start.
        start += extra;
    } else {
        for (auto it = m_preTransfers.rbegin(); it != m_preTransfers.rend(); ++it) {
            if ((*it)->block == b) {
                start = (*it)->offset + (*it)->size;
                break;
            }
        }
    }
    if (tagged) {
        size += tag;
    } else if (kind == kColourLine) {
        start += tag;  // the piece leaves the tag in front of it alone
    }
    if (!m_preTransfers.empty()) {
        dmaPreTransfer& last = *m_preTransfers.back();
        // A piece that begins where the previous one ends in the same block extends it. For
        // example, a piece at 0 of 256 bytes followed by an untagged 256-byte piece starting at
        // 256 becomes one piece of 512 bytes.
        if (last.block == b && last.offset + last.size == start) {
            last.size += size;
            return true;
        }
    }
    m_preTransfers.push_back(
        std::make_unique<dmaPreTransfer>(dmaPreTransfer{start, size, static_cast<uint8_t>(b)}));
    return true;
}

void DmaController::setUserTransfer(bool on, int pciAddress, int byteCount) {
    m_userTransfer = on;
    m_userPciAddress = pciAddress;
    m_userByteCount = byteCount;
}

void DmaController::setFrameCount(int frames) {
    m_frameCount = frames;
}

int DmaController::getNumFrames() const {
    return m_frameCount;
}

void DmaController::setSpecificBlockIndex(int index) {
    m_specificBlockIndex = index;
}

void DmaController::cancelRemainingTransfers() {
    m_cancel = true;
}

std::vector<dmaPreTransfer*> DmaController::getPreTransfers() const {
    std::vector<dmaPreTransfer*> copy;
    copy.reserve(m_preTransfers.size());
    for (const auto& p : m_preTransfers) {
        copy.push_back(p.get());
    }
    return copy;
}

// Splits the host range from offset over size bytes into its physically contiguous runs and adds
// one descriptor per run. The local address either advances by each run's size or stays the same
// for every run. The interrupt bit goes on the last descriptor only.
bool DmaController::addTransfer(int offset, int localAddress, int size, bool interruptAtEnd,
                                int flags, bool advanceLocal) {
    if (m_handle == nullptr || m_pages == nullptr) {
        return false;
    }
    PhysicalAddressList runs;
    if (!runs.createSubBlock(m_pages, offset, size)) {
        return false;
    }
    const size_t n = static_cast<size_t>(runs.getAddrIndex());
    // Keeps spare room so that adding many transfers reallocates rarely.
    if (m_descriptors.capacity() < m_descriptors.size() + n + 10) {
        m_descriptors.reserve(m_descriptors.size() + n + kDescriptorStep);
    }
    uint32_t local = static_cast<uint32_t>(localAddress);
    for (size_t i = 0; i < n; ++i) {
        const int runSize = runs.getPageSize(static_cast<int>(i));
        m_descriptors.push_back(DmaDescriptor{
            static_cast<uint32_t>(runs.getPageAddress(static_cast<int>(i))), local,
            static_cast<uint32_t>(runSize), static_cast<uint32_t>(flags) | kInHostMemory});
        if (advanceLocal) {
            local += static_cast<uint32_t>(runSize);
        }
    }
    if (interruptAtEnd && !m_descriptors.empty()) {
        m_descriptors.back().next |= kInterrupt;
    }
    return true;
}

bool DmaController::addFrameTransfers() {
    if (m_blocks.empty() || m_frameCount <= 0 || m_preTransfers.empty()) {
        return false;
    }
    if (m_preTransfers.size() == 1) {
        // The frames of a one-piece sequence lie back to back: one transfer
        // covers them all.
        const dmaPreTransfer& p = *m_preTransfers.front();
        const int64_t bytes = int64_t{p.size} * m_frameCount;
        if (p.block == kNoBlock || bytes > INT32_MAX) {
            return false;
        }
        return addTransfer(p.offset, kLocalAddress, static_cast<int>(bytes), false, kToHost, false);
    }
    // Each frame repeats every piece, shifted by the block's frame stride, or by the piece's own
    // size when it has no block. For example, a piece at 1024 with stride 65536 lands at 132096 in
    // frame 2. Offsets past INT32_MAX stop the build.
    for (int f = 0; f < m_frameCount; ++f) {
        for (const auto& p : m_preTransfers) {
            const int stride = p->block == kNoBlock ? p->size : m_blocks[p->block]->frameStride;
            const int64_t offset = p->offset + int64_t{f} * stride;
            if (offset > INT32_MAX || !addTransfer(static_cast<int>(offset), kLocalAddress, p->size,
                                                   false, kToHost, false)) {
                return false;
            }
        }
    }
    return true;
}

bool DmaController::finishDMA() {
    if (m_handle == nullptr) {
        return false;
    }
    // A reload describes the frames anew: the chain of an earlier load must
    // not stay in front of it.
    release();
    m_descriptors.clear();
    m_firstDmaAddress = 0;
    // A user transfer replaces the whole frame layout with one descriptor from the given PCI
    // address.
    if (m_userTransfer) {
        m_descriptors.push_back(DmaDescriptor{static_cast<uint32_t>(m_userPciAddress),
                                              kLocalAddress, static_cast<uint32_t>(m_userByteCount),
                                              kToHost | kInHostMemory});
        return true;
    }
    if (!addFrameTransfers()) {
        // On failure no partial chain is left for setupforTransfer to link.
        m_descriptors.clear();
        return false;
    }
    return true;
}

// Maps the descriptor array and writes each next field. That field gets the physical address of
// the following descriptor, the first one when looping, or the end marker on the last. Adding
// descriptors afterwards could move the vector away from the pages mapped here. If mapping fails,
// the first address stays 0.
void DmaController::setupforTransfer(bool loop) {
    release();
    m_firstDmaAddress = 0;
    if (m_descriptors.empty()) {
        return;
    }
    // The descriptors sit in one allocation aligned for their type, so every
    // one starts on a 16-byte boundary as the bridge requires.
    auto pages = std::make_unique<PhysicalAddressList>();
    const int bytes = static_cast<int>(m_descriptors.size()) * kDescriptorBytes;
    if (!pages->create(m_descriptors.data(), bytes, m_handle)) {
        return;
    }
    const size_t count = m_descriptors.size();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t flags = m_descriptors[i].next & (kInHostMemory | kInterrupt | kToHost);
        uint32_t next = 0;
        if (i + 1 < count) {
            next = static_cast<uint32_t>(
                pages->getPhysicalAddress(static_cast<int>(i + 1) * kDescriptorBytes));
        } else if (loop) {
            next = static_cast<uint32_t>(pages->getPhysicalAddress(0));
        } else {
            next = kEndOfChain;
        }
        // The low four address bits are dropped and the kept flags take their place; only the end
        // marker survives from the address.
        m_descriptors[i].next = (next & ~0xFu) | (next & kEndOfChain) | flags;
    }
    // The start address carries the host-memory flag just as every next field does.
    m_firstDmaAddress = pages->getPhysicalAddress(0) | static_cast<int>(kInHostMemory);
    m_arrayPages = std::move(pages);
}

void DmaController::release() {
    if (m_arrayPages) {
        m_arrayPages->release();
        m_arrayPages.reset();
    }
}

// The mapped descriptor array is not released here; the destructor calls release after this.
void DmaController::deleteAll() {
    m_descriptors.clear();
    m_firstDmaAddress = 0;
    m_preTransfers.clear();
    m_blocks.clear();
    m_specificBlockIndex = 0;
    m_cancel = false;
    m_frameCount = 0;
}

int DmaController::getFirstDMAAddr() const {
    return m_firstDmaAddress;
}
