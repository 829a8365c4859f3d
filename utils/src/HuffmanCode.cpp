#include "HuffmanCode.h"

#include <vrk_utils/ByteOrder.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "BitPacking.h"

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

// Decoding looks the next kLookupBits bits up at once: a code of at most
// that many bits gives its symbol and length; a longer one gives the node
// it has reached, from where the walk goes on bit by bit.
constexpr unsigned kLookupBits = 10;

struct Lookup {
    Child reached;
    unsigned length = 0;  // bits consumed; 0: the entry is not reached by any code
};

void fillLookup(const std::vector<Node>& nodes, Child child, uint32_t code, unsigned depth,
                std::vector<Lookup>& table) {
    if (child.leaf || depth == kLookupBits) {
        const uint32_t first = code << (kLookupBits - depth);
        const uint32_t last = (code + 1) << (kLookupBits - depth);
        for (uint32_t index = first; index < last; ++index) table[index] = {child, depth};
        return;
    }
    const Node& node = nodes[child.value];
    fillLookup(nodes, node.second, code << 1, depth + 1, table);
    fillLookup(nodes, node.first, (code << 1) | 1u, depth + 1, table);
}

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

    // A node may be named by two parents, so the walk below follows at most
    // 2^kLookupBits paths, never the whole expansion of such a graph.
    std::vector<Lookup> lookup(size_t{1} << kLookupBits);
    fillLookup(nodes, Child{false, static_cast<uint16_t>(triples - 1)}, 0, 0, lookup);

    auto* decoded = static_cast<unsigned char*>(std::malloc(n));
    if (decoded == nullptr)
        return false;
    auto decodeOne = [&]() -> int {
        reader.refill();
        const Lookup& entry = lookup[reader.peek(kLookupBits)];
        // Past the end of the stream the window reads zeros: a code that
        // needs them is cut short.
        if (entry.length == 0 || entry.length > reader.available())
            return -1;
        reader.consume(entry.length);
        Child next = entry.reached;
        while (!next.leaf) {
            uint32_t bit = 0;
            if (!reader.bit(bit))
                return -1;
            next = bit ? nodes[next.value].first : nodes[next.value].second;
        }
        return next.value & 0xFF;
    };
    for (uint32_t written = 0; written < n; ++written) {
        const int value = decodeOne();
        if (value < 0) {
            std::free(decoded);
            return false;
        }
        decoded[written] = static_cast<unsigned char>(value);
    }
    *output = decoded;
    outputLength = static_cast<int>(n);
    return true;
}

}  // namespace vrk::huffman
