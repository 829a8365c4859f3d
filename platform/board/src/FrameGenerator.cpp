/*
 * Turns the rayline table's fixed-size records into a FramePlan of lines, then composes the bytes
 * of one frame from that plan. readPlan() decodes each record through recordField() with a bit
 * layout chosen by generation. composeFrame() lays the lines out in order, each tagged line
 * preceded by a frame-number tag. Echo and RF lines get samples from a scene of point reflectors
 * over speckle that fades with depth; the other kinds get one constant byte per kind.
 */
#include <vrk_board/FrameGenerator.h>

namespace vrk::board {
namespace {

// Value of the 8-bit field at bit 16 that marks a sequence's last record.
constexpr uint32_t kEndOfSequence = 3;

// Bit positions in a record: part 0 at bit 0, part 1 at bit 24.
struct RecordLayout {
    uint32_t words;
    uint32_t lineWordsBit;
    uint32_t lineWordsWidth;
    uint32_t frameTagBit;
    uint32_t dataFormatBit;
    uint32_t tempoDelayBit;
    uint32_t clockDividerBit;
    uint32_t dopplerLineBit;
    uint32_t cwLineBit;
    uint32_t processingPathBit;
    uint32_t rfDecimationBit;
};

// Records are 129 words on third-generation boards and 72 on earlier ones; the line word count is
// 12 bits wide on the former and 14 on the latter.
RecordLayout layout(int generation) {
    if (generation == 3) {
        return {129,      24 + 286, 12,       24 + 939, 24 + 284, 24 + 579,
                24 + 270, 24 + 254, 24 + 595, 24 + 940, 24 + 942};
    }
    return {72,       24 + 281, 14,       24 + 494, 24 + 279, 24 + 475,
            24 + 265, 24 + 250, 24 + 491, 24 + 495, 24 + 497};
}

// The sequencer writes a B line's tempo delay 20 ticks before its receive
// window opens; RF lines receive from the shot at the full 40 MHz clock,
// reduced by their decimation.
constexpr uint32_t kReceiveLatencyTicks = 20;
constexpr uint32_t kProcessingRf = 1;
constexpr uint32_t kProcessingColour = 2;
constexpr uint32_t kRfDataFormat = 0;

FramePlan::Line lineOf(const uint32_t* words, const RecordLayout& record);

// Scrambles a value so that neighbouring inputs give unrelated outputs; the speckle stays the same
// for the same line and tick.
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
        // Each tagged line adds one tag's bytes before its data.
        bytes += line.dataBytes + (line.tagged ? FrameGenerator::kTagBytes : 0);
    }
    return bytes;
}

uint32_t FrameGenerator::recordWords(int generation) {
    return layout(generation).words;
}

uint32_t FrameGenerator::sampleBytes(uint32_t dataFormat) {
    static constexpr uint32_t kBytes[] = {2, 4, 1, 2};
    // The two low format bits choose 2, 4, 1 or 2 bytes per sample.
    return kBytes[dataFormat & 3];
}

uint32_t FrameGenerator::recordField(const uint32_t* record, uint32_t words, uint32_t bit,
                                     uint32_t width) {
    // Byte b of a record lies in the low eight bits of word words - 1 - b.
    uint32_t value = 0;
    // Bits are gathered low first, and those past the record's last byte stay zero. With 72 words,
    // bit 16 lies in byte 2, the low byte of word 69.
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
    // Trailing all-zero records are dropped but zero records between lines are kept; an
    // end-of-sequence record is included and ends the scan.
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
        plan.lines.push_back(lineOf(words, record));
        // A line lasts its 16-bit field at bit 0 plus 4 ticks; two lines of 1000 give 2008 ticks.
        plan.ticks += recordField(words, record.words, 0, 16) + 4;
    }
    return plan;
}

const std::vector<FrameGenerator::Reflector>& FrameGenerator::reflectors() {
    static const std::vector<Reflector> kReflectors = {{512, 8000},  {300, 16000}, {724, 16000},
                                                       {512, 24000}, {400, 32000}, {624, 32000}};
    return kReflectors;
}

uint8_t FrameGenerator::patternOf(FramePlan::Kind kind) {
    switch (kind) {
        case FramePlan::Kind::M:
            return 0x4D;
        case FramePlan::Kind::Doppler:
            return 0xD0;
        case FramePlan::Kind::Colour:
            return 0xC0;
        case FramePlan::Kind::Cw:
            return 0xCC;
        default:
            return 0;
    }
}

uint8_t FrameGenerator::echoSample(uint32_t line, uint32_t lines, uint32_t ticks) {
    if (lines == 0) {
        return 0;
    }
    // Across in 1/1024 of the image's lines; depth in microns at 1540 m/s.
    const uint32_t x = static_cast<uint32_t>((uint64_t{line} * 1024 + 512) / lines);
    // A tick is 19.25 microns of depth, half the distance sound travels in 25 ns; 1000 ticks reach
    // 19250.
    const uint64_t depth = uint64_t{ticks} * 1925 / 100;
    // A reflector spans about one line's width plus a margin: with 64 lines, 16 units on each
    // side.
    const uint32_t halfLine = 512 / lines + 8;
    constexpr uint64_t kHalfDepth = 250;
    for (const Reflector& reflector : reflectors()) {
        const uint32_t dx = x > reflector.across ? x - reflector.across : reflector.across - x;
        const uint64_t dz = depth > reflector.depthMicrons ? depth - reflector.depthMicrons
                                                           : reflector.depthMicrons - depth;
        if (dx <= halfLine && dz <= kHalfDepth) {
            // Reflectors dim with depth: one at 8000 microns gives 242, one at 32000 gives 218.
            return static_cast<uint8_t>(250 - reflector.depthMicrons / 1000);
        }
    }
    const uint32_t speckle = mix(line * 0x9E3779B9u ^ ticks) & 0xFF;
    // 1024 at the skin, 256 from 40 mm on.
    const uint64_t falloff = depth >= 40000 ? 256 : 1024 - depth * 768 / 40000;
    // Speckle 200 at the skin gives 16 + 150 = 166; beyond 40 mm the same speckle gives 16 + 37 =
    // 53.
    return static_cast<uint8_t>(16 + (speckle * 3 / 4 * falloff >> 10));
}

namespace {

FramePlan::Line lineOf(const uint32_t* words, const RecordLayout& record) {
    auto field = [&](uint32_t bit, uint32_t width) {
        return FrameGenerator::recordField(words, record.words, bit, width);
    };
    FramePlan::Line line;
    // Data bytes are four times the record's line word count.
    line.dataBytes = 4 * field(record.lineWordsBit, record.lineWordsWidth);
    line.tagged = field(record.frameTagBit, 1) != 0;
    const uint32_t format = field(record.dataFormatBit, 2);
    line.sampleBytes = FrameGenerator::sampleBytes(format);
    const uint32_t path = field(record.processingPathBit, 2);
    // The CW flag wins over Doppler; Doppler splits into colour and Doppler by processing path,
    // and other lines on the RF path are RF at format 0 and M otherwise. The rest keep the kind a
    // default Line has.
    if (field(record.cwLineBit, 1) != 0) {
        line.kind = FramePlan::Kind::Cw;
    } else if (field(record.dopplerLineBit, 1) != 0) {
        line.kind = path == kProcessingColour ? FramePlan::Kind::Colour : FramePlan::Kind::Doppler;
    } else if (path == kProcessingRf) {
        line.kind = format == kRfDataFormat ? FramePlan::Kind::Rf : FramePlan::Kind::M;
    }
    if (line.kind == FramePlan::Kind::Rf) {
        line.receiveStartTicks = 0;
        // RF lines start at tick 0 and take 1, 2, 4 or 8 ticks per sample by the two decimation
        // bits.
        line.ticksPerSample = 1u << field(record.rfDecimationBit, 2);
    } else {
        const uint32_t tempo = field(record.tempoDelayBit, 16);
        // Other lines start 20 ticks after their tempo delay, wrapped to 16 bits: a delay of
        // 0xFFF0 starts at tick 4. A 6-bit divider gives 1 to 64 ticks per sample.
        line.receiveStartTicks = (tempo + kReceiveLatencyTicks) & 0xFFFF;
        line.ticksPerSample = field(record.clockDividerBit, 6) + 1;
    }
    return line;
}

bool isImageKind(FramePlan::Kind kind) {
    return kind == FramePlan::Kind::Echo || kind == FramePlan::Kind::Rf;
}

// Where a line lies in the scene: its image line and the lines of its image.
struct ScenePlace {
    uint32_t line = 0;
    uint32_t lines = 0;
};

// Image lines of the echo and RF lines, each kind apart: a tagged line
// begins an image, and a line that takes up in time where the one before it
// ended (the next focal zone) continues its image line.
std::vector<ScenePlace> placeLines(const FramePlan& plan) {
    std::vector<ScenePlace> places(plan.lines.size());
    for (FramePlan::Kind kind : {FramePlan::Kind::Echo, FramePlan::Kind::Rf}) {
        std::vector<size_t> image;
        uint32_t imageLines = 0;
        const FramePlan::Line* previous = nullptr;
        auto close = [&] {
            for (size_t n : image) {
                places[n].lines = imageLines;
            }
            image.clear();
            imageLines = 0;
            previous = nullptr;
        };
        for (size_t n = 0; n < plan.lines.size(); ++n) {
            const FramePlan::Line& line = plan.lines[n];
            if (line.kind != kind || line.dataBytes == 0) {
                continue;
            }
            if (line.tagged) {
                close();
            }
            // The previous line of this kind ends at its start plus samples times ticks per
            // sample: a start of 100 with 400 bytes of 2-byte samples at 2 ticks each ends at 500.
            const uint64_t previousEnd =
                previous == nullptr ? 0
                                    : uint64_t{previous->receiveStartTicks} +
                                          uint64_t{previous->dataBytes} / previous->sampleBytes *
                                              previous->ticksPerSample;
            // A line that starts exactly there is a further zone and shares that image line's
            // number.
            const bool nextZone = previous != nullptr && line.receiveStartTicks == previousEnd;
            if (!nextZone) {
                ++imageLines;
            }
            places[n].line = imageLines - 1;
            image.push_back(n);
            previous = &line;
        }
        // Closes the last image so its lines learn its line count; other lines keep zeros, which
        // echoSample() never receives.
        close();
    }
    return places;
}

}  // namespace

void FrameGenerator::composeFrame(const FramePlan& plan, uint32_t frameNumber,
                                  std::vector<uint8_t>& frame, std::vector<size_t>& tagOffsets) {
    frame.clear();
    frame.reserve(plan.frameBytes());
    tagOffsets.clear();
    const std::vector<ScenePlace> places = placeLines(plan);
    for (size_t n = 0; n < plan.lines.size(); ++n) {
        const FramePlan::Line& line = plan.lines[n];
        if (line.tagged) {
            // tagOffsets records where each tag begins, so the DMA engine can rewrite the number;
            // the tag holds frameNumber low byte first.
            tagOffsets.push_back(frame.size());
            for (uint32_t i = 0; i < kTagBytes; ++i) {
                frame.push_back(static_cast<uint8_t>(frameNumber >> (8 * i)));
            }
        }
        // A sample width of 0 is treated as 1 so the division cannot fail.
        const uint32_t width = line.sampleBytes == 0 ? 1 : line.sampleBytes;
        const uint32_t samples = line.dataBytes / width;
        for (uint32_t s = 0; s < samples; ++s) {
            // Sample s lies s × ticksPerSample after the line's receive start.
            const uint32_t ticks = line.receiveStartTicks + s * line.ticksPerSample;
            const uint8_t value = isImageKind(line.kind)
                                      ? echoSample(places[n].line, places[n].lines, ticks)
                                      : patternOf(line.kind);
            frame.insert(frame.end(), width, value);
        }
        // A size that is not a whole number of samples ends in silence.
        frame.resize(frame.size() + line.dataBytes - samples * width, 0);
    }
}

}  // namespace vrk::board
