#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The steps of the Huffman frame compressor, free of any locking or object
// state: counting, tree and code building, block sizing, writing and reading.
namespace vrk::huffman {

constexpr int kPaddingSymbol = 256;
constexpr uint16_t kFirstNodeId = 1000;
constexpr size_t kHeaderBytes = 6;
// A tree over 257 symbols is at most 256 levels deep, but a code deeper
// than 64 bits needs more input bytes than an int can count.
constexpr unsigned kMaxCodeLength = 64;

using Counts = std::array<uint64_t, 256>;

struct Code {
    uint64_t bits = 0;
    unsigned length = 0;
};

struct Dictionary {
    // Triples (node id, second child, first child); the last one is the root.
    std::vector<uint16_t> tree;
    std::array<Code, kPaddingSymbol + 1> codes{};
};

// Sorts weights descending, applying every swap to the symbols as well. The
// order of ties decides the tree and so the block: keep this partition.
void quickSortD(uint64_t* weights, int* symbols, int lo, int hi);

Counts countBytes(const unsigned char* source, size_t length);

// Builds tree and codes from the byte counts; returns the number of tree
// entries T, or -1 when a code would not fit in kMaxCodeLength bits.
int dictionary(const Counts& counts, Dictionary& dict);

// Length in bytes of the block for these counts: 6 + 2T + 4 x ceil(B / 32).
uint64_t countCompress(const Counts& counts, const Dictionary& dict);

// Writes the block; it must have countCompress bytes.
void compress(const unsigned char* source, size_t length, const Dictionary& dict,
              unsigned char* block);

// The number of bytes a block decodes to.
uint32_t getSize(const unsigned char* block);

// Decodes a block of blockLength bytes into a buffer from malloc. False,
// with nothing allocated, for a block that is cut short, whose tree is
// inconsistent or whose stream does not hold its byte count.
bool unCompress(const unsigned char* block, size_t blockLength, unsigned char** output,
                int& outputLength);

}  // namespace vrk::huffman
