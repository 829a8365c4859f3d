#pragma once

#include <qzrestore/qzrestore.h>

#include <cstdio>
#include <string>

namespace vrk::hashes {

// The sample parameter sets of examples/filter under the source tree.
struct SampleSets {
    QZ_StdPar std{};
    fusebandPars fastEnh{};
    QZ_WPar w{};
};

// Reads them; says so on standard error and returns false when it cannot.
inline bool readSampleSets(const std::string& root, SampleSets& sets) {
    const std::string dir = root + "/examples/filter";
    if (QZ_ReadParameters((dir + "/std.txt").c_str(), &sets.std) == 0 &&
        QZ_ReadParametersFastEnh((dir + "/fastenh_identity.txt").c_str(), &sets.fastEnh) == 0 &&
        QZ_ReadParametersW((dir + "/w.txt").c_str(), &sets.w) == 0) {
        return true;
    }
    std::fprintf(stderr, "output-hashes: no sample parameter files under %s\n", dir.c_str());
    return false;
}

}  // namespace vrk::hashes
