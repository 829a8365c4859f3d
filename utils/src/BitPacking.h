#pragma once

#include <vrk_utils/ByteOrder.h>

#include <cstddef>
#include <cstdint>

namespace vrk {

// Codes packed most significant bit first into 32-bit words, each word stored
// little-endian; the last word is filled up with zero bits.
class BitWriter {
  public:
    explicit BitWriter(unsigned char* out) : m_out(out) {}

    // Appends the low `length` bits of code (length up to 64).
    void put(uint64_t code, unsigned length) {
        while (length > 0) {
            const unsigned room = 32 - m_used;
            const unsigned take = length < room ? length : room;
            const uint64_t bits = (code >> (length - take)) & ((uint64_t{1} << take) - 1);
            m_word |= static_cast<uint32_t>(bits) << (room - take);
            m_used += take;
            length -= take;
            if (m_used == 32)
                flush();
        }
    }

    void finish() {
        if (m_used > 0)
            flush();
    }

  private:
    void flush() {
        writeLE32(m_out, m_word);
        m_out += 4;
        m_word = 0;
        m_used = 0;
    }

    unsigned char* m_out;
    uint32_t m_word = 0;
    unsigned m_used = 0;
};

// Reads a packed stream of whole words through a 64-bit window whose most
// significant bit is the next bit of the stream; reports when the bits run
// out.
class BitReader {
  public:
    BitReader(const unsigned char* data, size_t words) : m_data(data), m_words(words) {}

    // Fills the window to more than 32 bits where the stream has them.
    void refill() {
        while (m_count <= 32 && m_next < m_words) {
            m_window |= uint64_t{readLE32(m_data + 4 * m_next++)} << (32 - m_count);
            m_count += 32;
        }
    }
    unsigned available() const { return m_count; }
    // The next n bits (1 to 32), zeros past the end of the stream.
    uint32_t peek(unsigned n) const { return static_cast<uint32_t>(m_window >> (64 - n)); }
    void consume(unsigned n) {
        m_window <<= n;
        m_count -= n;
    }

    bool bit(uint32_t& value) { return bits(1, value); }

    // Takes the next count bits (1 to 32).
    bool bits(unsigned count, uint32_t& value) {
        refill();
        if (m_count < count)
            return false;
        value = peek(count);
        consume(count);
        return true;
    }

    uint64_t bitsLeft() const { return uint64_t{m_words - m_next} * 32 + m_count; }

  private:
    const unsigned char* m_data;
    size_t m_words;
    size_t m_next = 0;
    uint64_t m_window = 0;
    unsigned m_count = 0;
};

// Words needed for a stream of `bits` bits.
inline uint64_t packedWords(uint64_t bits) {
    return (bits + 31) / 32;
}

}  // namespace vrk
