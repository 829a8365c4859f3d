// FPGA bitstream files of a settings directory: any length, any header.
#include <cstdint>
#include <vector>

#include "BitstreamFile.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vrk::fuzz::writeInput("image.bit", data, size);
    std::vector<uint8_t> configuration;
    vrk::driver::readBitstream(path, configuration);
    return 0;
}
