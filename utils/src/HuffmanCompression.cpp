/*
 * Compresses and decompresses byte buffers with a Huffman code under one per-object mutex, handing
 * each step to the vrk::huffman functions. compress counts the bytes, builds the dictionary, sizes
 * the block from the counts, and only then allocates and writes it. uncompress passes the block
 * straight to the decoder. Both results come from malloc and belong to the caller.
 */
#include <vrk_utils/HuffmanCompression.h>
#include <vrk_utils/OsUtilities.h>
#include <vrk_utils/ScopedOsMutex.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "HuffmanCode.h"

HuffmanCompression::HuffmanCompression() : m_mutex(OsUtilities::mtx_create()) {}

// A copy creates a mutex of its own rather than sharing the source's.
HuffmanCompression::HuffmanCompression(const HuffmanCompression&)
    : m_mutex(OsUtilities::mtx_create()) {}

HuffmanCompression::~HuffmanCompression() {
    OsUtilities::mtx_close(m_mutex);
}

bool HuffmanCompression::compress(const unsigned char* source, int length, unsigned char** output,
                                  int& outputLength) {
    if (source == nullptr || length <= 0 || output == nullptr)
        return false;
    vrk::ScopedOsMutex lock(m_mutex);
    try {
        const size_t n = static_cast<size_t>(length);
        const vrk::huffman::Counts counts = vrk::huffman::countBytes(source, n);
        vrk::huffman::Dictionary dict;
        if (vrk::huffman::dictionary(counts, dict) < 0)
            return false;
        const uint64_t blockLength = vrk::huffman::countCompress(counts, dict);
        // outputLength is an int, so a block longer than INT_MAX is refused before anything is
        // allocated.
        if (blockLength > INT_MAX)
            return false;
        auto* block = static_cast<unsigned char*>(std::malloc(blockLength));
        if (block == nullptr)
            return false;
        vrk::huffman::compress(source, n, dict, block);
        *output = block;
        outputLength = static_cast<int>(blockLength);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool HuffmanCompression::uncompress(const unsigned char* block, int blockLength,
                                    unsigned char** output, int& outputLength) {
    if (blockLength < 0)
        return false;
    vrk::ScopedOsMutex lock(m_mutex);
    try {
        return vrk::huffman::unCompress(block, static_cast<size_t>(blockLength), output,
                                        outputLength);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
