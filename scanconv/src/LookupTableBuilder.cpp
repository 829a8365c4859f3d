#include "LookupTableBuilder.h"

#include <new>
#include <string>

#include "PixelMapper.h"

namespace vrk::scanconv {

namespace {

struct KeptPixel {
    uint32_t word;
    uint32_t entry;
};

// Maps every output pixel, row by row and column by column, and keeps those
// whose upper-left neighbour lies inside the frame's interpolation range:
// never on the first line (the test is line > 0), nor on the last two lines
// or samples of the rectangle. Where (lines - 1) x samples per line is no
// multiple of 4, the last such neighbours fall in a partial word that the
// table has no place for; they are left out too.
std::vector<KeptPixel> keptPixels(const ScanParameters& p) {
    const PixelMapper mapper(p);
    const int64_t words = p.inputWordCount();
    const int64_t lineLimit = int64_t{p.frameRect.right} - p.frameRect.left - 1;
    const int64_t sampleLimit = int64_t{p.frameRect.bottom} - p.frameRect.top - 1;
    std::vector<KeptPixel> kept;
    for (int32_t row = 0; row < p.outputHeight; ++row) {
        for (int32_t column = 0; column < p.outputWidth; ++column) {
            const PixelPosition at = mapper.map(column, row);
            if (!at.inside || at.line <= 0 || at.line >= lineLimit || at.sample < 0 ||
                at.sample >= sampleLimit) {
                continue;
            }
            const int64_t byte = at.line * p.samplesPerLine + at.sample;
            if ((byte >> 2) >= words)
                continue;
            const auto pixel = static_cast<uint32_t>(int64_t{row} * p.outputWidth + column);
            const auto lane = static_cast<uint32_t>(byte & 3);
            const auto weightIndex = static_cast<uint32_t>(
                squeezeLineFraction(at.lineFraction) * 16 + at.sampleFraction);
            kept.push_back({static_cast<uint32_t>(byte >> 2),
                            (lane << kLaneShift) + (pixel << kPixelShift) + weightIndex});
        }
    }
    return kept;
}

// An image of outputWidth x outputHeight pixels, in the words of wensa::init.
std::string imageOf(const ScanParameters& p) {
    return "an image of " + std::to_string(p.outputWidth) + " x " + std::to_string(p.outputHeight) +
           " pixels";
}

// `refusal`, when given, receives why the table cannot be built.
bool buildFromValidParameters(const ScanParameters& p, std::vector<uint32_t>& table,
                              std::string* refusal) {
    const int64_t words = p.inputWordCount();
    const int64_t capacity = lookupTableCapacity(p);
    // Every word takes at least one entry.
    if (words > capacity) {
        if (refusal != nullptr) {
            *refusal = "samplesPerLine and lines give a frame of " + std::to_string(words) +
                       " input words, each of which takes a lookup-table entry: more than the " +
                       std::to_string(capacity) + " entries " + imageOf(p) + " allows";
        }
        return false;
    }

    const std::vector<KeptPixel> kept = keptPixels(p);
    std::vector<uint32_t> counts(static_cast<size_t>(words), 0);
    for (const KeptPixel& k : kept) {
        if (++counts[k.word] > kMaxEntriesPerWord) {
            if (refusal != nullptr) {
                *refusal =
                    "pixelWidth and pixelHeight make pixels so small against the "
                    "samples that one input word would feed more than " +
                    std::to_string(kMaxEntriesPerWord) + " of them";
            }
            return false;
        }
    }
    int64_t total = 0;
    for (uint32_t count : counts) total += count == 0 ? 1 : count;
    if (total > capacity) {
        if (refusal != nullptr) {
            *refusal = "samplesPerLine and lines give a frame of " + std::to_string(words) +
                       " input words, which with the pixels they feed take " +
                       std::to_string(total) + " lookup-table entries: more than the " +
                       std::to_string(capacity) + " entries " + imageOf(p) + " allows";
        }
        return false;
    }

    // Words go from the highest down; inside a word, entries keep the order
    // in which the pixels were visited. `next` first holds each word's start.
    std::vector<int64_t> next(static_cast<size_t>(words));
    int64_t position = 0;
    for (int64_t w = words - 1; w >= 0; --w) {
        next[static_cast<size_t>(w)] = position;
        const uint32_t count = counts[static_cast<size_t>(w)];
        position += count == 0 ? 1 : count;
    }
    table.assign(static_cast<size_t>(total), kEmptyWordEntry);
    for (const KeptPixel& k : kept) {
        uint32_t& entry = table[static_cast<size_t>(next[k.word]++)];
        entry = k.entry;
        if (--counts[k.word] == 0)
            entry |= kEndMark;
    }
    return true;
}

bool build(const ScanParameters& p, std::vector<uint32_t>& table, std::string* refusal) {
    table.clear();
    if (!parametersAreValid(p))
        return false;
    try {
        if (buildFromValidParameters(p, table, refusal))
            return true;
    } catch (const std::bad_alloc&) {
        if (refusal != nullptr) {
            *refusal = "not enough memory for the lookup table of " + imageOf(p);
        }
    }
    table.clear();
    return false;
}

}  // namespace

bool buildLookupTable(const ScanParameters& p, std::vector<uint32_t>& table) {
    return build(p, table, nullptr);
}

std::string lookupTableRefusal(const ScanParameters& p) {
    std::vector<uint32_t> table;
    std::string refusal;
    build(p, table, &refusal);
    return refusal;
}

}  // namespace vrk::scanconv
