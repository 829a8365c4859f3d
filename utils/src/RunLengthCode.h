#pragma once

#include <cstddef>
#include <cstdint>

// The steps of the run-length frame coder, free of locking and slot state.
// A run of one byte is the 9-bit symbol 1, value; a run of 2 to 1023 equal
// bytes the 19-bit symbol 0, count (10 bits), value.
namespace vrk::rle {

constexpr size_t kHeaderBytes = 4;
constexpr unsigned kSingleBits = 9;
constexpr unsigned kCodeWidth = 19;
constexpr unsigned kCountBits = kCodeWidth - kSingleBits;
constexpr size_t kLongestRun = (size_t{1} << kCountBits) - 1;  // 1023

// difference[i] = previous[i] XOR frame[i]; a null previous counts as zeros.
void doXor(const unsigned char* frame, const unsigned char* previous, size_t length,
           unsigned char* difference);

// Bits of the packed run symbols of data.
uint64_t EncodedRunLength(const unsigned char* data, size_t length);

// Writes the block (n, then the packed symbols) for data; the block must
// hold kHeaderBytes + 4 x ceil(EncodedRunLength / 32) bytes.
void RunLengthEncode(const unsigned char* data, size_t length, unsigned char* block);

// The number of bytes a block expands to.
uint32_t DecodedRunLength(const unsigned char* block);

// Expands a block of blockLength bytes into a buffer from malloc. False, with
// nothing allocated, for a block cut short, a run of 0, or runs that do not
// add up to the byte count.
bool RunLengthDecode(const unsigned char* block, size_t blockLength, unsigned char** output,
                     int& outputLength);

}  // namespace vrk::rle
