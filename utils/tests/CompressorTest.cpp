/*
 * Tests two byte coders through their malloc-based interfaces. One is a Huffman coder whose block
 * holds a 32-bit byte count, a 16-bit entry count, 16-bit tree triples and a packed bit stream.
 * The other is a run-length coder that codes each frame as its XOR difference from the previous
 * frame of a numbered slot. Helpers wrap each call so that output buffers are freed and a refusal
 * comes back as an empty vector, and small readers pick fields out of a block by hand. The tests
 * pin byte-exact worked examples, round-trip many shapes of input, and check that truncated,
 * patched or randomly damaged blocks are refused or decode to the length they claim.
 */
#include <gtest/gtest.h>
#include <vrk_utils/HuffmanCompression.h>
#include <vrk_utils/RLEEncoder.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Takes a malloc'd output buffer into a vector and frees it.
Bytes take(unsigned char* buffer, int length) {
    Bytes out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

Bytes huffmanBlock(const Bytes& input) {
    HuffmanCompression huffman;
    unsigned char* out = nullptr;
    int length = 0;
    EXPECT_TRUE(huffman.compress(input.data(), static_cast<int>(input.size()), &out, length));
    return take(out, length);
}

// Decodes with a fresh coder; an empty result means the block was refused.
Bytes huffmanDecode(const Bytes& block) {
    HuffmanCompression huffman;
    unsigned char* out = nullptr;
    int length = -1;
    if (!huffman.uncompress(block.data(), static_cast<int>(block.size()), &out, length)) {
        return {};
    }
    return take(out, length);
}

Bytes rleDecode(const Bytes& block) {
    RLEEncoder rle;
    unsigned char* out = nullptr;
    int length = -1;
    if (!rle.decode(block.data(), static_cast<int>(block.size()), &out, length))
        return {};
    return take(out, length);
}

// The coder is passed in because it keeps the previous frame of each slot, and the block codes the
// frame's difference from that frame.
Bytes rleEncode(RLEEncoder& rle, const Bytes& frame, int slot = 0) {
    unsigned char* out = nullptr;
    int length = 0;
    EXPECT_TRUE(rle.encode(frame.data(), static_cast<int>(frame.size()), &out, length, slot));
    return take(out, length);
}

// Reads a packed stream (most significant bit first, little-endian words)
// the plain way, to look at the symbols of a block.
struct PackedBits {
    const Bytes& block;
    size_t offset;
    size_t bit = 0;
    // Returns the next count bits, with the first bit read as the most significant. Each bit is
    // taken from its 32-bit word at position 31 - bit % 32, so bit 0 of the stream is the top bit
    // of the first word.
    uint32_t take(unsigned count) {
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++bit) {
            const size_t word = offset + 4 * (bit / 32);
            const uint32_t w = block[word] | (block[word + 1] << 8) | (block[word + 2] << 16) |
                               (uint32_t{block[word + 3]} << 24);
            value = (value << 1) | ((w >> (31 - bit % 32)) & 1u);
        }
        return value;
    }
};

// The byte count at the head of either block.
size_t storedCount(const Bytes& block) {
    return block[0] | (block[1] << 8) | (block[2] << 16) | (size_t{block[3]} << 24);
}

// Reads the k-th 16-bit tree entry; entries start after the 4-byte count and the 2-byte entry
// count.
uint16_t entry(const Bytes& block, size_t k) {
    return static_cast<uint16_t>(block[6 + 2 * k] | (block[7 + 2 * k] << 8));
}

// Depth of the deepest leaf of a Huffman block's tree.
int treeDepth(const Bytes& block) {
    // Bytes 4-5 hold the number of 16-bit entries, three per node, so t is the node count.
    // Children up to 256 are leaves (the byte values and the padding symbol 256), larger ids are
    // looked up by node id, and the last triple is taken as the root.
    const size_t t = (block[4] | (block[5] << 8)) / 3;
    std::map<uint16_t, size_t> byId;
    for (size_t k = 0; k < t; ++k) byId[entry(block, 3 * k)] = k;
    std::function<int(uint16_t)> depth = [&](uint16_t child) -> int {
        if (child <= 256)
            return 0;
        const size_t k = byId.at(child);
        return 1 + std::max(depth(entry(block, 3 * k + 1)), depth(entry(block, 3 * k + 2)));
    };
    return depth(entry(block, 3 * (t - 1)));
}

// The expected block is 4 bytes of count, 2 of entry count, six 16-bit entries forming two triples
// and one packed word: 4 + 2 + 12 + 4 = 22 bytes.
TEST(HuffmanCompression, WorkedExampleIsByteExact) {
    const Bytes expected{0x03, 0x00, 0x00, 0x00, 0x06, 0x00, 0xE8, 0x03, 0x62, 0x00, 0x61,
                         0x00, 0xE9, 0x03, 0xE8, 0x03, 0x63, 0x00, 0x00, 0x00, 0x00, 0x48};
    const Bytes block = huffmanBlock(bytesOf("abc"));
    EXPECT_EQ(block, expected);
    EXPECT_EQ(huffmanDecode(block), bytesOf("abc"));
}

TEST(HuffmanCompression, SingleValueInputsPairWithThePaddingSymbol) {
    // One byte: triple (1000, 256, value), code 1.
    const Bytes one = huffmanBlock({0x41});
    EXPECT_EQ(one,
              (Bytes{0x01, 0, 0, 0, 0x03, 0, 0xE8, 0x03, 0x00, 0x01, 0x41, 0x00, 0, 0, 0, 0x80}));
    EXPECT_EQ(huffmanDecode(one), Bytes{0x41});

    // 1000 equal bytes: triple (1000, value, 256), code 0: 1000 bits in 32 words.
    const Bytes same(1000, 0x41);
    const Bytes block = huffmanBlock(same);
    // A 6-byte header, one 6-byte triple, and 1000 one-bit codes rounded up to whole 32-bit words:
    // ceil(1000 / 32) = 32 words.
    ASSERT_EQ(block.size(), 6u + 6u + 4u * 32u);
    EXPECT_EQ(entry(block, 0), 1000);
    EXPECT_EQ(entry(block, 1), 0x41);
    EXPECT_EQ(entry(block, 2), 256);
    // Every code is 0, so the whole stream, padding included, is zero bytes.
    for (size_t i = 12; i < block.size(); ++i) EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(huffmanDecode(block), same);
}

TEST(HuffmanCompression, RoundTripsRandomAndAdversarialFrames) {
    // Fixed seeds keep every input, and so any failure, reproducible.
    std::mt19937 random(1234);
    std::vector<Bytes> inputs;
    // The sizes include 255 and 65537, just under a byte value and just over a 16-bit count, as
    // well as the smallest inputs of two and three bytes.
    for (size_t size : {2u, 3u, 17u, 255u, 4096u, 65537u}) {
        Bytes uniform(size);
        for (auto& b : uniform) b = static_cast<unsigned char>(random());
        inputs.push_back(uniform);
        // Speckle-like: mostly dark with occasional bright samples.
        Bytes skewed(size);
        // geometric(0.2) draws mostly small values; clamping at 255 keeps each draw a byte.
        std::geometric_distribution<int> dark(0.2);
        for (auto& b : skewed) b = static_cast<unsigned char>(std::min(dark(random), 255));
        inputs.push_back(skewed);
    }
    // Each of the 256 values appears three times, so every byte value has a leaf in the tree.
    Bytes everyValue(256 * 3);
    for (size_t i = 0; i < everyValue.size(); ++i) everyValue[i] = static_cast<unsigned char>(i);
    inputs.push_back(everyValue);
    inputs.push_back(Bytes{0, 255});
    // 70000 bytes of one value give a count above 16 bits with a one-symbol alphabet.
    inputs.push_back(Bytes(70000, 0xFF));
    Bytes alternating(999);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 0xAA : 0x55;
    inputs.push_back(alternating);

    for (const Bytes& input : inputs) {
        const Bytes block = huffmanBlock(input);
        EXPECT_EQ(huffmanDecode(block), input) << "size " << input.size();
    }
}

TEST(HuffmanCompression, CodesDeeperThan32BitsRoundTrip) {
    // Fibonacci counts make the tree a chain: 34 values give codes of 33 bits.
    Bytes input;
    // Value k appears F(k+1) times (1, 1, 2, 3, 5, ...), 14,930,351 bytes in all. Each merge takes
    // the chain built so far and the next value, which leaves one chain 33 nodes deep.
    uint64_t a = 1;
    uint64_t b = 1;
    for (int value = 0; value < 34; ++value) {
        input.insert(input.end(), a, static_cast<unsigned char>(value));
        const uint64_t next = a + b;
        a = b;
        b = next;
    }
    // Shuffling spreads each value through the stream instead of leaving long stretches of one
    // symbol.
    std::shuffle(input.begin(), input.end(), std::mt19937(7));
    const Bytes block = huffmanBlock(input);
    EXPECT_EQ(treeDepth(block), 33);
    // EXPECT_TRUE keeps a failure from printing two vectors of almost 15 million bytes.
    EXPECT_TRUE(huffmanDecode(block) == input);
}

TEST(HuffmanCompression, RefusesEmptyInputAndMalformedBlocks) {
    HuffmanCompression huffman;
    unsigned char* out = nullptr;
    int length = 0;
    const unsigned char byte = 1;
    EXPECT_FALSE(huffman.compress(&byte, 0, &out, length));
    EXPECT_FALSE(huffman.compress(nullptr, 5, &out, length));

    // The decode helper reports a refusal as an empty vector, so the valid block must first be
    // shown to decode to something.
    const Bytes valid = huffmanBlock(bytesOf("abracadabra, abracadabra"));
    ASSERT_FALSE(huffmanDecode(valid).empty());
    // Cut short anywhere.
    for (size_t cut = 0; cut < valid.size(); ++cut) {
        EXPECT_TRUE(huffmanDecode(Bytes(valid.begin(), valid.begin() + cut)).empty()) << cut;
    }
    EXPECT_FALSE(huffman.uncompress(valid.data(), -1, &out, length));
    EXPECT_FALSE(huffman.uncompress(nullptr, 10, &out, length));

    // Copies the valid block and overwrites bytes from offset at, so each block carries one fault.
    auto patched = [&valid](size_t at, std::initializer_list<unsigned char> bytes) {
        Bytes b = valid;
        for (unsigned char v : bytes) b[at++] = v;
        return b;
    };
    // Offsets 0, 4 and 8 are the byte count, the entry count and the first triple's first child.
    const Bytes bad[] = {
        patched(0, {0, 0, 0, 0}),              // n = 0
        patched(0, {0xFF, 0xFF, 0xFF, 0x7F}),  // n far beyond the stream: no huge allocation
        patched(4, {0, 0}),                    // no tree
        patched(4, {4, 0}),                    // not whole triples
        patched(8, {0x39, 0x30}),              // child 12345 names no node
        patched(8, {0xE8, 0x03}),              // first node names itself
    };
    for (const Bytes& block : bad) EXPECT_TRUE(huffmanDecode(block).empty());
}

TEST(HuffmanCompression, NodesNamedTwiceDecodeWithoutExpandingTheGraph) {
    // 200 nodes, each naming the one before twice: a 200-bit code per byte,
    // and 2^200 paths if the tree were expanded.
    Bytes block{4, 0, 0, 0};
    // 200 triples of three entries each is 600, stored in bytes 4-5 as the entry count.
    const uint16_t entries = 3 * 200;
    block.push_back(static_cast<unsigned char>(entries));
    block.push_back(static_cast<unsigned char>(entries >> 8));
    auto put16 = [&block](uint16_t v) {
        block.push_back(static_cast<unsigned char>(v));
        block.push_back(static_cast<unsigned char>(v >> 8));
    };
    // Node 1000 holds the two leaves. Each later id points both children at the id below it, and
    // the last, 1199, is taken as the root, so every code is 200 bits long.
    put16(1000);
    put16('a');
    put16('b');
    for (uint16_t id = 1001; id < 1200; ++id) {
        put16(id);
        put16(static_cast<uint16_t>(id - 1));
        put16(static_cast<uint16_t>(id - 1));
    }
    // The header is 4 + 2 + 1200 = 1206 bytes.
    const size_t header = block.size();
    block.resize(header + 4 * 25, 0);  // 800 zero bits: four codes of 'a'
    EXPECT_EQ(huffmanDecode(block), bytesOf("aaaa"));
    // Twenty-four words hold 768 bits: three whole codes and part of a fourth. The block claims 4
    // bytes, so it is refused.
    block.resize(header + 4 * 24);
    EXPECT_TRUE(huffmanDecode(block).empty());
}

TEST(HuffmanCompression, SurvivesRandomDamage) {
    const Bytes valid = huffmanBlock(bytesOf("the quick brown fox jumps over the lazy dog"));
    std::mt19937 random(99);
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes block = valid;
        // Three single-bit flips per trial.
        for (int k = 0; k < 3; ++k) block[random() % block.size()] ^= 1u << (random() % 8);
        const Bytes decoded = huffmanDecode(block);
        // Damage may leave a block that still decodes; then the output must have exactly the count
        // the damaged block itself claims.
        if (!decoded.empty()) {
            EXPECT_EQ(decoded.size(), storedCount(block));
        }
    }
}

// Four bytes of count, then one 32-bit word of symbols.
TEST(RLEEncoder, WorkedExampleIsByteExact) {
    RLEEncoder rle;
    const Bytes block = rleEncode(rle, bytesOf("abc"));
    EXPECT_EQ(block, (Bytes{0x03, 0x00, 0x00, 0x00, 0x60, 0xAC, 0xD8, 0xB0}));
    EXPECT_EQ(rleDecode(block), bytesOf("abc"));
}

TEST(RLEEncoder, LongRunsSplitAt1023) {
    RLEEncoder rle;
    // A fresh slot codes the frame against zeros, so this block is the run itself: one 19-bit run
    // symbol in a single word.
    EXPECT_EQ(rleEncode(rle, Bytes(1000, 0x41), 1),
              (Bytes{0xE8, 0x03, 0, 0, 0x00, 0x20, 0x08, 0x7D}));

    const Bytes block = rleEncode(rle, Bytes(2000, 0x41), 2);
    // The count field plus two runs of 19 bits; those 38 bits need two 32-bit words.
    ASSERT_EQ(block.size(), 4u + 8u);
    PackedBits bits{block, 4};
    // Each run is a 0 flag, a 10-bit count and an 8-bit value. Ten bits cap a run at 1023, so 2000
    // splits as 1023 + 977.
    EXPECT_EQ(bits.take(1), 0u);
    EXPECT_EQ(bits.take(10), 1023u);
    EXPECT_EQ(bits.take(8), 0x41u);
    EXPECT_EQ(bits.take(1), 0u);
    EXPECT_EQ(bits.take(10), 977u);
    EXPECT_EQ(bits.take(8), 0x41u);
    EXPECT_EQ(rleDecode(block), Bytes(2000, 0x41));
}

TEST(RLEEncoder, SlotsKeepTheirPreviousFrame) {
    RLEEncoder rle;
    const Bytes frame = bytesOf("frame one, frame one");
    // Slot 3 now holds this frame as its previous one.
    rleEncode(rle, frame, 3);
    // The same frame again codes an all-zero difference: one run.
    const Bytes again = rleEncode(rle, frame, 3);
    EXPECT_EQ(rleDecode(again), Bytes(frame.size(), 0));
    // The count plus one word: a single run of 20 zero bytes fits in 19 bits.
    EXPECT_EQ(again.size(), 8u);
    // Another slot still starts from zeros.
    EXPECT_EQ(rleDecode(rleEncode(rle, frame, 4)), frame);
    // A frame of another length restarts the slot.
    EXPECT_EQ(rleDecode(rleEncode(rle, bytesOf("short"), 3)), bytesOf("short"));

    unsigned char* out = nullptr;
    int length = 0;
    EXPECT_FALSE(rle.encode(frame.data(), static_cast<int>(frame.size()), &out, length, 16));
    EXPECT_FALSE(rle.encode(frame.data(), static_cast<int>(frame.size()), &out, length, -1));
    EXPECT_FALSE(rle.encode(frame.data(), 0, &out, length, 0));
}

TEST(RLEEncoder, FrameStreamRebuildsFromDifferences) {
    std::mt19937 random(42);
    RLEEncoder rle;
    Bytes frame(64 * 1024);
    for (auto& b : frame) b = static_cast<unsigned char>(random() % 4);
    // The decoded block is the XOR difference from the slot's last frame. The test therefore keeps
    // its own copy of the previous frame to rebuild from, starting from zeros as a new slot does.
    Bytes clientPrevious(frame.size(), 0);
    for (int n = 0; n < 6; ++n) {
        // Each frame changes a few stretches of the last one.
        for (int k = 0; k < 20; ++k) {
            // Starting below size - 3000 keeps each changed stretch inside the frame.
            const size_t at = random() % (frame.size() - 3000);
            for (size_t i = at; i < at + random() % 3000; ++i)
                frame[i] = static_cast<unsigned char>(random());
        }
        Bytes rebuilt = rleDecode(rleEncode(rle, frame, 5));
        ASSERT_EQ(rebuilt.size(), frame.size());
        for (size_t i = 0; i < rebuilt.size(); ++i) rebuilt[i] ^= clientPrevious[i];
        EXPECT_TRUE(rebuilt == frame) << "frame " << n;
        clientPrevious = frame;
    }

    // Runs at and around the longest run, and no runs at all.
    Bytes edges;
    // Runs of 1023, 1024, 2046 and 2047 sit on and just past one and two longest runs. Each run's
    // value is edges.size() % 251 + 1 at its start (1, 2, 4, 23, 43, 81, 120), never zero and
    // never equal to its neighbour's, so runs cannot merge.
    for (size_t run : {1u, 2u, 1023u, 1024u, 2046u, 2047u, 1u}) {
        edges.insert(edges.end(), run, static_cast<unsigned char>(edges.size() % 251 + 1));
    }
    // A fresh coder, with slot 0 for the first frame and slot 1 for the second, so both frames are
    // coded against zeros.
    RLEEncoder fresh;
    EXPECT_EQ(rleDecode(rleEncode(fresh, edges)), edges);
    Bytes noRuns(5000);
    // Neighbouring bytes always differ, so no runs form.
    for (size_t i = 0; i < noRuns.size(); ++i) noRuns[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(rleDecode(rleEncode(fresh, noRuns, 1)), noRuns);
}

TEST(RLEEncoder, RefusesMalformedBlocks) {
    RLEEncoder rle;
    const Bytes valid = rleEncode(rle, bytesOf("aaabccccccccd"));
    for (size_t cut = 0; cut < valid.size(); ++cut) {
        EXPECT_TRUE(rleDecode(Bytes(valid.begin(), valid.begin() + cut)).empty()) << cut;
    }
    // A zero run: symbol 0, count 0, value 0 (19 zero bits), with n = 5.
    EXPECT_TRUE(rleDecode(Bytes{5, 0, 0, 0, 0, 0, 0, 0}).empty());
    // A run longer than the bytes left: count 1000 with n = 5.
    EXPECT_TRUE(rleDecode(Bytes{5, 0, 0, 0, 0x00, 0x20, 0x08, 0x7D}).empty());
    // n = 0, and n far beyond what the stream can hold.
    EXPECT_TRUE(rleDecode(Bytes{0, 0, 0, 0, 0x00, 0x20, 0x08, 0x7D}).empty());
    EXPECT_TRUE(rleDecode(Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x20, 0x08, 0x7D}).empty());

    std::mt19937 random(5);
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes block = valid;
        // Two flips per trial. As for the Huffman block, any result that is accepted must have the
        // length the block claims.
        for (int k = 0; k < 2; ++k) block[random() % block.size()] ^= 1u << (random() % 8);
        const Bytes decoded = rleDecode(block);
        if (!decoded.empty()) {
            EXPECT_EQ(decoded.size(), storedCount(block));
        }
    }
}

}  // namespace
