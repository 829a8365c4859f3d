#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrk::driver {

// A bitstream file as the FPGA takes it: everything after the header, whose
// length is 61 plus the signed byte at offset 15.
enum class BitstreamRead { Ok, CannotOpen, ShortRead };

BitstreamRead readBitstream(const std::string& path, std::vector<uint8_t>& configuration);

}  // namespace vrk::driver
