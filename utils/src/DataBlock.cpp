#include <vrk_utils/DataBlock.h>
#include <vrk_utils/FrameNumber.h>
#include <vrk_utils/NumericGuards.h>
#include <vrk_utils/OsUtilities.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

uintptr_t address(const unsigned char* p) {
    return reinterpret_cast<uintptr_t>(p);
}

}  // namespace

int32_t DataBlock::m_tagSize = vrk::kFrameTagBytes;

DataBlock::DataBlock() : m_mutex(OsUtilities::mtx_create()) {}

DataBlock::DataBlock(const DataBlock& other) : m_mutex(OsUtilities::mtx_create()) {
    copyFields(other);
}

DataBlock& DataBlock::operator=(const DataBlock& other) {
    if (this != &other)
        copyFields(other);
    return *this;
}

DataBlock::~DataBlock() {
    OsUtilities::mtx_close(m_mutex);
}

void DataBlock::copyFields(const DataBlock& other) {
    void* const ownMutex = m_mutex;
    m_nextFrameNumber = other.m_nextFrameNumber;
    m_cineWriteIndex = other.m_cineWriteIndex;
    m_mla = other.m_mla;
    m_numLines = other.m_numLines;
    m_lineSize = other.m_lineSize;
    m_curFrameID = other.m_curFrameID;
    m_numValidFrames = other.m_numValidFrames;
    for (int i = 0; i < 2; ++i) {
        m_size[i] = other.m_size[i];
        m_offset[i] = other.m_offset[i];
        m_begin[i] = other.m_begin[i];
        m_end[i] = other.m_end[i];
        m_actualEnd[i] = other.m_actualEnd[i];
        m_readBuffer[i] = other.m_readBuffer[i];
        m_curFrame[i] = other.m_curFrame[i];
    }
    m_cinePercentage = other.m_cinePercentage;
    m_mutex = ownMutex;
}

void DataBlock::Init(bool area, int size, int offset, unsigned char* begin, unsigned char* end,
                     unsigned char* actualEnd) {
    const int i = index(area);
    m_size[i] = size;
    m_offset[i] = offset;
    m_begin[i] = begin;
    m_end[i] = end;
    m_actualEnd[i] = actualEnd;
}

int64_t DataBlock::frameBytes() const {
    if (m_numLines < 0 || m_lineSize < 0)
        return -1;
    // Bounded by an int, every step of frames over an area stays well inside
    // 64 bits: no block that could ever be allocated has a larger frame.
    const int64_t bytes = int64_t{m_numLines} * m_lineSize + m_tagSize;
    return bytes >= vrk::kFrameNumberBytes && bytes <= INT_MAX ? bytes : -1;
}

int DataBlock::GetFrameSize(bool) const {
    return static_cast<int>(frameBytes());
}

void DataBlock::SetNumLines(int lines) {
    m_numLines = lines;
    reportUnfitFrame("SetNumLines");
}

void DataBlock::SetLineSize(int bytes) {
    m_lineSize = bytes;
    reportUnfitFrame("SetLineSize");
}

void DataBlock::reportUnfitFrame(const char* call) const {
    if (frameBytes() > 0)
        return;
    std::fprintf(stderr,
                 "DataBlock::%s(): %d lines of %d bytes and a %d-byte tag make no frame of %d to "
                 "%d bytes; the block holds no frames\n",
                 call, m_numLines, m_lineSize, m_tagSize, vrk::kFrameNumberBytes, INT_MAX);
}

int64_t DataBlock::roomBytes(int i) const {
    if (m_begin[i] == nullptr || address(m_end[i]) < address(m_begin[i]))
        return 0;
    return static_cast<int64_t>(address(m_end[i]) - address(m_begin[i]));
}

int64_t DataBlock::usedBytes(int i) const {
    if (m_begin[i] == nullptr || address(m_actualEnd[i]) < address(m_begin[i]) ||
        address(m_actualEnd[i]) > address(m_end[i])) {
        return 0;
    }
    return static_cast<int64_t>(address(m_actualEnd[i]) - address(m_begin[i]));
}

bool DataBlock::SetEOB(int cineFrames, int collectionFrames, int cineFrameSize,
                       int collectionFrameSize) {
    const int cine = index(false);
    const int collection = index(true);
    auto fits = [this](int area, int frames, int frameSize) {
        if (frames < 0 || frameSize < 0)
            return false;
        return int64_t{frames} * frameSize <= roomBytes(area);
    };
    if (!fits(cine, cineFrames, cineFrameSize) ||
        !fits(collection, collectionFrames, collectionFrameSize)) {
        return false;
    }
    m_actualEnd[cine] = m_begin[cine] + int64_t{cineFrames} * cineFrameSize;
    m_actualEnd[collection] = m_begin[collection] + int64_t{collectionFrames} * collectionFrameSize;
    return true;
}

void DataBlock::SetEOB() {
    const int64_t frame = frameBytes();
    for (int i = 0; i < 2; ++i) {
        const int64_t room = roomBytes(i);
        const int64_t frames = frame > 0 && room > 0 ? room / frame : 0;
        m_actualEnd[i] = m_begin[i] + frames * frame;
    }
}

int DataBlock::GetNumFitFrames(bool area) const {
    const int64_t frame = frameBytes();
    const int64_t used = usedBytes(index(area));
    if (frame <= 0 || used <= 0)
        return 0;
    return static_cast<int>(std::min<int64_t>(used / frame, INT_MAX));
}

int DataBlock::GetFrameCount(bool area) const {
    const int n = GetNumFitFrames(area);
    if (n == 0)
        return 0;
    const unsigned char* begin = m_begin[index(area)];
    const int64_t frame = frameBytes();
    auto number = [&](int64_t slot) -> uint16_t {
        return slot < n ? vrk::loadFrameNumber(begin + slot * frame) : 0;
    };
    // Slot 0 holds frame 0 of the run until the ring wraps over it.
    if (number(0) != 0)
        return n;
    for (int i = 0; i < n; ++i) {
        if (number(i + 1) != 0)
            continue;
        if (i == n - 1)
            return n;
        // One 0 between numbers is a frame whose number wrapped after 16000;
        // two in a row are erased slots.
        if (number(i + 2) == 0)
            return i;
    }
    return n;
}

int DataBlock::Increment(unsigned char** frame, int n, bool wrap, bool area) {
    return moveFrame(frame, n, wrap, area, true);
}

int DataBlock::Decrement(unsigned char** frame, int n, bool wrap, bool area) {
    return moveFrame(frame, n, wrap, area, false);
}

int DataBlock::moveFrame(unsigned char** frame, int n, bool wrap, bool area, bool forward) const {
    const int i = index(area);
    const int64_t size = frameBytes();
    if (frame == nullptr || size <= 0 || GetNumFitFrames(area) == 0)
        return 0;
    // Addresses as integers: a step past the area is compared, never formed
    // as a pointer.
    const uintptr_t begin = address(m_begin[i]);
    const uintptr_t last = address(m_actualEnd[i]) - static_cast<uintptr_t>(size);
    const uintptr_t old = address(*frame);
    const uintptr_t offset = static_cast<uintptr_t>(int64_t{n} * size);
    const uintptr_t wanted = forward ? old + offset : old - offset;
    // Past the end a wrapping step goes round to the other end; otherwise it
    // stops at the end it ran into.
    const uintptr_t outside = (forward == wrap) ? begin : last;
    const uintptr_t target = (begin <= wanted && wanted <= last) ? wanted : outside;
    *frame = m_begin[i] + (target - begin);
    const uintptr_t moved = forward ? target - old : old - target;
    // A pointer that was nowhere in the area moved by no count of frames an
    // int need hold: the count is held at the int range's ends.
    return vrk::saturateToInt(static_cast<intptr_t>(moved) / size);
}

bool DataBlock::SetFrameOffset(unsigned char** out, int frameIndex, bool area, int offset) {
    const int i = index(area);
    const int64_t size = frameBytes();
    if (out == nullptr || m_readBuffer[i] == nullptr || size <= 0 || usedBytes(i) < size)
        return false;
    const int count = GetFrameCount(area);
    if (frameIndex < 0 || frameIndex > count)
        return false;

    const uintptr_t begin = address(m_begin[i]);
    const uintptr_t actualEnd = address(m_actualEnd[i]);
    const int64_t back = (int64_t{count} - frameIndex + offset) * size;
    uintptr_t p = address(m_readBuffer[i]) - static_cast<uintptr_t>(back);
    if (p < begin)
        p = actualEnd - (begin - p);  // one wrap backwards
    // Only the start of a whole frame is a frame; the actual end is not.
    if (p < begin || p >= actualEnd || actualEnd - p < static_cast<uintptr_t>(size))
        return false;
    *out = m_begin[i] + (p - begin);
    return true;
}

void DataBlock::StepCurFrameID(int n) {
    // A step back from 0 comes round to 16000, as the ids themselves do.
    const int64_t id = (int64_t{m_curFrameID} + n) % vrk::kFrameNumberCount;
    m_curFrameID = static_cast<int32_t>(id < 0 ? id + vrk::kFrameNumberCount : id);
}

void DataBlock::Clear() {
    for (int i = 0; i < 2; ++i) {
        m_readBuffer[i] = nullptr;
        m_curFrame[i] = nullptr;
    }
    m_numValidFrames = 0;
    m_curFrameID = 0;
}

void DataBlock::Erase() {
    const int cine = index(false);
    const int64_t frame = frameBytes();
    const int64_t room = roomBytes(cine);
    if (frame > 0 && room > 0) {
        // Every whole slot up to the end given to Init; a slot smaller than
        // the frame tag gets only its own bytes cleared.
        const int64_t slots = room / frame;
        const size_t markBytes = static_cast<size_t>(std::min(frame, int64_t{vrk::kFrameTagBytes}));
        for (int64_t k = 0; k < slots; ++k) {
            std::memset(m_begin[cine] + k * frame, 0, markBytes);
        }
    }
    Clear();
}

void DataBlock::Lock() {
    OsUtilities::mtx_lock(m_mutex, -1);
}

void DataBlock::Unlock() {
    OsUtilities::mtx_unlock(m_mutex);
}

void DataBlock::SetTagSize(int size) {
    // Every frame starts with its frame number, which is read from the tag.
    if (size < vrk::kFrameNumberBytes)
        return;
    m_tagSize = size;
}

int DataBlock::GetTagSize() {
    return m_tagSize;
}
