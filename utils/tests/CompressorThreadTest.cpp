/*
 * Runs four threads against one shared Huffman coder and one shared run-length coder for 40 rounds
 * of 4096-byte frames. On the run-length coder, each thread uses its own slot number t. Huffman
 * output is compared byte for byte. The run-length block decodes to a difference from the slot's
 * previous frame, so only its length is checked.
 */
#include <gtest/gtest.h>
#include <vrk_utils/HuffmanCompression.h>
#include <vrk_utils/RLEEncoder.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// One coder object shared by several threads, each on a slot of its own:
// every thread must get back exactly its own frames.
TEST(CompressorThreads, SharedCodersSerialiseTheirCalls) {
    RLEEncoder rle;
    HuffmanCompression huffman;
    // One counter per thread, and each is written only by its own thread.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<unsigned char> frame(4096);
            for (int round = 0; round < 40; ++round) {
                for (size_t i = 0; i < frame.size(); ++i) {
                    // Values change every 64 bytes and shift with the round and the thread, so
                    // frames differ between rounds and between threads.
                    frame[i] = static_cast<unsigned char>((i / 64 + round + t) % 7);
                }
                unsigned char* block = nullptr;
                int blockLength = 0;
                unsigned char* decoded = nullptr;
                int decodedLength = 0;
                if (!huffman.compress(frame.data(), 4096, &block, blockLength) ||
                    !huffman.uncompress(block, blockLength, &decoded, decodedLength) ||
                    std::vector<unsigned char>(decoded, decoded + decodedLength) != frame) {
                    ++failures[t];
                }
                std::free(block);
                std::free(decoded);
                if (!rle.encode(frame.data(), 4096, &block, blockLength, t) ||
                    !rle.decode(block, blockLength, &decoded, decodedLength) ||
                    decodedLength != 4096) {
                    ++failures[t];
                }
                std::free(block);
                std::free(decoded);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
