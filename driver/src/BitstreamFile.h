#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrk::driver {

// A bitstream file as the FPGA takes it: everything after the header, whose
// length is 61 plus the signed byte at offset 15.
enum class BitstreamRead { Ok, CannotOpen, ShortRead };

// When the file cannot be used and reason is given, it receives why in a few
// words ("no such file", "is a folder", "permission denied", ...), so that
// the failure a client reads names its cause.
BitstreamRead readBitstream(const std::string& path, std::vector<uint8_t>& configuration,
                            std::string* reason = nullptr);

}  // namespace vrk::driver
