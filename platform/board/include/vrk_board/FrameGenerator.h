#pragma once

#include <vrk_board/BoardExport.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrk::board {

// What the board makes of its rayline table: the lines of one frame with the
// bytes each sends, whether its data begins with the frame tag and the width
// of its samples, and the frame's duration. The board reads from every record
// the line control (3 ends the sequence), the line duration (stored as
// ticks - 4), the line data size in 32-bit words, the data format and the
// frame-tag flag, at the places the record format of its generation gives
// them.
struct VRK_BOARD_EXPORT FramePlan {
    // What a line receives, told by its record's Doppler, CW, processing-path
    // and data-format fields: echoes of the scene (B lines and custom lines),
    // the scene as RF samples, or the pattern of an M, PW Doppler, colour or
    // CW line.
    enum class Kind : uint8_t { Echo, Rf, M, Doppler, Colour, Cw };

    struct Line {
        uint32_t dataBytes = 0;
        bool tagged = false;
        uint32_t sampleBytes = 1;
        Kind kind = Kind::Echo;
        // When the first sample is taken after the shot, and how far apart
        // the samples lie, in 25 ns ticks.
        uint32_t receiveStartTicks = 0;
        uint32_t ticksPerSample = 2;
    };

    std::vector<Line> lines;
    uint64_t ticks = 0;  // 25 ns ticks of one frame

    size_t frameBytes() const;
    bool empty() const { return frameBytes() == 0; }
};

class VRK_BOARD_EXPORT FrameGenerator {
  public:
    static constexpr uint32_t kTagBytes = 4;
    // Frame numbers count 0 to 16000 and start again at 0.
    static constexpr uint32_t kFrameNumbers = 16001;

    // Words of one record in the rayline memory.
    static uint32_t recordWords(int generation);

    // Bytes of one sample of a line of the record's data format: a custom
    // line's format is its line type (B, RF and Doppler 16-bit, colour
    // 32-bit, M 8-bit), a B-mode line's 2 (8-bit) or 3 (16-bit).
    static uint32_t sampleBytes(uint32_t dataFormat);

    // Reads the sequence from the rayline memory: records up to the first one
    // whose line control is 3, or without one, up to the last record that is
    // not all zero.
    static FramePlan readPlan(int generation, const std::vector<uint32_t>& raylineMemory);

    // One field of a record (bit offset counted from the record's first bit).
    static uint32_t recordField(const uint32_t* record, uint32_t words, uint32_t bit,
                                uint32_t width);

    // One frame as the board sends it: each tagged line begins with the frame
    // number as a 32-bit little-endian word; tagOffsets lists where those
    // words lie in the frame. The scene is the same in every frame, so a
    // frame differs from another only in its tags. A line's samples are
    // little-endian, of the line's sample width, each 8-bit value repeated
    // in every byte (full scale stays full scale at any width).
    //
    // The scene is placed per image: the echo lines (and, apart, the RF
    // lines) from one tagged line to the next are one image, whatever else
    // the frame holds, and each image shows the whole scene across its
    // lines. A line's samples lie at the depths their receive times give;
    // the focal zones of one image line follow each other in time and make
    // one line. M, Doppler, colour and CW lines carry their kind's pattern.
    static void composeFrame(const FramePlan& plan, uint32_t frameNumber,
                             std::vector<uint8_t>& frame, std::vector<size_t>& tagOffsets);

    // The synthetic echo scene at line `line` of an image of `lines` lines,
    // `ticks` 25 ns ticks after the shot (at 1540 m/s, 19.25 microns of
    // depth a tick). Speckle that falls off with depth and a few bright
    // point reflectors at fixed depths.
    static uint8_t echoSample(uint32_t line, uint32_t lines, uint32_t ticks);

    // A point reflector: its place across the image in 1/1024 of the image's
    // lines and its depth.
    struct Reflector {
        uint32_t across;
        uint32_t depthMicrons;
    };
    static const std::vector<Reflector>& reflectors();
    // The value every sample of an M, Doppler, colour or CW line carries.
    static uint8_t patternOf(FramePlan::Kind kind);
};

}  // namespace vrk::board
