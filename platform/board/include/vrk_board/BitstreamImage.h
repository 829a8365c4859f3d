#pragma once

#include <vrk_board/BoardExport.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrk::board {

// The simulated board's own FPGA bitstream image: what follows the file's
// header (61 bytes plus the signed byte at offset 15) is shifted into the
// FPGA, and an FPGA takes it as its configuration only when all of it
// arrived, for its own kind and the board's generation:
//
//   offset  size  field
//   0       4     magic "VRKB"
//   4       1     board generation (2 or 3)
//   5       1     program bit of the FPGA it is for (1, 4, 8, 16, 32)
//   6       1     firmware id the FPGA reports (the transmit master's)
//   7       1     0
//   8       4     body length n, little-endian
//   12      n     body
//   12 + n  4     FNV-1a hash of the body, little-endian
struct BitstreamImage {
    static constexpr uint8_t kMagic[4] = {'V', 'R', 'K', 'B'};
    static constexpr size_t kHeadBytes = 12;
    static constexpr size_t kHashBytes = 4;
    // Bodies longer than this are refused, so that a stream of garbage
    // cannot make the board hold on to memory without end.
    static constexpr uint32_t kMaxBody = 1u << 20;

    int generation = 0;
    int programBit = 0;
    int firmwareId = 0;

    // The payload's whole length once its head has arrived, 0 before (or
    // when the head is not an image's).
    static size_t expectedLength(const std::vector<uint8_t>& received);
    // Reads a complete payload; false when it is not a well-formed image.
    VRK_BOARD_EXPORT static bool parse(const std::vector<uint8_t>& payload, BitstreamImage& image);
    VRK_BOARD_EXPORT static uint32_t hash(const uint8_t* bytes, size_t count);
};

}  // namespace vrk::board
