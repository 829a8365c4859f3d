#pragma once

#include <vrk_utils/vrk_utils_export.h>

// Lossless two-pass Huffman coder for frames and other byte blocks. A block
// carries its own code tree:
//   uint32 n (bytes coded), uint16 T (tree entries), T uint16 tree entries,
//   then the codes packed most significant bit first into little-endian
//   32-bit words.
// Output buffers come from malloc; the caller releases them with free.
// Calls on one object are serialised.
class VRK_UTILS_EXPORT HuffmanCompression {
  public:
    HuffmanCompression();
    // Copies share nothing: each object keeps a mutex of its own.
    HuffmanCompression(const HuffmanCompression&);
    HuffmanCompression& operator=(const HuffmanCompression&) { return *this; }
    ~HuffmanCompression();

    // False, with no output, for an empty or null source or when the block
    // cannot be allocated.
    bool compress(const unsigned char* source, int length, unsigned char** output,
                  int& outputLength);
    // Decodes a block of blockLength bytes. False, with no output, when the
    // block is cut short or corrupt or the buffer cannot be allocated.
    bool uncompress(const unsigned char* block, int blockLength, unsigned char** output,
                    int& outputLength);

  private:
    void* m_mutex;
};
