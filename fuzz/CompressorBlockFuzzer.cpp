// Compressor blocks as a stored or received stream gives them: both
// decoders take any bytes, and whatever the coders make of the input comes
// back unchanged.
#include <vrk_utils/HuffmanCompression.h>
#include <vrk_utils/RLEEncoder.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void release(unsigned char* p) {
    std::free(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    const int length = static_cast<int>(size);
    HuffmanCompression huffman;
    RLEEncoder rle;
    unsigned char* out = nullptr;
    int outLength = 0;
    if (huffman.uncompress(data, length, &out, outLength)) {
        release(out);
    }
    out = nullptr;
    if (rle.decode(data, length, &out, outLength)) {
        release(out);
    }

    // Round trips of the input as a frame.
    unsigned char* block = nullptr;
    int blockLength = 0;
    if (huffman.compress(data, length, &block, blockLength)) {
        out = nullptr;
        if (!huffman.uncompress(block, blockLength, &out, outLength) || outLength != length ||
            std::memcmp(out, data, size) != 0) {
            std::abort();
        }
        release(out);
        release(block);
    }
    if (rle.encode(data, length, &block, blockLength, 0)) {
        out = nullptr;
        // The first frame of a slot is coded against zeros: the difference
        // is the frame itself.
        if (!rle.decode(block, blockLength, &out, outLength) || outLength != length ||
            std::memcmp(out, data, size) != 0) {
            std::abort();
        }
        release(out);
        release(block);
    }
    return 0;
}
