/*
 * Run-length codes frames per slot against the last frame delivered in that slot, so a block
 * carries the XOR difference from that frame. One mutex guards the slot frames and the shared work
 * buffer m_work, which grows to the longest frame and is reused. decode only expands runs and
 * touches no slot, so for an encoded frame it returns that difference, not the frame itself.
 */
#include <vrk_utils/OsUtilities.h>
#include <vrk_utils/RLEEncoder.h>
#include <vrk_utils/ScopedOsMutex.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "RunLengthCode.h"

RLEEncoder::RLEEncoder() : m_mutex(OsUtilities::mtx_create()) {}

RLEEncoder::RLEEncoder(const RLEEncoder& other) : m_mutex(OsUtilities::mtx_create()) {
    vrk::ScopedOsMutex lock(other.m_mutex);
    for (int slot = 0; slot < kSlotCount; ++slot) m_previous[slot] = other.m_previous[slot];
}

RLEEncoder& RLEEncoder::operator=(const RLEEncoder& other) {
    if (this == &other)
        return *this;
    // Copy under the source's lock, take over under our own.
    RLEEncoder copy(other);
    vrk::ScopedOsMutex lock(m_mutex);
    // The old slot frames move into copy and are freed when it goes out of scope. Only our own
    // mutex is held here, never both objects' mutexes at once.
    for (int slot = 0; slot < kSlotCount; ++slot) m_previous[slot].swap(copy.m_previous[slot]);
    return *this;
}

RLEEncoder::~RLEEncoder() {
    OsUtilities::mtx_close(m_mutex);
}

bool RLEEncoder::encode(const unsigned char* frame, int length, unsigned char** output,
                        int& outputLength, int slot) {
    if (slot < 0 || slot >= kSlotCount || frame == nullptr || length <= 0 || output == nullptr) {
        return false;
    }
    vrk::ScopedOsMutex lock(m_mutex);
    try {
        const size_t n = static_cast<size_t>(length);
        std::vector<unsigned char>& previous = m_previous[slot];
        if (m_work.size() < n)
            m_work.resize(n);
        // A slot that is new or held a frame of another length codes
        // against zeros.
        vrk::rle::doXor(frame, previous.size() == n ? previous.data() : nullptr, n, m_work.data());

        const uint64_t bits = vrk::rle::EncodedRunLength(m_work.data(), n);
        // The header plus whole 32-bit words. For example, a 2000-byte zero difference splits into
        // runs of 1023 and 977, which is 38 bits, two words and 12 bytes.
        const uint64_t blockLength = vrk::rle::kHeaderBytes + 4 * ((bits + 31) / 32);
        if (blockLength > INT_MAX)
            return false;
        // Reserving before malloc means the only allocation that can throw happens while no block
        // exists. The later assign then fits without reallocating, so a bad_alloc cannot leak
        // block.
        previous.reserve(n);
        auto* block = static_cast<unsigned char*>(std::malloc(blockLength));
        if (block == nullptr)
            return false;
        vrk::rle::RunLengthEncode(m_work.data(), n, block);
        // Only a delivered block moves the slot on, so that the client's
        // reference frame and ours stay the same.
        previous.assign(frame, frame + n);
        *output = block;
        outputLength = static_cast<int>(blockLength);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool RLEEncoder::decode(const unsigned char* block, int blockLength, unsigned char** output,
                        int& outputLength) {
    if (blockLength < 0)
        return false;
    vrk::ScopedOsMutex lock(m_mutex);
    return vrk::rle::RunLengthDecode(block, static_cast<size_t>(blockLength), output, outputLength);
}
