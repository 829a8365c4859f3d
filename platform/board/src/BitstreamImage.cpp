/*
 * Parses a bitstream image from bytes laid out as a four-byte magic, then generation, program bit
 * and firmware id in bytes 4 to 6, a little-endian body length at byte 8, the body at kHeadBytes
 * and a hash of the body after it.
 */
#include <vrk_board/BitstreamImage.h>

#include <algorithm>

namespace vrk::board {
namespace {

// Assembles four bytes, lowest first: bytes 01 02 03 04 give 0x04030201.
uint32_t readLittleEndian(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
           uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24;
}

bool hasMagic(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 &&
           std::equal(bytes.begin(), bytes.begin() + 4, BitstreamImage::kMagic);
}

}  // namespace

uint32_t BitstreamImage::hash(const uint8_t* bytes, size_t count) {
    uint32_t value = 2166136261u;
    for (size_t i = 0; i < count; ++i) {
        // FNV-1a over 32 bits: xor in each byte, then multiply by the prime.
        value = (value ^ bytes[i]) * 16777619u;
    }
    return value;
}

size_t BitstreamImage::expectedLength(const std::vector<uint8_t>& received) {
    if (received.size() < kHeadBytes || !hasMagic(received)) {
        return 0;
    }
    const uint32_t body = readLittleEndian(received, 8);
    // A body longer than kMaxBody is treated like a bad header and gives 0.
    return body > kMaxBody ? 0 : kHeadBytes + body + kHashBytes;
}

bool BitstreamImage::parse(const std::vector<uint8_t>& payload, BitstreamImage& image) {
    const size_t length = expectedLength(payload);
    if (length == 0 || payload.size() < length) {
        return false;
    }
    const uint32_t body = readLittleEndian(payload, 8);
    // Bytes past the hash are allowed; the image's fields are set only once the hash matches.
    if (hash(payload.data() + kHeadBytes, body) != readLittleEndian(payload, kHeadBytes + body)) {
        return false;
    }
    image.generation = payload[4];
    image.programBit = payload[5];
    image.firmwareId = payload[6];
    return true;
}

}  // namespace vrk::board
