#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstddef>
#include <cstdint>

namespace vrk::qz {

// Kinds of parameter set (ID & 0xF); 0 marks the container line of a
// multi-block file.
enum ParameterKind : int32_t {
    kKindContainer = 0,
    kKindStd = 1,
    kKindWEnh = 2,
    kKindW = 3,
    kKindDBEnh = 4,
    kKindLCEnh = 5,
    kKindMBEnh = 6,
    kKindFUSE = 7,
    kKindFastEnh = 8,
};

inline int32_t parameterKind(int32_t id) {
    return id & 0xF;
}

// Byte size of a set of kind 1 to 8; 0 for any other kind.
size_t parameterSetSize(int32_t kind);

// True when the ID's kind is 1 to 8 and it carries only variant bits that
// its kind accepts.
bool parameterIdAccepted(int32_t id);

// The band record that the tiled driver works from, built from a Std set:
// the Std numbers and names copied, the band's own extra values 0.0, and
// "stdtrq" (or "std" when the pre-enhancement stage carries letter S) as all
// three algorithm keywords.
void stdToBand(const QZ_StdPar& std, fusebandPars& band);

}  // namespace vrk::qz
