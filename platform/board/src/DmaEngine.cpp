/*
 * Simulates DMA channel 0 of the board. A write to the control/status register that raises the
 * start bit while enable is set loads the first descriptor and wakes a worker thread. The worker
 * pours one precomposed frame into host memory along a chain of descriptors, once per frame period
 * or once per granted step. start() composes the frame from a snapshot of the rayline table and
 * resets the chain state. work() paces frames and calls makeFrame(), which calls pour() and then
 * writes each frame-number tag with a release store. All engine state shared with the worker sits
 * under m_mutex.
 */
#include <vrk_board/BoardAddressMap.h>
#include <vrk_board/BoardMap.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_board/SimulatedBoard.h>
#include <vrk_board/TableMemories.h>
#include <vrk_pci/KernelDevice.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace vrk::board {
namespace {

// Bits of the channel's control/status register: enable, start (acted on at its rising edge),
// abort, and the done flag that reads report.
constexpr uint32_t kCsrEnable = 0x01;
constexpr uint32_t kCsrStart = 0x02;
constexpr uint32_t kCsrAbort = 0x04;
constexpr uint32_t kCsrDone = 0x10;
// Bit of the channel's mode register that start() requires; without it a start is recorded as an
// anomaly and ignored.
constexpr uint32_t kModeChained = 0x200;
// Bit of a descriptor's fourth word that ends the chain; otherwise that word, with its low four
// bits masked off, is the next descriptor's bus address.
constexpr uint32_t kEndOfChain = 0x02;
// A descriptor is four 32-bit words: pour() reads word 0 as the target bus address, word 2 as the
// byte count and word 3 as the next pointer and end flag.
constexpr uint32_t kDescriptorBytes = 16;
// A chain that runs through this many empty descriptors in a row goes nowhere.
constexpr int kEmptyDescriptorLimit = 100000;
// However short a sequence, frames come no faster than this.
constexpr auto kShortestFrame = std::chrono::microseconds(100);
// How long step() waits for the worker before giving up.
constexpr auto kStepTimeout = std::chrono::seconds(60);

// Formats an address for anomaly text in upper-case hex with a 0x prefix; 16 characters hold the
// longest, 0xFFFFFFFF, with its terminator.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Converts the plan's ticks to time at 25 ns each, clamped below at kShortestFrame: 2000 ticks
// give 50 µs and so become 100 µs; 40000 ticks give 1 ms.
std::chrono::steady_clock::duration framePeriod(const FramePlan& plan) {
    const auto period = std::chrono::nanoseconds(plan.ticks * 25);
    return std::max<std::chrono::steady_clock::duration>(period, kShortestFrame);
}

// Stores a frame number after the frame's data: with release ordering, so
// that whoever sees the number sees the data. A tag split across pages is
// stored byte by byte, each byte a release store of its own, so that seeing
// any of its bytes is seeing the data.
void storeTag(uint8_t* const bytes[FrameGenerator::kTagBytes], uint32_t value) {
    // The fast path needs the four byte pointers to be consecutive and the first aligned, so that
    // one 32-bit atomic store covers the whole tag.
    const bool together = bytes[0] != nullptr && bytes[1] == bytes[0] + 1 &&
                          bytes[2] == bytes[0] + 2 && bytes[3] == bytes[0] + 3;
    if (together && reinterpret_cast<uintptr_t>(bytes[0]) % alignof(uint32_t) == 0) {
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(bytes[0]))
            .store(value, std::memory_order_release);
        return;
    }
    // Otherwise each byte gets its share of the value, low byte first; null entries are tag bytes
    // pour() did not place in memory this frame and are skipped.
    for (uint32_t i = 0; i < FrameGenerator::kTagBytes; ++i) {
        if (bytes[i] != nullptr) {
            std::atomic_ref<uint8_t>(*bytes[i]).store(static_cast<uint8_t>(value >> (8 * i)),
                                                      std::memory_order_release);
        }
    }
}

}  // namespace

// Step mode is read from the board config once, here; in it frames are made only as step() grants
// them.
DmaEngine::DmaEngine(SimulatedBoard& board, const TableMemories& memories)
    : m_board(board), m_memories(memories), m_stepMode(board.state().config.stepFrames) {}

// m_quit and m_active change under the lock before both condition variables are notified, so the
// worker leaves any wait and a blocked step() returns; only then is the worker joined.
DmaEngine::~DmaEngine() {
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
        m_active = false;
    }
    m_wake.notify_all();
    m_progress.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

// Only the control/status register is claimed; the mode and descriptor pointer registers are read
// from the board's stored values when the channel starts.
void DmaEngine::claim(BoardMap& map, int) {
    map.claimLocalConfig(*this, kDmaCsr0, BoardMap::ReadWrite);
}

bool DmaEngine::readLocalConfig(BoardState& state, uint32_t, uint32_t& value) {
    const auto stored = state.localConfig.find(kDmaCsr0);
    const uint32_t written = stored == state.localConfig.end() ? 0 : stored->second;
    const std::lock_guard lock(m_mutex);
    // Enable reads back as last written, start and abort always read zero, and done is set
    // whenever the channel is not running.
    value = (written & kCsrEnable) | (m_active ? 0 : kCsrDone);
    return true;
}

void DmaEngine::localConfigWritten(BoardState& state, uint32_t, uint32_t value, uint32_t previous) {
    // Abort wins over start in the same write; start acts only on a 0-to-1 edge of the start bit
    // while enable is set, so rewriting a set start bit does nothing.
    if ((value & kCsrAbort) != 0) {
        halt();
    } else if ((value & kCsrEnable) != 0 && rose(value, previous, kCsrStart)) {
        start(state);
    }
}

void DmaEngine::localReset() {
    // Reset stops the channel like an abort and is counted as one if the channel was running.
    halt();
}

void DmaEngine::start(BoardState& state) {
    const auto mode = state.localConfig.find(kDmaMode0);
    if (mode == state.localConfig.end() || (mode->second & kModeChained) == 0) {
        state.recordAnomaly("DMA channel 0 started outside chained mode");
        return;
    }
    const auto pointer = state.localConfig.find(kDmaDpr0);
    // A descriptor pointer register never written reads as address 0.
    const uint32_t first = pointer == state.localConfig.end() ? 0 : pointer->second;

    // The whole rayline table is copied word by word, so the plan is read from one snapshot.
    std::vector<uint32_t> rayline(m_memories.size(TableMemories::Rayline));
    for (uint32_t i = 0; i < rayline.size(); ++i) {
        rayline[i] = m_memories.word(TableMemories::Rayline, i);
    }
    FramePlan plan = FrameGenerator::readPlan(state.config.generation, rayline);
    // An empty plan is recorded but does not stop the start; makeFrame() then writes nothing each
    // period.
    if (plan.empty()) {
        state.recordAnomaly("DMA started without a rayline table that makes frames");
    }
    // Frames of one sequence differ only in their tags, which the channel
    // stores apart from the rest: one frame composed now serves the whole
    // run, and each frame costs no more than the memory it is written to.
    std::vector<uint8_t> frame;
    std::vector<size_t> tagOffsets;
    // The tags carry frame number 0 here; makeFrame() writes each frame's own number over them
    // through storeTag().
    FrameGenerator::composeFrame(plan, 0, frame, tagOffsets);

    const std::lock_guard lock(m_mutex);
    if (m_active) {
        state.recordAnomaly("DMA channel 0 started while it runs");
        return;
    }
    m_plan = std::move(plan);
    m_frame = std::move(frame);
    m_tagOffsets = std::move(tagOffsets);
    // One slot per tag byte, filled by pour() with the host address where that byte landed.
    m_tagBytes.assign(m_tagOffsets.size() * FrameGenerator::kTagBytes, nullptr);
    // Descriptors lie on 16-byte boundaries: the low four bits are dropped, so a pointer of 0x1234
    // loads the descriptor at 0x1230.
    m_descriptorAddress = first & ~0xFu;
    m_haveDescriptor = false;
    m_descriptorOffset = 0;
    m_chainEnded = false;
    m_frameNumber = 0;
    m_frames = 0;
    m_grants = 0;
    // The channel loads its first descriptor as it starts: one it cannot
    // reach leaves it stopped, its done bit set.
    if (!fetchDescriptor(state)) {
        return;
    }
    // fetchDescriptor() clears m_active on failure, so it is set only after the first descriptor
    // is loaded.
    m_active = true;
    ++m_starts;
    // The first frame comes one period after the start, not at once.
    m_deadline = std::chrono::steady_clock::now() + framePeriod(m_plan);
    // One worker is created at the first start and reused by later ones; while the channel is idle
    // it waits on m_wake.
    if (!m_worker.joinable()) {
        m_worker = std::thread(&DmaEngine::work, this);
    }
    m_wake.notify_all();
}

void DmaEngine::halt() {
    {
        const std::lock_guard lock(m_mutex);
        // Only a running channel is counted as aborted; the notifications wake the worker from its
        // deadline wait and release any step() caller.
        if (!m_active) {
            return;
        }
        m_active = false;
        ++m_aborts;
    }
    m_wake.notify_all();
    m_progress.notify_all();
}

void DmaEngine::work() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        // Idle, or in step mode with no frames granted: sleep until start(), step(), halt() or the
        // destructor notifies.
        if (!m_active || (m_stepMode && m_grants == 0)) {
            m_wake.wait(lock);
            continue;
        }
        // In free-running mode this waits for the deadline; a true result means the channel
        // stopped or the engine is quitting, so the loop checks again instead of making a frame.
        if (!m_stepMode &&
            m_wake.wait_until(lock, m_deadline, [this] { return m_quit || !m_active; })) {
            continue;
        }
        // The board's lock comes first: the handlers that start and stop the
        // channel hold it when they take the engine's.
        lock.unlock();
        {
            const std::lock_guard boardLock(m_board.mutex());
            const std::lock_guard engineLock(m_mutex);
            // State is checked again because it can change while no lock is held.
            if (!m_quit && m_active && (!m_stepMode || m_grants > 0)) {
                makeFrame(m_board.state());
                if (m_stepMode) {
                    --m_grants;
                } else {
                    // The deadline moves one period past the last one to keep a steady rate, but
                    // never into the past: after a stall of several periods, frames resume from
                    // now rather than bursting to catch up.
                    m_deadline = std::max(m_deadline + framePeriod(m_plan),
                                          std::chrono::steady_clock::now());
                }
            }
        }
        // Wakes step() callers so they check the remaining grants.
        m_progress.notify_all();
        lock.lock();
    }
}

// Grants frames and blocks until they are used, the channel stops, or kStepTimeout passes. It
// returns the frames actually written, which can be fewer than granted; leftover grants are
// cancelled so they do not carry into a later call.
int DmaEngine::step(int frames) {
    std::unique_lock lock(m_mutex);
    if (!m_active || frames <= 0) {
        return 0;
    }
    const uint64_t before = m_frames;
    m_grants += frames;
    m_wake.notify_all();
    m_progress.wait_for(lock, kStepTimeout,
                        [this] { return m_grants == 0 || !m_active || m_quit; });
    m_grants = 0;
    return static_cast<int>(m_frames - before);
}

void DmaEngine::makeFrame(BoardState& state) {
    // The board sends frames only while it runs: bit 0 of the main register
    // set, bit 1 clear.
    if ((state.mainRegister() & 3) != 1 || m_plan.empty()) {
        return;
    }
    // Clearing the slots keeps a tag byte this frame did not place from being written through last
    // frame's pointer.
    std::fill(m_tagBytes.begin(), m_tagBytes.end(), nullptr);
    // pour() resumes where the last frame left the chain, so successive frames fill successive
    // descriptors; on failure it has already stopped the channel.
    if (!pour(state, m_frame.data(), m_frame.size(), 0, m_tagOffsets, m_tagBytes)) {
        return;
    }
    for (size_t t = 0; t < m_tagOffsets.size(); ++t) {
        storeTag(&m_tagBytes[t * FrameGenerator::kTagBytes], m_frameNumber);
    }
    ++m_frames;
    // Frame numbers wrap at kFrameNumbers, returning to 0.
    m_frameNumber = (m_frameNumber + 1) % FrameGenerator::kFrameNumbers;
    // The frame that reached the end of the chain stops the channel, whether or not all of it fit;
    // done then reads set.
    if (m_chainEnded) {
        m_active = false;
    }
}

bool DmaEngine::fetchDescriptor(BoardState& state) {
    const auto kernel = state.kernel.lock();
    // The descriptor's 16 bytes must map through the kernel device into memory locked for DMA; if
    // there is no kernel, the channel stops the same way.
    const void* host = kernel ? kernel->busToHost(m_descriptorAddress, kDescriptorBytes) : nullptr;
    if (host == nullptr) {
        fault(state, "DMA descriptor at " + hex(m_descriptorAddress) +
                         " lies outside memory locked for DMA");
        return false;
    }
    // A fresh descriptor is consumed from its first byte.
    std::memcpy(m_descriptor, host, kDescriptorBytes);
    m_haveDescriptor = true;
    m_descriptorOffset = 0;
    return true;
}

// Writes count bytes of the frame along the chain, resuming at m_descriptorOffset inside the
// current descriptor; offset places bytes within the frame only to find tags. It returns false on
// any fault and true when the chain ends early, with fewer bytes written.
bool DmaEngine::pour(BoardState& state, const uint8_t* bytes, size_t count, size_t offset,
                     const std::vector<size_t>& tagOffsets, std::vector<uint8_t*>& tagBytes) {
    const auto kernel = state.kernel.lock();
    size_t done = 0;
    int emptyInARow = 0;
    while (done < count && !m_chainEnded) {
        if (!m_haveDescriptor && !fetchDescriptor(state)) {
            return false;
        }
        const uint32_t size = m_descriptor[2];
        // The chunk is the smaller of what is left in this descriptor and what is left of the
        // frame; a zero-size descriptor gives 0.
        const size_t chunk = std::min<size_t>(size - m_descriptorOffset, count - done);
        if (chunk > 0) {
            emptyInARow = 0;
            const uint32_t target = m_descriptor[0] + m_descriptorOffset;
            auto* host =
                kernel
                    ? static_cast<uint8_t*>(kernel->busToHost(target, static_cast<uint32_t>(chunk)))
                    : nullptr;
            if (host == nullptr) {
                fault(state, "DMA target " + hex(target) + " of descriptor " +
                                 hex(m_descriptorAddress) + " lies outside memory locked for DMA");
                return false;
            }
            // Everything but the frame numbers now; they follow the data.
            const size_t first = offset + done;
            size_t copied = 0;
            // Plain bytes are copied up to each tag the chunk overlaps, and the tag's bytes are
            // recorded as host addresses instead. Example: first 0, chunk 10, tag at 6: bytes 0-5
            // are copied and the tag slots get host+6 to host+9. With a chunk of 8, slots 0 and 1
            // fill here and slots 2 and 3 in the next chunk.
            for (size_t t = 0; t < tagOffsets.size() && copied < chunk; ++t) {
                const size_t tagStart = tagOffsets[t];
                const size_t tagEnd = tagStart + FrameGenerator::kTagBytes;
                // Skips tags wholly before the uncopied part of the chunk or wholly after it.
                if (tagEnd <= first + copied || tagStart >= first + chunk) {
                    continue;
                }
                const size_t plainEnd = std::max(tagStart, first + copied) - first;
                std::memcpy(host + copied, bytes + done + copied, plainEnd - copied);
                copied = plainEnd;
                const size_t tagStop = std::min(tagEnd, first + chunk) - first;
                for (; copied < tagStop; ++copied) {
                    tagBytes[t * FrameGenerator::kTagBytes + (first + copied - tagStart)] =
                        host + copied;
                }
            }
            // Copies whatever follows the last tag in this chunk.
            std::memcpy(host + copied, bytes + done + copied, chunk - copied);
            done += chunk;
            m_descriptorOffset += static_cast<uint32_t>(chunk);
        } else if (++emptyInARow > kEmptyDescriptorLimit) {
            fault(state, "DMA chain at " + hex(m_descriptorAddress) + " carries no bytes");
            return false;
        }
        // An exhausted descriptor either ends the chain or names the next one, which is fetched on
        // the next pass, possibly in the next frame.
        if (m_descriptorOffset >= size) {
            if ((m_descriptor[3] & kEndOfChain) != 0) {
                m_chainEnded = true;
            } else {
                m_descriptorAddress = m_descriptor[3] & ~0xFu;
                m_haveDescriptor = false;
            }
        }
    }
    return true;
}

// Each caller holds m_mutex, so m_active is cleared under the lock.
void DmaEngine::fault(BoardState& state, const std::string& text) {
    state.recordAnomaly(text);
    m_active = false;
}

// Each accessor takes m_mutex, so it reads values consistent with the worker's latest frame.
bool DmaEngine::active() const {
    const std::lock_guard lock(m_mutex);
    return m_active;
}

uint64_t DmaEngine::framesWritten() const {
    const std::lock_guard lock(m_mutex);
    return m_frames;
}

uint32_t DmaEngine::nextFrameNumber() const {
    const std::lock_guard lock(m_mutex);
    return m_frameNumber;
}

FramePlan DmaEngine::plan() const {
    const std::lock_guard lock(m_mutex);
    return m_plan;
}

int DmaEngine::starts() const {
    const std::lock_guard lock(m_mutex);
    return m_starts;
}

int DmaEngine::aborts() const {
    const std::lock_guard lock(m_mutex);
    return m_aborts;
}

}  // namespace vrk::board
