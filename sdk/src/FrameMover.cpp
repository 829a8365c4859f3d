#include "FrameMover.h"

#include <vrk_utils/ByteOrder.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/FrameNumber.h>

#include <algorithm>
#include <cstring>

namespace vrk::sdk {

namespace {

// Copies one frame of `size` bytes (at least the number) body first and the
// number last, so that readers of the cine ring's numbers see whole frames.
void copyFrame(unsigned char* to, const unsigned char* from, size_t size) {
    std::memcpy(to + sizeof(uint16_t), from + sizeof(uint16_t), size - sizeof(uint16_t));
    storeFrameNumber(to, readLE16(from));
}

}  // namespace

FrameMover::FrameMover(DataBlock* block) : m_block(block) {}

void FrameMover::reset() {
    m_firstLap = true;
    m_copied = 0;
    m_announced = 0;
    if (m_cineWrites != nullptr) {
        m_cineWrites->store(0, std::memory_order_relaxed);
    }
}

FrameMover::Geometry FrameMover::geometry() const {
    Geometry g;
    const int frameSize = m_block->GetFrameSize(true);
    if (frameSize < static_cast<int>(sizeof(uint16_t))) {
        return g;
    }
    g.frameSize = static_cast<size_t>(frameSize);
    g.collectionFrames = static_cast<size_t>(std::max(0, m_block->GetNumFitFrames(true)));
    g.cineFrames = static_cast<size_t>(std::max(0, m_block->GetNumFitFrames(false)));
    return g;
}

bool FrameMover::collectable() const {
    const Geometry g = geometry();
    return g.frameSize > 0 && g.collectionFrames >= 3 && g.cineFrames >= 2;
}

size_t FrameMover::collectionSlot(const unsigned char* frame, const Geometry& g) const {
    return static_cast<size_t>(frame - m_block->GetBegin(true)) / g.frameSize;
}

bool FrameMover::moveFrames() {
    if (!collectable()) {
        return false;
    }
    const Geometry g = geometry();
    const uint64_t copied = m_copied;
    if (m_block->GetCurFrameToProcess(true) == nullptr) {
        takeUpRun(g);
        return m_copied != copied;
    }
    unsigned char** read = m_block->GetReadBufferPtr(true);
    if (*read == nullptr) {
        return false;
    }
    unsigned char* const begin = m_block->GetBegin(true);
    // One lap at most per call, so that a board that never pauses cannot
    // keep a poll turn (and with it a stop) waiting.
    for (size_t step = 0; step < g.collectionFrames; ++step) {
        const uint16_t number = loadFrameNumber(*read);
        if (number == m_block->m_nextFrameNumber) {
            m_block->m_nextFrameNumber = nextFrameNumber(m_block->m_nextFrameNumber);
            const unsigned char* previous = *read == begin
                                                ? begin + (g.collectionFrames - 1) * g.frameSize
                                                : *read - g.frameSize;
            // The frame before the read pointer is the one expected unless
            // the board has come round to its slot again (it wrote the frame
            // one ring later, but not yet the one after over the read
            // pointer): such a frame is passed over, never taken for the one
            // expected.
            copyToCine(previous, g, static_cast<uint16_t>(frameNumberDistance(1, number)));
            m_block->Increment(read, 1, true, true);
            if (*read == begin) {
                m_firstLap = false;
            }
        } else if (lapped(number, g)) {
            resynchronise(g);
        } else {
            break;
        }
    }
    return m_copied != copied;
}

void FrameMover::takeUpRun(const Geometry& g) {
    m_block->m_cineWriteIndex = 0;
    unsigned char* const begin = m_block->GetBegin(true);
    // Frame 0 is known to be complete once frame 1 has begun, unless the
    // board has come round to its slot already.
    if (loadFrameNumber(begin + g.frameSize) != 1 || loadFrameNumber(begin) != 0) {
        takeUpLappedRun(g);
        return;
    }
    m_firstLap = true;
    m_copied = 0;
    if (!copyToCine(begin, g, 0)) {
        return;
    }
    m_block->SetCurFrameToProcess(true, begin);
    m_block->SetReadBuffer(true, begin + 2 * g.frameSize);
    m_block->m_nextFrameNumber = 2;
    m_announced = 1;  // frame 0 stays in cine slot 0 and is never announced
}

// A run found only after the board has come round the ring: frame 1 is gone,
// but every slot holds a frame of the run, their numbers consecutive around
// the ring but for the one step from the newest frame to the oldest. Erased
// slots (number 0 after 0) and what an earlier run left behind break the
// sequence more than once and are not taken up. The collector waits at the
// newest frame as after a lap: the frame before it, the newest whole one,
// is copied first, into cine slot 0, and announced.
void FrameMover::takeUpLappedRun(const Geometry& g) {
    unsigned char* const begin = m_block->GetBegin(true);
    size_t newest = 0;
    uint16_t newestNumber = 0;
    int breaks = 0;
    uint16_t number = loadFrameNumber(begin);
    const uint16_t first = number;
    for (size_t slot = 0; slot < g.collectionFrames; ++slot) {
        if (number >= kFrameNumberCount) {
            return;
        }
        const bool last = slot + 1 == g.collectionFrames;
        const uint16_t next = last ? first : loadFrameNumber(begin + (slot + 1) * g.frameSize);
        if (next != nextFrameNumber(number)) {
            newest = slot;
            newestNumber = number;
            ++breaks;
        }
        number = next;
    }
    if (breaks != 1) {
        return;
    }
    m_block->SetCurFrameToProcess(true, begin);
    m_block->SetReadBuffer(true, begin + newest * g.frameSize);
    m_block->m_nextFrameNumber = newestNumber;
    m_firstLap = false;
    m_copied = 0;
    m_announced = 0;
}

// The slot at the read pointer holds neither the expected frame nor what it
// held before the board reached it this lap (an erased slot in the first lap,
// the frame one ring earlier after that): the board has written it again.
bool FrameMover::lapped(uint16_t number, const Geometry& g) const {
    if (number >= kFrameNumberCount) {
        return false;
    }
    if (m_firstLap && number == 0) {
        return false;
    }
    const int32_t lapLength = static_cast<int32_t>(g.collectionFrames % kFrameNumberCount);
    const int32_t previousLap = frameNumberDistance(lapLength, m_block->m_nextFrameNumber);
    return number != previousLap;
}

// Follows the consecutive numbers from the read pointer to the newest frame
// the board has finished, and waits there as if the frames in between had
// been collected. The frame before the newest is copied by the next step.
void FrameMover::resynchronise(const Geometry& g) {
    unsigned char* const begin = m_block->GetBegin(true);
    size_t slot = collectionSlot(m_block->GetReadBuffer(true), g);
    uint16_t newest = loadFrameNumber(begin + slot * g.frameSize);
    for (size_t step = 1; step < g.collectionFrames; ++step) {
        const size_t next = slot + 1 == g.collectionFrames ? 0 : slot + 1;
        const uint16_t number = loadFrameNumber(begin + next * g.frameSize);
        if (number != nextFrameNumber(newest)) {
            break;
        }
        slot = next;
        newest = number;
    }
    m_block->SetReadBuffer(true, begin + slot * g.frameSize);
    m_block->m_nextFrameNumber = newest;
    m_firstLap = false;
}

bool FrameMover::copyToCine(const unsigned char* frame, const Geometry& g, uint16_t expected) {
    int32_t& index = m_block->m_cineWriteIndex;
    if (index < 0 || static_cast<size_t>(index) >= g.cineFrames) {
        index = 0;
    }
    if (m_cineWrites != nullptr) {
        // Before the copy: whoever sees its number (stored last, with
        // release ordering) sees that it has begun.
        m_cineWrites->store(m_copied + 1, std::memory_order_relaxed);
    }
    unsigned char* const copy = m_block->GetBegin(false) + static_cast<size_t>(index) * g.frameSize;
    copyFrame(copy, frame, g.frameSize);
    // The copy's own tag, taken after its body: a frame the board wrote
    // over its slot before or during the copy carries another number and
    // leaves its cine slot to the next copy.
    if (loadFrameNumber(copy) != expected) {
        return false;
    }
    ++index;
    ++m_copied;
    return true;
}

bool FrameMover::announce(uint64_t* announcements, Announcement* announced) {
    if (!collectable()) {
        return false;
    }
    const Geometry g = geometry();
    unsigned char* const begin = m_block->GetBegin(false);

    m_block->Lock();
    if (m_block->GetReadBuffer(false) == nullptr) {
        m_block->SetCurFrameToProcess(false, begin);
    }
    const uint64_t pending = m_copied - m_announced;
    const bool announcing = m_copied > 0 && pending > 0;
    if (announcing) {
        // Past a full ring of unannounced copies the next one has been
        // overwritten: go on from the newest.
        const uint64_t copy = pending > g.cineFrames ? m_copied - 1 : m_announced;
        unsigned char* const frame = begin + (copy % g.cineFrames) * g.frameSize;
        m_block->SetCurFrameID(loadFrameNumber(frame));
        m_block->SetReadBuffer(false, begin + ((copy + 1) % g.cineFrames) * g.frameSize);
        m_block->SetCurFrameToProcess(false, frame);
        m_announced = copy + 1;
        ++*announcements;
        if (announced != nullptr) {
            announced->frame = frame;
            announced->number = m_block->GetCurFrameID();
            announced->copy = copy;
        }
    }
    m_block->Unlock();
    return announcing;
}

}  // namespace vrk::sdk
