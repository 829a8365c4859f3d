// Text files as the sequencers read "pulses.txt" and "filters.txt": the
// first byte chooses the buffer length, the rest is the file, read line by
// line to its end. Every line taken fits its buffer with its NUL and holds
// no line feed.
#include <vrk_utils/UtilityFunctions.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) {
        return 0;
    }
    const unsigned int length = data[0];
    const std::string path = vrk::fuzz::writeInput("lines.txt", data + 1, size - 1);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return 0;
    }
    // One byte more than the length, marked, shows a write past it.
    std::vector<char> line(length + 1, '\x7F');
    for (size_t lines = 0; lines < size; ++lines) {
        if (!vrk_utils::readLineOfTextFromFile(file, line.data(), length)) {
            if (std::feof(file)) {
                break;
            }
            continue;
        }
        const size_t taken = std::strlen(line.data());
        if (taken >= length || line[length] != '\x7F' ||
            std::memchr(line.data(), '\n', taken) != nullptr) {
            std::abort();
        }
    }
    std::fclose(file);
    return 0;
}
