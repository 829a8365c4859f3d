#include <vrk_board/FrameGenerator.h>

namespace vrk::board {
namespace {

constexpr uint32_t kEndOfSequence = 3;

// Bit positions in a record: part 0 at bit 0, part 1 at bit 24.
struct RecordLayout {
    uint32_t words;
    uint32_t lineWordsBit;
    uint32_t lineWordsWidth;
    uint32_t frameTagBit;
    uint32_t dataFormatBit;
};

RecordLayout layout(int generation) {
    if (generation == 3) {
        return {129, 24 + 286, 12, 24 + 939, 24 + 284};
    }
    return {72, 24 + 281, 14, 24 + 494, 24 + 279};
}

uint32_t mix(uint32_t value) {
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    value ^= value >> 16;
    return value;
}

}  // namespace

size_t FramePlan::frameBytes() const {
    size_t bytes = 0;
    for (const Line& line : lines) {
        bytes += line.dataBytes + (line.tagged ? FrameGenerator::kTagBytes : 0);
    }
    return bytes;
}

uint32_t FrameGenerator::recordWords(int generation) {
    return layout(generation).words;
}

uint32_t FrameGenerator::sampleBytes(uint32_t dataFormat) {
    static constexpr uint32_t kBytes[] = {2, 4, 1, 2};
    return kBytes[dataFormat & 3];
}

uint32_t FrameGenerator::recordField(const uint32_t* record, uint32_t words, uint32_t bit,
                                     uint32_t width) {
    // Byte b of a record lies in the low eight bits of word words - 1 - b.
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t at = bit + i;
        const uint32_t byte = at / 8;
        if (byte >= words) {
            break;
        }
        value |= ((record[words - 1 - byte] >> (at % 8)) & 1u) << i;
    }
    return value;
}

FramePlan FrameGenerator::readPlan(int generation, const std::vector<uint32_t>& raylineMemory) {
    const RecordLayout record = layout(generation);
    const size_t records = raylineMemory.size() / record.words;
    size_t count = 0;
    for (size_t n = 0; n < records; ++n) {
        const uint32_t* words = raylineMemory.data() + n * record.words;
        bool zero = true;
        for (uint32_t w = 0; w < record.words && zero; ++w) {
            zero = (words[w] & 0xFF) == 0;
        }
        if (!zero) {
            count = n + 1;
        }
        if (recordField(words, record.words, 16, 8) == kEndOfSequence) {
            count = n + 1;
            break;
        }
    }
    FramePlan plan;
    for (size_t n = 0; n < count; ++n) {
        const uint32_t* words = raylineMemory.data() + n * record.words;
        FramePlan::Line line;
        line.dataBytes =
            4 * recordField(words, record.words, record.lineWordsBit, record.lineWordsWidth);
        line.tagged = recordField(words, record.words, record.frameTagBit, 1) != 0;
        line.sampleBytes = sampleBytes(recordField(words, record.words, record.dataFormatBit, 2));
        plan.lines.push_back(line);
        plan.ticks += recordField(words, record.words, 0, 16) + 4;
    }
    return plan;
}

uint8_t FrameGenerator::echoSample(uint32_t line, uint32_t lines, uint32_t sample,
                                   uint32_t samples) {
    if (lines == 0 || samples == 0) {
        return 0;
    }
    // Positions in 1/1024 of the image width and depth.
    const uint32_t x = static_cast<uint32_t>((uint64_t{line} * 1024 + 512) / lines);
    const uint32_t z = static_cast<uint32_t>((uint64_t{sample} * 1024 + 512) / samples);
    struct Reflector {
        uint32_t x;
        uint32_t z;
    };
    static constexpr Reflector kReflectors[] = {{512, 200}, {300, 400}, {724, 400},
                                                {512, 600}, {400, 800}, {624, 800}};
    const uint32_t halfLine = 512 / lines + 8;
    const uint32_t halfSample = 512 / samples + 6;
    for (const Reflector& reflector : kReflectors) {
        const uint32_t dx = x > reflector.x ? x - reflector.x : reflector.x - x;
        const uint32_t dz = z > reflector.z ? z - reflector.z : reflector.z - z;
        if (dx <= halfLine && dz <= halfSample) {
            return static_cast<uint8_t>(250 - z / 16);
        }
    }
    const uint32_t speckle = mix(line * 0x9E3779B9u ^ sample) & 0xFF;
    const uint32_t falloff = 1024 - z * 3 / 4;  // 1024 at the top, 256 at the bottom
    return static_cast<uint8_t>(16 + (speckle * 3 / 4 * falloff >> 10));
}

void FrameGenerator::composeFrame(const FramePlan& plan, uint32_t frameNumber,
                                  std::vector<uint8_t>& frame, std::vector<size_t>& tagOffsets) {
    frame.clear();
    frame.reserve(plan.frameBytes());
    tagOffsets.clear();
    uint32_t dataLines = 0;
    for (const FramePlan::Line& line : plan.lines) {
        dataLines += line.dataBytes > 0 ? 1 : 0;
    }
    uint32_t dataLine = 0;
    for (const FramePlan::Line& line : plan.lines) {
        if (line.tagged) {
            tagOffsets.push_back(frame.size());
            for (uint32_t i = 0; i < kTagBytes; ++i) {
                frame.push_back(static_cast<uint8_t>(frameNumber >> (8 * i)));
            }
        }
        const uint32_t width = line.sampleBytes == 0 ? 1 : line.sampleBytes;
        const uint32_t samples = line.dataBytes / width;
        for (uint32_t s = 0; s < samples; ++s) {
            frame.insert(frame.end(), width, echoSample(dataLine, dataLines, s, samples));
        }
        // A size that is not a whole number of samples ends in silence.
        frame.resize(frame.size() + line.dataBytes - samples * width, 0);
        dataLine += line.dataBytes > 0 ? 1 : 0;
    }
}

}  // namespace vrk::board
