// "filters.txt", the text settings file of precomputed FIR filters, as a
// careless edit may leave it: every filter id the sequencers ask for.
#include <vrk_seq/HardwareFIRFilter.h>

#include <cstdint>

#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) {
        return 0;
    }
    vrk::fuzz::writeInput("filters.txt", data, size);
    HardwareFIRFilter bank(2, 8, 127, 255);
    for (int id : {0, 1, 2, 7, 64, -1}) {
        bank.AddPrecomputedFilter(vrk::fuzz::scratchDirectory().c_str(), id, 0);
    }
    return 0;
}
