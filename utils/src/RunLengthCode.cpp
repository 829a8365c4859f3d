/*
 * Run-length codes a byte buffer into a block: a 32-bit little-endian byte count followed by
 * packed run symbols, and expands such blocks again. forEachRun is the one place runs are cut, so
 * the size EncodedRunLength predicts always matches the symbols RunLengthEncode writes.
 */
#include "RunLengthCode.h"

#include <vrk_utils/ByteOrder.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "BitPacking.h"

namespace vrk::rle {

namespace {

// Calls emit(count, value) for each run of the data.
template <typename Emit>
void forEachRun(const unsigned char* data, size_t length, Emit emit) {
    size_t i = 0;
    while (i < length) {
        const unsigned char value = data[i];
        size_t j = i + 1;
        while (j < length && data[j] == value && j - i < kLongestRun) ++j;
        emit(j - i, value);
        i = j;
    }
}

}  // namespace

void doXor(const unsigned char* frame, const unsigned char* previous, size_t length,
           unsigned char* difference) {
    if (previous == nullptr) {
        std::memcpy(difference, frame, length);
        return;
    }
    for (size_t i = 0; i < length; ++i) difference[i] = previous[i] ^ frame[i];
}

uint64_t EncodedRunLength(const unsigned char* data, size_t length) {
    uint64_t bits = 0;
    forEachRun(data, length, [&bits](size_t count, unsigned char) {
        bits += count == 1 ? kSingleBits : kCodeWidth;
    });
    return bits;
}

void RunLengthEncode(const unsigned char* data, size_t length, unsigned char* block) {
    writeLE32(block, static_cast<uint32_t>(length));
    BitWriter writer(block + kHeaderBytes);
    forEachRun(data, length, [&writer](size_t count, unsigned char value) {
        if (count == 1) {
            writer.put(0x100u | value, kSingleBits);
        } else {
            // count is at most 1023, so it sits in bits 8 to 17 and the top of the 19 bits stays
            // 0. That 0 is the flag that tells a run apart from a single.
            writer.put((uint64_t{count} << 8) | value, kCodeWidth);
        }
    });
    writer.finish();
}

uint32_t DecodedRunLength(const unsigned char* block) {
    return readLE32(block);
}

bool RunLengthDecode(const unsigned char* block, size_t blockLength, unsigned char** output,
                     int& outputLength) {
    if (block == nullptr || output == nullptr || blockLength < kHeaderBytes)
        return false;
    const uint32_t n = DecodedRunLength(block);
    BitReader reader(block + kHeaderBytes, (blockLength - kHeaderBytes) / 4);
    // No symbol is shorter than 9 bits or yields more than 1023 bytes: a
    // larger count is a bad header, and must not become a huge allocation.
    const uint64_t mostBytes = reader.bitsLeft() / kSingleBits * kLongestRun;
    if (n == 0 || n > INT_MAX || n > mostBytes)
        return false;

    auto* decoded = static_cast<unsigned char*>(std::malloc(n));
    if (decoded == nullptr)
        return false;
    uint32_t written = 0;
    while (written < n) {
        unsigned single = 0;
        uint32_t symbol = 0;
        // The flag bit is read first: 1 means 8 value bits follow, while 0 means 18 bits of count
        // and value follow.
        if (!reader.bit(single) || !reader.bits(single ? 8 : kCodeWidth - 1, symbol))
            break;
        const uint32_t count = single ? 1 : symbol >> 8;
        if (count == 0 || count > n - written)
            break;
        std::memset(decoded + written, static_cast<int>(symbol & 0xFF), count);
        written += count;
    }
    // Bits left after the last needed symbol, the padding of the final word, are ignored.
    if (written != n) {
        std::free(decoded);
        return false;
    }
    *output = decoded;
    outputLength = static_cast<int>(n);
    return true;
}

}  // namespace vrk::rle
