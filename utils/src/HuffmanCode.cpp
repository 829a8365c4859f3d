#include "HuffmanCode.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "BitPacking.h"
#include "ByteOrder.h"

namespace vrk::huffman {

namespace {

constexpr size_t kMaxTreeEntries = 3 * kPaddingSymbol;  // 256 merges of 257 symbols

// A child reference resolved to a symbol or to the index of a triple.
struct Child {
    bool leaf;
    uint16_t value;  // symbol, or triple index
};

struct Node {
    Child second;  // taken on bit 0
    Child first;   // taken on bit 1
};

}  // namespace

void quickSortD(uint64_t* weights, int* symbols, int lo, int hi) {
    const uint64_t pivot = weights[(lo + hi) / 2];
    int i = lo;
    int j = hi;
    do {
        while (weights[i] > pivot) ++i;
        while (weights[j] < pivot) --j;
        if (i <= j) {
            std::swap(weights[i], weights[j]);
            std::swap(symbols[i], symbols[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (lo < j)
        quickSortD(weights, symbols, lo, j);
    if (i < hi)
        quickSortD(weights, symbols, i, hi);
}

Counts countBytes(const unsigned char* source, size_t length) {
    Counts counts{};
    for (size_t i = 0; i < length; ++i) ++counts[source[i]];
    return counts;
}

int dictionary(const Counts& counts, Dictionary& dict) {
    std::vector<uint64_t> weights;
    std::vector<int> symbols;
    for (int value = 0; value < 256; ++value) {
        if (counts[value] != 0) {
            weights.push_back(counts[value]);
            symbols.push_back(value);
        }
    }
    // A single byte value still needs a tree with two leaves.
    if (symbols.size() == 1) {
        weights.push_back(1);
        symbols.push_back(kPaddingSymbol);
    }

    dict.tree.clear();
    dict.codes = {};
    uint16_t id = kFirstNodeId;
    for (size_t m = symbols.size(); m > 1; --m, ++id) {
        quickSortD(weights.data(), symbols.data(), 0, static_cast<int>(m) - 1);
        dict.tree.push_back(id);
        dict.tree.push_back(static_cast<uint16_t>(symbols[m - 2]));
        dict.tree.push_back(static_cast<uint16_t>(symbols[m - 1]));
        weights[m - 2] += weights[m - 1];
        symbols[m - 2] = id;
    }
    if (dict.tree.empty())
        return 0;

    // Depth first from the root: the third entry of a triple adds bit 1, the
    // second bit 0.
    struct Visit {
        int child;
        Code code;
    };
    std::vector<Visit> pending{{static_cast<int>(dict.tree.size() / 3 - 1) + kFirstNodeId, {}}};
    while (!pending.empty()) {
        const Visit visit = pending.back();
        pending.pop_back();
        if (visit.child <= kPaddingSymbol) {
            dict.codes[visit.child] = visit.code;
            continue;
        }
        if (visit.code.length == kMaxCodeLength)
            return -1;
        const size_t triple = 3 * static_cast<size_t>(visit.child - kFirstNodeId);
        const Code one{(visit.code.bits << 1) | 1u, visit.code.length + 1};
        const Code zero{visit.code.bits << 1, visit.code.length + 1};
        pending.push_back({dict.tree[triple + 1], zero});
        pending.push_back({dict.tree[triple + 2], one});
    }
    return static_cast<int>(dict.tree.size());
}

uint64_t countCompress(const Counts& counts, const Dictionary& dict) {
    uint64_t bits = 0;
    for (int value = 0; value < 256; ++value) bits += counts[value] * dict.codes[value].length;
    return kHeaderBytes + 2 * dict.tree.size() + 4 * packedWords(bits);
}

void compress(const unsigned char* source, size_t length, const Dictionary& dict,
              unsigned char* block) {
    writeLE32(block, static_cast<uint32_t>(length));
    writeLE16(block + 4, static_cast<uint16_t>(dict.tree.size()));
    unsigned char* out = block + kHeaderBytes;
    for (uint16_t entry : dict.tree) {
        writeLE16(out, entry);
        out += 2;
    }
    BitWriter writer(out);
    for (size_t i = 0; i < length; ++i) {
        const Code& code = dict.codes[source[i]];
        writer.put(code.bits, code.length);
    }
    writer.finish();
}

uint32_t getSize(const unsigned char* block) {
    return readLE32(block);
}

bool unCompress(const unsigned char* block, size_t blockLength, unsigned char** output,
                int& outputLength) {
    if (block == nullptr || output == nullptr || blockLength < kHeaderBytes)
        return false;
    const uint32_t n = getSize(block);
    const size_t entries = readLE16(block + 4);
    if (n == 0 || n > INT_MAX || entries == 0 || entries % 3 != 0 || entries > kMaxTreeEntries ||
        kHeaderBytes + 2 * entries > blockLength) {
        return false;
    }

    // Each child must be a symbol or a node made earlier, so every walk from
    // the root reaches a symbol within the tree's depth.
    const size_t triples = entries / 3;
    std::vector<uint16_t> ids(triples);
    std::vector<Node> nodes(triples);
    const unsigned char* table = block + kHeaderBytes;
    auto resolve = [&](uint16_t reference, size_t current, Child& child) {
        if (reference <= kPaddingSymbol) {
            child = {true, reference};
            return true;
        }
        for (size_t k = current; k-- > 0;) {
            if (ids[k] == reference) {
                child = {false, static_cast<uint16_t>(k)};
                return true;
            }
        }
        return false;
    };
    for (size_t t = 0; t < triples; ++t) {
        ids[t] = readLE16(table + 6 * t);
        if (!resolve(readLE16(table + 6 * t + 2), t, nodes[t].second) ||
            !resolve(readLE16(table + 6 * t + 4), t, nodes[t].first)) {
            return false;
        }
    }

    const size_t streamBytes = blockLength - kHeaderBytes - 2 * entries;
    BitReader reader(table + 2 * entries, streamBytes / 4);
    // Every byte takes at least one bit: a larger count is a bad header, and
    // must not become a huge allocation.
    if (n > reader.bitsLeft())
        return false;

    auto* decoded = static_cast<unsigned char*>(std::malloc(n));
    if (decoded == nullptr)
        return false;
    const size_t root = triples - 1;
    size_t node = root;
    for (uint32_t written = 0; written < n;) {
        unsigned bit = 0;
        if (!reader.bit(bit)) {
            std::free(decoded);
            return false;
        }
        const Child& next = bit ? nodes[node].first : nodes[node].second;
        if (next.leaf) {
            decoded[written++] = static_cast<unsigned char>(next.value);
            node = root;
        } else {
            node = next.value;
        }
    }
    *output = decoded;
    outputLength = static_cast<int>(n);
    return true;
}

}  // namespace vrk::huffman
