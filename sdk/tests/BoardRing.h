#pragma once

#include <vrk_utils/DataBlock.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// One data block laid over plain memory, with the test playing the board:
// frame k of a run goes to collection slot k mod n, body first, then its
// 16-bit number with release ordering. Frame bodies are words that name the
// frame number, so a copy can be checked for where it came from.
class BoardRing {
  public:
    static constexpr int kFrameNumbers = 16001;

    BoardRing(int collectionFrames, int cineFrames, int bodyWords = 3)
        : m_words(static_cast<size_t>(bodyWords) + 1),
          m_collectionFrames(collectionFrames),
          m_collection(static_cast<size_t>(collectionFrames) * m_words),
          m_cine(static_cast<size_t>(cineFrames) * m_words) {
        init(true, m_collection);
        init(false, m_cine);
        block.SetNumLines(1);
        block.SetLineSize(bodyWords * 4);
        block.SetEOB();
    }
    BoardRing(const BoardRing&) = delete;
    BoardRing& operator=(const BoardRing&) = delete;

    static uint16_t numberOf(uint64_t runFrame) {
        return static_cast<uint16_t>(runFrame % kFrameNumbers);
    }
    static uint32_t bodyWord(uint16_t number, size_t word) {
        return (uint32_t{number} << 8) | static_cast<uint32_t>(word);
    }

    // Writes frame `runFrame` of the run (0, 1, 2, ...) into its slot.
    void write(uint64_t runFrame) {
        const uint16_t number = numberOf(runFrame);
        uint32_t* frame = &m_collection[(runFrame % m_collectionFrames) * m_words];
        for (size_t w = 1; w < m_words; ++w) {
            frame[w] = bodyWord(number, w);
        }
        uint16_t* tag = reinterpret_cast<uint16_t*>(frame);
        tag[1] = 0;
        __atomic_store_n(&tag[0], number, __ATOMIC_RELEASE);
    }
    void writeRun(uint64_t from, uint64_t to) {
        for (uint64_t k = from; k <= to; ++k) {
            write(k);
        }
    }
    // Puts a bare number into a collection slot, as left by an earlier run.
    void stamp(size_t slot, uint16_t number) {
        __atomic_store_n(reinterpret_cast<uint16_t*>(&m_collection[slot * m_words]), number,
                         __ATOMIC_RELEASE);
    }

    // Every collection slot reads as erased, as before a run.
    void eraseCollection() {
        for (size_t slot = 0; slot < m_collectionFrames; ++slot) {
            stamp(slot, 0);
        }
    }

    // Whether a frame (in either area) is a whole copy of the frame numbered
    // `number`.
    bool holds(const unsigned char* frame, uint16_t number) const {
        const uint32_t* words = reinterpret_cast<const uint32_t*>(frame);
        if (__atomic_load_n(reinterpret_cast<const uint16_t*>(frame), __ATOMIC_ACQUIRE) != number) {
            return false;
        }
        for (size_t w = 1; w < m_words; ++w) {
            if (words[w] != bodyWord(number, w)) {
                return false;
            }
        }
        return true;
    }
    // The newest frame the collector has announced, as a client sees it in
    // the block.
    int newestAnnounced() {
        block.Lock();
        const int id = block.GetCurFrameID();
        block.Unlock();
        return id;
    }
    unsigned char* cineSlot(size_t slot) {
        return reinterpret_cast<unsigned char*>(&m_cine[slot * m_words]);
    }
    size_t frameBytes() const { return m_words * 4; }

    DataBlock block;

  private:
    void init(bool area, std::vector<uint32_t>& memory) {
        unsigned char* begin = reinterpret_cast<unsigned char*>(memory.data());
        unsigned char* end = begin + memory.size() * 4;
        block.Init(area, static_cast<int>(memory.size() * 4), 0, begin, end, end);
    }

    size_t m_words;
    size_t m_collectionFrames;
    std::vector<uint32_t> m_collection;
    std::vector<uint32_t> m_cine;
};
