#pragma once

#include <vrk_utils/vrk_utils_export.h>

#include <vector>

// Lossless run-length coder for frame streams. Each frame is coded as its
// difference (XOR) with the previous frame of the same slot (0 to 15); a slot
// starts from zeros, and a frame of another length restarts it.
// Block: uint32 n, then the run symbols packed most significant bit first
// into little-endian 32-bit words. Output buffers come from malloc; the
// caller releases them with free. Calls on one object are serialised.
class VRK_UTILS_EXPORT RLEEncoder {
  public:
    static constexpr int kSlotCount = 16;

    RLEEncoder();
    // Copies take the slots' reference frames; each object keeps a mutex of
    // its own.
    RLEEncoder(const RLEEncoder& other);
    RLEEncoder& operator=(const RLEEncoder& other);
    ~RLEEncoder();

    // False, with no output and the slot unchanged, for a slot outside 0 to
    // 15, an empty or null frame, or when a buffer cannot be allocated.
    bool encode(const unsigned char* frame, int length, unsigned char** output, int& outputLength,
                int slot);
    // Expands a block of blockLength bytes into the difference frame (not
    // undone: XOR it with the previous frame of the slot to rebuild the
    // frame). False, with no output, for a block cut short or corrupt.
    bool decode(const unsigned char* block, int blockLength, unsigned char** output,
                int& outputLength);

  private:
    void* m_mutex;
    std::vector<unsigned char> m_previous[kSlotCount];
    std::vector<unsigned char> m_work;
};
