// Every parameter writer against its reader, for sets that come either as
// record bytes or as text: what a writer accepts must read back as the same
// set and write again as the same bytes, and what it refuses must leave the
// stored file as it was. A broken rule aborts with what broke it.
//
// Input: the first byte chooses the form. Even: record bytes, the kind
// 1 + (second byte % 8), then the 4-byte ID (little-endian; its kind made
// the record's where it names one with sets), then the
// record's bytes (zeros where the input ends). Odd: text, read as one block
// and as an object parameter file. The remaining bits seed the choices of
// stored files and scrambling.
#include <qzrestore/qzrestore.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "ParameterRoundTrip.h"

namespace {

using vrk::qz::testing::Failure;
using vrk::qz::testing::GeneratedSet;
using vrk::qz::testing::kSetBytes;
using vrk::qz::testing::RoundTrip;

void quietTrace(const char*, const char*) {}

void check(const std::string& broken) {
    if (!broken.empty()) {
        std::fprintf(stderr, "parameter round trip broken: %s\n", broken.c_str());
        std::abort();
    }
}

// A set's block, its single-kind file and an object holding it.
void checkSet(RoundTrip& trip, GeneratedSet&& g) {
    check(trip.block(g));
    check(trip.singleKind(g, Failure::None));
    std::vector<GeneratedSet> sets;
    sets.push_back(std::move(g));
    check(trip.container(sets, Failure::None));
}

GeneratedSet recordSet(const uint8_t* data, size_t size) {
    GeneratedSet g;
    g.kind = 1 + data[0] % 8;
    uint32_t id = 0;
    for (size_t i = 0; i < 4 && 1 + i < size; ++i) {
        id |= static_cast<uint32_t>(data[1 + i]) << (8 * i);
    }
    // A block is formatted from a record of its ID's kind: an ID of another
    // kind with sets is made one of the record's (the single-kind writers
    // still meet the record's own ID field as it came).
    if ((id & 0xF) >= 1 && (id & 0xF) <= 8) {
        id = (id & ~0xFu) | static_cast<uint32_t>(g.kind);
    }
    g.id = static_cast<int32_t>(id);
    const size_t bytes = kSetBytes[g.kind];
    g.set.reset(std::calloc(1, bytes));
    if (size > 5) {
        std::memcpy(g.set.get(), data + 5, std::min(bytes, size - 5));
    }
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65536) {
        return 0;
    }
    QZ_SetupErrorTraceCallback(quietTrace);
    const std::string& folder = vrk::fuzz::scratchDirectory();
    std::mt19937 random(data[0] >> 1);
    RoundTrip trip(folder, random);
    if (data[0] % 2 == 0) {
        checkSet(trip, recordSet(data + 1, size - 1));
        return 0;
    }

    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    GeneratedSet g;
    void* set = nullptr;
    if (QZ_ReadParametersU(text.data(), &g.id, &set) == 0) {
        g.set.reset(set);
        g.kind = g.id & 0xF;
        checkSet(trip, std::move(g));
    }
    const std::string input = vrk::fuzz::writeInput("input.txt", data + 1, size - 1);
    IEObject* object = nullptr;
    if (QZ_IEObjectCreate(&object) == 0) {
        int32_t count = 0;
        if (QZ_IEObjectReadParameterFile(object, input.c_str(), &count) == 0) {
            check(trip.objectFile(object, Failure::None));
        }
        QZ_IEObjectDestroy(&object);
    }
    std::remove(input.c_str());
    return 0;
}
